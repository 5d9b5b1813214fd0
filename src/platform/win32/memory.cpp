#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

namespace tovask::platform {

void ReturnFreeMemory() {
  // The C library's heap gives its unused blocks back (_heapmin); the process heap, on which
  // it and the system's own allocations live, then releases what it can and joins the rest.
  (void)::_heapmin();
  (void)::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace tovask::platform
