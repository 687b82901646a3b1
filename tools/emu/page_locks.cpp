// The emulator's locks on the pages a store may overwrite. Unicorn checks
// every store the program makes for code it overwrites (so that changed
// instructions are translated again), and Debian 12's unicorn (2.0.1) first
// gathers the pages it would lock for that check: a set, a tree and an
// entry per page, all allocated and freed again for each store, for locks
// it never takes (the emulator runs on one thread, and its page locks do
// nothing). That bookkeeping was half the time of a flash under the
// runners. The library calls these two functions through its own exported
// names, so the runners' definitions take their place: no set to gather,
// none to release, as later releases of the library have it. The check for
// overwritten code itself is the library's, unchanged.
#include <unicorn/unicorn.h>

#include <cstdint>

#if UC_API_MAJOR == 2 && UC_API_MINOR == 0 && UC_API_PATCH <= 1

extern "C" {

struct page_collection;

[[gnu::visibility("default")]] page_collection* page_collection_lock_x86_64(uc_engine*, uint64_t, uint64_t) {
    return nullptr;
}

[[gnu::visibility("default")]] void page_collection_unlock_x86_64(page_collection*) {}

}  // extern "C"

#endif
