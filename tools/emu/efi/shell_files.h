// The files of the volume FS0: over host files, as the shell's file handles
// and as EFI_FILE_PROTOCOL instances alike: a handle is the address of the
// file's own instance of that protocol (as a shell's file handle is), in
// the firmware's memory. Each open takes the host entry
// a FAT name stands for (host_folder.h), so nothing outside the folder is
// reached. Only regular files and folders are files to the program (an
// entry that is neither, or one of the board's files, opens as a handle the
// shell knows nothing about: GetFileInfo gives nothing, and the layer
// refuses it); a symbolic link is a read-only file. StdIn, StdOut and
// StdErr are the console, a redirected file to the layer (it has a
// position), so what the program prints reaches the host's standard output
// and error byte for byte.
#pragma once

#include "host_folder.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qel::efiemu {

// EFI_FILE_MODE_*: the three modes a file is opened in.
constexpr uint64_t kModeRead = 0x1, kModeWrite = 0x2, kModeCreate = 0x8000000000000000ull;

struct HostFile {
    enum Kind { file, folder, not_a_file, console };
    Kind kind = file;
    bool in_use = false;
    int fd = -1;            // a file's
    bool writable = false;  // opened for writing
    bool made = false;      // made by this run and neither renamed nor removed since
    std::string host;       // where it is on the host, from the folder qelefi runs in ("" the root)
    uint64_t written = 0;   // the console's: what has gone out, its position
};

class ShellFiles {
public:
    ShellFiles();
    static constexpr uint64_t kHandleStride = 0x80;  // the room of one EFI_FILE_PROTOCOL
    // A stick with only so many bytes free (a write beyond them fails as on
    // a full volume, having written what fitted; kUnbounded: no such bound),
    // or one whose write protection is on (no file opens for writing).
    static constexpr uint64_t kUnbounded = ~uint64_t{0};
    void set_volume(uint64_t free_bytes, bool write_protected);
    static uint64_t handle_of(size_t index);
    static constexpr size_t kStdIn = 0, kStdOut = 1, kStdErr = 2;

    // EFI_STATUS, and the handle on success.
    uint64_t open(const emu::FolderEntry& entry, uint64_t mode, uint64_t* handle);
    uint64_t open_root(uint64_t* handle);  // the volume's root folder
    HostFile* get(uint64_t handle);  // 0 for a handle the shell did not give
    void close(uint64_t handle);
    uint64_t read(HostFile& f, void* buffer, uint64_t* size);
    uint64_t write(HostFile& f, const void* data, uint64_t* size);
    uint64_t remove(uint64_t handle);  // DeleteFile: the handle is closed either way
    uint64_t position(HostFile& f, uint64_t* position);
    uint64_t set_position(HostFile& f, uint64_t position);
    uint64_t size(HostFile& f, uint64_t* size);
    uint64_t flush(HostFile& f);
    bool stat(HostFile& f, struct stat* st);
    // A new name in its own folder; never over an existing entry.
    uint64_t rename(HostFile& f, const std::string& leaf);
    uint64_t truncate(HostFile& f, uint64_t size);
    // Closes what the program left open; without the program's own exit,
    // the files it made and never put in place are removed, as its exit
    // would have discarded them.
    void close_all(bool clean_exit);

private:
    uint64_t take(HostFile f, uint64_t* handle);  // a free handle for f
    uint64_t room_for(HostFile& f, uint64_t size);  // of size bytes at the position, what fits

    std::vector<HostFile> files_;
    uint64_t free_ = kUnbounded;
    bool write_protected_ = false;
};

}  // namespace qel::efiemu
