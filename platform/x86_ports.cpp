// The tools' port accesses on an x86 run on the bare machine (the DOS and
// UEFI layers): one IN or OUT each, 8 bits through AL or 32 bits through
// EAX, the port in DX or an immediate. The same instructions serve 16-bit
// real mode (the assembler adds the operand-size prefix) and 64-bit mode.
#include "platform.h"

BYTE inportb(WORD port)
{
    BYTE value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void outportb(WORD port, BYTE value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

DWORD inportd(WORD port)
{
    DWORD value;
    asm volatile("inl %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void outportd(WORD port, DWORD value) { asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port)); }
