// What the guest cases share: one boot per suite, the hardware's state as the
// monitor shows it before and after a run, and runs with their trace.
//
// The cases of a suite run on one boot, in the order they are written; a
// case that needs a state of the guest (a driver bound or not) makes it.
#pragma once

#include "guest.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

namespace vmtest {

inline constexpr int kOhci0 = 0x0A;
inline constexpr int kOhci1 = 0x0B;
inline constexpr uint32_t kPeriodicListEnable = 0x04;

// Suite is the fixture itself; it gives static GuestConfig config().
template <class Suite>
class GuestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        guest_ = std::make_unique<Guest>(Suite::config());
        std::printf("vm: %s: kernel %s, booted in %.1f s\n", Suite::config().name.c_str(),
                    guest_->kernel_release().c_str(), guest_->boot_seconds());
    }
    static void TearDownTestSuite() { guest_.reset(); }
    void SetUp() override { ASSERT_TRUE(guest_->up()) << guest_->error(); }
    // What the kernel said, for a case that failed.
    void TearDown() override {
        if (HasFailure() && guest_->up())
            std::printf("guest's kernel log:\n%s", guest_->run("dmesg | tail -n 40").out.c_str());
    }
    static Guest& guest() { return *guest_; }

private:
    static inline std::unique_ptr<Guest> guest_;
};

// What a run may change, read by the monitor: HcControl of both controllers
// (when there), port 0x92.
struct Facts {
    uint32_t hc0 = 0, hc1 = 0;
    uint8_t port92 = 0;
    bool operator==(const Facts&) const = default;
};
Facts facts(Guest& guest);
std::ostream& operator<<(std::ostream& out, const Facts& facts);

// The same facts with bit 2 of both HcControl set or cleared.
Facts with_periodic_list(Facts facts, bool enabled);

// A run of command in the guest with QEL_TRACE set, and its trace.
struct Traced {
    qeltest::RunResult run;
    std::string trace;
};
Traced run_traced(Guest& guest, const std::string& command);

// The driver bound to bus 0 device, function 0, or "" for none.
std::string bound_driver(Guest& guest, int device);

// ohci-pci loaded and bound to both controllers, with runtime suspend off, once
// the controllers keep their state between two readings. False when not.
bool bind_ohci_pci(Guest& guest);
// Both controllers released the way the README tells users to.
bool unbind_as_readme(Guest& guest);

bool ends_with(const std::string& text, const std::string& end);
// The last line of a text without its line end, "" for none.
std::string last_line(const std::string& text);

}  // namespace vmtest
