#include "kernel_claims.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Each character of text is in the class its pattern character names:
// 'h' a lower-case hex digit, 'H' any hex digit, 'A' an upper-case letter or
// a digit, '0'-'7' an octal digit; anything else stands for itself.
bool matches(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char p = pattern[i];
        const bool ok = p == 'h'   ? std::isxdigit(c) && !std::isupper(c)
                        : p == 'H' ? std::isxdigit(c) != 0
                        : p == 'A' ? std::isupper(c) || std::isdigit(c)
                        : p == '0' ? c >= '0' && c <= '7'
                                   : c == static_cast<unsigned char>(p);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string system_root() {
    const char* root = std::getenv("QEL_SYSROOT");
    return root && *root ? root : "/";
}

std::optional<std::string> bound_pci_driver(const std::string& root, int bus, int device, int function) {
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus & 0xFF, device & 0x1F, function & 7);
    const fs::path link = fs::path(root) / "sys/bus/pci/devices" / name / "driver";
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec || target.filename().empty()) return std::nullopt;
    return target.filename().string();
}

std::vector<PortRegion> parse_ioports(const std::string& text) {
    std::vector<PortRegion> regions;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t indent = line.find_first_not_of(' ');
        unsigned first = 0, last = 0;
        int used = 0;
        if (indent == std::string::npos ||
            std::sscanf(line.c_str() + indent, "%x-%x : %n", &first, &last, &used) != 2 || used == 0 || first > last)
            continue;
        regions.push_back({first, last, static_cast<int>(indent / 2), line.substr(indent + used)});
    }
    return regions;
}

bool is_driver_claim(const std::string& name) {
    if (name.empty() || starts_with(name, "PCI Bus ") || starts_with(name, "pnp ") || name == "reserved") return false;
    if (matches(name, "hhhh:hh:hh.0")) return false;                                // a PCI function
    if (matches(name, "AAAAAAA:HH") || matches(name, "AAAAAAAA:HH")) return false;  // an ACPI device
    return true;
}

std::optional<PortRegion> claimed_ports(const std::string& root, uint32_t first, uint32_t last) {
    std::ifstream in(fs::path(root) / "proc/ioports");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    for (const PortRegion& region : parse_ioports(text.str())) {
        if (region.first <= last && first <= region.last && is_driver_claim(region.name)) return region;
    }
    return std::nullopt;
}

}  // namespace qel::platform
