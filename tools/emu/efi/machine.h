// The UEFI machine qelefi runs a program on: an emulated x86-64 processor
// in long mode, the program's PE32+ image loaded and relocated above 4 GiB
// beside the firmware's tables, its stack and its pool, and below 4 GiB
// nothing but the virtual board, so every physical address a tool can name
// (32 bits) is the board's, as on the Linux build. The firmware is the
// runner: a system table whose services are exactly those the UEFI layer
// and the boot stick's launcher use, each protocol a table of field ->
// handler over one trap mechanism. The images the program loads from the
// volume (LoadImage) run on the same machine, board and trace, on its stack
// while it waits in StartImage. Every board access, delay, clock read and
// time of day goes through the platform library, so the trace and the board
// are the Linux build's.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "outcome.h"
#include "pool.h"
#include "shell_files.h"
#include "traps.h"

namespace qel::efiemu {

using emu::Outcome;

struct Options {
    std::string program;            // host path of the .EFI file
    std::vector<std::string> args;  // the shell's Argv after the program's name
    long long ctrl_c_after = -1;    // Ctrl-C after this many board port accesses
    bool stats = false;             // size and peak stack on standard error at the end
    int fail_status = 1;            // status when the board cannot be reached
    bool boot_option = false;       // started as a boot option: no shell, load options only
    std::deque<char16_t> keys;      // typed one at a time, each when the program waits for a key
    uint64_t volume_free = ShellFiles::kUnbounded;  // bytes free on FS0:
    bool write_protected = false;         // FS0: takes no writing
};

// Where things live. The program's own memory is above 4 GiB; opaque
// values (handles, events) and the fields not served lie in a window that
// is never mapped, so a program that reaches through one stops the run.
constexpr uint64_t kBoardTop = 0x1'0000'0000;    // [0, 4 GiB): the board's
constexpr uint64_t kFirmware = 0x1'0000'0000;    // the tables, read-only to the program
constexpr uint64_t kFirmwareSize = 0x40000;
constexpr uint64_t kPool = 0x1'0004'0000;        // what AllocatePool would give: GetFileInfo's answers
constexpr uint64_t kPoolSize = 0x40000;
constexpr uint64_t kTraps = 0x1'0008'0000;       // the firmware's entry points
constexpr uint64_t kTrapsSize = 0x1000;
constexpr uint64_t kFileHandles = 0x1'0009'0000; // one EFI_FILE_PROTOCOL per open file (shell_files.h)
constexpr uint64_t kFileHandlesSize = 0x2000;
constexpr uint64_t kFirmwareData = 0x1'000A'0000;  // what the program may change: the system table, loaded images
constexpr uint64_t kFirmwareDataSize = 0x10000;
constexpr uint64_t kImage = 0x1'0010'0000;       // where the image is loaded (not its ImageBase)
constexpr uint64_t kImageMax = 0x100'0000;
constexpr uint64_t kStackTop = 0x1'0200'0000;    // the stack, 128 KB as UEFI promises at least
constexpr uint64_t kStackSize = 0x20000;
constexpr uint64_t kChildren = 0x1'1000'0000;    // the images it loads, each in a slot of kImageMax
constexpr uint64_t kChildrenEnd = 0x1'8000'0000;
constexpr uint64_t kOpaque = 0x1'8000'0000;      // never mapped
constexpr uint64_t kPageTables = 0x1'F000'0000;  // the processor's, outside its own map
constexpr uint8_t kStackFill = 0xCC;

// Opaque values the firmware hands out.
constexpr uint64_t kImageHandle = kOpaque + 0x10;
constexpr uint64_t kConsoleInHandle = kOpaque + 0x20;
constexpr uint64_t kConsoleOutHandle = kOpaque + 0x30;
constexpr uint64_t kStdErrHandle = kOpaque + 0x40;
constexpr uint64_t kBreakEvent = kOpaque + 0x50;     // the shell's execution break
constexpr uint64_t kWaitForKeyEvent = kOpaque + 0x60;
constexpr uint64_t kVolumeHandle = kOpaque + 0x80;   // FS0:, the folder qelefi runs in
constexpr uint64_t kChildHandles = kOpaque + 0x1000;  // the images it loads, 0x10 apart
constexpr uint64_t kTimerEvents = kOpaque + 0x8000;   // CreateEvent's, 0x10 apart
constexpr uint64_t kUnservedData = kOpaque + 0x10000;  // one page per data field not served

// A stretch of the program's memory: mapped, and in the page tables.
struct Region {
    uint64_t start, size;
    uint32_t perms;    // UC_PROT_*
    std::string name;  // for messages
};

// A protocol the firmware installs, found by its GUID.
struct Protocol {
    uint8_t guid[16];
    uint64_t interface;
    const char* name;
};

// An image in the machine's memory: the program qelefi was given, or one
// it loaded from the volume for it.
struct Image {
    std::string name;  // its file's: "QELFLASH.EFI", as the shell's Argv[0] ends
    uint64_t handle = 0, base = 0, size = 0, entry = 0;
    std::vector<uint64_t> tsc_sites;  // addresses of RDTSC in its code
    std::vector<uc_hook> hooks;       // the clock's, at those sites
    bool calibrated = false;          // its layer's clock measured against a Stall
    uint64_t tsc_reads = 0;
    // While it runs for a StartImage: the caller's registers, and where
    // the caller wants the exit data.
    bool started = false;
    bool unloaded = false;            // ended, or unloaded: its memory is gone
    uc_context* caller = nullptr;
    uint64_t exit_data_size = 0, exit_data = 0;
};

// A timer event of CreateEvent: armed by SetTimer to fire once.
struct Timer {
    bool armed = false;
    uint64_t due_ms = 0;  // on the firmware's clock (tsc_now)
};

struct Machine {
    uc_engine* uc = nullptr;
    Options options;
    Outcome outcome;

    std::vector<Region> owned;
    uint64_t firmware_used = 0;  // bump allocation in the firmware's region
    uint64_t data_used = 0;      // and in its data
    // images[0] is the program; the others were loaded for it. running
    // holds the indices of those started, the one running now last.
    std::vector<Image> images;
    std::vector<size_t> running;
    uint64_t entry_return = 0;  // the trap an image's entry point returns to

    Traps traps;
    std::map<uint64_t, std::string> unserved_data;  // page -> field

    // The firmware's tables (addresses in the machine).
    uint64_t system_table = 0, con_in = 0, con_out = 0, std_err = 0;
    std::map<uint64_t, std::vector<Protocol>> handles;  // HandleProtocol(handle, ...)
    std::vector<Protocol> located;                      // LocateProtocol

    // Time: the counter reads the board's clock plus the firmware's own
    // time (the layer's calibration), in ticks of 1 ns.
    uint64_t firmware_ms = 0;
    uint64_t tsc_site = 0;  // the RDTSC just run, whose EDX:EAX is yet to be given
    std::map<uint64_t, Timer> timers;  // by event

    // The boot-services watchdog: armed until the program switches it off,
    // as firmware arms it for a boot option.
    uint64_t watchdog_s = 300;

    // Ctrl-C: the shell signals its event and queues the key. The keys of
    // --key wait in options.keys until the program waits for one.
    long long port_accesses = 0;
    bool break_signalled = false;
    std::deque<uint16_t> keys;

    Pool pool{kPool, kPoolSize};
    ShellFiles files;
};

// Builds the machine, loads the program and runs it; the exit status.
int run(const Options& options);

void stop(Machine& m, const std::string& why);
// The program's end with its status (Exit, or a return from its entry
// point): the run's status when it is one a process can end with and the
// program took any Ctrl-C it was given.
void program_exit(Machine& m, uint64_t status);
// The end of the image running now, likewise: the program's ends the run,
// a loaded image's goes back to its StartImage with its status, which is
// given back for RAX.
uint64_t image_exit(Machine& m, uint64_t status);
// The image running now.
Image& current_image(Machine& m);
// An image's entry as firmware makes it: its image handle and the system
// table, on the stack below top, returning to a trap that ends it as its
// Exit would.
void start_registers(Machine& m, const Image& image, uint64_t top);
// Where an address is, for messages: "QELFLASH.EFI+1A2B" inside an image.
std::string where(Machine& m, uint64_t address);
uint64_t rip(Machine& m);
uint64_t reg(Machine& m, int id);
void set_reg(Machine& m, int id, uint64_t value);

// Memory (memory.cpp). The program's own memory is mapped region by region
// with its permissions; the board's memory below 4 GiB goes to the board;
// everything else is absent from the page tables.
void map_region(Machine& m, uint64_t start, uint64_t size, uint32_t perms, const std::string& name);
void install_memory(Machine& m);  // the board, the faults, the page tables (after every region)
// Reads and writes of the firmware on the program's behalf: only inside
// the program's memory (writes only where the program may write); false
// otherwise.
bool guest_read(Machine& m, uint64_t address, void* out, size_t size);
bool guest_write(Machine& m, uint64_t address, const void* data, size_t size);
bool guest_write64(Machine& m, uint64_t address, uint64_t value);
// Whether [address, address + size) is the program's memory (to write, when
// writable is set).
bool guest_owns(Machine& m, uint64_t address, uint64_t size, bool writable);
// A NUL-ended UCS-2 string of at most max characters; false when it does
// not end inside the program's memory.
bool guest_string16(Machine& m, uint64_t address, std::u16string* out, size_t max = 4096);
// Firmware memory for a table or a string; firmware_put writes it. The
// program may write into what firmware_data_put places.
uint64_t firmware_alloc(Machine& m, uint64_t size);
uint64_t firmware_put(Machine& m, const void* data, uint64_t size);
uint64_t firmware_data_put(Machine& m, const void* data, uint64_t size);
uint64_t firmware_string16(Machine& m, const std::u16string& text);
// The address a data field not served points at: reaching it stops the run.
uint64_t unserved_field(Machine& m, const std::string& name);

// Images (pe_image.cpp): the PE32+ EFI application in host file path,
// loaded and relocated at base, its regions mapped; the reason when it is
// not one that can be loaded ("" when it was).
std::string load_image(Machine& m, const std::string& path, uint64_t base, Image* image);
// Its regions gone from the machine, its hooks too.
void unload_image(Machine& m, Image& image);

// Ports (ports.cpp) and the clock (clock.cpp).
void install_ports(Machine& m);
// RDTSC at the image's sites reads the machine's counter.
void install_clock(Machine& m, Image& image);
// The time-stamp counter now.
uint64_t tsc_now(Machine& m);
// Stall(us): the layer's first one calibrates its clock against the
// counter and is the firmware's own time; every later one is a delay.
void stall(Machine& m, uint64_t us);

// The firmware's tables (protocols/): the system table and all it reaches.
uint64_t install_firmware(Machine& m);

}  // namespace qel::efiemu
