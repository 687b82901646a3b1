// Events: the shell's execution break, the console's WaitForKey and timers
// a program makes to bound a wait for a key (CreateEvent of a timer with
// nothing to notify, SetTimer to fire once). A wait is the firmware's own
// time: a timer that fires moves the machine's counter on, never the
// board's clock, and is no trace line. A key comes when the program waits
// for one and --key gave one; a wait that nothing could end stops the run.
#include "protocols.h"

#include "../efi_status.h"

namespace qel::efiemu {
namespace {

using uefi::kEventTimer;
using uefi::kTimerCancel;
using uefi::kTimerRelative;
using uefi::kTimerUnitsPerMs;

constexpr uint64_t kTimersAtMost = 64;

uint64_t now_ms(Machine& m) { return tsc_now(m) / 1000000; }

Timer* timer_of(Machine& m, uint64_t event, const char* service) {
    auto found = m.timers.find(event);
    if (found != m.timers.end()) return &found->second;
    stop(m, std::string(service) + " of " + emu::hex(event, 9) + ", an event the firmware did not give");
    return nullptr;
}

bool timer_fired(Machine& m, Timer& t) {
    if (!t.armed || t.due_ms > now_ms(m)) return false;
    t.armed = false;  // a timer's signal is taken by the wait that sees it
    return true;
}

// Whether event is signalled now (it is then taken); false with the run
// stopped for an event this machine does not wait on.
bool signalled(Machine& m, uint64_t event, bool* ready) {
    if (event == kWaitForKeyEvent) {
        *ready = !m.keys.empty();
    } else if (Timer* t = timer_of(m, event, "WaitForEvent")) {
        *ready = timer_fired(m, *t);
    } else {
        return false;
    }
    return true;
}

// What ends a wait that nothing has signalled: the next key of --key, or
// else the timer due first; -1 when nothing would.
int64_t waited_for(Machine& m, const std::vector<uint64_t>& events) {
    int64_t first = -1;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == kWaitForKeyEvent && !m.options.keys.empty()) {
            m.keys.push_back(m.options.keys.front());
            m.options.keys.pop_front();
            return static_cast<int64_t>(i);
        }
        auto t = m.timers.find(events[i]);
        if (t != m.timers.end() && t->second.armed && (first < 0 || t->second.due_ms < m.timers[events[first]].due_ms))
            first = static_cast<int64_t>(i);
    }
    if (first >= 0) {
        Timer& t = m.timers[events[first]];
        m.firmware_ms += t.due_ms - now_ms(m);
        t.armed = false;
    }
    return first;
}

}  // namespace

uint64_t create_event_service(Machine& m, const Args& a) {
    if (a[0] != kEventTimer || a[2] != 0) {
        stop(m, "CreateEvent of type " + emu::hex(a[0], 8) + (a[2] ? " with a function to notify" : "") +
                    " is not served (only a timer with nothing to notify)");
        return status::kUnsupported;
    }
    if (m.timers.size() == kTimersAtMost) return status::kOutOfResources;
    uint64_t event = kTimerEvents;
    while (m.timers.count(event)) event += 0x10;
    if (!answer64(m, a[4], event, "CreateEvent")) return status::kInvalidParameter;
    m.timers[event] = Timer{};
    return status::kSuccess;
}

uint64_t set_timer_service(Machine& m, const Args& a) {
    Timer* t = timer_of(m, a[0], "SetTimer");
    if (!t) return status::kInvalidParameter;
    if (a[1] != kTimerCancel && a[1] != kTimerRelative) {
        stop(m, "SetTimer of type " + std::to_string(a[1]) + " is not served (only to fire once, or cancel)");
        return status::kUnsupported;
    }
    t->armed = a[1] == kTimerRelative;
    t->due_ms = now_ms(m) + (a[2] + kTimerUnitsPerMs - 1) / kTimerUnitsPerMs;
    return status::kSuccess;
}

uint64_t wait_for_event_service(Machine& m, const Args& a) {
    std::vector<uint64_t> events(a[0]);
    if (a[0] == 0 || a[0] > 16 || !guest_read(m, a[1], events.data(), 8 * a[0])) {
        stop(m, "WaitForEvent: the " + std::to_string(a[0]) + " events at " + where(m, a[1]) +
                    " are not in the program's memory");
        return status::kInvalidParameter;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        bool ready = false;
        if (!signalled(m, events[i], &ready)) return status::kInvalidParameter;
        if (ready) return answer64(m, a[2], i, "WaitForEvent") ? status::kSuccess : status::kInvalidParameter;
    }
    int64_t ended = waited_for(m, events);
    if (ended < 0) {
        stop(m, "WaitForEvent with nothing that would end it: no key is to come (--key) and no timer is set");
        return status::kInvalidParameter;
    }
    return answer64(m, a[2], static_cast<uint64_t>(ended), "WaitForEvent") ? status::kSuccess
                                                                          : status::kInvalidParameter;
}

uint64_t close_event_service(Machine& m, const Args& a) {
    if (!timer_of(m, a[0], "CloseEvent")) return status::kInvalidParameter;
    m.timers.erase(a[0]);
    return status::kSuccess;
}

// Checking the break event clears it.
uint64_t check_event_service(Machine& m, const Args& a) {
    if (a[0] == kBreakEvent) {
        bool was = m.break_signalled;
        m.break_signalled = false;
        return was ? status::kSuccess : status::kNotReady;
    }
    if (a[0] == kWaitForKeyEvent) return m.keys.empty() ? status::kNotReady : status::kSuccess;
    Timer* t = timer_of(m, a[0], "CheckEvent");
    if (!t) return status::kInvalidParameter;
    return timer_fired(m, *t) ? status::kSuccess : status::kNotReady;
}

}  // namespace qel::efiemu
