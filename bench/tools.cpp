// Whole-command timings of qelflash on fresh virtual boards: wall time and
// port accesses per byte of a 2 MB /DUMP, of a 2 MB /VERIFY (which must cost
// no more accesses per byte than the /DUMP) and of a 2 MB /FLASH with its
// read-back, and per family the
// board's virtual time for a full-part /FLASH beside the part's datasheet
// floor (the typical time of the status write clearing the protect bits, of
// every unit's erase and of every page, byte or word program).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "sim/chips.h"

namespace fs = std::filesystem;
using qel::sim::ChipModel;
using qel::sim::ProgramMethod;

namespace {

std::string build_dir;
fs::path work;

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string show_key(const fs::path& board, const std::string& key) {
    std::string out = capture("'" + build_dir + "/qelboard' show '" + board.string() + "'");
    auto at = out.find("\n" + key + "=");
    if (at == std::string::npos) return "?";
    at += key.size() + 2;
    return out.substr(at, out.find('\n', at) - at);
}

// options: more qelboard create options, quoted for the shell.
fs::path fresh_board(const char* chip, const std::string& options = "") {
    static int n = 0;
    fs::path board = work / ("board" + std::to_string(++n));
    if (shell("'" + build_dir + "/qelboard' create '" + board.string() + "' --chip " + chip + " " + options +
              " >/dev/null") != 0) {
        std::fprintf(stderr, "bench: qelboard create %s failed\n", chip);
        std::exit(1);
    }
    return board;
}

void write_image(const fs::path& path, uint32_t size) {
    std::mt19937 rng(size);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The words that start qelflash: the Linux program, the DOS one under
// qeldos, or the UEFI one under qelefi.
std::string linux_qelflash() { return "'" + build_dir + "/qelflash'"; }
std::string dos_qelflash() { return "'" + build_dir + "/qeldos' '" + build_dir + "/dos/QELFLASH.COM'"; }
std::string efi_qelflash() { return "'" + build_dir + "/qelefi' '" + build_dir + "/efi/QELFLASH.EFI'"; }

// Seconds of wall time for one qelflash run on board.
double run_qelflash(const fs::path& board, const std::string& args, const std::string& tool = linux_qelflash()) {
    auto start = std::chrono::steady_clock::now();
    int rc = shell("cd '" + work.string() + "' && QEL_BOARD='" + board.string() + "' " + tool + " " + args +
                   " >/dev/null");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
        std::fprintf(stderr, "bench: qelflash %s failed\n", args.c_str());
        std::exit(1);
    }
    return seconds;
}

// The tool erases in the unit its recogniser gives: 64 KB for AMIC, NexFlash
// and Spansion, 32 or 64 KB for ST, 4 KB for the rest.
uint32_t tool_unit(const ChipModel& chip) {
    using qel::sim::Family;
    switch (chip.family) {
    case Family::Amic:
    case Family::Nex:
    case Family::Spansion: return 0x10000;
    case Family::Stm: return chip.id == 0x2011 ? 0x8000 : 0x10000;
    default: return 0x1000;
    }
}

double floor_seconds(const ChipModel& chip) {
    uint32_t unit = tool_unit(chip);
    double erase = double(chip.size / unit) * qel::sim::erase_time(chip, unit).typical_us;
    double unprotect = qel::sim::status_write_time(chip, chip.protect_mask, 0).typical_us;
    uint32_t writes = chip.program == ProgramMethod::PageProgram        ? chip.size / 256
                      : chip.program == ProgramMethod::AutoIncrementWord ? chip.size / 2
                                                                        : chip.size;
    return (unprotect + erase + double(writes) * chip.program_time.typical_us) / 1e6;
}

struct Best {
    double seconds;          // the best wall time
    std::string elapsed_us;  // the board time of the last run
    double per_byte;         // the board's port accesses of the last run per byte of the part
};

// The commands timed on a 2 MB part; /VERIFY's board holds the image it is
// compared with.
struct Command {
    const char* args;
    const char* label;
    bool holds_image;
};
const Command kDump{"/DUMP dump.bin", "/DUMP 2 MB", false};
const Command kVerify{"/VERIFY 2m.bin", "/VERIFY 2 MB", true};
const Command kFlash{"/FLASH 2m.bin", "/FLASH 2 MB + read-back", false};

// The board a command runs on: /VERIFY's holds the image.
std::string board_options(const Command& c) {
    return c.holds_image ? "--image '" + (work / "2m.bin").string() + "'" : "";
}

// Best of three wall times of one command on fresh MX25L1605 boards.
Best best_of_three(const Command& c, const std::string& tool = linux_qelflash()) {
    Best best{1e9, "", 0};
    const std::string options = board_options(c);
    for (int i = 0; i < 3; ++i) {
        fs::path board = fresh_board("C215", options);
        best.seconds = std::min(best.seconds, run_qelflash(board, c.args, tool));
        best.elapsed_us = show_key(board, "elapsed_us");
        best.per_byte = std::stod(show_key(board, "accesses")) / 0x200000;
    }
    return best;
}

// The DOS program under qeldos and the UEFI one under qelefi beside the
// Linux build, same machine, same run: each the best of three wall times
// on fresh boards, the three builds taking turns (Linux, DOS, UEFI, Linux,
// ...) so that a machine whose speed drifts slows each alike. A build this
// tree does not have shows as "-".
void compare_runners() {
    const bool dos = fs::exists(build_dir + "/dos/QELFLASH.COM");
    const bool efi = fs::exists(build_dir + "/qelefi") && fs::exists(build_dir + "/efi/QELFLASH.EFI");
    const std::pair<bool, std::string> builds[] = {{true, linux_qelflash()}, {dos, dos_qelflash()},
                                                   {efi, efi_qelflash()}};
    std::printf("\nQELFLASH.COM under qeldos and QELFLASH.EFI under qelefi beside the Linux build\n"
                "(best of 3 taken in turn, wall s; ratio to the Linux build)\n");
    std::printf("%-34s %10s %10s %8s %10s %8s\n", "MX25L1605 (C215), 2 MB", "Linux", "DOS", "ratio", "UEFI", "ratio");
    for (const Command* c : {&kDump, &kVerify, &kFlash}) {
        double best[3] = {1e9, 1e9, 1e9};
        for (int round = 0; round < 3; ++round) {
            for (int b = 0; b < 3; ++b) {
                if (!builds[b].first) continue;
                best[b] = std::min(best[b], run_qelflash(fresh_board("C215", board_options(*c)), c->args,
                                                         builds[b].second));
            }
        }
        std::printf("%-34s %10.3f", c->args, best[0]);
        for (int b = 1; b < 3; ++b) {
            if (builds[b].first) {
                std::printf(" %10.3f %8.1f", best[b], best[b] / best[0]);
            } else {
                std::printf(" %10s %8s", "-", "-");
            }
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_tools BUILD_DIR\n");
        return 2;
    }
    build_dir = fs::absolute(argv[1]).string();
    work = fs::temp_directory_path() / ("qel-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    write_image(work / "2m.bin", 0x200000);

    std::printf("%-34s %10s %14s %14s\n", "MX25L1605 (C215), 2 MB", "wall s", "elapsed_us", "accesses/byte");
    Best best[3];
    int n = 0;
    for (const Command* c : {&kDump, &kVerify, &kFlash}) {
        best[n] = best_of_three(*c);
        std::printf("%-34s %10.3f %14s %14.3f\n", (std::string(c->label) + " (best of 3)").c_str(), best[n].seconds,
                    best[n].elapsed_us.c_str(), best[n].per_byte);
        ++n;
    }
    // /VERIFY reads as /DUMP reads: the compare costs no port access.
    if (best[1].per_byte > best[0].per_byte) {
        std::fprintf(stderr, "bench: /VERIFY costs %.3f port accesses per byte, more than /DUMP's %.3f\n",
                     best[1].per_byte, best[0].per_byte);
        fs::remove_all(work);
        return 1;
    }

    compare_runners();

    std::printf("\nfull-part /FLASH per family: the board's virtual time beside the datasheet floor\n");
    std::printf("%-6s %-12s %-9s %8s %12s %12s %7s\n", "id", "part", "family", "size", "elapsed s", "floor s",
                "ratio");
    for (uint16_t id : {0x1C14, 0x3714, 0xEF12, 0x0113, 0xC215, 0x9D7F, 0xBF80, 0xBF8E, 0xDA15, 0x1F01, 0x2014}) {
        const ChipModel* chip = qel::sim::find_chip(id);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", id);
        fs::path board = fresh_board(hex);
        fs::path image = work / (std::string(hex) + ".bin");
        write_image(image, chip->size);
        double wall = run_qelflash(board, "/FLASH '" + image.string() + "'");
        double virtual_s = std::stod(show_key(board, "elapsed_us")) / 1e6;
        double floor = floor_seconds(*chip);
        std::printf("%-6s %-12s %-9s %7uK %12.2f %12.2f %7.2f   (wall %.2f s)\n", hex, chip->name,
                    qel::sim::family_name(chip->family), chip->size / 1024, virtual_s, floor,
                    virtual_s / floor, wall);
    }
    fs::remove_all(work);
    return 0;
}
