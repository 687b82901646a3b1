// qelefi: what it serves comes out as the firmware and the shell give it
// (EFICHECK's file services, arguments and console as on OVMF; FAT names in
// the folder it runs in; the clock from the board), what it does not serve
// stops the run with 125 and one line, and the UEFI programs keep under it
// the promises only their build makes (Ctrl-C, the stack, a boot option).
#include "eficheck_files.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qeltest;

namespace {

std::string efi(const std::string& name) { return program("efi/" + name + ".EFI"); }

// A board and a folder to run in.
struct Efi {
    TempDir tmp;
    std::string board = make_board(tmp, "DA13");
    std::string trace = tmp / "trace";

    RunResult run(const std::vector<std::string>& args) {
        return run_tool("qelefi", args, {{"QEL_BOARD", board}, {"QEL_TRACE", trace}}, tmp.path().string());
    }
};

TEST(Qelefi, WhatItDoesNotServeStopsTheRun) {
    struct Case {
        std::vector<std::string> options;
        const char* mode;
        const char* line;  // how standard error begins
    } cases[] = {
        {{}, "POOL", "qelefi: EFI_BOOT_SERVICES.AllocatePool is not served (called from EFIFAULTS.EFI+"},
        {{}, "PROTOCOL",
         "qelefi: HandleProtocol of protocol 12345678-9ABC-DEF0-0102-030405060708, which the firmware does not "
         "serve\n"},
        {{}, "MODE", "qelefi: EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL.Mode is not served (at EFIFAULTS.EFI+"},
        {{}, "HANDLE", "qelefi: the program reached through a handle the firmware gave (180000010) (at EFIFAULTS.EFI+"},
        {{}, "JUMP", "qelefi: the program jumped to 000200000, outside its own code (a wild jump)\n"},
        {{}, "DATA", "qelefi: the program jumped to EFIFAULTS.EFI+"},
        {{}, "UD2", "qelefi: an instruction it cannot emulate at EFIFAULTS.EFI+"},
        {{}, "STACK", "qelefi: the stack overflowed its 128 KB (at EFIFAULTS.EFI+"},
        {{}, "PORT16", "qelefi: 16-bit IN from port 0066 is not served\n"},
        {{}, "BYTE", "qelefi: a 8-bit read of memory at FEBFF000 is not served\n"},
        {{}, "WATCHDOG",
         "qelefi: a port was touched with the boot-services watchdog armed: firmware resets the machine after 300 "
         "s, in the middle of a flash\n"},
        {{}, "STATUS", "qelefi: the program exited with status 0x100, which is not a process's exit status\n"},
        {{"--ctrl-c-after", "5"}, "IGNORE",
         "qelefi: the program exited with the shell's execution-break event still signalled (Ctrl-C): the shell "
         "would abandon the script that started it\n"},
        {{"--ctrl-c-after", "5"}, "KEYLEFT",
         "qelefi: the program exited with its Ctrl-C key still in the input queue: the shell would take it and "
         "abandon the script that started it\n"},
        {{}, "WAITKEY",
         "qelefi: WaitForEvent with nothing that would end it: no key is to come (--key) and no timer is set\n"},
        {{}, "RESET", "qelefi: ResetSystem of type 0 (a reset) is not served: a run ends with a power-off\n"},
        {{}, "VARIABLE",
         "qelefi: GetVariable of BootOrder (8BE4DF61-93CA-11D2-AA0D-00E098032B8C) is not served (only SecureBoot)\n"},
        {{}, "LOADBUFFER",
         "qelefi: LoadImage from a buffer is not served: images are loaded from the volume by their file's device "
         "path\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Efi machine;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {efi("EFIFAULTS"), c.mode});
        RunResult r = machine.run(args);
        EXPECT_EQ(r.status, 125) << r.out << r.err;
        EXPECT_EQ(r.err.substr(0, std::string(c.line).size()), c.line) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        if (std::string(c.mode) == "WATCHDOG") {
            EXPECT_EQ(read_file(machine.trace), "");
        }
    }
}

// Each refused before anything runs: 125, the line and the usage.
TEST(Qelefi, ACommandLineItCannotUseIsRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--ctrl-c-after", "-1"}, {"--fail-status", "256"}, {"--ctrl-c-after"}, {"--floppy"}, {},
        {"--key", "yes"}, {"--volume-free", "x"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options.empty() ? "no program" : options[0]);
        Efi machine;
        std::vector<std::string> args = options;
        if (!options.empty()) args.push_back(efi("EFIFAULTS"));
        RunResult r = machine.run(args);
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("qelefi: ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, "usage: qelefi")) << r.err;
        EXPECT_EQ(read_file(machine.trace), "");
    }
}

// Without a board there is nothing to run on: refused before the program
// is even read. Tried, as every run without a board is, with the privilege
// dropped first.
TEST(Qelefi, WithoutABoardItRefusesToRun) {
    const std::string drop = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string runner = program("qelefi");
    auto who = run_shell(drop + "sh -c 'test -x " + runner + " && id -u'");
    if (who.status != 0 || who.out != "65534\n") GTEST_SKIP() << "cannot drop privilege here: " << who.err;
    RunResult r = run_shell(drop + runner + " " + efi("USBKEYS") + " -d");
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qelefi: QEL_BOARD is not set; qelefi runs UEFI programs on a virtual board only\n");
}

// What is not a UEFI application of ours is refused before it runs.
TEST(Qelefi, AFileThatIsNoPe32PlusApplicationIsRefused) {
    Efi machine;
    const std::string whole = read_file(efi("EFIFAULTS"));
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"TEXT.EFI", "not a program", "not a PE image"},
        {"HEADERS.EFI", whole.substr(0, 0x200), "its headers overrun it"},
        {"SECTIONS.EFI", whole.substr(0, 0x1000), "a section's data lies beyond the file"},
        {"DOS.COM", read_file(program("dos/QELFLASH.COM")), "not a PE image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(machine.tmp / c.name, c.bytes);
        const std::string path = machine.tmp / c.name;
        RunResult r = machine.run({path});
        std::string line = "qelefi: ";
        line.append(path).append(": ").append(c.why).append("\n");
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, line);
    }
    // A name that is not there is said to be missing.
    RunResult missing = machine.run({machine.tmp / "NONE.EFI"});
    EXPECT_EQ(missing.status, 125);
    EXPECT_EQ(missing.err, "qelefi: " + (machine.tmp / "NONE.EFI") + ": no such file\n");
    // A FIFO is never read: nothing would end it.
    const std::string fifo = machine.tmp / "FIFO.EFI";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunResult r = machine.run({fifo});
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.err, "qelefi: " + fifo + ": not a file an EFI application can be read from\n");
}

// A power-off ends the run with the status the program gave it.
TEST(Qelefi, APowerOffEndsTheRunWithItsStatus) {
    Efi machine;
    RunResult r = machine.run({efi("EFIFAULTS"), "POWEROFF"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.err, "");
}

// The calibration of the layer's clock is the firmware's own time: it is
// neither a trace line nor time on the board, and every delay, of 0 ms too,
// is one delay line and exactly its milliseconds on both, as on Linux.
TEST(Qelefi, ClockIsTheBoardsAndItsCalibrationLeavesNoTrace) {
    Efi machine;
    RunResult r = machine.run({efi("EFIFAULTS"), "CLOCK"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "delay 0: 0 ms, delay 100: 100 ms\r\n");
    EXPECT_EQ(read_file(machine.trace), "delay 0\ndelay 100\n");
    EXPECT_EQ(show_board(machine.board)["elapsed_us"], "100000");
}

// EFICHECK's file services, arguments and console give what they give on
// OVMF from a FAT drive.
TEST(Qelefi, ServicesAnswerAsOnOvmf) {
    Efi machine;
    eficheck::make_files_drive(machine.tmp.path());
    RunResult files = machine.run({efi("EFICHECK"), "FILES"});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.out, eficheck::files_output());
    eficheck::expect_files_left(machine.tmp.path());

    RunResult args = machine.run({efi("EFICHECK"), "ARGS", "a", "b c", "", "Kbc.Bin"});
    EXPECT_EQ(args.out, "argc=6\r\nargv0=FS0:\\EFICHECK.EFI\r\n[ARGS]\r\n[a]\r\n[b c]\r\n[]\r\n[Kbc.Bin]\r\nend=null\r\n");
    RunResult wide = machine.run({efi("EFICHECK"), "ARGS", "\xCE\xA9"});
    EXPECT_EQ(wide.status, 1);
    EXPECT_EQ(wide.err, "EFICHECK.EFI: argument 2 (?) is not ASCII:\nthe tools take ASCII arguments only\n");
    RunResult console = machine.run({efi("EFICHECK"), "CONSOLE"});
    EXPECT_EQ(console.out, std::string(296, ' ') + "left|" + std::string(295, ' ') + "right|\r\nbare\nline\r\nend\n");
    EXPECT_EQ(read_file(machine.trace), "") << "no board access";
}

// FAT names in the folder qelefi runs in, which is FS0:'s root: without
// regard to case, trailing dots dropped, never above the folder or on
// another volume, nothing FAT refuses in a name. A link is read through and
// never written through.
TEST(Qelefi, NamesReachOnlyTheFolderAsFatNames) {
    Efi machine;
    fs::create_directory(machine.tmp / "Sub");
    write_file(machine.tmp / "Image.Bin", "image");
    write_file(machine.tmp / "Sub/Deep.bin", "deep");
    write_file(machine.tmp / "../outside.bin", "outside");
    fs::create_symlink("Image.Bin", machine.tmp / "link.bin");
    RunResult r = machine.run({efi("EFIFAULTS"), "NAMES", "IMAGE.BIN", "image.bin.", "FS0:\\Image.Bin", "fs0:Image.Bin",
                               "\\Image.Bin", "/Image.Bin", "SUB\\DEEP.BIN", "Sub\\..\\Image.Bin", "FS1:\\Image.Bin",
                               "..\\outside.bin", "Sub\\..\\..\\outside.bin", "Imag*.Bin", "Image.Bin\\", "link.bin",
                               "missing.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "IMAGE.BIN: rb ok\r\nimage.bin.: rb ok\r\nFS0:\\Image.Bin: rb ok\r\nfs0:Image.Bin: rb ok\r\n"
              "\\Image.Bin: rb ok\r\n/Image.Bin: rb ok\r\nSUB\\DEEP.BIN: rb ok\r\nSub\\..\\Image.Bin: rb ok\r\n"
              "FS1:\\Image.Bin: rb no\r\n..\\outside.bin: rb no\r\nSub\\..\\..\\outside.bin: rb no\r\n"
              "Imag*.Bin: rb no\r\nImage.Bin\\: rb no\r\nlink.bin: rb ok\r\nmissing.bin: rb no\r\n");
    RunResult w = machine.run({efi("EFIFAULTS"), "WRITE", "link.bin", "..\\made.bin", "NEW.BIN", "sub\\new.bin"});
    EXPECT_EQ(w.out, "link.bin: wb no\r\n..\\made.bin: wb no\r\nNEW.BIN: wb ok\r\nsub\\new.bin: wb ok\r\n");
    EXPECT_EQ(read_file(machine.tmp / "Image.Bin"), "image");
    EXPECT_EQ(read_file(machine.tmp / "NEW.BIN"), "new\r\n");
    EXPECT_EQ(read_file(machine.tmp / "Sub/new.bin"), "new\r\n") << "made in the folder as its name was found";
    EXPECT_FALSE(fs::exists(machine.tmp / "../made.bin"));
    fs::remove(machine.tmp / "../outside.bin");
}

TEST(Qelefi, TwoHostNamesOfOneFatNameStopTheRun) {
    Efi machine;
    write_file(machine.tmp / "ec.bin", "lower");
    write_file(machine.tmp / "EC.BIN", "upper");
    RunResult r = machine.run({efi("EFIFAULTS"), "NAMES", "Ec.Bin"});
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.err, "qelefi: Ec.Bin names two files of the folder, EC.BIN and ec.bin: a FAT volume holds a name once\n");
}

// ---- the UEFI programs themselves ----

constexpr size_t kImage = 0x10000;  // the whole SST25VF512A

RunResult qelefi(const FlashBoard& board, std::vector<std::string> args) {
    return run_tool("qelefi", args, {{"QEL_BOARD", board.dir()}}, board.file(""));
}

unsigned long long accesses_of(const std::string& err) {
    unsigned long long image = 0, peak = 0, stack = 0, accesses = 0;
    auto at = err.find("qelefi: image ");
    if (at != std::string::npos)
        std::sscanf(err.c_str() + at, "qelefi: image %llu bytes, stack peak %llu bytes of %llu, %llu port accesses",
                    &image, &peak, &stack, &accesses);
    return accesses;
}

// Before the flash changes Ctrl-C stops the run: one line, the EC runs
// again, the old dump stays, nothing half-made is left. Once the flash is
// changing it waits, and the run completes with the image in place. Either
// way the program checked the shell's event and took the key (qelefi stops
// a run that leaves either to the shell).
TEST(EfiCtrlC, StopsBeforeTheFlashChangesOrFinishesFirst) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        double share;  // of the port accesses of the whole run
    } cases[] = {
        {"dump early", {"/DUMP", "dump.bin"}, 0.1},
        {"dump late", {"/DUMP", "dump.bin"}, 0.9},
        {"flash while erasing", {"/FLASH", "fw.bin"}, 0.02},
        {"flash while programming", {"/FLASH", "fw.bin"}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = pattern(kImage, 8);
        std::vector<std::string> args{"--stats", efi("QELFLASH")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        unsigned long long whole = 0;
        {
            FlashBoard board("BF48", {}, pattern(kImage, 7));
            write_file(board.file("fw.bin"), image);
            whole = accesses_of(qelefi(board, args).err);
            ASSERT_GT(whole, 1000u);
        }
        FlashBoard board("BF48", {}, pattern(kImage, 7));
        write_file(board.file("fw.bin"), image);
        write_file(board.file("dump.bin"), "older dump");
        const std::vector<std::string> before = names_in(board.file(""));
        args.insert(args.begin(), {"--ctrl-c-after", std::to_string(static_cast<unsigned long long>(whole * c.share))});
        RunResult r = qelefi(board, args);
        EXPECT_EQ(board.show()["ec_reset"], "0");
        if (c.args[0] == "/FLASH") {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "\r\nInterrupt received: it waits until the flash is consistent,\r\n"
                                        "the run goes on to its end !!!\r\n"))
                << r.out;
            EXPECT_TRUE(board.flash() == image);
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "R\r\nInterrupted: stopped before the flash was changed !!!\r\n")) << r.out;
            EXPECT_TRUE(read_file(board.file("dump.bin")) == "older dump");
        }
        EXPECT_EQ(names_in(board.file("")), before) << "no file made or left by the run";
    }
}

// usbkeys notes the interrupt and ends as usual, with the status of the
// switch it made.
TEST(EfiCtrlC, UsbkeysEndsAsUsual) {
    FlashBoard board("DA13");
    RunResult r = qelefi(board, {"--ctrl-c-after", "6", efi("USBKEYS"), "-d"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.show()["hc0"], "0x000000BB");
}

// A board that cannot be opened ends the UEFI build as it ends the Linux
// one, and a board in use is refused in the same line.
TEST(EfiBoard, MissingOrBusyBoardIsRefusedAsOnLinux) {
    for (const char* tool : {"qelflash", "usbkeys"}) {
        SCOPED_TRACE(tool);
        std::vector<std::string> args = std::string(tool) == "qelflash" ? std::vector<std::string>{"/DUMP", "d.bin"}
                                                                       : std::vector<std::string>{"-d"};
        RunResult results[2];
        std::vector<std::string> left[2];
        for (ToolBuild build : {ToolBuild::linux_build, ToolBuild::efi_build}) {
            TempDir tmp;
            int side = build == ToolBuild::efi_build;
            results[side] = run_tool_in(build, tool, args, {{"QEL_BOARD", "none"}}, tmp.path().string());
            left[side] = names_in(tmp.path().string());
        }
        EXPECT_NE(results[0].status, 0);
        EXPECT_EQ(results[1].status, results[0].status);
        EXPECT_EQ(results[1].err, as_said_by("qelefi", results[0].err));
        EXPECT_EQ(left[1], std::vector<std::string>{}) << "no temporary dump left";
    }
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    HeldRun holder(board, {"/DUMP", "held.bin"});
    ASSERT_TRUE(holder.until([&holder] { return holder.trace().size() > 1000; }));
    Env env{{"QEL_BOARD", board.dir()}};
    RunResult linux_run = run_tool_in(ToolBuild::linux_build, "qelflash", {"/GETID"}, env, board.file(""));
    RunResult efi_run = run_tool_in(ToolBuild::efi_build, "qelflash", {"/GETID"}, env, board.file(""));
    EXPECT_NE(linux_run.status, 0);
    EXPECT_EQ(efi_run.status, linux_run.status);
    EXPECT_EQ(efi_run.err, as_said_by("qelefi", linux_run.err));
    EXPECT_EQ(holder.send(0).status, 0);
}

// Every command leaves more than half of the 128 KB stack UEFI promises
// untouched.
TEST(EfiStack, EveryCommandLeavesHalfItsStack) {
    for (const auto& run : kEveryCommand) {
        std::string what;
        for (const auto& word : run) what += word + " ";
        SCOPED_TRACE(what);
        FlashBoard board("DA13");
        write_file(board.file("fw.bin"), pattern(0x20000, 3));
        std::vector<std::string> args{"--stats", efi(run[0])};
        args.insert(args.end(), run.begin() + 1, run.end());
        RunResult r = qelefi(board, args);
        unsigned long long image = 0, peak = 0, stack = 0;
        const size_t at = r.err.find("qelefi: image ");
        ASSERT_NE(at, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + at, "qelefi: image %llu bytes, stack peak %llu bytes of %llu", &image,
                              &peak, &stack),
                  3)
            << r.err;
        EXPECT_GT(image, 0u);
        EXPECT_GT(peak, 1000u);
        EXPECT_LT(peak, stack / 2);
    }
}

// Started as a boot option, a program has no shell: it takes its command
// line from its load options, and its files are on the volume it was
// loaded from, the root of which is its current folder, with the same
// semantics as the shell's (EFICHECK FILES prints and leaves the same).
// A FAT volume's names hold no volume name.
TEST(EfiBootOption, LoadOptionsAndTheFilesOfItsOwnVolume) {
    FlashBoard board("DA13");
    RunResult keys = qelefi(board, {"--boot-option", efi("USBKEYS"), "-d"});
    EXPECT_EQ(keys.status, 1) << keys.err;
    EXPECT_EQ(board.show()["hc0"], "0x000000BB");
    const std::string image = pattern(0x1000, 3);
    write_file(board.file("fw.bin"), image);
    RunResult flash = qelefi(board, {"--boot-option", efi("QELFLASH"), "/FLASH", "fw.bin"});
    EXPECT_EQ(flash.status, 0) << flash.out << flash.err;
    RunResult dump = qelefi(board, {"--boot-option", efi("QELFLASH"), "/DUMP", "-V1000", "back.bin"});
    EXPECT_EQ(dump.status, 0) << dump.out << dump.err;
    EXPECT_TRUE(read_file(board.file("back.bin")) == image);
    RunResult args = qelefi(board, {"--boot-option", efi("EFICHECK"), "ARGS", "a b"});
    EXPECT_EQ(args.out, "argc=3\r\nargv0=EFICHECK.EFI\r\n[ARGS]\r\n[a b]\r\nend=null\r\n");

    Efi machine;
    eficheck::make_files_drive(machine.tmp.path());
    RunResult files = machine.run({"--boot-option", efi("EFICHECK"), "FILES"});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.out, eficheck::files_output());
    eficheck::expect_files_left(machine.tmp.path());
    RunResult names = machine.run({"--boot-option", efi("EFIFAULTS"), "NAMES", "image.bin", "\\IMAGE.BIN",
                                   "sub\\deep.bin", "FS0:\\IMAGE.BIN", "..\\IMAGE.BIN"});
    EXPECT_EQ(names.out, "image.bin: rb ok\r\n\\IMAGE.BIN: rb ok\r\nsub\\deep.bin: rb ok\r\n"
                         "FS0:\\IMAGE.BIN: rb no\r\n..\\IMAGE.BIN: rb no\r\n");
}

}  // namespace
