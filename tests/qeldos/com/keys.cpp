// The BIOS keyboard buffer, for the Ctrl-C cases on DOSBox: with "s" it
// stuffs keys as if typed (INT 16h AH=05h): 'a', Ctrl-C, 'b'; with "k"
// the same with Ctrl-Break (the word 0000, and the BIOS's break flag at
// 0040:0071 bit 7) in place of Ctrl-C. Then it prints what the buffer holds,
// head to tail, and the break flag: "keys 1E61 3062 break 0".
#include "dos.h"

static unsigned short bda_word(unsigned short offset) {
    unsigned short value;
    asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovw %%es:(%%bx), %0\n\tpopw %%es"
                 : "=c"(value) : "b"(offset) : "ax", "memory");
    return value;
}

static void set_bda_byte(unsigned short offset, unsigned char value) {
    asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovb %%cl, %%es:(%%bx)\n\tpopw %%es"
                 : : "b"(offset), "c"(value) : "ax", "memory");
}

static void stuff(unsigned short key) {
    asm volatile("int $0x16" : : "a"(static_cast<unsigned short>(0x0500)), "c"(key) : "memory", "cc");
}

int main() {
    char option = tail_option();
    if (option == 's' || option == 'k') {
        stuff(0x1E61);
        stuff(option == 's' ? 0x2E03 : 0x0000);
        stuff(0x3062);
        if (option == 'k') set_bda_byte(0x71, static_cast<unsigned char>(bda_word(0x70) >> 8 | 0x80));
    }
    unsigned short start = bda_word(0x80), end = bda_word(0x82);
    print("keys");
    for (unsigned short at = bda_word(0x1A), tail = bda_word(0x1C), n = 0; at != tail && n < 32; ++n) {
        print(" ");
        print_hex(bda_word(at), 4);
        at = at + 2 == end ? start : at + 2;
    }
    print(" break ");
    print_hex(bda_word(0x70) >> 15, 1);
    print("\n");
    return 0;
}
