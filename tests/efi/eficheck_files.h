// What EFICHECK FILES works on and what it must print and leave, wherever it
// runs: on OVMF from a FAT drive, or under qelefi in a folder of the host.
#pragma once

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace eficheck {

inline std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + seed);
    return bytes;
}

// The files and folders EFICHECK FILES opens, in drive.
inline void make_files_drive(const std::filesystem::path& drive) {
    std::filesystem::create_directories(drive / "SUBDIR");
    std::filesystem::create_directories(drive / "SUB");
    qeltest::write_file((drive / "IMAGE.BIN").string(), pattern(20000, 0x33));
    qeltest::write_file((drive / "DUMP.BIN").string(), "an earlier dump");
    qeltest::write_file((drive / "KEEP.BIN").string(), "keep me");
    qeltest::write_file((drive / "CLOSED.BIN").string(), "keep me too");
    qeltest::write_file((drive / "GONE.BIN").string(), "remove me");
    qeltest::write_file((drive / "PLAIN.BIN").string(), "a longer file than what replaces it");
}

// What it prints there.
inline std::string files_output() {
    uint32_t sum = 0;
    for (unsigned char b : pattern(20000, 0x33)) sum += b;
    char image_line[160];
    std::snprintf(image_line, sizeof image_line,
                  "image: size 20000, read 20000, sum %08X, seeks 0 0, close 0\r\n", sum);
    return std::string(image_line) +
           "image: seek past 32 bits -1, position kept ok\r\n"
           "dump: commit ok\r\n"
           "keep: discarded ok, closed ok\r\n"
           "beside: new ok, in a folder ok, from the root ok\r\n"
           "refused: rb SUBDIR ok, rb MISSING.BIN ok, wb SUBDIR ok, replacing SUBDIR ok, "
           "replacing in MISSING ok, remove SUBDIR ok, remove MISSING.BIN ok\r\n"
           "remove GONE.BIN ok\r\n"
           "plain: write ok\r\n"
           "left: ok\r\n";
}

// What it leaves in the drive (after: the drive's files after the run).
inline void expect_files_left(const std::filesystem::path& after) {
    using qeltest::read_file;
    namespace fs = std::filesystem;
    EXPECT_EQ(read_file((after / "DUMP.BIN").string()), pattern(10000, 1)) << "the committed dump replaced the old file";
    EXPECT_EQ(read_file((after / "NEW.BIN").string()), pattern(100, 5));
    EXPECT_EQ(read_file((after / "SUB" / "DEEP.BIN").string()), pattern(200, 6));
    EXPECT_EQ(read_file((after / "SUB" / "OTHER.BIN").string()), pattern(300, 7));
    EXPECT_EQ(read_file((after / "KEEP.BIN").string()), "keep me") << "a discarded dump leaves the old file";
    EXPECT_EQ(read_file((after / "CLOSED.BIN").string()), "keep me too") << "closed without commit is discarded";
    EXPECT_FALSE(fs::exists(after / "GONE.BIN"));
    EXPECT_EQ(read_file((after / "PLAIN.BIN").string()), "EFI\r\n") << "\"wb\" empties the file first";
    EXPECT_FALSE(fs::exists(after / "LEFT.BIN")) << "an uncommitted dump is discarded at exit";
    for (const auto& entry : fs::recursive_directory_iterator(after))
        EXPECT_NE(entry.path().filename().string().rfind("~QEL", 0), 0u) << "left behind: " << entry.path();
}

}  // namespace eficheck
