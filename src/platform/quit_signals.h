// Ending the program normally when the session or the user asks it to stop: SIGTERM (logout,
// shutdown, kill), SIGHUP (its terminal closed) and SIGINT (Ctrl-C in a terminal) would end
// the process wherever it is. A desktop program would leave its temporary copies behind;
// turned into an event, the signal ends the event loop and every destructor runs. A
// command-line program would stop in the middle of a write; turned into a flag, the signal
// stops the running operation at its next progress report.
//
// Windows: the console's control events stand for the signals (Ctrl-C and Ctrl-Break for
// SIGINT, the console closed for SIGHUP, logoff and shutdown for SIGTERM); the flag works as
// on POSIX, except that after a close, logoff or shutdown the system ends the process a few
// seconds later whatever it does. There is no pipe: WatchQuitSignals returns -1.
#pragma once

namespace tovask::platform {

// From now on SIGINT, SIGTERM and SIGHUP each write one byte to a pipe instead of ending the
// process; returns the pipe's read end (non-blocking, close-on-exec) for an event loop to
// watch, or -1 when it cannot be set up (the signals then keep their default action). Call
// it once.
[[nodiscard]] int WatchQuitSignals();

// Gives the three signals their default action back.
void StopWatchingQuitSignals();

// From now on the first SIGINT, SIGTERM or SIGHUP of each kind raises a flag (read by
// QuitSignalArrived) instead of ending the process; the handler is reset as it runs, so a
// second signal of the same kind ends the process the default way. Interrupted system calls
// are not restarted: a blocking read (a prompt) returns on the signal.
void RaiseFlagOnQuitSignals();

// True once a signal has raised the flag. Safe from any thread.
[[nodiscard]] bool QuitSignalArrived();

}  // namespace tovask::platform
