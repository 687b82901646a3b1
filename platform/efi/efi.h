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

// The statuses the layer, the launcher and qelefi's firmware name. An error
// has the top bit set; a warning does not, and is not a success either.
constexpr EFI_STATUS kSuccess = 0;
constexpr EFI_STATUS kErrorBit = 0x8000000000000000ull;
constexpr EFI_STATUS kLoadError = kErrorBit | 1;
constexpr EFI_STATUS kInvalidParameter = kErrorBit | 2;
constexpr EFI_STATUS kUnsupported = kErrorBit | 3;
constexpr EFI_STATUS kBufferTooSmall = kErrorBit | 5;
constexpr EFI_STATUS kNotReady = kErrorBit | 6;
constexpr EFI_STATUS kDeviceError = kErrorBit | 7;
constexpr EFI_STATUS kWriteProtected = kErrorBit | 8;
constexpr EFI_STATUS kOutOfResources = kErrorBit | 9;
constexpr EFI_STATUS kVolumeFull = kErrorBit | 11;
constexpr EFI_STATUS kNotFound = kErrorBit | 14;
constexpr EFI_STATUS kAccessDenied = kErrorBit | 15;
constexpr EFI_STATUS kSecurityViolation = kErrorBit | 26;
constexpr EFI_STATUS kWarnDeleteFailure = 2;

// The first three fields are numbers in the processor's byte order and Data4 is plain bytes in
// printed order: 5B1B31A1-... starts in memory as A1 31 1B 5B.
struct EFI_GUID {
    UINT32 Data1;
    UINT16 Data2;
    UINT16 Data3;
    UINT8 Data4[8];
};

// The protocols and variables the layer, the launcher and qelefi name.
constexpr EFI_GUID kLoadedImageGuid = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kDevicePathGuid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kSimpleFileSystemGuid = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kFileInfoGuid = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kShellParametersGuid = {
    0x752F3136, 0x4E16, 0x4FDC, {0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA}};
constexpr EFI_GUID kShellGuid = {
    0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};
// EFI_GLOBAL_VARIABLE: SecureBoot and the other variables of the standard.
constexpr EFI_GUID kGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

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

// Whole, since the boot stick's launcher puts one of its own in the
// system table's place, passing every call on.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    EFI_STATUS (*Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINT8 extended);
    EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
    EFI_STATUS (*TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
    EFI_STATUS (*QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode, UINTN* columns, UINTN* rows);
    EFI_STATUS (*SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN mode);
    EFI_STATUS (*SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute);
    EFI_STATUS (*ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self);
    EFI_STATUS (*SetCursorPosition)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row);
    EFI_STATUS (*EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINT8 visible);
    void* Mode;
};

constexpr UINTN kResetShutdown = 2;  // EfiResetShutdown

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    EFI_STATUS (*GetTime)(EFI_TIME* time, void* capabilities);
    void* SetTime;
    void* GetWakeupTime;
    void* SetWakeupTime;
    void* SetVirtualAddressMap;
    void* ConvertPointer;
    EFI_STATUS (*GetVariable)(const CHAR16* name, const EFI_GUID* vendor, UINT32* attributes, UINTN* size,
                              void* data);
    void* GetNextVariableName;
    void* SetVariable;
    void* GetNextHighMonotonicCount;
    void (*ResetSystem)(UINTN type, EFI_STATUS status, UINTN data_size, void* data);
    // UpdateCapsule ... QueryVariableInfo are not used.
};

// CreateEvent, SetTimer: a timer event with nothing to notify, set to
// fire once, relative to now, in units of 100 ns (kTimerUnitsPerMs a
// millisecond).
constexpr UINT32 kEventTimer = 0x80000000u;
constexpr UINTN kTimerCancel = 0, kTimerRelative = 2;
constexpr UINT64 kTimerUnitsPerMs = 10000;

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    void* RaiseTPL;
    void* RestoreTPL;
    void* AllocatePages;
    void* FreePages;
    void* GetMemoryMap;
    void* AllocatePool;
    EFI_STATUS (*FreePool)(void* buffer);
    EFI_STATUS (*CreateEvent)(UINT32 type, UINTN notify_tpl, void* notify, void* context, EFI_EVENT* event);
    EFI_STATUS (*SetTimer)(EFI_EVENT event, UINTN type, UINT64 time);
    EFI_STATUS (*WaitForEvent)(UINTN count, EFI_EVENT* events, UINTN* index);
    void* SignalEvent;
    EFI_STATUS (*CloseEvent)(EFI_EVENT event);
    EFI_STATUS (*CheckEvent)(EFI_EVENT event);
    void* InstallProtocolInterface;
    void* ReinstallProtocolInterface;
    void* UninstallProtocolInterface;
    EFI_STATUS (*HandleProtocol)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface);
    void* Reserved;
    void* RegisterProtocolNotify;
    void* LocateHandle;
    void* LocateDevicePath;
    void* InstallConfigurationTable;
    EFI_STATUS (*LoadImage)(UINT8 boot_policy, EFI_HANDLE parent, const void* device_path, void* source,
                            UINTN source_size, EFI_HANDLE* image);
    EFI_STATUS (*StartImage)(EFI_HANDLE image, UINTN* exit_data_size, CHAR16** exit_data);
    EFI_STATUS (*Exit)(EFI_HANDLE image, EFI_STATUS status, UINTN data_size, CHAR16* data);
    EFI_STATUS (*UnloadImage)(EFI_HANDLE image);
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
    void* InstallMultipleProtocolInterfaces;
    void* UninstallMultipleProtocolInterfaces;
    EFI_STATUS (*CalculateCrc32)(const void* data, UINTN size, UINT32* crc);
    // CopyMem, SetMem, CreateEventEx are not used.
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

// EFI_DEVICE_PATH_PROTOCOL: a path is nodes one after the other, each
// starting with this header, up to an end node.
struct EFI_DEVICE_PATH_PROTOCOL {
    UINT8 Type;
    UINT8 SubType;
    UINT8 Length[2];  // of the node, header included, little-endian
};
constexpr UINT8 kMediaPath = 4, kFilePathNode = 4;  // MEDIA_FILEPATH_DP
constexpr UINT8 kEndPath = 0x7F, kEndEntirePath = 0xFF;

// EFI_FILE_PROTOCOL, a file or folder opened on a volume.
struct EFI_FILE_PROTOCOL {
    UINT64 Revision;
    EFI_STATUS (*Open)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** opened, const CHAR16* name, UINT64 mode,
                       UINT64 attributes);
    EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* self);
    EFI_STATUS (*Delete)(EFI_FILE_PROTOCOL* self);  // closes it too
    EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer);
    EFI_STATUS (*Write)(EFI_FILE_PROTOCOL* self, UINTN* size, const void* buffer);
    EFI_STATUS (*GetPosition)(EFI_FILE_PROTOCOL* self, UINT64* position);
    EFI_STATUS (*SetPosition)(EFI_FILE_PROTOCOL* self, UINT64 position);
    EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size, void* buffer);
    EFI_STATUS (*SetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN size, const void* buffer);
    EFI_STATUS (*Flush)(EFI_FILE_PROTOCOL* self);
    // OpenEx, ReadEx, WriteEx, FlushEx (revision 2) are not used.
};

// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, 964E5B22-6459-11D2-8E39-00A0C969723B.
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    UINT64 Revision;
    EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);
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

static_assert(offsetof(EFI_BOOT_SERVICES, FreePool) == 0x48);
static_assert(offsetof(EFI_BOOT_SERVICES, CheckEvent) == 0x78);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x98);
static_assert(offsetof(EFI_BOOT_SERVICES, Exit) == 0xD8);
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 0xF8);
static_assert(offsetof(EFI_BOOT_SERVICES, SetWatchdogTimer) == 0x100);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEvent) == 0x50 && offsetof(EFI_BOOT_SERVICES, CloseEvent) == 0x70);
static_assert(offsetof(EFI_BOOT_SERVICES, LoadImage) == 0xC8 && offsetof(EFI_BOOT_SERVICES, UnloadImage) == 0xE0);
static_assert(offsetof(EFI_BOOT_SERVICES, CalculateCrc32) == 0x158);
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x48);
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68);
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 0x48);
static_assert(offsetof(EFI_FILE_PROTOCOL, Flush) == 0x50);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConIn) == 0x30);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 0x40);
static_assert(offsetof(EFI_SYSTEM_TABLE, StdErr) == 0x50);
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58);
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 0x30);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 0x38);
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72 && offsetof(EFI_FILE_INFO, FileName) == kFileInfoFixed);
static_assert(offsetof(EFI_SHELL_PROTOCOL, GetFileInfo) == 22 * 8);
static_assert(offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak) == 39 * 8);

}  // namespace qel::efi
