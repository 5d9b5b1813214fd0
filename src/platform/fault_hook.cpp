// The fault hook of platform/file_handle.h, the same on every system: the implementations of
// the platform layer ask it before each operation it lists.
#include <mutex>
#include <utility>

#include "platform/file_handle.h"

namespace tovask::platform {
namespace {

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

// A hook may itself call the platform layer.
std::recursive_mutex& Calling() {
  static std::recursive_mutex calling;
  return calling;
}

}  // namespace

void SetFaultHook(FaultHook hook) {
  const std::lock_guard lock(Calling());
  Hook() = std::move(hook);
}

bool FaultHookSet() {
  const std::lock_guard lock(Calling());
  return static_cast<bool>(Hook());
}

int InjectedFault(FileOp op, const std::string& path) {
  // Called in place, never copied: a hook that counts its calls in a mutable lambda keeps
  // its count. Worker threads reach here too; one call at a time keeps a counting hook exact.
  const std::lock_guard lock(Calling());
  FaultHook& hook = Hook();
  return hook ? hook(op, path) : 0;
}

}  // namespace tovask::platform
