#include "dosbox.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace qeltest {
namespace {

// The exit statuses the ladder tells apart: the tools' own and qeldos's.
constexpr int kStatuses[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 125};

std::string output_name(size_t i) { return "OUT" + std::to_string(i) + ".TXT"; }

std::string status_name(size_t i) { return "ST" + std::to_string(i) + ".TXT"; }

// DOS knows only "at least N": each status is "at least N and not at least N + 1".
// Appended, because the shell opens a redirection even when the IF is false.
std::string batch(const std::vector<std::string>& commands) {
    std::ostringstream bat;
    bat << "@ECHO OFF\r\n";
    for (size_t i = 0; i < commands.size(); ++i) {
        bat << commands[i] << " > " << output_name(i) << "\r\n";
        for (int s : kStatuses) {
            bat << "IF ERRORLEVEL " << s << " IF NOT ERRORLEVEL " << s + 1 << " ECHO " << s << " >> "
                << status_name(i) << "\r\n";
        }
    }
    return bat.str();
}

std::string config(const std::filesystem::path& dir) {
    std::ostringstream conf;
    conf << "[sdl]\nfullscreen=false\n"
         << "[dosbox]\nmemsize=16\n"
         << "[cpu]\ncycles=max\n"
         << "[mixer]\nnosound=true\n"
         << "[autoexec]\nmount c \"" << dir.string() << "\"\nc:\ncall RUN.BAT\nexit\n";
    return conf.str();
}

}  // namespace

bool dosbox_installed() { return run_shell("command -v dosbox >/dev/null 2>&1").status == 0; }

void copy_dos_program(const std::string& name, const std::filesystem::path& dir) {
    std::filesystem::copy_file(program("dos/" + name), dir / name,
                               std::filesystem::copy_options::overwrite_existing);
}

std::vector<DosRun> run_in_dosbox(const std::filesystem::path& dir,
                                  const std::vector<std::string>& commands) {
    std::vector<DosRun> runs(commands.size());
    write_file((dir / "RUN.BAT").string(), batch(commands));
    // DOSBox's own settings file goes under HOME: a folder of the test's.
    std::filesystem::path home = dir / "home";
    std::filesystem::create_directory(home);
    std::string conf = (home / "dosbox.conf").string();
    write_file(conf, config(dir));
    RunResult r = run_shell("timeout 120 dosbox -conf '" + conf + "' -noconsole -exit",
                            {{"HOME", home.string()},
                             {"SDL_VIDEODRIVER", "dummy"},
                             {"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(r.status, 0) << "dosbox failed:\n" << r.out << r.err;
    for (size_t i = 0; i < commands.size(); ++i) {
        runs[i].out = read_file((dir / output_name(i)).string());
        std::string status = read_file((dir / status_name(i)).string());
        if (!status.empty()) runs[i].status = std::atoi(status.c_str());
    }
    return runs;
}

}  // namespace qeltest
