/*
 * Converts text between the host's UTF-8 and the firmware's 16-bit characters, and makes the
 * latter fit for messages.
 */
#include "text.h"

namespace qel::efiemu {

std::u16string ucs2_of(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
        bool ok = more >= 0 && i + more < utf8.size();
        for (int k = 1; ok && k <= more; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        // A well-formed four-byte character is skipped whole for one U+FFFD, but a bad sequence
        // only by its first byte: C3 41 gives U+FFFD and then 'A'.
        if (!ok || c > 0xFFFF) c = 0xFFFD;
        out.push_back(static_cast<char16_t>(c));
        i += ok ? more + 1 : 1;
    }
    return out;
}

std::string printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace qel::efiemu
