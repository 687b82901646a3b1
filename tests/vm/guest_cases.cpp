/*
 * Lets guest tests compare the hardware's state around a run, trace a command, and bring both
 * controllers to a bound or released state. Binding and releasing judge success by reading the
 * driver links in sysfs again, not by the exit status of the shell commands. Binding then also
 * waits for two equal snapshots.
 */
#include "guest_cases.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace vmtest {
namespace {

std::string function_name(int device) {
    char name[16];
    // Device 0x0A gives 0000:00:0a.0: 12 characters and the ending NUL fit the 16 bytes.
    std::snprintf(name, sizeof name, "0000:00:%02x.0", device);
    return name;
}

bool bound_to_both(Guest& guest, const std::string& driver) {
    return bound_driver(guest, kOhci0) == driver && bound_driver(guest, kOhci1) == driver;
}

// A freshly bound ohci-pci may still change HcControl on its own while it
// brings the controllers up (and, where a controller can wake the system,
// stops a root hub with nothing plugged in after a second). Waits until two
// readings two seconds apart agree (30 s at most).
bool settled(Guest& guest) {
    Facts last = facts(guest);
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Facts now = facts(guest);
        if (now == last) return true;
        // Each reading is compared with the one before it, not with the first.
        last = now;
    }
    return false;
}

}  // namespace

Facts facts(Guest& guest) {
    Facts f;
    // A controller whose bar0 is zero is not read and counts as 0.
    if (guest.pci(kOhci0).bar0) f.hc0 = guest.hc_control(kOhci0);
    if (guest.pci(kOhci1).bar0) f.hc1 = guest.hc_control(kOhci1);
    f.port92 = guest.port8(0x92);
    return f;
}

std::ostream& operator<<(std::ostream& out, const Facts& f) {
    char text[80];
    std::snprintf(text, sizeof text, "{hc0=%08X hc1=%08X port92=%02X}", f.hc0, f.hc1, f.port92);
    return out << text;
}

Facts with_periodic_list(Facts f, bool enabled) {
    for (uint32_t* hc : {&f.hc0, &f.hc1}) *hc = enabled ? *hc | kPeriodicListEnable : *hc & ~kPeriodicListEnable;
    return f;
}

Traced run_traced(Guest& guest, const std::string& command) {
    Traced traced;
    // Keeps an earlier run's trace from being taken for this one's.
    guest.run("rm -f /tmp/trace");
    traced.run = guest.run("QEL_TRACE=/tmp/trace " + command);
    traced.trace = guest.file("/tmp/trace");
    return traced;
}

std::string bound_driver(Guest& guest, int device) {
    std::string link = guest.run("readlink /sys/bus/pci/devices/" + function_name(device) + "/driver").out;
    while (!link.empty() && link.back() == '\n') link.pop_back();
    // With no link, find_last_of gives npos, and npos + 1 wraps to 0, so the result is empty.
    return link.substr(link.find_last_of('/') + 1);
}

bool bind_ohci_pci(Guest& guest) {
    // The module parameter counts only if this loads usbcore; the echo covers a usbcore already
    // loaded.
    guest.run("modprobe usbcore autosuspend=-1 && echo -1 >/sys/module/usbcore/parameters/autosuspend && "
              "modprobe ohci-pci");
    for (int device : {kOhci0, kOhci1}) {
        // Loading a module a second time binds nothing, so a controller released by an earlier
        // case is bound here.
        if (bound_driver(guest, device).empty())
            guest.run("echo " + function_name(device) + " > /sys/bus/pci/drivers/ohci-pci/bind");
    }
    return bound_to_both(guest, "ohci-pci") && settled(guest);
}

bool unbind_as_readme(Guest& guest) {
    for (int device : {kOhci0, kOhci1}) {
        if (!bound_driver(guest, device).empty())
            guest.run("echo " + function_name(device) + " | tee /sys/bus/pci/drivers/ohci-pci/unbind");
    }
    return bound_to_both(guest, "");
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size check comes first to keep the subtraction from wrapping.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string last_line(const std::string& text) {
    const std::vector<std::string> all = qeltest::lines(text);
    std::string line = all.empty() ? "" : all.back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace vmtest
