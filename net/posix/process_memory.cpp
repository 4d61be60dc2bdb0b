// The process's memory on POSIX.
#include "net/process_memory.h"

#include <cstdlib>  // which says whether the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace net {

// glibc would otherwise raise the size it does this from as it sees large blocks freed.
void give_large_blocks_back() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
}

}  // namespace net
