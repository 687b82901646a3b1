// What the shell's file functions and EFI_FILE_PROTOCOL share: both work on
// the same open files of the volume (shell_files.h), a handle being the
// file's protocol instance, and several of their functions take the same
// arguments in the same places (the handle first), so one handler serves
// both fields. The service name in a message is the shell's. LoadImage
// finds the file it loads as they find theirs.
#pragma once

#include "host_folder.h"
#include "protocols.h"

namespace qel::efiemu {

// The file behind a handle; the run stops for one the firmware did not give,
// and for the console where the layer never uses it as a file.
HostFile* file_of(Machine& m, uint64_t handle, const char* service, bool console_too = false);

// The entry of the path's parts (the volume's root first); the run stops for
// a name two host entries answer to (ec.bin and EC.BIN), since a FAT volume
// holds a name once. name is the path as given, for messages.
emu::FolderEntry volume_entry(Machine& m, const std::vector<std::string>& parts, const std::u16string& name);

// Opens the path's parts (the volume's root first) in mode and writes the
// handle at answer; the EFI_STATUS. name is the path as given, for messages.
uint64_t open_parts(Machine& m, const std::vector<std::string>& parts, const std::u16string& name, uint64_t mode,
                    uint64_t answer, const char* service);

// (handle), (handle, size*, buffer), (handle, position*), (handle, position).
uint64_t close_file(Machine& m, const Args& a);
uint64_t read_file(Machine& m, const Args& a);
uint64_t write_file(Machine& m, const Args& a);
uint64_t delete_file(Machine& m, const Args& a);
uint64_t get_file_position(Machine& m, const Args& a);
uint64_t set_file_position(Machine& m, const Args& a);
uint64_t flush_file(Machine& m, const Args& a);

// The file's EFI_FILE_INFO, its name included; empty when nothing is known
// of it (an entry that is not a file to the program).
std::vector<uint8_t> file_info(Machine& m, HostFile& f);
// SetInfo's EFI_FILE_INFO at address: a new name within its folder and a
// new size; the EFI_STATUS.
uint64_t set_file_info(Machine& m, HostFile& f, uint64_t address, const char* service);

}  // namespace qel::efiemu
