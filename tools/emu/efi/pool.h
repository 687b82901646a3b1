// The firmware's pool: the memory GetFileInfo answers in, which the
// program gives back with FreePool. First fit in a region of its own.
#pragma once

#include <cstdint>
#include <map>

namespace qel::efiemu {

class Pool {
public:
    Pool(uint64_t base, uint64_t size) : base_(base), size_(size) {}
    // A block of at least size bytes, 16-byte aligned; 0 when none is free.
    uint64_t allocate(uint64_t size);
    // False when address is not the start of a block the pool gave.
    bool free(uint64_t address);

private:
    uint64_t base_, size_;
    std::map<uint64_t, uint64_t> used_;  // start -> size
};

}  // namespace qel::efiemu
