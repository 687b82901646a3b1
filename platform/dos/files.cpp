// Raw files through the DOS handle functions. The open handles are kept in a
// small table so that the exit closes them; a replacing file also keeps its
// temporary name and the name it is to take, in a table of its own: the
// program's one segment holds code, data and stack, and only these few
// files need names.
#include "dos.h"

namespace qel::dos {
namespace {

constexpr WORD kAttrDirectory = 0x10;
constexpr WORD kAttrVolume = 0x08;
constexpr WORD kDeviceBit = 0x80;
// A tool has three files open at most (the image, the kept flash bytes and
// a file replacing a name), and replaces one name at a time.
constexpr int kMaxOpen = 4;
constexpr int kMaxReplacing = 2;
// The longest name a tool gives is its file name (79 characters) or the
// kept bytes' name beside it; DOS takes no path longer than that.
constexpr int kNameMax = 96;
constexpr int kNameTaken = -2;

// Zero-initialized (the BSS): no entry in use.
struct Replacing {
    bool used;
    bool made_new;  // never put in place of another file
    char temporary[kNameMax];
    char name[kNameMax];
};

struct OpenFile {
    bool used;
    int handle;
    Replacing* replacing;  // nullptr for a file opened as it is
};

OpenFile files[kMaxOpen];
Replacing replacing_names[kMaxReplacing];

OpenFile* entry(int handle)
{
    for (OpenFile& f : files)
        if (f.used && f.handle == handle) return &f;
    return nullptr;
}

OpenFile* track(int handle)
{
    for (OpenFile& f : files) {
        if (!f.used) {
            f.used = true;
            f.handle = handle;
            f.replacing = nullptr;
            return &f;
        }
    }
    return nullptr;
}

bool copy_name(char* to, const char* from)
{
    int n = 0;
    while (from[n] && n + 1 < kNameMax) to[n] = from[n], ++n;
    to[n] = '\0';
    return from[n] == '\0';
}

// 3Fh (read) or 40h (write) of count bytes at data, in pieces CX can hold;
// a short piece is the end of the file or a full disk. The loop never asks
// for 0 bytes: 40h with CX = 0 would truncate the file.
DWORD transfer(BYTE function, WORD handle, const void* data, DWORD count)
{
    const char* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    while (done < count) {
        DWORD piece = count - done > 0x8000 ? 0x8000 : count - done;
        Regs r;
        r.ax = static_cast<WORD>(function << 8);
        r.bx = handle;
        r.cx = static_cast<WORD>(piece);
        r.dx = offset_of(bytes + done);
        if (int21(r)) break;
        done += r.ax;
        if (r.ax < piece) break;
    }
    return done;
}

bool close_handle(int handle)
{
    Regs r;
    r.ax = 0x3E00;
    r.bx = static_cast<WORD>(handle);
    return !int21(r);
}

bool delete_name(const char* name)
{
    Regs r;
    r.ax = 0x4100;
    r.dx = offset_of(name);
    return !int21(r);
}

// -1 when the name does not exist (or cannot be asked about).
int attributes(const char* name)
{
    Regs r;
    r.ax = 0x4300;
    r.dx = offset_of(name);
    if (int21(r)) return -1;
    return r.cx;
}

int open_handle(const char* name, BYTE access)
{
    Regs r;
    r.ax = static_cast<WORD>(0x3D00 | access);
    r.dx = offset_of(name);
    return int21(r) ? FILE_NONE : r.ax;
}

bool is_device(int handle)
{
    Regs r;
    r.ax = 0x4400;
    r.bx = static_cast<WORD>(handle);
    return int21(r) || (r.dx & kDeviceBit);
}

// A name that exists and is a folder, a volume label or a device (CON, NUL,
// PRN, ...) is no file to read an image from or to replace with a dump.
bool exists_as_other_than_file(const char* name)
{
    int attr = attributes(name);
    if (attr >= 0 && (attr & (kAttrDirectory | kAttrVolume))) return true;
    int handle = open_handle(name, 0);
    if (handle == FILE_NONE) return false;
    bool device = is_device(handle);
    close_handle(handle);
    return device;
}

// The length of name's folder part: "A:\DUMPS\" of "A:\DUMPS\OLD.BIN".
int folder_length(const char* name)
{
    int folder = 0;
    for (int i = 0; name[i]; ++i)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':') folder = i + 1;
    return folder;
}

// Writes "~QELnnnn.<extension>" into out after name's folder, for n = 0, 1, ...
// until try_name takes one; the handle it gives (or 0) or FILE_NONE.
template <typename Try>
int make_near(const char* name, char* out, const char* extension, Try try_name)
{
    int folder = folder_length(name);
    if (folder + 13 > kNameMax) return FILE_NONE;
    for (int i = 0; i < folder; ++i) out[i] = name[i];
    for (unsigned n = 0; n < 0x100; ++n) {
        fmt_format(out + folder, kNameMax - folder, "~QEL%04X.%s", n, extension);
        int result = try_name(out);
        if (result != kNameTaken) return result;
    }
    return FILE_NONE;
}

bool same_text(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The temporary file of a replacing file this run has open.
bool temporary_in_use(const char* candidate)
{
    for (const Replacing& r : replacing_names)
        if (r.used && same_text(r.temporary, candidate)) return true;
    return false;
}

// A new file "~QELnnnn.TMP" in the folder of name, made with 5Bh so that an
// existing file of that name is never touched. One that is not this run's
// is what a run stopped before its commit left (DOS runs one program at a
// time): it is removed first, so the next file made there takes its place.
int create_temporary(const char* name, char* temporary)
{
    return make_near(name, temporary, "TMP", [](const char* candidate) {
        if (temporary_in_use(candidate)) return kNameTaken;
        delete_name(candidate);
        Regs r;
        r.ax = 0x5B00;
        r.cx = 0;  // normal attributes
        r.dx = offset_of(candidate);
        if (!int21(r)) return static_cast<int>(r.ax);
        return r.ax == 0x50 ? kNameTaken : FILE_NONE;  // only "file exists" goes away with another name
    });
}

bool rename_file(const char* from, const char* to)
{
    Regs r;
    r.ax = 0x5600;
    r.dx = offset_of(from);
    r.di = offset_of(to);
    return !int21(r);
}

// DOS renames only onto a free name. So the old file steps aside to a free
// name of its folder first, and comes back should the new one fail to take
// its place: a failed commit leaves it as it was.
bool put_in_place(const char* temporary, const char* name)
{
    if (attributes(name) < 0) return rename_file(temporary, name);
    char aside[kNameMax];
    int moved = make_near(name, aside, "OLD", [name](const char* candidate) {
        if (attributes(candidate) >= 0) return kNameTaken;
        return rename_file(name, candidate) ? 0 : FILE_NONE;
    });
    if (moved == FILE_NONE) return false;
    if (!rename_file(temporary, name)) {
        rename_file(aside, name);
        return false;
    }
    delete_name(aside);
    return true;
}

}  // namespace

DWORD write_handle(WORD handle, const void* data, DWORD count) { return transfer(0x40, handle, data, count); }

// DOS gives a file the lowest free handle: with the console closed, a dump
// would take handle 1 and the console text would go into it. So handles 0,
// 1 and 2 are opened before any file: a closed one gets NUL, which drops
// what is written to it, as a closed console does. The lower handles being
// open, NUL takes the one that is closed.
void open_standard_handles()
{
    for (WORD handle = 0; handle <= 2; ++handle) {
        Regs r;
        r.ax = 0x4400;
        r.bx = handle;
        if (!int21(r)) continue;  // open
        int nul = open_handle("NUL", 2);
        if (nul != FILE_NONE && nul != handle) close_handle(nul);
    }
}

void files_close_all()
{
    for (OpenFile& f : files) {
        if (!f.used) continue;
        file_close(f.handle);  // a replacing file is discarded
    }
}

}  // namespace qel::dos

using namespace qel::dos;

FHANDLE file_open(const char* name, const char* mode)
{
    bool read = mode[0] == 'r' && mode[1] == 'b' && mode[2] == '\0';
    bool write = mode[0] == 'w' && mode[1] == 'b' && mode[2] == '\0';
    if (!read && !write) return FILE_NONE;
    int handle;
    if (read) {
        // DOS opens no folder; a device opens, and is refused.
        handle = open_handle(name, 0);
        if (handle != FILE_NONE && is_device(handle)) {
            close_handle(handle);
            return FILE_NONE;
        }
    } else {
        Regs r;
        r.ax = 0x3C00;
        r.cx = 0;
        r.dx = offset_of(name);
        handle = int21(r) ? FILE_NONE : r.ax;
    }
    if (handle == FILE_NONE) return FILE_NONE;
    if (!track(handle)) {
        close_handle(handle);
        return FILE_NONE;
    }
    return handle;
}

DWORD file_read(FHANDLE f, void* buffer, DWORD count)
{
    return transfer(0x3F, static_cast<WORD>(f), buffer, count);
}

DWORD file_write(FHANDLE f, const void* buffer, DWORD count)
{
    return write_handle(static_cast<WORD>(f), buffer, count);
}

static bool seek(FHANDLE f, BYTE how, DWORD offset, DWORD* position)
{
    Regs r;
    r.ax = static_cast<WORD>(0x4200 | how);
    r.bx = static_cast<WORD>(f);
    r.cx = static_cast<WORD>(offset >> 16);
    r.dx = static_cast<WORD>(offset);
    if (int21(r)) return false;
    *position = (static_cast<DWORD>(r.dx) << 16) | r.ax;
    return true;
}

// A FAT file is shorter than 4 GiB, so its end always fits 32 bits.
int file_seek(FHANDLE f, DWORD offset, int whence)
{
    DWORD position;
    if (whence != FILE_SEEK_SET && whence != FILE_SEEK_END) return -1;
    return seek(f, static_cast<BYTE>(whence == FILE_SEEK_SET ? 0 : 2), offset, &position) ? 0 : -1;
}

DWORD file_tell(FHANDLE f)
{
    DWORD position;
    return seek(f, 1, 0, &position) ? position : 0xFFFFFFFFu;
}

// A replacing file closed without commit is discarded.
int file_close(FHANDLE f)
{
    OpenFile* open = entry(f);
    if (!open) return -1;
    if (open->replacing) {
        file_discard(f);
        return 0;
    }
    open->used = false;
    return close_handle(f) ? 0 : -1;
}

// Only a file is removed: never a folder, and DOS itself refuses devices.
int file_remove(const char* name)
{
    int attr = attributes(name);
    if (attr < 0 || (attr & (kAttrDirectory | kAttrVolume))) return -1;
    return delete_name(name) ? 0 : -1;
}

// DOS has no owners: any file of the name is this user's.
FHANDLE file_open_own(const char* name, BYTE* found)
{
    FHANDLE f = file_open(name, "rb");
    *found = f != FILE_NONE || attributes(name) >= 0;
    return f;
}

static FHANDLE create_beside(const char* name, bool made_new)
{
    Replacing* names = nullptr;
    for (Replacing& r : replacing_names)
        if (!r.used && !names) names = &r;
    if (!names || !copy_name(names->name, name)) return FILE_NONE;
    if (made_new ? attributes(name) >= 0 : exists_as_other_than_file(name)) return FILE_NONE;
    int handle = create_temporary(name, names->temporary);
    if (handle == FILE_NONE) return FILE_NONE;
    OpenFile* f = track(handle);
    if (!f) {
        close_handle(handle);
        delete_name(names->temporary);
        return FILE_NONE;
    }
    names->used = true;
    names->made_new = made_new;
    f->replacing = names;
    return handle;
}

FHANDLE file_create_replacing(const char* name) { return create_beside(name, false); }

FHANDLE file_create_new(const char* name) { return create_beside(name, true); }

// Closing the handle has DOS write its buffers to the disk.
int file_commit(FHANDLE f)
{
    OpenFile* open = entry(f);
    if (!open || !open->replacing) return -1;
    Replacing* r = open->replacing;
    open->used = false;
    r->used = false;
    // DOS renames only onto a free name: a file made new takes its name
    // only while nothing else has.
    if (close_handle(f) && (r->made_new ? rename_file(r->temporary, r->name) : put_in_place(r->temporary, r->name)))
        return 0;
    delete_name(r->temporary);
    return -1;
}

void file_discard(FHANDLE f)
{
    OpenFile* open = entry(f);
    if (!open || !open->replacing) return;
    open->used = false;
    open->replacing->used = false;
    close_handle(f);
    delete_name(open->replacing->temporary);
}
