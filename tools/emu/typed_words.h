// A command line as a user types it at a prompt: each argument after a
// blank, in double quotes when it is empty or holds a blank, so that the
// program's own splitting (a DOS command tail, UEFI load options) gives the
// arguments back.
#pragma once

#include <string>
#include <vector>

namespace qel::emu {

std::string typed_word(const std::string& arg);
// " a b" for {"a", "b"}: each word after a blank.
std::string typed_tail(const std::vector<std::string>& args);

}  // namespace qel::emu
