// EFI_SIMPLE_TEXT_INPUT_PROTOCOL: the keys the shell queued (a Ctrl-C is
// character 0x0003, scan code 0), taken one by one.
#include "protocols.h"

#include "../efi_status.h"

namespace qel::efiemu {
namespace {

uint64_t read_key_stroke(Machine& m, const Args& a) {
    if (a[0] != m.con_in) {
        stop(m, "ReadKeyStroke on " + where(m, a[0]) + ", which is not the console the firmware gave");
        return status::kInvalidParameter;
    }
    if (m.keys.empty()) return status::kNotReady;
    uefi::EFI_INPUT_KEY key{0, m.keys.front()};
    if (!answer_at(m, a[1], &key, sizeof key, "ReadKeyStroke")) return status::kInvalidParameter;
    m.keys.pop_front();
    return status::kSuccess;
}

constexpr Field kFields[] = {{"Reset"}, {"ReadKeyStroke", read_key_stroke, 2}};

static_assert(8 * slot(kFields, "ReadKeyStroke") == offsetof(uefi::EFI_SIMPLE_TEXT_INPUT_PROTOCOL, ReadKeyStroke));
static_assert(8 * std::size(kFields) == offsetof(uefi::EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey));

}  // namespace

uint64_t install_text_input(Machine& m) {
    Bytes protocol(sizeof(uefi::EFI_SIMPLE_TEXT_INPUT_PROTOCOL));
    protocol.put<uint64_t>(offsetof(uefi::EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey), kWaitForKeyEvent);
    uint64_t address = protocol.place(m);
    lay_out(m, address, "EFI_SIMPLE_TEXT_INPUT_PROTOCOL", kFields);
    return address;
}

// The shell takes a pending Ctrl-C as the user's wish to stop the script:
// a program that acts on one must check the event (which clears it) and
// take the key out of the queue.
bool break_taken(Machine& m) {
    if (m.break_signalled) {
        stop(m, "the program exited with the shell's execution-break event still signalled (Ctrl-C): the shell "
                "would abandon the script that started it");
        return false;
    }
    if (!m.keys.empty()) {
        stop(m, "the program exited with its Ctrl-C key still in the input queue: the shell would take it and "
                "abandon the script that started it");
        return false;
    }
    return true;
}

}  // namespace qel::efiemu
