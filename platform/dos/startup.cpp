// From the start-up stub to main and from sys_exit back to DOS: the command
// line, the clock, and everything put back at the end.
#include "command_tail.h"
#include "dos.h"

int main(int argc, char** argv);

namespace qel::dos {
namespace {

constexpr WORD kTailLength = 0x80;  // PSP: length of the command tail
constexpr WORD kTailText = 0x81;    // PSP: the tail itself
constexpr WORD kEnvironment = 0x2C; // PSP: segment of the environment
constexpr int kTailMax = 127;

// 127 bytes of tail hold at most 64 words; argv[0] and the closing null pointer.
char tail[kTailMax + 1];
char* args[2 + (kTailMax + 1) / 2];
char program_name[80];
int status_on_failure;  // 0 until a tool sets one

// The PSP sits at offset 0 of the program's segment, where C++ sees no object.
BYTE psp_byte(WORD offset)
{
    BYTE value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(static_cast<DWORD>(offset)) : "memory");
    return value;
}

WORD psp_word(WORD offset)
{
    WORD value;
    asm volatile("movw (%1), %0" : "=r"(value) : "r"(static_cast<DWORD>(offset)) : "memory");
    return value;
}

// The environment is read a word at a time; its bytes are the low halves.
BYTE far_byte(WORD segment, WORD offset) { return static_cast<BYTE>(far_read16(segment, offset)); }

// DOS 3 and later (the start-up refused an older one) put the program's full
// name after the environment's strings and their closing empty string,
// behind a word that counts them.
void read_program_name()
{
    WORD env = psp_word(kEnvironment);
    if (env == 0) return;
    WORD at = 0;
    while (at < 0x7FF0 && far_read16(env, at) != 0) ++at;
    at += 4;  // the two NULs and the count word
    unsigned n = 0;
    for (BYTE c; n + 1 < sizeof program_name && (c = far_byte(env, at + n)) != 0; ++n)
        program_name[n] = static_cast<char>(c);
    program_name[n] = '\0';
}

int split_arguments()
{
    int length = psp_byte(kTailLength);
    if (length > kTailMax) length = kTailMax;
    for (int i = 0; i < length; ++i) tail[i] = static_cast<char>(psp_byte(kTailText + i));
    read_program_name();
    args[0] = program_name;
    int count = platform::split_command_tail(tail, length, args + 1, kTailMax / 2 + 1);
    args[count + 1] = nullptr;
    return count + 1;
}

}  // namespace

// Until a tool says otherwise, the status the program was linked with.
extern "C" char dos_fail_status[];  // an absolute symbol: its address is the status

int fail_status()
{
    return status_on_failure ? status_on_failure : static_cast<int>(reinterpret_cast<DWORD>(dos_fail_status));
}

}  // namespace qel::dos

using namespace qel::dos;

extern "C" [[noreturn]] void dos_start()
{
    open_standard_handles();
    console_start();
    clock_start();
    int argc = split_arguments();
    sys_exit(main(argc, args));
}

void sys_exit(int status)
{
    files_close_all();
    interrupts_restore();
    clock_stop();
    asm volatile("int $0x21" : : "a"(static_cast<WORD>(0x4C00 | (status & 0xFF))) : "memory");
    __builtin_unreachable();
}

void platform_fail_status(int status) { status_on_failure = status; }

// No backend to close: the hardware is the machine's own.
void platform_close(void) {}
