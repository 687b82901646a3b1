#include "programs.h"

#include "log.h"

namespace qel::launcher {
namespace {

struct Meaning {
    efi::EFI_STATUS status;
    bool ok;
    const char* text;
};

struct Program {
    const char* file;
    const Meaning* meanings;
    int count;
};

constexpr Meaning kQelflash[] = {
    {0, true, "the run completed"},
    {1, false, "a refused command line or a failed step"},
};
constexpr Meaning kUsbkeys[] = {
    {0, true, "the keyboard was enabled"},
    {1, true, "the keyboard was disabled"},
    {2, false, "the keyboard was not switched"},
};
constexpr Meaning kAnyProgram[] = {{0, true, "success"}};

constexpr Program kPrograms[] = {
    {"QELFLASH.EFI", kQelflash, 2},
    {"USBKEYS.EFI", kUsbkeys, 3},
};

// The size and CRC-32 of a file on the stick; false when it cannot be read.
bool file_checksum(const char* name, DWORD* size, DWORD* crc)
{
    FHANDLE f = file_open(name, "rb");
    if (f == FILE_NONE) return false;
    static BYTE buffer[4096];
    *size = 0;
    *crc = 0xFFFFFFFFu;
    for (DWORD n; (n = file_read(f, buffer, sizeof buffer)) > 0; *size += n) *crc = crc32_update(*crc, buffer, n);
    *crc ^= 0xFFFFFFFFu;
    file_close(f);
    return true;
}

bool named_before(const CommandFile& file, int i)
{
    for (int k = 0; k < i; ++k)
        if (same_program(file.commands[k].program, file.commands[i].program)) return true;
    return false;
}

}  // namespace

Verdict judge(const char* program, efi::EFI_STATUS status)
{
    const Meaning* meanings = kAnyProgram;
    int count = 1;
    for (const Program& p : kPrograms) {
        if (!same_program(p.file, program)) continue;
        meanings = p.meanings;
        count = p.count;
    }
    for (int i = 0; i < count; ++i)
        if (meanings[i].status == status) return {meanings[i].ok, meanings[i].text};
    if (status & efi::kErrorBit) return {false, "an error the firmware or the program gave"};
    return {false, meanings == kAnyProgram ? "a failure" : "not a status this program ends with"};
}

int describe_programs(const CommandFile& file)
{
    int missing = 0;
    for (int i = 0; i < file.count; ++i) {
        const Command& c = file.commands[i];
        if (named_before(file, i)) continue;
        DWORD size, crc;
        if (file_checksum(c.program, &size, &crc)) {
            say("%s: %lu bytes, CRC-32 %08lX\r\n", c.program, size, crc);
        } else {
            say("QEL.CMD line %d: %s is not on the stick (its root holds the programs)\r\n", c.line, c.program);
            ++missing;
        }
    }
    return missing;
}

}  // namespace qel::launcher
