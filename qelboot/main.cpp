/*
 * QELBOOT.EFI, the boot stick's launcher (\EFI\BOOT\BOOTX64.EFI on the
 * stick): for firmware that has no UEFI Shell. It runs the commands of
 * QEL.CMD, in the stick's root, one after the other, each program loaded
 * from that root with the rest of its line as its arguments; shows what
 * they print and appends all of it to QEL.LOG beside QEL.CMD; stops at the
 * first command that fails; then says what ran and powers the machine off
 * after a key (or 60 s), as the tools ask; unless a tool asked not to remove
 * power (its EC stays held), when it leaves the machine on and returns to
 * the firmware after a key.
 *
 * Nothing runs unless every line of QEL.CMD is understood and every program
 * it names is on the stick, so a mistake in the last line never leaves a
 * half-done job. A stick the log cannot be written to (full, write-protected)
 * runs the commands only when the user says so.
 *
 * The status given to the power-off, or returned to the firmware (qelefi
 * makes either its exit status): 0
 * when every command succeeded or there was none, the failing command's exit
 * status, or 1 when QEL.CMD was refused or a program could not be started.
 */
#include "capture.h"
#include "command_file.h"
#include "launch.h"
#include "log.h"
#include "machine.h"
#include "programs.h"

using namespace qel::launcher;
using qel::efi::EFI_STATUS;

namespace {

constexpr EFI_STATUS kNotDone = 1;
constexpr qel::efi::UINTN kAnswerSeconds = 60;

enum class Result { not_run, ok, failed };

CommandFile file;
Result results[kCommandsMax];

// The most a line holds on an 80-column screen: the firmware wraps the
// 80th column before the line's end.
constexpr DWORD kColumns = 79;

// head, then tail on the same line where both fit the screen, else on a
// line of its own.
void say_fitting(const char* head, const char* tail)
{
    bool fits = fmt_format(nullptr, 0, "%s %s", head, tail) <= kColumns;
    say(fits ? "%s %s\r\n" : "%s\r\n%s\r\n", head, tail);
}

void format_status(char* text, DWORD size, EFI_STATUS status)
{
    if (status <= 0xFFFF) {
        fmt_format(text, size, "%lu", static_cast<DWORD>(status));
    } else {
        fmt_format(text, size, "0x%08lX%08lX", static_cast<DWORD>(status >> 32), static_cast<DWORD>(status));
    }
}

// Runs one command; true when it succeeded.
bool run(int i, EFI_STATUS* run_status)
{
    const Command& c = file.commands[i];
    say("\r\n>>> %d/%d  %s\r\n", i + 1, file.count, c.text);
    DWORD start = clock_ms();
    Launch launch = run_program(c.program, c.text + c.arguments);
    DWORD ms = clock_ms() - start;
    char head[64], tail[96], status[24];
    if (!launch.started) {
        fmt_format(head, sizeof head, "<<< %d/%d  %s was not started:", i + 1, file.count, c.program);
        fmt_format(tail, sizeof tail, "%s: FAILED", load_refusal(launch.status));
        say_fitting(head, tail);
        *run_status = kNotDone;
        return false;
    }
    Verdict verdict = judge(c.program, launch.status);
    format_status(status, sizeof status, launch.status);
    fmt_format(head, sizeof head, "<<< %d/%d  exit status %s", i + 1, file.count, status);
    fmt_format(tail, sizeof tail, "(%s), %lu.%03lu s: %s", verdict.meaning, ms / 1000, ms % 1000,
               verdict.ok ? "OK" : "FAILED");
    say_fitting(head, tail);
    if (!verdict.ok) *run_status = launch.status <= 0xFF ? launch.status : kNotDone;
    return verdict.ok;
}

// Without the log, the commands run only when the user says so.
bool go_on_without_log()
{
    drop_typed_keys();
    say("Press Y to run the commands without the log (what they print is then on the\r\n"
        "screen only); any other key, or none in %lu s, runs none of them.\r\n", static_cast<DWORD>(kAnswerSeconds));
    qel::efi::CHAR16 key = key_within(kAnswerSeconds);
    bool yes = key == u'Y' || key == u'y';
    say(yes ? "Running them without the log.\r\n" : "None of them is run.\r\n");
    return yes;
}

// Runs the commands until one fails; the run's status. *ran: how many ran.
EFI_STATUS run_all(int* ran)
{
    EFI_STATUS status = 0;
    bool asked = false;
    for (int i = 0; i < file.count; ++i) {
        if (!log_writing() && !asked) {
            asked = true;
            if (!go_on_without_log()) return kNotDone;
        }
        bool logging = log_writing();
        bool ok = run(i, &status);
        ++*ran;
        if (logging && !log_writing()) say("QEL.LOG could not be written any more: %s.\r\n", log_trouble());
        results[i] = ok ? Result::ok : Result::failed;
        if (ok) continue;
        if (i + 1 < file.count) say("The commands after it are not run.\r\n");
        break;
    }
    return status;
}

void say_summary()
{
    say("\r\nQEL.CMD, command by command:\r\n");
    for (int i = 0; i < file.count; ++i) {
        const char* word = results[i] == Result::ok ? "OK     " : results[i] == Result::failed ? "FAILED " : "NOT RUN";
        say("  %s  line %d: %s\r\n", word, file.commands[i].line, file.commands[i].text);
    }
}

void say_how_to_edit()
{
    say("QEL.CMD holds no command, so nothing was run. To use the stick, edit QEL.CMD\r\n"
        "on another computer: one command a line, such as\r\n"
        "  QELFLASH /DUMP BACKUP.BIN\r\n"
        "  QELFLASH /FLASH EC.BIN\r\n"
        "(a line starting with # is a comment), then boot the stick again.\r\n");
}

// The end a tool asks for when its EC stays held on a flash that may be
// half written: the machine stays on, and the stick can be booted again
// once it holds a good image, from the firmware this returns to.
void keep_the_power_on()
{
    say("\r\nA tool asked not to remove power: its EC stays held in reset, and a machine\r\n"
        "powered off now may not power on again. The machine stays on. Put a good\r\n"
        "image and QEL.CMD on the stick (on another computer if need be), then boot\r\n"
        "the stick again from the firmware's boot menu.\r\n");
    drop_typed_keys();
    say("Press a key to return to the firmware.\r\n");
    key_pressed();
}

// What was done, then the power-off the tools ask for, after a key; or,
// where a tool asked to keep the power, back to the firmware.
void finish(EFI_STATUS status, bool ran)
{
    if (ran) say_summary();
    if (asked_to_keep_power()) {
        keep_the_power_on();
        return;
    }
    if (ran) {
        say("\r\nBefore the machine runs again, remove all power, as the tools ask (mains,\r\n"
            "and the battery where it comes out).\r\n");
    }
    // Keys typed while the programs ran answer nothing; one typed once the
    // question shows does.
    drop_typed_keys();
    say("Press a key to power off; without one it powers off in %lu s.\r\n", static_cast<DWORD>(kAnswerSeconds));
    key_within(kAnswerSeconds);
    say("Powering off.\r\n");
    power_off(status);
}

}  // namespace

int main(int, char**)
{
    log_open();
    say("\r\n===== QELBOOT %s: the commands of QEL.CMD =====\r\n", QEL_RELEASE_VERSION);
    say_machine();
    if (!log_writing()) say("QEL.LOG cannot be written: %s.\r\n", log_trouble());
    read_commands(&file);
    int missing = describe_programs(file);
    if (!file.found) {
        say("There is no QEL.CMD in the stick's root, so nothing was run.\r\n");
        finish(kNotDone, false);
    } else if (file.refused || missing) {
        say("Nothing was run: correct QEL.CMD (README.TXT says how), then boot the stick\r\nagain.\r\n");
        finish(kNotDone, false);
    } else if (file.count == 0) {
        say_how_to_edit();
        finish(0, false);
    } else {
        int ran = 0;
        EFI_STATUS status = run_all(&ran);
        finish(status, ran > 0);
        return static_cast<int>(status);
    }
    return static_cast<int>(kNotDone);
}
