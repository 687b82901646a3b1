// Starts a program the way a DOS machine in a bad state would, for the
// start-up cases on DOSBox:
//
//   LAUNCH [/Cn]... [/E] [/Mk] [/S] PROGRAM.COM [ARGS]
//
// /Cn closes handle n first (the program inherits it closed), /E gives the
// program this one's standard output as its standard error (DOS cannot
// redirect standard error), /Mk leaves only k KB of free memory for it.
// /S clears the screen and gives the program the console (CON) as its
// standard output and error, then prints what the text screen shows, one
// line a row with its trailing blanks dropped, to this one's own standard
// output (a file, when the batch redirects it).
// Exits with the program's exit status.
#include "dos.h"

static char child_tail[128];
static char name[80];
static unsigned short block[7];  // environment, tail, FCB 1, FCB 2
static char fcb[16];

static char tail_at(unsigned i) {
    const volatile char* psp;
    asm("mov $0x80, %0" : "=r"(psp));
    return i < static_cast<unsigned char>(psp[0]) ? psp[1 + i] : '\r';
}

static unsigned short segment() {
    unsigned short cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// Takes all free memory but k KB from the largest block.
static void leave_free(unsigned kb) {
    Regs r = int21({0x4800, 0xFFFF, 0, 0, 0, false});  // fails, BX = the largest block
    unsigned short keep = static_cast<unsigned short>(kb * 64);
    if (r.bx > keep + 1) int21({0x4800, static_cast<unsigned short>(r.bx - keep - 1), 0, 0, 0, false});
}

// The console on handles 1 and 2 for the program; handle 1 as it was kept
// in the handle returned.
static unsigned short console_for_program() {
    unsigned short kept = int21({0x4500, 1, 0, 0, 0, false}).ax;
    static const char con[] = "CON";
    unsigned short console = int21({0x3D02, 0, 0, addr(con), 0, false}).ax;
    int21({0x4600, console, 1, 0, 0, false});
    int21({0x4600, console, 2, 0, 0, false});
    int21({0x3E00, console, 0, 0, 0, false});
    asm volatile("int $0x10" : : "a"(static_cast<unsigned short>(0x0003)) : "memory", "cc");  // mode 3, cleared
    return kept;
}

static unsigned short bios_word(unsigned short segment, unsigned short offset) {
    unsigned short value;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%%bx), %0\n\tpopw %%es"
                 : "=c"(value) : "r"(segment), "b"(offset) : "memory");
    return value;
}

// The text screen at B800:0000, its size from the BIOS data area.
static void print_screen(unsigned short kept) {
    int21({0x4600, kept, 1, 0, 0, false});
    unsigned columns = bios_word(0x40, 0x4A), rows = (bios_word(0x40, 0x84) & 0xFF) + 1;
    static char row[132 + 1];
    for (unsigned r = 0; r < rows && columns <= 132; ++r) {
        unsigned n = 0;
        for (unsigned c = 0; c < columns; ++c) row[c] = static_cast<char>(bios_word(0xB800, 2 * (r * columns + c)));
        for (unsigned c = 0; c < columns; ++c)
            if (row[c] != ' ' && row[c] != 0) n = c + 1;
        row[n] = '\n';
        write(1, row, n + 1);
    }
}

int main() {
    // The program's own block shrinks to its 64 KB segment.
    asm volatile("pushw %%es\n\tpushw %%cs\n\tpopw %%es\n\tint $0x21\n\tpopw %%es"
                 : : "a"(static_cast<unsigned short>(0x4A00)), "b"(static_cast<unsigned short>(0x1000)) : "memory", "cc");
    unsigned i = 0, free_kb = 0;
    bool screen = false;
    while (tail_at(i) == ' ') ++i;
    while (tail_at(i) == '/') {
        char option = tail_at(i + 1);
        i += 2;
        if (option == 'C' || option == 'c') int21({0x3E00, static_cast<unsigned short>(tail_at(i++) - '0'), 0, 0, 0, false});
        if (option == 'E' || option == 'e') int21({0x4600, 1, 2, 0, 0, false});
        if (option == 'S' || option == 's') screen = true;
        if (option == 'M' || option == 'm') {
            while (tail_at(i) >= '0' && tail_at(i) <= '9') free_kb = free_kb * 10 + (tail_at(i++) - '0');
        }
        while (tail_at(i) == ' ') ++i;
    }
    unsigned n = 0;
    while (tail_at(i) != ' ' && tail_at(i) != '\r' && n + 1 < sizeof name) name[n++] = tail_at(i++);
    name[n] = 0;
    unsigned length = 0;
    while (tail_at(i) != '\r' && length < 126) child_tail[1 + length++] = tail_at(i++);
    child_tail[0] = static_cast<char>(length);
    child_tail[1 + length] = '\r';
    if (free_kb) leave_free(free_kb);
    unsigned short kept = screen ? console_for_program() : 0;
    unsigned short cs = segment();
    block[0] = 0;
    block[1] = addr(child_tail), block[2] = cs;
    block[3] = addr(fcb), block[4] = cs;
    block[5] = addr(fcb), block[6] = cs;
    Regs r = int21({0x4B00, addr(block), 0, addr(name), 0, false});
    if (r.carry) {
        print("LAUNCH: cannot start ");
        print(name);
        print("\n");
        return 99;
    }
    unsigned status = int21({0x4D00, 0, 0, 0, 0, false}).ax & 0xFF;
    if (screen) print_screen(kept);
    return static_cast<int>(status);
}
