// PIT counter 0 as the 8254's read-back command reports it, for the clock
// cases on DOSBox: with "2" or "3" the counter is first set to that mode
// with the BIOS's full period (65536); then "pit mode N" is printed.
#include "dos.h"

int main() {
    char option = tail_option();
    if (option == '2' || option == '3') {
        outb(0x43, option == '2' ? 0x34 : 0x36);
        outb(0x40, 0x00);
        outb(0x40, 0x00);
    }
    outb(0x43, 0xE2);  // read back the status of counter 0
    unsigned char status = inb(0x40);
    print("pit status ");
    print_hex(status, 2);
    print(" mode ");
    print_hex(status >> 1 & 7, 1);
    print("\n");
    return 0;
}
