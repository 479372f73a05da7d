#include "platform/allocator.h"

#include <malloc.h>

namespace hv::platform {

void shareOneAllocatorArena() {
#ifdef M_ARENA_MAX
  // A refusal leaves the allocator as it was: only the peak is higher.
  (void)mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace hv::platform
