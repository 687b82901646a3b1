// PCI bus 0 through configuration mechanism #1 (0xCF8 address latch, 0xCFC
// data): the LPC bridge at device 7 and the two OHCI controllers at devices
// 0x0A and 0x0B, whose BAR0 maps a 4 KB register block into physical memory.
#pragma once

#include "state.h"

#include <cstdint>

namespace qel::sim {

class Pci {
public:
    Pci(PciState& state, const BoardConfig& config, RunState& run) : st_(state), cfg_(config), run_(run) {}

    // The read-only registers `create` sets that the config does not hold.
    struct Identity {
        uint32_t hc_revision;   // HcRevision of both controllers
        uint32_t bridge_class;  // class code (24 bits) of device 7
        uint32_t ohci_id;       // vendor/device dword of both controllers
    };

    // Power-up contents of every function, from what `create` was given.
    static void reset(PciState& state, const BoardConfig& config, const Identity& identity);

    uint32_t read_port(uint16_t port);
    void write_port(uint16_t port, uint32_t value);
    uint32_t read_memory(uint32_t address);
    void write_memory(uint32_t address, uint32_t value);

    // The controller's register dword at offset (0 = HcRevision, 4 = HcControl).
    static uint32_t ohci_register(const PciState& state, int controller, uint32_t offset) {
        return state.ohci[controller][offset / 4];
    }

    // The controller (0 or 1) whose register block holds address, or -1.
    int controller_at(uint32_t address) const;

    static constexpr uint16_t kAddressPort = 0xCF8;
    static constexpr uint16_t kDataPort = 0xCFC;

private:
    uint32_t* selected_register();
    uint32_t* memory_register(uint32_t address);

    PciState& st_;
    const BoardConfig& cfg_;
    RunState& run_;
};

}  // namespace qel::sim
