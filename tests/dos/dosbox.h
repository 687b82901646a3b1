// Running DOS programs in DOSBox, headless, for the tests: one DOSBox session
// runs a batch of command lines in a folder mounted as drive C:, each with
// its standard output redirected to a file, and gives back what each printed
// and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qeltest {

struct DosRun {
    std::string out;  // standard output (DOS cannot redirect standard error)
    int status = -1;  // exit status 0-9 or 125; -1 when none of those
};

// Copies a program of build/dos (e.g. "QELFLASH.COM") into dir.
void copy_dos_program(const std::string& name, const std::filesystem::path& dir);

bool dosbox_installed();

// Runs every command line in one DOSBox session with dir as drive C: and the
// current folder. Fails the test (and returns what it has) when DOSBox cannot
// run or does not finish.
std::vector<DosRun> run_in_dosbox(const std::filesystem::path& dir,
                                  const std::vector<std::string>& commands);

}  // namespace qeltest

// First in a test that needs DOSBox. Without it the test skips only when
// ./run said it could not install it (QEL_DOSBOX_UNAVAILABLE set); absent
// otherwise is a failure, since ./run test installs it.
#define QEL_REQUIRE_DOSBOX()                                                              \
    do {                                                                                  \
        if (!qeltest::dosbox_installed()) {                                               \
            if (std::getenv("QEL_DOSBOX_UNAVAILABLE"))                                    \
                GTEST_SKIP() << "dosbox is not installed and ./run could not install it"; \
            FAIL() << "dosbox is not installed (./run test installs it)";                 \
        }                                                                                 \
    } while (0)

