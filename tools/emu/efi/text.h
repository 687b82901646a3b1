// The firmware's strings are UCS-2; the host's are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace qel::efiemu {

// A host argument as the shell would hold it: each character of its UTF-8
// as one UCS-2 character (U+FFFD for a byte that is not UTF-8, or a
// character beyond UCS-2).
std::u16string ucs2_of(const std::string& utf8);
// For messages: ASCII as it is, anything else as '?'.
std::string printable(const std::u16string& text);

}  // namespace qel::efiemu
