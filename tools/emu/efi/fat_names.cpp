/*
 * Turns the UTF-16 path a program gives into ASCII name parts, or refuses it. split_volume_path
 * turns away a path that holds a colon and leaves the rest to split_fat_path, which strips the
 * volume and one leading separator, trims each part and checks it with fat_name_valid.
 */
#include "fat_names.h"

#include <cctype>
#include <cstring>

namespace qel::efiemu {
namespace {

bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && !std::strchr("\"*/:<>?\\|", c);
}

std::string without_trailing_dots(std::string part) {
    if (part == "." || part == "..") return part;
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    return part;
}

}  // namespace

bool fat_name_valid(const std::string& part) {
    if (part.empty() || part.size() > 255 || part == "." || part == "..") return false;
    for (char c : part)
        if (!name_char(c)) return false;
    return true;
}

bool split_fat_path(const std::u16string& path, std::vector<std::string>* parts) {
    parts->clear();
    std::string rest;
    for (char16_t c : path) {
        if (c == 0 || c >= 0x80) return false;
        rest.push_back(static_cast<char>(c));
    }
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        std::string volume = rest.substr(0, colon);
        for (char& c : volume) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (volume != "FS0") return false;
        rest.erase(0, colon + 1);
    }
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    size_t start = 0;
    // For SUB.\X.BIN, end is 4 and the part "SUB." becomes SUB; start moves to 5, and X.BIN, with
    // no separator after it, ends the split.
    while (true) {
        size_t end = rest.find_first_of("\\/", start);
        std::string part = without_trailing_dots(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (part != "." && part != ".." && !fat_name_valid(part)) return false;
        parts->push_back(part);
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool split_volume_path(const std::u16string& path, std::vector<std::string>* parts) {
    parts->clear();
    return path.find(u':') == std::u16string::npos && split_fat_path(path, parts);
}

}  // namespace qel::efiemu
