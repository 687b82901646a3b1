// Raw files through the shell's file functions, so that a name is taken as
// the shell takes it: relative to its current folder ("OLD.BIN",
// "dumps\OLD.BIN"), from the current volume's root ("\OLD.BIN") or on a
// named volume ("fs1:\OLD.BIN"). The open files are kept in a small table
// so that the exit closes them; a replacing file also keeps its temporary
// name and the name it is to take.
//
// FAT renames only onto a free name, so a commit moves the old file aside
// to a free "~QELnnnn.OLD" beside it, renames the temporary file onto the
// name and deletes the old one; should the second rename fail, the old file
// is renamed back, so a failed commit leaves it as it was.
#include "layer.h"

namespace qel::efi {
namespace {

constexpr int kMaxOpen = 8;
constexpr int kNameMax = 260;  // UCS-2 characters with the NUL

struct OpenFile {
    bool used;
    bool replacing;
    bool made_new;  // never put in place of another file
    SHELL_FILE_HANDLE handle;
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

// The handle, or nullptr with the shell's reason in *status.
SHELL_FILE_HANDLE open_name(const CHAR16* name, UINT64 mode, EFI_STATUS* status = nullptr)
{
    SHELL_FILE_HANDLE handle = nullptr;
    EFI_STATUS result = shell ? shell->OpenFileByName(name, &handle, mode) : kNotFound;
    if (status) *status = result;
    return result == kSuccess ? handle : nullptr;
}

bool is_folder(SHELL_FILE_HANDLE handle)
{
    EFI_FILE_INFO* info = shell->GetFileInfo(handle);
    if (!info) return true;  // nothing known about it: no file to take
    bool folder = (info->Attribute & kFileDirectory) != 0;
    boot->FreePool(info);
    return folder;
}

bool exists(const CHAR16* name)
{
    SHELL_FILE_HANDLE handle = open_name(name, kFileRead);
    if (!handle) return false;
    shell->CloseFile(handle);
    return true;
}

int track(SHELL_FILE_HANDLE handle)
{
    for (int i = 0; i < kMaxOpen; ++i) {
        if (files[i].used) continue;
        files[i].used = true;
        files[i].replacing = false;
        files[i].made_new = false;
        files[i].handle = handle;
        return i;
    }
    shell->CloseFile(handle);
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

// Writes "~QELnnnn.<extension>" into out after name's folder, for the first
// n that names no file. A temporary file ("TMP") that is not this run's is
// what a run stopped before its commit left (the shell runs one program at
// a time): it is removed, so the next file made there takes its place.
bool free_name_near(const CHAR16* name, CHAR16* out, const char* extension)
{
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
        if (extension[0] == 'T' && !temporary_in_use(out)) delete_name(out);
        if (!exists(out)) return true;
    }
    return false;
}

// Renames an open file within its folder: its own information, with the
// last component of to as the name.
bool rename_open(SHELL_FILE_HANDLE handle, const CHAR16* to)
{
    static UINT64 buffer[(kFileInfoFixed + 2 * kNameMax) / 8 + 1];
    EFI_FILE_INFO* info = shell->GetFileInfo(handle);
    if (!info) return false;
    auto* renamed = reinterpret_cast<EFI_FILE_INFO*>(buffer);
    const char* from = reinterpret_cast<const char*>(info);
    char* into = reinterpret_cast<char*>(buffer);
    for (UINTN i = 0; i < kFileInfoFixed; ++i) into[i] = from[i];
    boot->FreePool(info);
    copy(renamed->FileName, to + folder_length(to));
    UINTN length = 0;
    while (renamed->FileName[length]) ++length;
    renamed->Size = kFileInfoFixed + 2 * (length + 1);
    return shell->SetFileInfo(handle, renamed) == kSuccess;
}

bool rename_name(const CHAR16* from, const CHAR16* to)
{
    SHELL_FILE_HANDLE handle = open_name(from, kFileRead | kFileWrite);
    if (!handle) return false;
    bool renamed = rename_open(handle, to);
    shell->CloseFile(handle);
    return renamed;
}

// Only a file: a folder of the name stays.
void delete_name(const CHAR16* name)
{
    SHELL_FILE_HANDLE handle = open_name(name, kFileRead | kFileWrite);
    if (!handle) return;
    if (is_folder(handle)) shell->CloseFile(handle);
    else shell->DeleteFile(handle);
}

// The temporary file, still open, takes name's place; a file made new only
// while nothing else has.
bool put_in_place(OpenFile& f)
{
    if (!exists(f.name)) return rename_open(f.handle, f.name);
    if (f.made_new) return false;
    CHAR16 aside[kNameMax];
    if (!free_name_near(f.name, aside, "OLD") || !rename_name(f.name, aside)) return false;
    if (!rename_open(f.handle, f.name)) {
        rename_name(aside, f.name);
        return false;
    }
    delete_name(aside);
    return true;
}

// A file emptied for writing: FAT keeps a file's length until told.
bool truncate(SHELL_FILE_HANDLE handle)
{
    EFI_FILE_INFO* info = shell->GetFileInfo(handle);
    if (!info) return false;
    bool done = info->FileSize == 0;
    if (!done) {
        info->FileSize = 0;
        done = shell->SetFileInfo(handle, info) == kSuccess;
    }
    boot->FreePool(info);
    return done;
}

// A name as FAT takes it, for comparing two: upper case, '\\' between
// parts, every part without the dots and blanks it ends in
// ("k0000800.bin " and "K0000800.BIN.." are K0000800.BIN).
void fold_name(const CHAR16* name, CHAR16* out)
{
    int n = 0;
    while (*name) {
        const CHAR16* end = name;
        while (*end && *end != u'\\' && *end != u':') ++end;
        const CHAR16* last = end;
        bool dots = end - name <= 2 && name[0] == u'.' && (end - name == 1 || name[1] == u'.');
        if (!dots)
            while (last > name && (last[-1] == u'.' || last[-1] == u' ')) --last;
        for (; name < last; ++name)
            out[n++] = *name >= u'a' && *name <= u'z' ? static_cast<CHAR16>(*name - 32) : *name;
        name = end;
        if (*name) out[n++] = *name++;
    }
    out[n] = 0;
}

}  // namespace

void files_close_all()
{
    for (int i = 0; i < kMaxOpen; ++i)
        if (files[i].used) file_close(i);  // a replacing file is discarded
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
    SHELL_FILE_HANDLE handle = open_name(wide, read ? kFileRead : kFileRead | kFileWrite | kFileCreate);
    if (!handle) return FILE_NONE;
    if (is_folder(handle) || (write && !truncate(handle))) {
        shell->CloseFile(handle);
        return FILE_NONE;
    }
    return track(handle);
}

DWORD file_read(FHANDLE f, void* buffer, DWORD count)
{
    OpenFile* open = entry(f);
    UINTN size = count;
    if (!open || shell->ReadFile(open->handle, &size, buffer) != kSuccess) return 0;
    return static_cast<DWORD>(size);
}

DWORD file_write(FHANDLE f, const void* buffer, DWORD count)
{
    OpenFile* open = entry(f);
    UINTN size = count;
    if (!open || count == 0) return 0;
    if (shell->WriteFile(open->handle, &size, const_cast<void*>(buffer)) != kSuccess) return 0;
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
        if (shell->GetFileSize(open->handle, &size) != kSuccess) return -1;
        position += size;
    }
    if (position > 0xFFFFFFFFull) return -1;
    return shell->SetFilePosition(open->handle, position) == kSuccess ? 0 : -1;
}

DWORD file_tell(FHANDLE f)
{
    OpenFile* open = entry(f);
    UINT64 position;
    if (!open || shell->GetFilePosition(open->handle, &position) != kSuccess || position > 0xFFFFFFFFull)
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
    return shell->CloseFile(open->handle) == kSuccess ? 0 : -1;
}

// Only a file is removed, never a folder.
int file_remove(const char* name)
{
    CHAR16 wide[kNameMax];
    if (!wide_name(name, wide)) return -1;
    SHELL_FILE_HANDLE handle = open_name(wide, kFileRead | kFileWrite);
    if (!handle) return -1;
    if (is_folder(handle)) {
        shell->CloseFile(handle);
        return -1;
    }
    return shell->DeleteFile(handle) == kSuccess ? 0 : -1;
}

// The UEFI shell has no owners: any file of the name is this user's.
FHANDLE file_open_own(const char* name, BYTE* found)
{
    CHAR16 wide[kNameMax];
    EFI_STATUS status = kNotFound;
    *found = 0;
    if (!wide_name(name, wide)) return FILE_NONE;
    SHELL_FILE_HANDLE handle = open_name(wide, kFileRead, &status);
    *found = status != kNotFound;
    if (!handle) return FILE_NONE;
    if (is_folder(handle)) {
        shell->CloseFile(handle);
        return FILE_NONE;
    }
    return track(handle);
}

BYTE file_same(const char* a, const char* b)
{
    CHAR16 wide_a[kNameMax], wide_b[kNameMax], folded_a[kNameMax], folded_b[kNameMax];
    if (!wide_name(a, wide_a) || !wide_name(b, wide_b)) return 0;
    fold_name(wide_a, folded_a);
    fold_name(wide_b, folded_b);
    return same_text(folded_a, folded_b) ? 1 : 0;
}

static FHANDLE create_beside(const char* name, bool made_new)
{
    CHAR16 wide[kNameMax], temporary[kNameMax];
    if (!wide_name(name, wide)) return FILE_NONE;
    SHELL_FILE_HANDLE existing = open_name(wide, kFileRead);
    if (existing) {
        bool folder = is_folder(existing);
        shell->CloseFile(existing);
        if (folder || made_new) return FILE_NONE;
    }
    if (!free_name_near(wide, temporary, "TMP")) return FILE_NONE;
    SHELL_FILE_HANDLE handle = open_name(temporary, kFileRead | kFileWrite | kFileCreate);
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
    bool done = shell->FlushFile(open->handle) == kSuccess && put_in_place(*open);
    open->used = false;
    if (!done) {
        shell->DeleteFile(open->handle);
        return -1;
    }
    return shell->CloseFile(open->handle) == kSuccess ? 0 : -1;
}

void file_discard(FHANDLE f)
{
    OpenFile* open = entry(f);
    if (!open || !open->replacing) return;
    open->used = false;
    shell->DeleteFile(open->handle);
}
