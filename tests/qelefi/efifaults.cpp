/*
 * EFIFAULTS.EFI: one thing per mode that qelefi serves or must refuse,
 * built over the UEFI layer like the tools, so that each test sees what
 * the runner answers, or the run stop with its own line.
 *
 *   EFIFAULTS NAMES NAME...   each name opened "rb": "ok" or "no"
 *   EFIFAULTS WRITE NAME...   each name opened "wb" and given a line
 *   EFIFAULTS CLOCK           clock_ms around delay(0) and delay(100)
 *   EFIFAULTS POWEROFF        the machine powered off with status 7
 *   EFIFAULTS <fault>         see main
 */
#include "layer.h"

using namespace qel::efi;

namespace {

constexpr EFI_GUID kUnknownGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

bool same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

const char* verdict(bool ok) { return ok ? "ok" : "no"; }

void names(int argc, char** argv, const char* mode)
{
    for (int i = 2; i < argc; ++i) {
        FHANDLE f = file_open(argv[i], mode);
        bool opened = f != FILE_NONE;
        if (opened && mode[0] == 'w') opened = file_write(f, "new\r\n", 5) == 5;
        if (f != FILE_NONE) file_close(f);
        con_printf("%s: %s %s\r\n", argv[i], mode, verdict(opened));
    }
}

// 4 KB a call, each frame still in use after the call below it returns.
__attribute__((noinline)) unsigned deep(unsigned n)
{
    char frame[4096];
    frame[0] = static_cast<char>(n);
    unsigned below = n == 0 ? 0 : deep(n - 1);
    asm volatile("" : : "r"(frame) : "memory");
    return below + frame[0];
}

int fault(const char* mode)
{
    if (same(mode, "POOL")) {
        void* buffer = nullptr;
        auto allocate = reinterpret_cast<EFI_STATUS (*)(UINTN, UINTN, void**)>(boot->AllocatePool);
        allocate(4, 16, &buffer);
    } else if (same(mode, "PROTOCOL")) {
        void* found = nullptr;
        boot->HandleProtocol(image, &kUnknownGuid, &found);
    } else if (same(mode, "MODE")) {
        // SIMPLE_TEXT_OUTPUT_MODE's first field, MaxMode.
        auto* fields = reinterpret_cast<void* volatile*>(system->ConOut);
        con_printf("%d\r\n", *static_cast<volatile int*>(fields[9]));
    } else if (same(mode, "JUMP")) {
        reinterpret_cast<void (*)()>(static_cast<UINTN>(0x200000))();
    } else if (same(mode, "DATA")) {
        static unsigned char code[16] = {0xC3};
        reinterpret_cast<void (*)()>(reinterpret_cast<UINTN>(code))();
    } else if (same(mode, "UD2")) {
        __builtin_trap();
    } else if (same(mode, "PORT16")) {
        unsigned short value;
        asm volatile("inw %%dx, %0" : "=a"(value) : "d"(0x66));
    } else if (same(mode, "BYTE")) {
        con_printf("%d\r\n", *reinterpret_cast<volatile BYTE*>(static_cast<UINTN>(0xFEBFF000u)));
    } else if (same(mode, "WATCHDOG")) {
        boot->SetWatchdogTimer(300, 0, 0, nullptr);
        inportb(0x66);
    } else if (same(mode, "STACK")) {
        return static_cast<int>(deep(64));
    } else if (same(mode, "HANDLE")) {
        con_printf("%d\r\n", *static_cast<volatile int*>(image));
    } else if (same(mode, "STATUS")) {
        boot->Exit(image, 0x100, 0, nullptr);
    } else if (same(mode, "IGNORE")) {
        // Ports touched, the break event never checked.
        for (int i = 0; i < 20; ++i) inportb(0x66);
        return 3;
    } else if (same(mode, "KEYLEFT")) {
        for (int i = 0; i < 20; ++i) inportb(0x66);
        return boot->CheckEvent(shell->ExecutionBreak) == kSuccess ? 4 : 5;
    } else if (same(mode, "WAITKEY")) {
        UINTN index;
        boot->WaitForEvent(1, &system->ConIn->WaitForKey, &index);
    } else if (same(mode, "RESET")) {
        system->RuntimeServices->ResetSystem(0, 0, 0, nullptr);
    } else if (same(mode, "VARIABLE")) {
        UINT8 data[4];
        UINTN size = sizeof data;
        system->RuntimeServices->GetVariable(u"BootOrder", &kGlobalVariableGuid, nullptr, &size, data);
    } else if (same(mode, "LOADBUFFER")) {
        static char bytes[64];
        EFI_HANDLE loaded = nullptr;
        boot->LoadImage(0, image, nullptr, bytes, sizeof bytes, &loaded);
    } else if (same(mode, "POWEROFF")) {
        system->RuntimeServices->ResetSystem(kResetShutdown, 7, 0, nullptr);
    } else {
        con_printf("no mode\r\n");
        return 9;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (same(mode, "NAMES") || same(mode, "WRITE")) {
        names(argc, argv, same(mode, "NAMES") ? "rb" : "wb");
        return 0;
    }
    if (same(mode, "CLOCK")) {
        DWORD start = clock_ms();
        delay(0);
        DWORD after_none = clock_ms();
        delay(100);
        con_printf("delay 0: %lu ms, delay 100: %lu ms\r\n", after_none - start, clock_ms() - after_none);
        return 0;
    }
    return fault(mode);
}
