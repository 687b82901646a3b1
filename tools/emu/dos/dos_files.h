// The DOS file handles a program holds, over host files: each function
// takes the host name a DOS name stands for (host_folder.h). Handles 0-2
// are the console device unless they start closed or redirected (a file to
// the program, written to the same host descriptor); DOS device names (NUL, CON,
// ...) open as character devices, as on DOS; a new handle is the lowest
// free one, as DOS gives it. A symbolic link of the host is a read-only
// file: read through, never written, renamed or removed through or over,
// so nothing outside the program's folder changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::dosemu {

// DOS error codes the services return in AX with CF set.
enum DosError : uint16_t {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpen = 4,
    kAccessDenied = 5,
    kBadHandle = 6,
    kFileExists = 0x50,
};

struct DosHandle {
    int fd = -1;          // host file, or -1 for a device
    bool in_use = false;
    bool device = false;  // NUL or CON
    bool console = false; // CON: writes go to standard output
    bool redirected = false; // a console handle that stands for a file
};

struct DosResult {
    bool ok;
    uint32_t value;  // AX (or DX:AX) on success, the DOS error code on failure
};

class DosFiles {
public:
    DosFiles();
    // A console handle (0-2) the program starts without: closed, and the
    // console behind it never written, also through CON.
    void start_closed(uint16_t handle);
    // A console handle (0-2) that a DOS shell would have redirected to a
    // file: written to the same host descriptor, but a file to 44h AL=0.
    void start_redirected(uint16_t handle);
    DosResult open(const std::string& host, int access);          // 3Dh
    DosResult create(const std::string& host, bool must_be_new);  // 3Ch, 5Bh
    DosResult close(uint16_t handle);                             // 3Eh
    DosResult read(uint16_t handle, void* buffer, uint16_t count);       // 3Fh
    DosResult write(uint16_t handle, const void* data, uint16_t count);  // 40h
    DosResult seek(uint16_t handle, int32_t offset, int whence);  // 42h
    DosResult remove(const std::string& host);                    // 41h
    DosResult attributes(const std::string& host);                // 43h AL=0
    DosResult device_info(uint16_t handle);                       // 44h AL=0
    DosResult rename(const std::string& from, const std::string& to); // 56h
    // Closes what the program left open; without a clean exit, files it
    // made with "create new" are removed, as its own exit would have.
    void close_all(bool clean_exit);

private:
    DosResult take(DosHandle handle);
    DosHandle* get(uint16_t handle);
    void forget_new(const std::string& host);
    std::vector<DosHandle> handles_;
    bool console_gone_[3] = {};  // host descriptors 0-2 that were closed
    // Files made by "create new" and not yet renamed or removed.
    std::vector<std::string> created_new_;
};

}  // namespace qel::dosemu
