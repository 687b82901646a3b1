/*
 * The few UEFI types, tables and protocols this layer uses, laid out as the
 * firmware lays them out for x86-64 (every function pointer takes the
 * Microsoft x64 calling convention, the default of the Windows target the
 * layer is built for). A slot this layer never calls is a bare pointer, so
 * the offsets of the ones it calls stay right; the static_asserts below
 * check the offsets of every slot called.
 */
#pragma once

#include <stddef.h>

namespace qel::efi {

// The widths must be exact, because every offset below is built from them. With the Windows target
// `long` is 32 bits, so the 64-bit types have to be `long long`.
typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef long long INT64;
typedef UINT64 UINTN;
// A distinct character type, so literals such as u'\r' fit without a cast.
typedef char16_t CHAR16;
typedef UINTN EFI_STATUS;
typedef void* EFI_HANDLE;
typedef void* EFI_EVENT;
typedef void* SHELL_FILE_HANDLE;

// Success is exactly zero. Errors carry the top bit, so kNotReady is 0x8000000000000006, while a
// warning is nonzero without that bit. Code that compares with kSuccess therefore treats a warning
// as a failure too.
constexpr EFI_STATUS kSuccess = 0;
constexpr EFI_STATUS kErrorBit = 0x8000000000000000ull;
constexpr EFI_STATUS kNotReady = kErrorBit | 6;
constexpr EFI_STATUS kNotFound = kErrorBit | 14;

// The first three fields are numbers in the processor's byte order and Data4 is plain bytes in
// printed order: 5B1B31A1-... starts in memory as A1 31 1B 5B.
struct EFI_GUID {
    UINT32 Data1;
    UINT16 Data2;
    UINT16 Data3;
    UINT8 Data4[8];
};

// 24 bytes, so the first member after the header of any table sits at 0x18.
struct EFI_TABLE_HEADER {
    UINT64 Signature;
    UINT32 Revision;
    UINT32 HeaderSize;
    UINT32 CRC32;
    UINT32 Reserved;
};

// The two pads bring it to 16 bytes. EFI_FILE_INFO holds three of these in a row, so a change in
// size here moves its Attribute and FileName.
struct EFI_TIME {
    UINT16 Year;
    UINT8 Month;
    UINT8 Day;
    UINT8 Hour;
    UINT8 Minute;
    UINT8 Second;
    UINT8 Pad1;
    UINT32 Nanosecond;
    short TimeZone;
    UINT8 Daylight;
    UINT8 Pad2;
};

struct EFI_INPUT_KEY {
    UINT16 ScanCode;
    CHAR16 UnicodeChar;
};

// Reached only through the firmware's pointer, like the other protocols and tables here; the
// firmware owns the storage.
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    void* Reset;
    // Does not wait: with an empty queue it returns kNotReady, which is what ends a loop that
    // drains the keys.
    EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key);
    EFI_EVENT WaitForKey;
};

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    void* Reset;
    // Takes no length, so text must end with a NUL; a caller that writes in pieces has to
    // terminate each one.
    EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
    // TestString, QueryMode, SetMode, SetAttribute, ClearScreen,
    // SetCursorPosition, EnableCursor, Mode follow; none is used.
};

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    EFI_STATUS (*GetTime)(EFI_TIME* time, void* capabilities);
    // The rest (SetTime ... QueryVariableInfo) is not used.
};

// Past the header every slot is 8 bytes, so slot i, counted from 0, is at 0x18 + 8 * i: CheckEvent
// is slot 12, at 0x78. Removing or adding a line shifts all the slots after it.
struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void* RaiseTPL;
    void* RestoreTPL;
    void* AllocatePages;
    void* FreePages;
    void* GetMemoryMap;
    void* AllocatePool;
    EFI_STATUS (*FreePool)(void* buffer);
    void* CreateEvent;
    void* SetTimer;
    void* WaitForEvent;
    void* SignalEvent;
    void* CloseEvent;
    // Returns at once: kSuccess for a signalled event, whose signal it clears, and kNotReady
    // otherwise. One signal is thus reported once.
    EFI_STATUS (*CheckEvent)(EFI_EVENT event);
    void* InstallProtocolInterface;
    void* ReinstallProtocolInterface;
    void* UninstallProtocolInterface;
    // Looks on the given handle alone, whereas LocateProtocol takes the first instance found
    // anywhere in the system. A protocol on the image's own handle therefore says something about
    // how this program was started.
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
    void* Reserved;
    void* RegisterProtocolNotify;
    void* LocateHandle;
    void* LocateDevicePath;
    void* InstallConfigurationTable;
    void* LoadImage;
    void* StartImage;
    EFI_STATUS (*Exit)(EFI_HANDLE image, EFI_STATUS status, UINTN data_size, CHAR16* data);
    void* UnloadImage;
    void* ExitBootServices;
    void* GetNextMonotonicCount;
    EFI_STATUS (*Stall)(UINTN microseconds);
    EFI_STATUS (*SetWatchdogTimer)(UINTN timeout, UINT64 code, UINTN data_size, CHAR16* data);
    void* ConnectController;
    void* DisconnectController;
    void* OpenProtocol;
    void* CloseProtocol;
    void* OpenProtocolInformation;
    void* ProtocolsPerHandle;
    void* LocateHandleBuffer;
    EFI_STATUS (*LocateProtocol)(const EFI_GUID* protocol, void* registration, void** interface);
    // InstallMultipleProtocolInterfaces ... CreateEventEx are not used.
};

// FirmwareRevision is followed by 4 bytes of padding, which the compiler inserts to align the next
// pointer: 0x20 + 4 + 4 puts ConsoleInHandle at 0x28 and ConIn at 0x30.
struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    UINT32 FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    void* ConfigurationTable;
};

// EFI_LOADED_IMAGE_PROTOCOL, 5B1B31A1-9562-11D2-8E3F-00A0C969723B.
struct EFI_LOADED_IMAGE_PROTOCOL {
    UINT32 Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    void* FilePath;
    void* Reserved;
    // Bounds LoadOptions, which need not end with a NUL. Padding follows here as it does after
    // Revision.
    UINT32 LoadOptionsSize;  // bytes
    void* LoadOptions;
    // ImageBase ... Unload are not used.
};

// EFI_SHELL_PARAMETERS_PROTOCOL, 752F3136-4E16-4FDC-A22A-E5F46812F4CA.
struct EFI_SHELL_PARAMETERS_PROTOCOL {
    // Argc entries of UCS-2 text. All five members are 8 bytes wide, so this structure has no
    // padding.
    CHAR16** Argv;
    UINTN Argc;
    SHELL_FILE_HANDLE StdIn;
    SHELL_FILE_HANDLE StdOut;
    SHELL_FILE_HANDLE StdErr;
};

// Open modes are combined with OR, and creating needs read and write as well. Create opens an
// existing file with its contents kept, so a caller that wants it empty must shorten it.
constexpr UINT64 kFileRead = 0x1;
constexpr UINT64 kFileWrite = 0x2;
constexpr UINT64 kFileCreate = 0x8000000000000000ull;
// A bit of EFI_FILE_INFO's Attribute here, not an open mode.
constexpr UINT64 kFileDirectory = 0x10;

// EFI_FILE_INFO: a fixed part of 80 bytes, then the name with its NUL.
struct EFI_FILE_INFO {
    // For "OLD.BIN", 7 characters and a NUL, this is 80 + 2 * 8 = 96.
    UINT64 Size;  // bytes of the whole structure, name included
    UINT64 FileSize;
    UINT64 PhysicalSize;
    EFI_TIME CreateTime;
    EFI_TIME LastAccessTime;
    EFI_TIME ModificationTime;
    UINT64 Attribute;
    // The name runs on past the declared single element, so a buffer needs room for the whole
    // name.
    CHAR16 FileName[1];
};
// Used in place of sizeof, which counts the one-element name and tail padding and gives 88.
constexpr UINTN kFileInfoFixed = 80;

// EFI_SHELL_PROTOCOL, 6302D008-7F9B-4F30-87AC-60C9FEF5DA4E.
struct EFI_SHELL_PROTOCOL {
    void* Execute;
    void* GetEnv;
    void* SetEnv;
    void* GetAlias;
    void* SetAlias;
    void* GetHelpText;
    void* GetDevicePathFromMap;
    void* GetMapFromDevicePath;
    void* GetDevicePathFromFilePath;
    void* GetFilePathFromDevicePath;
    void* SetMap;
    void* GetCurDir;
    void* SetCurDir;
    void* OpenFileList;
    void* FreeFileList;
    void* RemoveDupInFileList;
    void* BatchIsActive;
    void* IsRootShell;
    void* EnablePageBreak;
    void* DisablePageBreak;
    void* GetPageBreak;
    void* GetDeviceName;
    // The caller releases the result with FreePool, after its last use of any field.
    EFI_FILE_INFO* (*GetFileInfo)(SHELL_FILE_HANDLE file);  // pool memory, or 0
    // Applies what differs from the file's present information: another FileName renames it,
    // another FileSize changes its length.
    EFI_STATUS (*SetFileInfo)(SHELL_FILE_HANDLE file, const EFI_FILE_INFO* info);
    EFI_STATUS (*OpenFileByName)(const CHAR16* name, SHELL_FILE_HANDLE* file, UINT64 mode);
    EFI_STATUS (*CloseFile)(SHELL_FILE_HANDLE file);
    void* CreateFile;
    // size goes in as the bytes wanted and comes back as the bytes moved, so it must be set before
    // each call. A read at the end of the file succeeds with 0.
    EFI_STATUS (*ReadFile)(SHELL_FILE_HANDLE file, UINTN* size, void* buffer);
    EFI_STATUS (*WriteFile)(SHELL_FILE_HANDLE file, UINTN* size, void* buffer);
    EFI_STATUS (*DeleteFile)(SHELL_FILE_HANDLE file);  // closes it too
    void* DeleteFileByName;
    EFI_STATUS (*GetFilePosition)(SHELL_FILE_HANDLE file, UINT64* position);
    EFI_STATUS (*SetFilePosition)(SHELL_FILE_HANDLE file, UINT64 position);
    EFI_STATUS (*FlushFile)(SHELL_FILE_HANDLE file);
    void* FindFiles;
    void* FindFilesInDir;
    EFI_STATUS (*GetFileSize)(SHELL_FILE_HANDLE file, UINT64* size);
    void* OpenRoot;
    void* OpenRootByHandle;
    // An event stored in the table itself, not a function; it is passed to CheckEvent.
    EFI_EVENT ExecutionBreak;  // signalled by Ctrl-C
    UINT32 MajorVersion;
    UINT32 MinorVersion;
};

// These stop the build when a slot is lost or a type changes width, before a call could go through
// the wrong pointer.
static_assert(offsetof(EFI_BOOT_SERVICES, FreePool) == 0x48);
static_assert(offsetof(EFI_BOOT_SERVICES, CheckEvent) == 0x78);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x98);
static_assert(offsetof(EFI_BOOT_SERVICES, Exit) == 0xD8);
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 0xF8);
static_assert(offsetof(EFI_BOOT_SERVICES, SetWatchdogTimer) == 0x100);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConIn) == 0x30);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 0x40);
static_assert(offsetof(EFI_SYSTEM_TABLE, StdErr) == 0x50);
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58);
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 0x30);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 0x38);
// Three 8-byte sizes and three 16-byte times make 24 + 48 = 72, and the 8-byte Attribute brings
// the name to 80.
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72 && offsetof(EFI_FILE_INFO, FileName) == kFileInfoFixed);
// No table header comes first here, so an offset is just the slot number times 8. The second check
// also covers the number of slots between the two.
static_assert(offsetof(EFI_SHELL_PROTOCOL, GetFileInfo) == 22 * 8);
static_assert(offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak) == 39 * 8);

}  // namespace qel::efi
