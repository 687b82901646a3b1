// The real hardware of this machine, on Linux. Ports need I/O privilege
// (iopl(3): the EC window sits above 0x3FF, out of ioperm's reach), taken at
// the first port or memory access, never by a delay or a clock read, followed
// by a system-wide lock so two runs never drive the EC window or the PCI
// ports at once (hardware_lock.h). Physical memory is reached through
// /dev/mem, one 4 KiB page mapped per address. What kernel drivers hold is
// read from sysfs and procfs (kernel_claims.h) and needs no privilege.
#include "backend.h"
#include "hardware_lock.h"
#include "kernel_claims.h"
#include "posix_io.h"
#include "privilege.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qel::platform {
namespace {

int lock_fd = -1;

// ---- time: needs no privilege ----

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// An absolute deadline on the monotonic clock: interruptions and early
// wake-ups cannot shorten the wait.
void hw_delay(WORD ms) {
    if (ms == 0) return;
    timespec deadline = monotonic_now();
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

DWORD hw_clock_ms() {
    timespec now = monotonic_now();
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

void hw_gettime(struct time* t) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    t->ti_hour = static_cast<BYTE>(local.tm_hour);
    t->ti_min = static_cast<BYTE>(local.tm_min);
    t->ti_sec = static_cast<BYTE>(local.tm_sec);
    t->ti_hund = static_cast<BYTE>(now.tv_nsec / 10000000);
}

// ---- physical memory ----

constexpr DWORD kPageSize = 4096;
constexpr int kMappedPages = 8;  // the tools touch a handful of register blocks

struct MappedPage {
    DWORD base = 0;
    volatile DWORD* words = nullptr;  // nullptr: slot free
};

int mem_fd = -1;
MappedPage pages[kMappedPages];
int next_victim = 0;

void open_physical_memory() {
    if (mem_fd >= 0) return;
    mem_fd = ::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (mem_fd < 0) {
        int error = errno;
        fail("cannot open /dev/mem\nfor physical memory access (" + reason(error) + ")" + privilege_advice(error));
    }
}

// The word at address, in a page mapped on first use and kept for the run;
// nullptr with errno set when the kernel will not map the page (it refuses
// regions a driver has claimed).
volatile DWORD* mapped_word(DWORD address) {
    open_physical_memory();
    DWORD base = address & ~(kPageSize - 1);
    for (MappedPage& page : pages) {
        if (page.words && page.base == base) return page.words + (address - base) / 4;
    }
    void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd, static_cast<off_t>(base));
    if (p == MAP_FAILED) return nullptr;
    MappedPage& page = pages[next_victim];
    next_victim = (next_victim + 1) % kMappedPages;
    if (page.words) munmap(const_cast<DWORD*>(page.words), kPageSize);
    page.words = static_cast<volatile DWORD*>(p);
    page.base = base;
    return page.words + (address - base) / 4;
}

volatile DWORD* word_at(DWORD address) {
    if (address % 4 != 0) fail("physical memory address " + hex(address, 8) + " is not 32-bit aligned");
    volatile DWORD* word = mapped_word(address);
    if (!word) fail("cannot map physical memory at " + hex(address & ~(kPageSize - 1), 8) + " (" + reason(errno) + ")");
    return word;
}

BYTE hw_phys_reachable(DWORD address) { return address % 4 == 0 && mapped_word(address) ? 1 : 0; }

// ---- what kernel drivers hold ----

const char* hw_pci_driver(BYTE bus, BYTE device, BYTE function) {
    static std::string name;
    std::optional<std::string> driver = bound_pci_driver(system_root(), bus, device, function);
    if (!driver) return nullptr;
    name = *driver;
    return name.c_str();
}

// Once a run, when /proc/ioports shows nothing: the run goes on, the tool's
// own window rules still keep it off the system board's ports. Only root is
// told: a user's run stops at the privilege check anyway, and the kernel
// hides the ranges from every user.
void warn_if_ioports_hidden() {
    static bool asked = false;
    if (asked || ::geteuid() != 0) return;
    asked = true;
    if (std::optional<std::string> why = ioports_hidden(system_root()))
        warn(*why + ":\nwhich kernel drivers use the ports is not checked");
}

const char* hw_port_driver(WORD first, WORD last) {
    static std::string name;
    warn_if_ioports_hidden();
    std::optional<PortRegion> claim = claimed_ports(system_root(), first, last);
    if (!claim) return nullptr;
    name = claim->name;
    return name.c_str();
}

void close_physical_memory() {
    for (MappedPage& page : pages) {
        if (page.words) munmap(const_cast<DWORD*>(page.words), kPageSize);
        page = MappedPage{};
    }
    if (mem_fd >= 0) ::close(mem_fd);
    mem_fd = -1;
}

// ---- privilege and the system-wide lock ----

void take_hardware_lock() {
    std::string why;
    lock_fd = lock_hardware(hardware_lock_path(), &why);
    if (lock_fd < 0) fail(why);
}

void hw_close() {
    close_physical_memory();
    if (lock_fd >= 0) ::close(lock_fd);  // closing releases the lock
    lock_fd = -1;
}

void acquire_privilege();

// With privilege: each access is the processor's own port instruction.
constexpr BackendOps privileged_ops = {
    .in8 = [](WORD port) -> BYTE { return inb(port); },
    .out8 = [](WORD port, BYTE value) { outb(value, port); },
    .in32 = [](WORD port) -> DWORD { return inl(port); },
    .out32 = [](WORD port, DWORD value) { outl(value, port); },
    .read32 = [](DWORD address) -> DWORD { return *word_at(address); },
    .write32 = [](DWORD address, DWORD value) { *word_at(address) = value; },
    .enter_flat = open_physical_memory,
    .delay = hw_delay,
    .gettime = hw_gettime,
    .clock_ms = hw_clock_ms,
    .close = hw_close,
    .pci_driver = hw_pci_driver,
    .port_driver = hw_port_driver,
    .phys_reachable = hw_phys_reachable,
};

// Before privilege: the first port or memory access takes it, then goes on.
constexpr BackendOps unprivileged_ops = {
    .in8 = [](WORD port) { acquire_privilege(); return privileged_ops.in8(port); },
    .out8 = [](WORD port, BYTE value) { acquire_privilege(); privileged_ops.out8(port, value); },
    .in32 = [](WORD port) { acquire_privilege(); return privileged_ops.in32(port); },
    .out32 = [](WORD port, DWORD value) { acquire_privilege(); privileged_ops.out32(port, value); },
    .read32 = [](DWORD address) { acquire_privilege(); return privileged_ops.read32(address); },
    .write32 = [](DWORD address, DWORD value) { acquire_privilege(); privileged_ops.write32(address, value); },
    .enter_flat = [] { acquire_privilege(); privileged_ops.enter_flat(); },
    .delay = hw_delay,
    .gettime = hw_gettime,
    .clock_ms = hw_clock_ms,
    .close = hw_close,
    .pci_driver = hw_pci_driver,
    .port_driver = hw_port_driver,
    .phys_reachable = [](DWORD address) { acquire_privilege(); return privileged_ops.phys_reachable(address); },
};

// A kernel built without port access for programs cannot be helped by
// root; otherwise the line says what stands in the way.
void acquire_privilege() {
    if (iopl(3) != 0) {
        int error = errno;
        fail("cannot get I/O port access (iopl: " + reason(error) + ")" +
             (error == ENOSYS ? ";\nthis kernel gives programs no I/O port access" : privilege_advice(error)));
    }
    take_hardware_lock();
    use_backend(privileged_ops);
}

}  // namespace

void open_hardware_backend() { use_backend(unprivileged_ops); }

}  // namespace qel::platform
