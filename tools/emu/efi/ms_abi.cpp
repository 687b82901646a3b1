/*
 * Moves values between the guest's registers and stack and the handlers' argument array and
 * result.
 */
#include "ms_abi.h"

#include "machine.h"

namespace qel::efiemu {

bool read_args(Machine& m, int arity, Args* args) {
    constexpr int kRegisters[4] = {UC_X86_REG_RCX, UC_X86_REG_RDX, UC_X86_REG_R8, UC_X86_REG_R9};
    // RSP still points at the return address, so the fifth argument is at RSP + 40 and the sixth
    // at RSP + 48.
    constexpr uint64_t kFirstOnStack = 8 + 32;  // the return address, the shadow space
    uint64_t rsp = reg(m, UC_X86_REG_RSP);
    for (int i = 0; i < arity; ++i) {
        if (i < 4) {
            args->v[i] = reg(m, kRegisters[i]);
        } else if (!guest_read(m, rsp + kFirstOnStack + 8 * (i - 4), &args->v[i], 8)) {
            return false;
        }
    }
    return true;
}

void set_result(Machine& m, uint64_t value) { set_reg(m, UC_X86_REG_RAX, value); }

}  // namespace qel::efiemu
