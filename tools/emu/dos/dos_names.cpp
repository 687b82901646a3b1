/*
 * Checks and splits DOS paths as text alone, without touching the disk: split_dos_path cuts at
 * separators and passes parts through dos_name_valid, which tests characters with name_char.
 */
#include "dos_names.h"

#include <cctype>
#include <cstring>

namespace qel::dosemu {
namespace {

bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // strchr would also match a zero byte, but the range test refuses that first; bytes from 0x80
    // up pass.
    return u >= 0x20 && !std::strchr("*?./\\\"[]:|<>+=;,", c);
}

}  // namespace

bool dos_name_valid(const std::string& part) {
    size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    // A second dot is caught here: "A.B.C" gives the extension "B.C", short enough but holding a
    // dot.
    for (char c : base + extension)
        if (!name_char(c)) return false;
    return true;
}

bool split_dos_path(const std::string& path, std::vector<std::string>* parts) {
    parts->clear();
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(rest[0])) != 'C') return false;
        rest.erase(0, 2);
    }
    // Only one leading separator goes, so "\\X" and a bare "C:\" leave an empty part, which is
    // refused.
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    size_t start = 0;
    while (true) {
        size_t end = rest.find_first_of("\\/", start);
        std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part != "." && part != "..") {
            // "X." is the name X, as DOS reads it.
            if (part.size() > 1 && part.back() == '.') part.pop_back();
            if (!dos_name_valid(part)) return false;
        }
        parts->push_back(part);
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace qel::dosemu
