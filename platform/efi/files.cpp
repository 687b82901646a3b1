// Raw files on the layer's volume (volume.h: the shell's current folder, or
// the root of the volume the program was loaded from). The open files are
// kept in a small table so that the exit closes them; a replacing file also
// keeps its temporary name and the name it is to take.
//
// FAT renames only onto a free name, so a commit moves the old file aside
// to a free "~QELnnnn.OLD" beside it, renames the temporary file onto the
// name and deletes the old one; should the second rename fail, the old file
// is renamed back, so a failed commit leaves it as it was.
#include "volume.h"

namespace qel::efi {
namespace {

using volume::kNameMax;

constexpr int kMaxOpen = 8;

struct OpenFile {
    bool used;
    bool replacing;
    bool made_new;  // never put in place of another file
    volume::File handle;
    CHAR16 temporary[kNameMax];
    CHAR16 name[kNameMax];
};

OpenFile files[kMaxOpen];

// The shell's file name of an ASCII name; '/' is taken as '\'. False when
// it is too long.
bool wide_name(const char* from, CHAR16* to)
{
    int n = 0;
    for (; from[n]; ++n) {
        if (n + 1 == kNameMax) return false;
        to[n] = from[n] == '/' ? u'\\' : static_cast<CHAR16>(static_cast<BYTE>(from[n]));
    }
    to[n] = 0;
    return true;
}

// One buffer for every EFI_FILE_INFO the layer reads or writes.
UINT64 info_buffer[volume::kInfoBytes / 8];

EFI_FILE_INFO* info_of(volume::File handle)
{
    auto* info = reinterpret_cast<EFI_FILE_INFO*>(info_buffer);
    return volume::info(handle, info, sizeof info_buffer) ? info : nullptr;
}

bool is_folder(volume::File handle)
{
    EFI_FILE_INFO* info = info_of(handle);
    return !info || (info->Attribute & kFileDirectory) != 0;  // nothing known about it: no file to take
}

bool exists(const CHAR16* name)
{
    volume::File handle = volume::open(name, kFileRead);
    if (!handle) return false;
    volume::close(handle);
    return true;
}

int track(volume::File handle)
{
    for (int i = 0; i < kMaxOpen; ++i) {
        if (files[i].used) continue;
        files[i].used = true;
        files[i].replacing = false;
        files[i].made_new = false;
        files[i].handle = handle;
        return i;
    }
    volume::close(handle);
    return FILE_NONE;
}

// The open file tracked when it is one to take (wanted), else closed.
FHANDLE track_if(volume::File handle, bool wanted)
{
    if (wanted) return track(handle);
    volume::close(handle);
    return FILE_NONE;
}

OpenFile* entry(FHANDLE f) { return f >= 0 && f < kMaxOpen && files[f].used ? &files[f] : nullptr; }

void copy(CHAR16* to, const CHAR16* from)
{
    while ((*to++ = *from++) != 0) {
    }
}

// Where the last component of name starts: after "fs0:", "\" or "dumps\".
int folder_length(const CHAR16* name)
{
    int folder = 0;
    for (int i = 0; name[i]; ++i)
        if (name[i] == u'\\' || name[i] == u':') folder = i + 1;
    return folder;
}

bool same_text(const CHAR16* a, const CHAR16* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The temporary file of a replacing file this run has open.
bool temporary_in_use(const CHAR16* candidate)
{
    for (const OpenFile& f : files)
        if (f.used && f.replacing && same_text(f.temporary, candidate)) return true;
    return false;
}

void delete_name(const CHAR16* name);

// What a name beside another is for: a replacing file being written
// ("~QELnnnn.TMP"), or the old file moved aside at the commit ("~QELnnnn.OLD").
enum class Beside { temporary, aside };

// Writes the name of that kind into out after name's folder, for the first
// n that names no file. A temporary file that is not this run's is what a
// run stopped before its commit left (one program runs at a time): it is
// removed, so the next file made there takes its place.
bool free_name_near(const CHAR16* name, CHAR16* out, Beside kind)
{
    const char* extension = kind == Beside::temporary ? "TMP" : "OLD";
    int folder = folder_length(name);
    if (folder + 13 > kNameMax) return false;
    for (int i = 0; i < folder; ++i) out[i] = name[i];
    for (unsigned n = 0; n < 0x100; ++n) {
        char leaf[16];
        fmt_format(leaf, sizeof leaf, "~QEL%04X.%s", n, extension);
        for (int i = 0;; ++i) {
            out[folder + i] = static_cast<CHAR16>(leaf[i]);
            if (!leaf[i]) break;
        }
        if (kind == Beside::temporary && !temporary_in_use(out)) delete_name(out);
        if (!exists(out)) return true;
    }
    return false;
}

// Renames an open file within its folder: its own information, with the
// last component of to as the name.
bool rename_open(volume::File handle, const CHAR16* to)
{
    EFI_FILE_INFO* renamed = info_of(handle);
    if (!renamed) return false;
    copy(renamed->FileName, to + folder_length(to));
    UINTN length = 0;
    while (renamed->FileName[length]) ++length;
    renamed->Size = kFileInfoFixed + 2 * (length + 1);
    return volume::set_info(handle, renamed) == kSuccess;
}

bool rename_name(const CHAR16* from, const CHAR16* to)
{
    volume::File handle = volume::open(from, kFileRead | kFileWrite);
    if (!handle) return false;
    bool renamed = rename_open(handle, to);
    volume::close(handle);
    return renamed;
}

// Only a file: a folder of the name stays.
void delete_name(const CHAR16* name)
{
    volume::File handle = volume::open(name, kFileRead | kFileWrite);
    if (!handle) return;
    if (is_folder(handle)) volume::close(handle);
    else volume::remove(handle);
}

// The temporary file, still open, takes name's place; a file made new only
// while nothing else has.
bool put_in_place(OpenFile& f)
{
    if (!exists(f.name)) return rename_open(f.handle, f.name);
    if (f.made_new) return false;
    CHAR16 aside[kNameMax];
    if (!free_name_near(f.name, aside, Beside::aside) || !rename_name(f.name, aside)) return false;
    if (!rename_open(f.handle, f.name)) {
        rename_name(aside, f.name);
        return false;
    }
    delete_name(aside);
    return true;
}

// A file emptied for writing: FAT keeps a file's length until told.
bool truncate(volume::File handle)
{
    EFI_FILE_INFO* info = info_of(handle);
    if (!info) return false;
    if (info->FileSize == 0) return true;
    info->FileSize = 0;
    return volume::set_info(handle, info) == kSuccess;
}

}  // namespace

void files_close_all()
{
    for (int i = 0; i < kMaxOpen; ++i)
        if (files[i].used) file_close(i);  // a replacing file is discarded
    volume::close_volume();
}

}  // namespace qel::efi

using namespace qel::efi;

// Only regular files: a folder is refused for either mode.
FHANDLE file_open(const char* name, const char* mode)
{
    bool read = mode[0] == 'r' && mode[1] == 'b' && mode[2] == '\0';
    bool write = mode[0] == 'w' && mode[1] == 'b' && mode[2] == '\0';
    CHAR16 wide[kNameMax];
    if ((!read && !write) || !wide_name(name, wide)) return FILE_NONE;
    volume::File handle = volume::open(wide, read ? kFileRead : kFileRead | kFileWrite | kFileCreate);
    if (!handle) return FILE_NONE;
    return track_if(handle, !is_folder(handle) && (!write || truncate(handle)));
}

DWORD file_read(FHANDLE f, void* buffer, DWORD count)
{
    OpenFile* open = entry(f);
    UINTN size = count;
    if (!open || volume::read(open->handle, &size, buffer) != kSuccess) return 0;
    return static_cast<DWORD>(size);
}

DWORD file_write(FHANDLE f, const void* buffer, DWORD count)
{
    OpenFile* open = entry(f);
    UINTN size = count;
    if (!open || count == 0) return 0;
    if (volume::write(open->handle, &size, buffer) != kSuccess) return 0;
    return static_cast<DWORD>(size);
}

// A FAT file is shorter than 4 GiB, but a position past 32 bits is refused
// all the same, and leaves the position where it was.
int file_seek(FHANDLE f, DWORD offset, int whence)
{
    OpenFile* open = entry(f);
    if (!open || (whence != FILE_SEEK_SET && whence != FILE_SEEK_END)) return -1;
    UINT64 position = offset;
    if (whence == FILE_SEEK_END) {
        UINT64 size;
        if (volume::size(open->handle, &size) != kSuccess) return -1;
        position += size;
    }
    if (position > 0xFFFFFFFFull) return -1;
    return volume::set_position(open->handle, position) == kSuccess ? 0 : -1;
}

DWORD file_tell(FHANDLE f)
{
    OpenFile* open = entry(f);
    UINT64 position;
    if (!open || volume::position(open->handle, &position) != kSuccess || position > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return static_cast<DWORD>(position);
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
    return volume::close(open->handle) == kSuccess ? 0 : -1;
}

// Only a file is removed, never a folder.
int file_remove(const char* name)
{
    CHAR16 wide[kNameMax];
    if (!wide_name(name, wide)) return -1;
    volume::File handle = volume::open(wide, kFileRead | kFileWrite);
    if (!handle) return -1;
    if (is_folder(handle)) {
        volume::close(handle);
        return -1;
    }
    return volume::remove(handle) == kSuccess ? 0 : -1;
}

// The UEFI volume has no owners: any file of the name is this user's.
FHANDLE file_open_own(const char* name, BYTE* found)
{
    CHAR16 wide[kNameMax];
    *found = 0;
    if (!wide_name(name, wide)) return FILE_NONE;
    volume::File handle = volume::open(wide, kFileRead);
    *found = handle || volume::last_error() != kNotFound;
    if (!handle) return FILE_NONE;
    return track_if(handle, !is_folder(handle));
}

static FHANDLE create_beside(const char* name, bool made_new)
{
    CHAR16 wide[kNameMax], temporary[kNameMax];
    if (!wide_name(name, wide)) return FILE_NONE;
    volume::File existing = volume::open(wide, kFileRead);
    if (existing) {
        bool folder = is_folder(existing);
        volume::close(existing);
        if (folder || made_new) return FILE_NONE;
    }
    if (!free_name_near(wide, temporary, Beside::temporary)) return FILE_NONE;
    volume::File handle = volume::open(temporary, kFileRead | kFileWrite | kFileCreate);
    if (!handle) return FILE_NONE;
    FHANDLE f = track(handle);
    if (f == FILE_NONE) {
        delete_name(temporary);
        return FILE_NONE;
    }
    copy(files[f].temporary, temporary);
    copy(files[f].name, wide);
    files[f].replacing = true;
    files[f].made_new = made_new;
    return f;
}

FHANDLE file_create_replacing(const char* name) { return create_beside(name, false); }

FHANDLE file_create_new(const char* name) { return create_beside(name, true); }

int file_commit(FHANDLE f)
{
    OpenFile* open = entry(f);
    if (!open || !open->replacing) return -1;
    bool done = volume::flush(open->handle) == kSuccess && put_in_place(*open);
    open->used = false;
    if (!done) {
        volume::remove(open->handle);
        return -1;
    }
    return volume::close(open->handle) == kSuccess ? 0 : -1;
}

void file_discard(FHANDLE f)
{
    OpenFile* open = entry(f);
    if (!open || !open->replacing) return;
    open->used = false;
    volume::remove(open->handle);
}

FHANDLE qel::efi::file_open_append(const char* name)
{
    CHAR16 wide[kNameMax];
    if (!wide_name(name, wide)) return FILE_NONE;
    volume::File handle = volume::open(wide, kFileRead | kFileWrite | kFileCreate);
    if (!handle) return FILE_NONE;
    UINT64 end = 0;
    bool at_end = !is_folder(handle) && volume::size(handle, &end) == kSuccess &&
                  volume::set_position(handle, end) == kSuccess;
    return track_if(handle, at_end);
}

int qel::efi::file_flush(FHANDLE f)
{
    OpenFile* open = entry(f);
    return open && volume::flush(open->handle) == kSuccess ? 0 : -1;
}
