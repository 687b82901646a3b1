// The flat-entry probe: booted on an emulator that checks real-mode segment
// limits, it shows what dos_flat_enter does to the machine and reports every
// observation as a line on port 0xE9.
//
//   1. Before the entry, a 32-bit access above 1 MiB through each data segment
//      register loaded with 0 faults (general protection, exception 13).
//   2. With the A20 gate open, after dos_flat_enter, the same accesses read
//      and write memory above 1 MiB and up to the top of 4 GiB, without
//      touching the bytes below 1 MiB that a wrapped address would reach, and
//      every segment register holds its value from before the call. With
//      the gate shut for one write, such a low byte does take it, so a wrap
//      would have shown.
//   3. With protection already enabled, the entry reports 1 and changes
//      neither the segment registers nor the descriptor-table register.
//
// The probe only reports; the test that boots it compares the report.

extern "C" {
unsigned dos_flat_enter(void);
void probe_install_gp_handler(void);
unsigned probe_enter_while_protected(void);
extern volatile unsigned short probe_gp_faults;
extern unsigned probe_trip_flags;
extern unsigned short probe_trip_segments[4];
extern unsigned char probe_trip_gdtr_before[6];
extern unsigned char probe_trip_gdtr_after[6];
#define PROBE_ACCESS(reg) \
    unsigned probe_read_##reg(unsigned address); \
    void probe_write_##reg(unsigned address, unsigned value);
PROBE_ACCESS(ds)
PROBE_ACCESS(es)
PROBE_ACCESS(fs)
PROBE_ACCESS(gs)
void probe_main(void);
}

namespace {

struct SegmentRegister {
    const char* name;
    unsigned (*read)(unsigned address);
    void (*write)(unsigned address, unsigned value);
};

const SegmentRegister kDs = {"ds", probe_read_ds, probe_write_ds};
const SegmentRegister kEs = {"es", probe_read_es, probe_write_es};
const SegmentRegister kFs = {"fs", probe_read_fs, probe_write_fs};
const SegmentRegister kGs = {"gs", probe_read_gs, probe_write_gs};
const SegmentRegister* const kDataSegments[] = {&kDs, &kEs, &kFs, &kGs};

// One flat access: the value written at a high address (none for a read
// only), and the address below 1 MiB that the high one would reach if it
// wrapped at 64 KiB or 1 MiB or the A20 gate were shut. Those low dwords hold
// a marker of their own, written before the entry.
struct FlatAccess {
    const SegmentRegister* segment;
    unsigned address;
    unsigned value;
    unsigned low;
};

// 0x7E00 is free memory just past the boot sector.
const FlatAccess kFlatAccesses[] = {
    {&kDs, 0x00207E00, 0x5EED0000, 0x00007E00},
    {&kEs, 0x00207E04, 0x5EED0001, 0x00007E04},
    {&kFs, 0x00207E08, 0x5EED0002, 0x00007E08},
    {&kGs, 0x00207E0C, 0x5EED0003, 0x00007E0C},
    // Bit 20 set: reaches its own memory only through an open A20 gate.
    {&kEs, 0x00107E10, 0x5EED0004, 0x00007E10},
    // The top of 4 GiB is the BIOS ROM, whose last 64 KiB the board also
    // shows just below 1 MiB: the same reset vector read at both.
    {&kGs, 0xFFFFFFF0, 0, 0x000FFFF0},
};
const unsigned kLowMarker = 0x10770000;

// With the gate shut, bit 20 of an address is dropped: the marker below 1 MiB
// takes the write. This shows that the low reads above would see a wrap.
const FlatAccess kA20Shut = {&kEs, 0x00107E14, 0x5EED0005, 0x00007E14};

inline void out8(unsigned short port, unsigned char value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline unsigned char in8(unsigned short port) {
    unsigned char value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void say(const char* text) {
    while (*text) out8(0xE9, static_cast<unsigned char>(*text++));
}

void say_hex(unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out8(0xE9, static_cast<unsigned char>("0123456789ABCDEF"[(value >> shift) & 0xF]));
    }
}

void say_segment(const char* name, unsigned short value) {
    say(" ");
    say(name);
    say("=");
    say_hex(value, 4);
}

#define SEGMENT_VALUE(reg)                                  \
    ({                                                      \
        unsigned short value_;                              \
        asm volatile("movw %%" #reg ", %0" : "=r"(value_)); \
        value_;                                             \
    })

void say_segments() {
    say_segment("cs", SEGMENT_VALUE(cs));
    say_segment("ds", SEGMENT_VALUE(ds));
    say_segment("es", SEGMENT_VALUE(es));
    say_segment("fs", SEGMENT_VALUE(fs));
    say_segment("gs", SEGMENT_VALUE(gs));
    say_segment("ss", SEGMENT_VALUE(ss));
}

unsigned interrupt_flag() {
    unsigned flags;
    asm volatile("pushfl; popl %0" : "=r"(flags));
    return (flags >> 9) & 1;
}

// "#GP" when the access faulted, else "no fault".
const char* fault_seen(unsigned short faults_before) {
    return probe_gp_faults != faults_before ? "#GP" : "no fault";
}

void show_plain_faults() {
    for (const SegmentRegister* segment : kDataSegments) {
        say("plain ");
        say(segment->name);
        unsigned short faults = probe_gp_faults;
        segment->read(0x00207E00);
        say(": read ");
        say(fault_seen(faults));
        faults = probe_gp_faults;
        segment->write(0x00207E00, 0xBAD0BAD0);
        say(", write ");
        say(fault_seen(faults));
        say("\n");
    }
}

// Bit 1 of port 0x92 opens the gate; bit 0 would reset the processor.
void set_a20(bool open) {
    unsigned char value = in8(0x92) & ~0x03;
    out8(0x92, static_cast<unsigned char>(open ? value | 0x02 : value));
    say("port 92: ");
    say_hex(in8(0x92), 2);
    say("\n");
}

void show_flat_access(const FlatAccess& access) {
    unsigned short faults = probe_gp_faults;
    if (access.value != 0) access.segment->write(access.address, access.value);
    unsigned high = access.segment->read(access.address);
    unsigned low = access.segment->read(access.low);
    say("flat ");
    say(access.segment->name);
    say(": ");
    say_hex(access.address, 8);
    say(" reads ");
    say_hex(high, 8);
    say(", ");
    say_hex(access.low, 8);
    say(" reads ");
    say_hex(low, 8);
    if (probe_gp_faults != faults) say(", #GP");
    say("\n");
}

void write_low_marker(const FlatAccess& access) {
    if (access.value != 0) kEs.write(access.low, kLowMarker | (access.low & 0xFF));
}

void show_flat_entry() {
    for (const FlatAccess& access : kFlatAccesses) write_low_marker(access);
    write_low_marker(kA20Shut);
    unsigned result = dos_flat_enter();
    say("entry: ");
    say_hex(result, 1);
    say(",");
    say_segments();
    say(" if=");
    say_hex(interrupt_flag(), 1);
    say("\n");
    for (const FlatAccess& access : kFlatAccesses) show_flat_access(access);
    set_a20(false);
    show_flat_access(kA20Shut);
    set_a20(true);
}

bool same_gdtr() {
    for (int i = 0; i < 6; ++i) {
        if (probe_trip_gdtr_before[i] != probe_trip_gdtr_after[i]) return false;
    }
    return true;
}

void show_protected_entry() {
    unsigned result = probe_enter_while_protected();
    say("protected entry: ");
    say_hex(result, 1);
    say(",");
    say_segment("ds", probe_trip_segments[0]);
    say_segment("es", probe_trip_segments[1]);
    say_segment("fs", probe_trip_segments[2]);
    say_segment("gs", probe_trip_segments[3]);
    say(" if=");
    say_hex((probe_trip_flags >> 9) & 1, 1);
    say(same_gdtr() ? " gdtr kept\n" : " gdtr changed\n");
}

}  // namespace

void probe_main(void) {
    say("probe start\n");
    probe_install_gp_handler();
    say("start:");
    say_segments();
    say("\n");
    show_plain_faults();
    set_a20(true);
    show_flat_entry();
    show_protected_entry();
    say("probe end\n");
}
