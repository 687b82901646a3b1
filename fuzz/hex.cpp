// HexStr2DWORD, HexStr2int and Is_Hex_Text against a plain reading of the
// same rule: every character a hexadecimal digit, the value modulo 2^32
// (2^16), anything else 0.
#include "args.h"
#include "routines.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string str = text.substr(0, text.find('\0'));
    bool all_hex = true;
    uint64_t value = 0;
    for (unsigned char c : str) {
        all_hex = all_hex && std::isxdigit(c);
        if (all_hex) value = (value * 16 + static_cast<uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10)) &
                             0xFFFFFFFFu;
    }
    const DWORD expected = all_hex ? static_cast<DWORD>(value) : 0;
    qelfuzz::check(Is_Hex_Text(str.c_str()) == (all_hex ? 1 : 0));
    qelfuzz::check(HexStr2DWORD(str.c_str()) == expected);
    qelfuzz::check(HexStr2int(str.c_str()) == static_cast<WORD>(expected));
    return 0;
}
