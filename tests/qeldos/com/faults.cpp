// One thing the runner does not serve per option letter, so each test
// sees the run stop with its own line; 's' uses stack, 'b' reads a board port.
#include "dos.h"

static unsigned deep(unsigned n) {
    volatile char frame[256];
    frame[0] = static_cast<char>(n);
    return n == 0 ? frame[0] : deep(n - 1) + frame[0];
}

int main() {
    switch (tail_option()) {
        case 'i': asm volatile("int $0x10"); break;
        case 'u': int21({0x0900, 0, 0, 0, 0, false}); break;
        case 'w': asm volatile("ljmp $0x2000, $0x0000"); break;
        case 'p': { unsigned short v; asm volatile("inw %%dx, %0" : "=a"(v) : "d"(0x66)); break; }
        case 'm': {
            unsigned long v;
            asm volatile("pushw %%fs\n\txorw %%ax, %%ax\n\tmovw %%ax, %%fs\n\tmovl $0x200000, %%ebx\n\t"
                         "addr32 movl %%fs:(%%ebx), %0\n\tpopw %%fs" : "=a"(v) : : "ebx", "memory");
            break;
        }
        case 'l': {  // the colour text screen, which no board decodes
            unsigned long v;
            asm volatile("pushw %%fs\n\tmovw $0xB800, %%ax\n\tmovw %%ax, %%fs\n\t"
                         "movl %%fs:0, %0\n\tpopw %%fs" : "=a"(v) : : "memory");
            break;
        }
        case 't': outb(0x43, 0x34); outb(0x40, 0); outb(0x40, 0); break;  // PIT left in mode 2
        case 's': deep(16); return 0;
        case 'b': print("before the board\n"); inb(0x66); print("after\n"); break;
        default: print("no option\n"); return 9;
    }
    return 0;
}
