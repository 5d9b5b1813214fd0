// The process's memory as the system accounts it.
#pragma once

namespace tovask::platform {

// Hands the free pages the allocator still holds back to the system, so that memory freed
// between two phases of a long operation (a file list, say) stops counting against the
// process before the next phase allocates elsewhere. Changes no result; costs a walk of the
// allocator's free lists. Any thread.
void ReturnFreeMemory();

}  // namespace tovask::platform
