// EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, twice: ConOut is standard output and
// StdErr standard error. The console is a file the shell redirected with
// ">a": each character is one byte, the program's line ends as they are,
// and a character above 0xFF drops the rest of that call, as the shell's
// ASCII redirection does.
#include "protocols.h"

#include "../efi_status.h"
#include "posix_io.h"

namespace qel::efiemu {
namespace {

uint64_t output_string(Machine& m, const Args& a) {
    int fd = a[0] == m.con_out ? 1 : a[0] == m.std_err ? 2 : 0;
    if (!fd) {
        stop(m, "OutputString on " + where(m, a[0]) + ", which is not a console the firmware gave");
        return status::kInvalidParameter;
    }
    std::u16string text;
    if (!guest_string16(m, a[1], &text, 1 << 16)) {
        stop(m, "OutputString: the string at " + where(m, a[1]) + " does not end in the program's memory");
        return status::kInvalidParameter;
    }
    std::string bytes;
    for (char16_t c : text) {
        if (c > 0xFF) break;
        bytes.push_back(static_cast<char>(c));
    }
    // A console that has gone away takes the text and drops it.
    qel::platform::write_all(fd, bytes.data(), bytes.size());
    m.files.get(ShellFiles::handle_of(fd))->written += bytes.size();
    return status::kSuccess;
}

constexpr Field kFields[] = {
    {"Reset"}, {"OutputString", output_string, 2}, {"TestString"}, {"QueryMode"}, {"SetMode"},
    {"SetAttribute"}, {"ClearScreen"}, {"SetCursorPosition"}, {"EnableCursor"},
};
constexpr size_t kMode = 8 * std::size(kFields);

static_assert(8 * slot(kFields, "OutputString") == offsetof(uefi::EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString));

}  // namespace

uint64_t install_text_output(Machine& m) {
    Bytes protocol(kMode + 8);
    protocol.put<uint64_t>(kMode, unserved_field(m, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL.Mode"));
    uint64_t address = protocol.place(m);
    lay_out(m, address, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL", kFields);
    return address;
}

}  // namespace qel::efiemu
