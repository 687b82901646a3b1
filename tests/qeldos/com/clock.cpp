// The clock the DOS layer reads: PIT counter 0 in mode 2, a wait through
// INT 15h AH=86h, then the BIOS tick and the latched count, printed raw so
// the test can work out the milliseconds; then a board port read and the
// clock again (a port access costs the board time; reading the clock not).
#include "dos.h"

// The wait in microseconds, CX:DX; 100 ms unless the build asks for another.
#ifndef WAIT_HIGH
#define WAIT_HIGH 0x0001
#define WAIT_LOW 0x86A0
#endif

static void show_clock() {
    volatile unsigned long* tick;
    asm("mov $0x46C, %0" : "=r"(tick));
    unsigned long before, after;
    unsigned char low, high;
    unsigned short zero = 0;
    do {
        asm volatile("cli");
        asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovl %%es:(%2), %0\n\tpopw %%es"
                     : "=r"(before) : "r"(zero), "r"(tick) : "memory");
        outb(0x43, 0x00);
        low = inb(0x40);
        high = inb(0x40);
        asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovl %%es:(%2), %0\n\tpopw %%es"
                     : "=r"(after) : "r"(zero), "r"(tick) : "memory");
        asm volatile("sti");
    } while (before != after);
    print("tick=");
    print_hex(before, 8);
    print(" count=");
    print_hex(static_cast<unsigned>(high << 8 | low), 4);
    print("\n");
}

int main() {
    outb(0x43, 0x34);
    outb(0x40, 0x00);
    outb(0x40, 0x00);
    show_clock();
    unsigned short wait_high = WAIT_HIGH, wait_low = WAIT_LOW;
    asm volatile("int $0x15" : : "a"(static_cast<unsigned short>(0x8600)), "c"(wait_high), "d"(wait_low) : "cc");
    show_clock();
    inb(0x66);
    show_clock();
    outb(0x43, 0x36);
    outb(0x40, 0x00);
    outb(0x40, 0x00);
    return 0;
}
