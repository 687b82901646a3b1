// Ctrl-C through the program's own INT 23h handler, which only notes it:
// board port reads until the note is seen, their count printed, the key
// taken out of the BIOS keyboard buffer (unless the tail says "l": leave
// it), the old vector put back (unless "k": keep it) and exit status 7.
#include "dos.h"

extern "C" void on_ctrl_c();
volatile unsigned char pressed;
asm(".globl on_ctrl_c\non_ctrl_c:\n\tmovb $1, %cs:pressed\n\tiret");

// The buffer emptied: its tail (0040:001C) set to its head (0040:001A).
static void empty_keyboard_buffer() {
    asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovw %%es:0x1A, %%ax\n\t"
                 "movw %%ax, %%es:0x1C\n\tpopw %%es" : : : "ax", "memory");
}

int main() {
    Vector old = get_vector(0x23);
    set_vector(0x23, on_ctrl_c);
    unsigned long reads = 0;
    while (!pressed && reads < 100000) {
        inb(0x66);
        ++reads;
    }
    print("reads=");
    print_hex(reads, 8);
    print("\n");
    if (tail_option() != 'l') empty_keyboard_buffer();
    if (tail_option() != 'k') restore_vector(0x23, old);
    return 7;
}
