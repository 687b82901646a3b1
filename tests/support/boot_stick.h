// Reading what the boot stick's launcher showed (on qelefi's standard
// output, on OVMF's screen, in QEL.LOG): each command's output stands
// between its ">>> N/OF  COMMAND" line and its "<<< N/OF  ..." line, with
// line ends as a UEFI screen needs them.
#pragma once

#include "tool_run.h"

#include <string>

namespace qeltest {

// What command n of of printed; "" when its lines are not there.
inline std::string launcher_captured(const std::string& shown, int n, int of) {
    const std::string counter = std::to_string(n) + "/" + std::to_string(of) + "  ";
    size_t command = shown.find(">>> " + counter);
    size_t from = command == std::string::npos ? command : shown.find("\r\n", command);
    size_t to = shown.find("<<< " + counter);
    return from == std::string::npos || to == std::string::npos || to < from ? "" : shown.substr(from + 2, to - from - 2);
}

}  // namespace qeltest
