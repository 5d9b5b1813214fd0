// The console's control events stand for the signals: Ctrl-C and Ctrl-Break for SIGINT, the
// console window closed for SIGHUP, logoff and shutdown for SIGTERM. The system calls the
// handler on a thread of its own.
#include "platform/quit_signals.h"

#include <windows.h>

#include <atomic>

namespace tovask::platform {
namespace {

std::atomic<bool> quitFlag{false};
std::atomic<bool> interruptSeen{false};
std::atomic<bool> breakSeen{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
      // The second key press of a kind goes on to the default handler, which ends the process.
      std::atomic<bool>& seen = event == CTRL_C_EVENT ? interruptSeen : breakSeen;
      if (seen.exchange(true)) return FALSE;
      quitFlag.store(true);
      return TRUE;
    }
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as the handler returns (at the latest after its
      // timeout of a few seconds). Held here, the handler gives the running operation that time
      // to stop at its next report; main then returns and ends the process the normal way.
      quitFlag.store(true);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// A desktop program has no console, so none of the events reaches it, and an event loop on
// Windows cannot watch a pipe: there is nothing to hand out. Logoff and shutdown reach such a
// program as window messages, through its toolkit.
int WatchQuitSignals() { return -1; }

void StopWatchingQuitSignals() { (void)::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

void RaiseFlagOnQuitSignals() { (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool QuitSignalArrived() { return quitFlag.load(); }

}  // namespace tovask::platform
