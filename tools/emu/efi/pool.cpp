/*
 * Walks the used blocks in address order and takes the first gap that is wide enough.
 */
#include "pool.h"

namespace qel::efiemu {

uint64_t Pool::allocate(uint64_t size) {
    // A size of 24 becomes 32; one near the 64-bit limit wraps to 0 and is refused.
    size = (size + 15) & ~uint64_t{15};
    if (size == 0 || size > size_) return 0;
    uint64_t at = base_;
    for (const auto& [start, length] : used_) {
        if (start - at >= size) break;
        at = start + length;
    }
    if (base_ + size_ - at < size) return 0;
    used_[at] = size;
    return at;
}

bool Pool::free(uint64_t address) { return used_.erase(address) == 1; }

}  // namespace qel::efiemu
