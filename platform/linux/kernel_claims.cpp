/*
 * Finds out whether a kernel driver holds a PCI function or I/O ports, from sysfs and procfs
 * entries below a given root. claimed_ports and ioports_hidden each read the port listing afresh
 * through read_ioports and parse_ioports. claimed_ports gives nullopt for an unreadable listing as
 * well as for unclaimed ports; ioports_hidden tells the two apart.
 */
#include "kernel_claims.h"

#include "posix_io.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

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
        // The <cctype> calls need a value in unsigned char range, hence c. A '0' in the pattern
        // accepts 0 to 7, so "hhhh:hh:hh.0" covers all eight functions of a device.
        const bool ok = p == 'h'   ? std::isxdigit(c) && !std::isupper(c)
                        : p == 'H' ? std::isxdigit(c) != 0
                        : p == 'A' ? std::isupper(c) || std::isdigit(c)
                        : p == '0' ? c >= '0' && c <= '7'
                                   : c == static_cast<unsigned char>(p);
        if (!ok) return false;
    }
    return true;
}

std::string ioports_path(const std::string& root) { return (fs::path(root) / "proc/ioports").string(); }

// All of root/proc/ioports into *text; 0, or the error that stopped it.
int read_ioports(const std::string& root, std::string* text) {
    const int fd = ::open(ioports_path(root).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text->append(buffer, static_cast<size_t>(n));
    }
    // Saved before close, which may change errno.
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    return error;
}

}  // namespace

std::string system_root() {
    const char* root = std::getenv("QEL_SYSROOT");
    return root && *root ? root : "/";
}

std::optional<std::string> bound_pci_driver(const std::string& root, int bus, int device, int function) {
    char name[16];
    // The masks keep each field within its printed width, so the 12 characters and their
    // terminator fit the buffer.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus & 0xFF, device & 0x1F, function & 7);
    const fs::path link = fs::path(root) / "sys/bus/pci/devices" / name / "driver";
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    // Only the link's own text is read: a target ending in drivers/xhci_hcd gives "xhci_hcd". A
    // missing link sets ec instead of throwing.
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
        // The blank-line test comes first, as indent is no valid offset then. sscanf does not
        // count %n, so used still at 0 shows that the colon was not reached. For "  0060-0060 :
        // keyboard", indent is 2 and used 12: depth 1, name from offset 14.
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
    std::string text;
    if (read_ioports(root, &text) != 0) return std::nullopt;
    for (const PortRegion& region : parse_ioports(text)) {
        // Both ranges include their ends: a query for 0x60-0x64 meets a region 0x60-0x60. Bus
        // windows and device resources are passed over, so the search reaches driver claims nested
        // in them.
        if (region.first <= last && first <= region.last && is_driver_claim(region.name)) return region;
    }
    return std::nullopt;
}

std::optional<std::string> ioports_hidden(const std::string& root) {
    const std::string path = ioports_path(root);
    std::string text;
    if (int error = read_ioports(root, &text); error != 0) return "cannot read " + path + " (" + reason(error) + ")";
    for (const PortRegion& region : parse_ioports(text)) {
        // One range with a non-zero end is enough; an empty listing falls through to the message.
        if (region.last != 0) return std::nullopt;
    }
    return path + " shows no port ranges\n(the kernel hides them without CAP_SYS_ADMIN)";
}

}  // namespace qel::platform
