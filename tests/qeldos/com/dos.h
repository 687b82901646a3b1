// The few DOS and port services the runner's test programs call, as inline
// INT 21h and IN/OUT, and a printer of hex numbers.
#pragma once

struct Regs {
    unsigned short ax, bx, cx, dx, di;
    // Set by int21 from CF after the call; the value passed in is ignored.
    bool carry;
};

static inline Regs int21(Regs r) {
    bool c;
    // ES is made equal to DS so that calls taking ES:DI reach the program's data, then restored.
    // The pops leave the flags alone, so CF still holds the DOS result when it is read.
    asm volatile("pushw %%es\n\tpushw %%ds\n\tpopw %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di), "=@ccc"(c)
                 :
                 : "memory", "cc");
    r.carry = c;
    return r;
}

static inline unsigned length(const char* s) {
    unsigned n = 0;
    while (s[n]) ++n;
    return n;
}

static inline void write(unsigned short handle, const char* s, unsigned n) {
    int21({static_cast<unsigned short>(0x4000), handle, static_cast<unsigned short>(n),
           static_cast<unsigned short>(reinterpret_cast<unsigned>(s)), 0, false});
}

static inline void print(const char* s) { write(1, s, length(s)); }

// Fills the digits from the right, so higher ones are cut off: 0x12345 with 4 digits prints 2345.
// At most 8 digits fit beside the terminator.
static inline void print_hex(unsigned long value, int digits) {
    char text[9];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
    text[digits] = 0;
    print(text);
}

// "label=VALUE\n", or "label=error XX\n" when the call set CF.
static inline void report(const char* label, const Regs& r) {
    print(label);
    print(r.carry ? "=error " : "=");
    print_hex(r.ax, r.carry ? 2 : 4);
    print("\n");
}

static inline unsigned short addr(const void* p) { return static_cast<unsigned short>(reinterpret_cast<unsigned>(p)); }

static inline unsigned char inb(unsigned short port) {
    unsigned char v;
    asm volatile("inb %1, %0" : "=a"(v) : "d"(port));
    return v;
}

static inline void outb(unsigned short port, unsigned char v) { asm volatile("outb %0, %1" : : "a"(v), "d"(port)); }

// The first character of the command tail (the PSP's text after its blank).
static inline char tail_option() {
    const volatile char* tail;
    asm("mov $0x82, %0" : "=r"(tail));
    // tail[-2] is the length byte at 0x80, which counts the blank at 0x81. A tail of " k" has
    // length 2 and gives 'k'; an empty one gives 0.
    return tail[-2] > 1 ? tail[0] : 0;
}

static inline void set_vector(unsigned char vector, void (*handler)()) {
    // DOS takes the handler as DS:DX, so it must lie in the segment DS points to.
    int21({static_cast<unsigned short>(0x2500 | vector), 0, 0, addr(reinterpret_cast<const void*>(handler)), 0, false});
}

struct Vector {
    unsigned short offset, segment;
};

static inline Vector get_vector(unsigned char vector) {
    unsigned short offset, segment;
    // DOS returns the segment in ES, which int21 would overwrite with its own pop, so this call
    // copies it out before restoring ES.
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<unsigned short>(0x3500 | vector))
                 : "memory");
    return {offset, segment};
}

// Puts an old vector back (DS:DX = segment:offset).
static inline void restore_vector(unsigned char vector, Vector old) {
    // DS points at the old handler's segment only during the call; the program's own data needs it
    // back afterwards.
    asm volatile("pushw %%ds\n\tmovw %2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<unsigned short>(0x2500 | vector)), "d"(old.offset), "r"(old.segment)
                 : "memory");
}
