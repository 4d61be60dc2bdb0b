// How the process's memory goes back to the system.
#pragma once

namespace net {

// Large blocks of memory are taken from the system and given back whole, where the C library
// would otherwise keep them in its heaps once freed.
void give_large_blocks_back();

}  // namespace net
