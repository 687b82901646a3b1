// The interrupt handlers interrupts_hold() puts in place, put back at exit.
#pragma once

namespace qel::platform {

void interrupts_restore();

}  // namespace qel::platform
