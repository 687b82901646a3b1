// Every file function the tools use, each result printed: create, write,
// seek, read, the "create new" refusal, attributes, device information,
// rename (never over an existing name), delete, names without case, the
// virtual board's own files and the host's special files refused, and a
// seek past 32 bits.
#include "dos.h"

static char buffer[16];

// "label=1" when the handle is a character device (IOCTL bit 7).
static void device_bit(const char* label, unsigned short h) {
    Regs info = int21({0x4400, h, 0, 0, 0, false});
    print(label);
    print(info.dx >> 7 & 1 ? "=1\n" : "=0\n");
}

static unsigned short open(const char* name, unsigned char mode, const char* label) {
    Regs r = int21({static_cast<unsigned short>(0x3D00 | mode), 0, 0, addr(name), 0, false});
    report(label, r);
    return r.ax;
}

int main() {
    Regs r = int21({0x3C00, 0, 0x20, addr("A.TMP"), 0, false});
    report("create", r);
    unsigned short h = r.ax;
    report("write", int21({0x4000, h, 3, addr("abc"), 0, false}));
    report("seek_end", int21({0x4202, h, 0, 0, 0, false}));
    report("close", int21({0x3E00, h, 0, 0, 0, false}));

    h = open("A.TMP", 0, "open_read");
    report("read", int21({0x3F00, h, 10, addr(buffer), 0, false}));
    report("seek_set", int21({0x4200, h, 0, 1, 0, false}));
    report("read_again", int21({0x3F00, h, 10, addr(buffer + 3), 0, false}));
    write(1, buffer, 5);
    print("\n");
    device_bit("file_device_bit", h);
    int21({0x3E00, h, 0, 0, 0, false});

    report("create_new_existing", int21({0x5B00, 0, 0x20, addr("A.TMP"), 0, false}));
    r = int21({0x5B00, 0, 0x20, addr("C.TMP"), 0, false});
    report("create_new", r);
    int21({0x3E00, r.ax, 0, 0, 0, false});
    report("attr_folder", int21({0x4300, 0, 0, addr("SUB"), 0, false}));
    report("attr_missing", int21({0x4300, 0, 0, addr("NOPE.BIN"), 0, false}));
    h = open("NUL", 1, "open_nul");
    device_bit("nul_device_bit", h);
    report("rename_over", int21({0x5600, 0, 0, addr("A.TMP"), addr("C.TMP"), false}));
    report("rename", int21({0x5600, 0, 0, addr("A.TMP"), addr("B.TMP"), false}));
    report("delete", int21({0x4100, 0, 0, addr("B.TMP"), 0, false}));
    report("delete_again", int21({0x4100, 0, 0, addr("B.TMP"), 0, false}));
    open("c:sub\\mixed.txt", 0, "open_nocase");
    report("open_missing", int21({0x3D00, 0, 0, addr("NOPE.BIN"), 0, false}));
    // The board's files are the machine's hardware: devices, never moved or removed.
    h = open("board\\flash.bin", 0, "open_board_flash");
    device_bit("board_device_bit", h);
    int21({0x3E00, h, 0, 0, 0, false});
    report("create_new_board_state", int21({0x5B00, 0, 0x20, addr("BOARD\\STATE.BIN"), 0, false}));
    report("rename_board_flash", int21({0x5600, 0, 0, addr("board\\flash.bin"), addr("MOVED"), false}));
    report("delete_board_lock", int21({0x4100, 0, 0, addr("board\\lock"), 0, false}));
    // A FIFO of the host is a character device here: never opened, moved or removed.
    h = open("FIFO", 0, "open_fifo");
    device_bit("fifo_device_bit", h);
    report("rename_fifo", int21({0x5600, 0, 0, addr("FIFO"), addr("MOVED"), false}));
    report("delete_fifo", int21({0x4100, 0, 0, addr("FIFO"), 0, false}));
    // A host file past 4 GB: a seek to its end does not fit DX:AX, fails, and
    // leaves the position where it was.
    h = open("BIG.BIN", 0, "open_big");
    int21({0x4200, h, 0, 0x10, 0, false});
    report("seek_big_end", int21({0x4202, h, 0, 0, 0, false}));
    report("tell_big", int21({0x4201, h, 0, 0, 0, false}));
    int21({0x3E00, h, 0, 0, 0, false});
    return 0;
}
