// EFI_SHELL_PARAMETERS_PROTOCOL: Argv as the shell gives it (Argv[0] the
// program's path on the volume, each host argument one entry, in UCS-2),
// and the console's three handles.
#include "protocols.h"

#include "../text.h"

namespace qel::efiemu {

uint64_t install_shell_parameters(Machine& m) {
    std::vector<uint64_t> argv{firmware_string16(m, u"FS0:\\" + ucs2_of(m.images[0].name))};
    for (const std::string& arg : m.options.args) argv.push_back(firmware_string16(m, ucs2_of(arg)));
    uint64_t argv_address = firmware_put(m, argv.data(), 8 * argv.size());
    Bytes protocol(sizeof(uefi::EFI_SHELL_PARAMETERS_PROTOCOL));
    protocol.put<uint64_t>(offsetof(uefi::EFI_SHELL_PARAMETERS_PROTOCOL, Argv), argv_address);
    protocol.put<uint64_t>(offsetof(uefi::EFI_SHELL_PARAMETERS_PROTOCOL, Argc), argv.size());
    protocol.put<uint64_t>(offsetof(uefi::EFI_SHELL_PARAMETERS_PROTOCOL, StdIn), ShellFiles::handle_of(ShellFiles::kStdIn));
    protocol.put<uint64_t>(offsetof(uefi::EFI_SHELL_PARAMETERS_PROTOCOL, StdOut), ShellFiles::handle_of(ShellFiles::kStdOut));
    protocol.put<uint64_t>(offsetof(uefi::EFI_SHELL_PARAMETERS_PROTOCOL, StdErr), ShellFiles::handle_of(ShellFiles::kStdErr));
    return protocol.place(m);
}

}  // namespace qel::efiemu
