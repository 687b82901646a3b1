// The DOS layer's flat-memory entry, proven on bochs, which checks segment
// limits in real mode as a processor does (the emulator behind qeldos does
// not). The build makes a boot floppy whose probe links platform/dos/flat.S
// as it is (probe.cpp says what it does); bochs boots it headless, the probe
// reports on port 0xE9, and a magic breakpoint hands bochs to its debugger,
// whose next command ends the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using qeltest::read_file;
using qeltest::run_shell;
using qeltest::TempDir;
using qeltest::write_file;

const char* const kBios = "/usr/share/bochs/BIOS-bochs-latest";
const char* const kVgaBios = "/usr/share/vgabios/vgabios.bin";

// Why bochs cannot run here at all, or empty when it can.
std::string bochs_missing() {
    if (run_shell("command -v bochs >/dev/null 2>&1").status != 0) return "no bochs program on PATH";
    for (const char* rom : {kBios, kVgaBios}) {
        if (!fs::exists(rom)) return std::string("no ") + rom;
    }
    return "";
}

// No window (the terminal display, which the run never draws on), no sound,
// and a triple fault ends the run instead of rebooting into the probe again.
std::string bochs_config(const std::string& disk) {
    return std::string("megs: 16\n") +
           "romimage: file=" + kBios + "\n" +
           "vgaromimage: file=" + kVgaBios + "\n" +
           "floppya: 1_44=" + disk + ", status=inserted\n"
           "boot: floppy\n"
           "display_library: term\n"
           "log: bochs.log\n"
           "port_e9_hack: enabled=1\n"
           "magic_break: enabled=1\n"
           "cpu: reset_on_triple_fault=0\n"
           "clock: sync=none\n"
           "sound: driver=dummy\n"
           "speaker: enabled=0\n";
}

// The probe's lines, "probe start" to "probe end"; bochs' debugger writes its
// own lines to the same output before and after them.
std::string probe_report(const std::string& out) {
    auto begin = out.find("probe start\n");
    if (begin == std::string::npos) return "";
    auto end = out.find("probe end\n", begin);
    return out.substr(begin, end == std::string::npos ? std::string::npos : end + 10 - begin);
}

const char* const kExpectedReport =
    "probe start\n"
    // The probe runs like a .COM program: one segment for code, data and
    // stack, FS and GS with values of their own.
    "start: cs=1234 ds=1234 es=1234 fs=ABCD gs=1357 ss=1234\n"
    // Real mode's 64 KiB limits: a 32-bit offset of 0x00207E00 faults.
    "plain ds: read #GP, write #GP\n"
    "plain es: read #GP, write #GP\n"
    "plain fs: read #GP, write #GP\n"
    "plain gs: read #GP, write #GP\n"
    "port 92: 02\n"
    // The entry succeeds, every segment register holds its value from before
    // the call, and interrupts are enabled again.
    "entry: 0, cs=1234 ds=1234 es=1234 fs=ABCD gs=1357 ss=1234 if=1\n"
    // Through each register loaded with 0, memory above 1 MiB keeps what was
    // written there, and the markers at the addresses a wrapped or
    // A20-masked access would reach stay as they were.
    "flat ds: 00207E00 reads 5EED0000, 00007E00 reads 10770000\n"
    "flat es: 00207E04 reads 5EED0001, 00007E04 reads 10770004\n"
    "flat fs: 00207E08 reads 5EED0002, 00007E08 reads 10770008\n"
    "flat gs: 00207E0C reads 5EED0003, 00007E0C reads 1077000C\n"
    "flat es: 00107E10 reads 5EED0004, 00007E10 reads 10770010\n"
    // The whole 4 GiB: the reset vector at the top, as its copy below 1 MiB.
    "flat gs: FFFFFFF0 reads 00E05BEA, 000FFFF0 reads 00E05BEA\n"
    // The A20 gate shut for one write: bit 20 dropped, the marker below
    // 1 MiB overwritten, as the rows above would have shown a wrap.
    "port 92: 00\n"
    "flat es: 00107E14 reads 5EED0005, 00007E14 reads 5EED0005\n"
    "port 92: 02\n"
    // Called with protection already enabled: 1, and nothing changed.
    "protected entry: 1, ds=0010 es=0010 fs=0010 gs=0010 if=1 gdtr kept\n"
    "probe end\n";

TEST(FlatEntryOnBochs, ReachesMemoryAbove1MiBOnlyAfterTheEntryAndRestoresTheSegments) {
    std::string missing = bochs_missing();
    if (!missing.empty()) GTEST_SKIP() << "bochs cannot run here: " << missing;

    TempDir tmp;
    fs::copy_file(FLAT_PROBE_DISK, tmp / "probe.img");
    write_file(tmp / "bochsrc", bochs_config("probe.img"));
    // The debugger stops before the first instruction and again at the
    // probe's magic breakpoint: continue, then quit.
    write_file(tmp / "commands", "c\nquit\n");
    // A bound for a probe that never reaches its breakpoint; the run itself
    // takes a fraction of a second.
    auto run = run_shell("cd '" + tmp.path().string() +
                             "' && exec timeout -k 5 120 bochs -q -f bochsrc -rc commands",
                         {{"TERM", "dumb"}});

    std::string log = fs::exists(tmp / "bochs.log") ? read_file(tmp / "bochs.log") : "";
    std::string log_tail = log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_EQ(run.status, 0) << (run.status == 124 ? "bochs did not end in 120 s\n" : "")
                             << run.err << "\n--- end of bochs.log ---\n" << log_tail;
    EXPECT_EQ(probe_report(run.out), kExpectedReport) << run.out << "\n--- end of bochs.log ---\n"
                                                      << log_tail;
}

}  // namespace
