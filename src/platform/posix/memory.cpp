#include "platform/memory.h"

#include <malloc.h>

namespace tovask::platform {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
  // glibc keeps freed pages inside its heap; malloc_trim releases every whole free page, not
  // only those at the heap's top.
  (void)::malloc_trim(0);
#endif
}

}  // namespace tovask::platform
