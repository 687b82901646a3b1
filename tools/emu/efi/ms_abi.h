// The Microsoft x64 calling convention of every UEFI service, read here and
// nowhere else: the first four arguments in RCX, RDX, R8 and R9, the rest on
// the stack above the return address and the caller's 32 bytes of shadow
// space; the answer in RAX. At the trap, the call has pushed its return
// address: RSP points at it.
#pragma once

#include "traps.h"

namespace qel::efiemu {

// False when an argument on the stack lies outside the program's memory.
bool read_args(Machine& m, int arity, Args* args);
void set_result(Machine& m, uint64_t value);

}  // namespace qel::efiemu
