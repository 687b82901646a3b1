// A board folder on disk: DIR/flash.bin (the flash contents, exactly the
// part's size), DIR/state.bin (BoardState) and DIR/lock (taken by the run
// that has the board open). Both data files are mapped shared, so every
// change is the file's content the moment it is made.
#pragma once

#include "chips.h"
#include "state.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qel::sim {

inline constexpr const char* kFlashFile = "flash.bin";
inline constexpr const char* kStateFile = "state.bin";
inline constexpr const char* kLockFile = "lock";

class MappedBoard {
public:
    enum class Access { Run, Look };  // Run: locked and writable; Look: read-only, no lock

    // nullptr with *error set to one line naming dir.
    static std::unique_ptr<MappedBoard> open(const std::string& dir, Access access, std::string* error);
    ~MappedBoard();
    MappedBoard(const MappedBoard&) = delete;
    MappedBoard& operator=(const MappedBoard&) = delete;

    BoardState& state() { return *state_; }
    uint8_t* flash() { return flash_; }
    const ChipModel& chip() const { return *chip_; }

private:
    MappedBoard() = default;
    std::string map_files(const std::string& dir, Access access);

    int lock_fd_ = -1;
    BoardState* state_ = nullptr;
    uint8_t* flash_ = nullptr;
    size_t flash_size_ = 0;
    const ChipModel* chip_ = nullptr;
};

}  // namespace qel::sim
