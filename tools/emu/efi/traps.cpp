#include "traps.h"

#include "machine.h"
#include "ms_abi.h"

#include <vector>

namespace qel::efiemu {
namespace {

// A slot: INT3, which the machine's exception hook takes for the service,
// then the RET back, then INT3 fill, so that a jump into a slot's middle
// stops as a wild jump.
constexpr uint64_t kSlot = 8;
constexpr uint8_t kInt3 = 0xCC, kRet = 0xC3;

}  // namespace

uint64_t Traps::add(const std::string& name, Handler handler, int arity) {
    slots_.push_back({name, handler, arity});
    return kTraps + kSlot * (slots_.size() - 1);
}

const Trap* Traps::at(uint64_t address) const {
    if (address < kTraps || (address - kTraps) % kSlot != 0) return nullptr;
    uint64_t index = (address - kTraps) / kSlot;
    return index < slots_.size() ? &slots_[index] : nullptr;
}

void lay_out(Machine& m, uint64_t address, const char* protocol, std::span<const Field> fields) {
    std::vector<uint64_t> pointers;
    for (const Field& field : fields)
        pointers.push_back(m.traps.add(std::string(protocol) + "." + field.name, field.handler, field.arity));
    uc_mem_write(m.uc, address, pointers.data(), pointers.size() * 8);
}

void install_traps(Machine& m) {
    std::vector<uint8_t> page(kTrapsSize, kInt3);
    for (uint64_t at = 0; at < kTrapsSize; at += kSlot) page[at + 1] = kRet;
    map_region(m, kTraps, kTrapsSize, UC_PROT_READ | UC_PROT_EXEC, "the firmware's code");
    uc_mem_write(m.uc, kTraps, page.data(), page.size());
}

// The service behind the slot at address; after it the slot's RET takes
// the program back with the answer in RAX.
bool run_trap(Machine& m, uint64_t address) {
    if (address < kTraps || address >= kTraps + kTrapsSize) return false;
    const Trap* trap = m.traps.at(address);
    if (!trap) {
        stop(m, "the program jumped into the firmware at " + where(m, address) + " (a wild jump)");
        return true;
    }
    if (!trap->handler) {
        uint64_t caller = 0;  // the return address the call pushed
        guest_read(m, reg(m, UC_X86_REG_RSP), &caller, 8);
        stop(m, trap->name + " is not served (called from " + where(m, caller) + ")");
        return true;
    }
    Args args;
    if (!read_args(m, trap->arity, &args)) {
        stop(m, trap->name + ": its arguments on the stack lie outside the program's memory");
        return true;
    }
    uint64_t answer = trap->handler(m, args);
    if (!m.outcome.ended) set_result(m, answer);
    return true;
}

}  // namespace qel::efiemu
