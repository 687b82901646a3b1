#include "board_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::sim {
namespace {

std::string reason() { return std::strerror(errno); }

// Maps the whole file; nullptr with *problem set when it cannot. A file of
// the wrong size means the board is damaged; the other failures say why.
void* map_file(const std::string& dir, const char* name, size_t expected, bool writable, std::string* problem) {
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        *problem = "cannot open " + path + " (" + reason() + ")";
        return nullptr;
    }
    struct stat st {};
    void* mapped = nullptr;
    if (fstat(fd, &st) != 0) {
        *problem = "cannot read " + path + " (" + reason() + ")";
    } else if (static_cast<size_t>(st.st_size) != expected) {
        *problem = "board " + dir + " is damaged: " + name + " is " + std::to_string(st.st_size) + " bytes, " +
                   std::to_string(expected) + " expected";
    } else {
        // A mapping stays valid after its descriptor is closed, so the descriptor need not be
        // kept.
        mapped = mmap(nullptr, expected, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            *problem = "cannot map " + path + " (" + reason() + ")";
            mapped = nullptr;
        }
    }
    ::close(fd);
    return mapped;
}

}  // namespace

std::unique_ptr<MappedBoard> MappedBoard::open(const std::string& dir, Access access, std::string* error) {
    struct stat st {};
    const bool found = ::stat(dir.c_str(), &st) == 0;
    if (!found && errno != ENOENT) {
        *error = "cannot reach the board in " + dir + "\n(" + reason() + ")";
        return nullptr;
    }
    if (!found || !S_ISDIR(st.st_mode)) {
        *error = "no board in " + dir + "\n(no such folder; qelboard create makes one)";
        return nullptr;
    }
    if (::access((dir + "/" + kStateFile).c_str(), F_OK) != 0) {
        *error = "no board in " + dir + "\n(no " + kStateFile + "; qelboard create makes one)";
        return nullptr;
    }
    std::unique_ptr<MappedBoard> board(new MappedBoard);
    if (access == Access::Run) {
        const std::string lock = dir + "/" + kLockFile;
        board->lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (board->lock_fd_ < 0) {
            *error = "cannot open " + lock + " (" + reason() + ")";
            return nullptr;
        }
        if (flock(board->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
            *error = errno == EWOULDBLOCK ? "board " + dir + " is in use by another run"
                                          : "cannot lock " + lock + " (" + reason() + ")";
            return nullptr;
        }
    }
    std::string problem = board->map_files(dir, access);
    if (!problem.empty()) {
        *error = problem;
        return nullptr;
    }
    return board;
}

std::string MappedBoard::map_files(const std::string& dir, Access access) {
    const bool writable = access == Access::Run;
    std::string problem;
    void* state = map_file(dir, kStateFile, sizeof(BoardState), writable, &problem);
    if (!state) return problem;
    // Stored before validation, so the destructor unmaps it even when a check below fails.
    state_ = static_cast<BoardState*>(state);
    if (state_->magic != kStateMagic || state_->version != kStateVersion || state_->bytes != sizeof(BoardState))
        return "board " + dir + " is damaged: " + kStateFile + " is not a board state of this version";
    chip_ = find_chip(state_->config.chip_id);
    if (!chip_) return "board " + dir + " is damaged: " + kStateFile + " names no known chip";
    // The state has to be validated first: the chip's size is the exact file size required, 524288
    // bytes for a 512 KB part.
    void* flash = map_file(dir, kFlashFile, chip_->size, writable, &problem);
    if (!flash) return problem;
    flash_ = static_cast<uint8_t*>(flash);
    flash_size_ = chip_->size;
    return "";
}

// Unmapping keeps what was written: the mappings are shared with the files.
MappedBoard::~MappedBoard() {
    // The lock goes last, so another run cannot get the board while this one still has it mapped.
    if (flash_) munmap(flash_, flash_size_);
    if (state_) munmap(state_, sizeof(BoardState));
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace qel::sim
