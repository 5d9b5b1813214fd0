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

}  // namespace

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

int InjectedFault(FileOp op, const std::string& path) {
  // Called in place, never copied: a hook that counts its calls in a mutable lambda keeps
  // its count. Worker threads reach here too; one call at a time keeps a counting hook exact.
  static std::recursive_mutex calling;  // a hook may itself call the platform layer
  const std::lock_guard lock(calling);
  FaultHook& hook = Hook();
  return hook ? hook(op, path) : 0;
}

}  // namespace tovask::platform
