#include "pci.h"

namespace qel::sim {
namespace {

constexpr int kLpcBridge = 0;
constexpr uint32_t kEnable = 0x80000000;
constexpr uint32_t kAbsent = 0xFFFFFFFF;

// Configuration dwords that identify a function; writes leave them alone.
constexpr uint32_t kIdRegister = 0x00 / 4;
constexpr uint32_t kClassRegister = 0x08 / 4;
constexpr uint32_t kBar0Register = 0x10 / 4;
constexpr uint32_t kLpcRegister = 0x40 / 4;

// Device number of each function slot (all on bus 0, function 0).
constexpr uint32_t kDevices[kPciFunctions] = {0x07, 0x0A, 0x0B};

constexpr uint32_t kHcControlOffset = 0x04;

// The memory block a BAR0 maps: none when unassigned or an I/O BAR.
bool maps_memory(uint32_t bar) { return bar != 0 && bar != kAbsent && !(bar & 1); }

}  // namespace

void Pci::reset(PciState& state, const BoardConfig& config, const Identity& identity) {
    state = {};
    uint32_t* lpc = state.config[kLpcBridge];
    lpc[kIdRegister] = 0x0E0F5145;      // vendor 0x5145, device 0x0E0F
    lpc[kClassRegister] = identity.bridge_class << 8;  // revision 0
    lpc[kLpcRegister] = config.lpc40;
    const uint32_t bars[2] = {config.bar0, config.bar1};
    const uint32_t classes[2] = {config.class0, config.class1};
    for (int c = 0; c < 2; ++c) {
        uint32_t* ohci = state.config[1 + c];
        ohci[kIdRegister] = identity.ohci_id;
        ohci[kClassRegister] = classes[c] << 8;  // revision 0
        ohci[kBar0Register] = bars[c];
        state.ohci[c][0] = identity.hc_revision;
        state.ohci[c][1] = config.hc;
    }
    state.port92 = config.port92;
}

// The function the latch selects, or nullptr when nothing answers there.
uint32_t* Pci::selected_register() {
    const uint32_t a = st_.address;
    if (!(a & kEnable) || ((a >> 16) & 0xFF) != 0 || ((a >> 8) & 7) != 0) return nullptr;
    const uint32_t device = (a >> 11) & 0x1F;
    for (int f = 0; f < kPciFunctions; ++f) {
        if (kDevices[f] != device) continue;
        if (f == kLpcBridge ? cfg_.no_bridge : cfg_.no_usb) return nullptr;
        return &st_.config[f][(a & 0xFC) / 4];  // the two lowest bits are ignored
    }
    return nullptr;
}

uint32_t Pci::read_port(uint16_t port) {
    if (port == kAddressPort) return st_.address;
    if (port != kDataPort) return kAbsent;
    const uint32_t* reg = selected_register();
    return reg ? *reg : kAbsent;
}

void Pci::write_port(uint16_t port, uint32_t value) {
    if (port == kAddressPort) {
        st_.address = value;
        return;
    }
    if (port != kDataPort) return;
    uint32_t* reg = selected_register();
    if (!reg) return;
    const uint32_t index = (st_.address & 0xFC) / 4;
    if (index == kIdRegister || index == kClassRegister) return;
    *reg = value;
}

int Pci::controller_at(uint32_t address) const {
    if (cfg_.no_usb) return -1;
    for (int c = 0; c < 2; ++c) {
        const uint32_t bar = st_.config[1 + c][kBar0Register];
        if (maps_memory(bar) && address - (bar & ~(kOhciBlock - 1)) < kOhciBlock) return c;
    }
    return -1;
}

// The register a physical address reaches in a controller's block, if any.
uint32_t* Pci::memory_register(uint32_t address) {
    const int c = controller_at(address);
    if (c < 0) return nullptr;
    const uint32_t base = st_.config[1 + c][kBar0Register] & ~(kOhciBlock - 1);
    return &st_.ohci[c][(address - base) / 4];
}

uint32_t Pci::read_memory(uint32_t address) {
    const uint32_t* reg = memory_register(address);
    return reg ? *reg : kAbsent;
}

// Writes where nothing is mapped are counted: on a real machine they would
// land in whatever sits there.
void Pci::write_memory(uint32_t address, uint32_t value) {
    uint32_t* reg = memory_register(address);
    if (!reg) {
        ++run_.stray_writes;
        return;
    }
    // The board models HcRevision (read-only) and HcControl; every other
    // register of the block reads as it was made (0) and drops writes, so a
    // write meant for HcControl that lands elsewhere does not read back.
    for (int c = 0; c < 2; ++c) {
        if (reg == &st_.ohci[c][kHcControlOffset / 4]) *reg = value;
    }
}

}  // namespace qel::sim
