// A virtual board with qelflash runs on it: each run gets a fresh trace.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tool_run.h"
#include "trace_decode.h"

namespace qeltest {

struct FlashRun {
    RunResult result;
    std::string trace;  // the run's trace file
    std::vector<Item> items() const { return decode_trace(trace, base); }
    std::vector<Item> spi() const { return spi_commands(items()); }
    uint16_t base = 0xFF2C;
};

class FlashBoard {
public:
    // A board of chip made with options; with image, its flash starts with it.
    explicit FlashBoard(const std::string& chip, const std::vector<std::string>& options = {},
                        const std::string& image = "");

    // Runs qelflash with args on this board, in the board's scratch folder.
    FlashRun run(const std::vector<std::string>& args, uint16_t base = 0xFF2C);

    // Runs qelflash with args and interrupts it share (0..1) of the way
    // through, on every build: the Linux program gets SIGINT once its trace
    // is that far, the DOS and UEFI programs a Ctrl-C from their runner after
    // that share of the port accesses. A first, whole run of the same command
    // measures the way, so the command must leave the board as it found it.
    RunResult interrupted(const std::vector<std::string>& args, double share);

    std::string flash() const;                    // flash.bin now
    std::map<std::string, std::string> show() const;
    std::string dir() const { return dir_; }
    std::string file(const std::string& name) const { return tmp_ / name; }  // scratch folder

private:
    std::string create(const std::string& chip, std::vector<std::string> options,
                       const std::string& image);

    TempDir tmp_;
    std::string dir_;
    unsigned runs_ = 0;
};

// A qelflash run in the background whose trace goes to a terminal that the
// test reads: the run gets only as far as the test lets it (it stops at its
// next trace write while the test does not read), so a kill or a signal
// lands at a chosen point of its work.
class HeldRun {
public:
    enum class Console { File, Closed };  // Closed: standard output is a pipe nobody reads
    HeldRun(FlashBoard& board, const std::vector<std::string>& args, Console console = Console::File);
    ~HeldRun();  // a run still going is killed
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Lets the run go on until reached() holds, then holds it there.
    // False when the run ended first.
    bool until(const std::function<bool()>& reached);
    // Sends sig. SIGKILL ends the run there; any other signal is followed
    // by letting the run go on to its own end. The run's result.
    RunResult send(int sig);

    const std::string& trace() const { return trace_; }  // all of it read so far

private:
    bool pump(const std::function<bool()>& reached);
    bool reaped();

    FlashBoard& board_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    int reader_ = -1, keeper_ = -1;
    int wait_status_ = 0;
    std::string trace_;
};

// Deterministic bytes that are neither 0x00 nor 0xFF runs: a wrong address
// or a lost byte shows.
std::string pattern(size_t size, unsigned seed = 1);

// Bytes at the start of flash that already hold the image.
size_t programmed(const std::string& flash, const std::string& image);

// Byte sum of a range, as the tool prints it.
uint32_t byte_sum(const std::string& bytes);

// A file of kept flash bytes as every build of qelflash writes it: for a
// run of command ('F' /FLASH, 'E' /ERASE) over [start, end) on part, where
// one erase may clear reach bytes, with each region's bytes from its
// address; the CRC-32 of all of it at the end.
struct KeptRegion {
    uint32_t from;
    std::string bytes;
};
std::string kept_file(uint16_t part, char command, uint32_t start, uint32_t end, uint32_t reach,
                      const std::vector<KeptRegion>& regions);

// Every command of both tools, program first (as the DOS and UEFI names
// QELFLASH, USBKEYS), for the runners' checks of a program's stack: /FLASH
// and /VERIFY take fw.bin from the board's folder.
inline const std::vector<std::vector<std::string>> kEveryCommand = {
    {"QELFLASH", "/FLASH", "fw.bin"}, {"QELFLASH", "/DUMP", "d.bin"}, {"QELFLASH", "/CHKSUM"},
    {"QELFLASH", "/ERASE"},           {"QELFLASH", "/GETID"},         {"QELFLASH", "/VERIFY", "fw.bin"},
    {"QELFLASH"},                     {"USBKEYS", "-d"},              {"USBKEYS", "-e"},
    {"USBKEYS"},
};

}  // namespace qeltest
