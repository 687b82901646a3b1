#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qeltest {

// create() already uses tmp_, which works because tmp_ is declared before dir_ and members are
// built in that order.
FlashBoard::FlashBoard(const std::string& chip, const std::vector<std::string>& options,
                       const std::string& image)
    : dir_(create(chip, options, image)) {}

std::string FlashBoard::create(const std::string& chip, std::vector<std::string> options,
                               const std::string& image) {
    // An empty image means no --image option at all, not an empty flash.
    if (!image.empty()) {
        write_file(tmp_ / "initial.bin", image);
        options.insert(options.end(), {"--image", tmp_ / "initial.bin"});
    }
    return make_board(tmp_, chip, options);
}

FlashRun FlashBoard::run(const std::vector<std::string>& args, uint16_t base) {
    std::string trace = tmp_ / ("trace" + std::to_string(++runs_) + ".txt");
    FlashRun r;
    // Not passed to the tool: it only tells items() which window to decode. A caller that gives
    // -B380 must pass 0x380 here as well.
    r.base = base;
    r.result = run_tool("qelflash", args, {{"QEL_BOARD", dir_}, {"QEL_TRACE", trace}},
                        tmp_.path().string());
    r.trace = read_file(trace);
    return r;
}

namespace {

size_t port_accesses(const std::string& trace) {
    size_t n = 0;
    for (const std::string& line : lines(trace))
        if (line.starts_with("in") || line.starts_with("out")) ++n;
    return n;
}

}  // namespace

RunResult FlashBoard::interrupted(const std::vector<std::string>& args, double share) {
    const FlashRun whole = run(args);
    if (tool_build() != ToolBuild::linux_build) {
        const auto after = static_cast<unsigned long long>(static_cast<double>(port_accesses(whole.trace)) * share);
        return run_tool_under_runner({"--ctrl-c-after", std::to_string(after)}, "qelflash", args,
                                     {{"QEL_BOARD", dir_}}, tmp_.path().string());
    }
    const double at = static_cast<double>(whole.trace.size()) * share;
    HeldRun held(*this, args);
    if (!held.until([&held, at] { return static_cast<double>(held.trace().size()) > at; })) {
        ADD_FAILURE() << "the run ended before the interrupt";
    }
    return held.send(SIGINT);
}

std::string FlashBoard::flash() const { return read_file(dir_ + "/flash.bin"); }

std::map<std::string, std::string> FlashBoard::show() const { return show_board(dir_); }

HeldRun::HeldRun(FlashBoard& board, const std::vector<std::string>& args, Console console)
    : board_(board), out_path_(board.file("held.out")), err_path_(board.file("held.err")) {
    // The trace goes to a terminal of the test's own, in raw mode so that
    // its bytes pass as written. The test holds the terminal's side open
    // too, so it never reads as ended: the run's exit is learnt from waitpid.
    reader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char terminal[64] = "";
    if (reader_ < 0 || ::grantpt(reader_) != 0 || ::unlockpt(reader_) != 0 ||
        ::ptsname_r(reader_, terminal, sizeof terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal for the trace";
        return;
    }
    keeper_ = ::open(terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (keeper_ < 0 || ::tcgetattr(keeper_, &raw) != 0) ADD_FAILURE() << "cannot open " << terminal;
    ::cfmakeraw(&raw);
    ::tcsetattr(keeper_, TCSANOW, &raw);
    int console_pipe[2] = {-1, -1};
    if (console == Console::Closed && ::pipe2(console_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    std::vector<std::string> env = tool_environment({{"QEL_BOARD", board.dir()}, {"QEL_TRACE", terminal}});
    std::vector<std::string> argv{program("qelflash")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv = exec_array(argv), c_env = exec_array(env);
    std::string cwd = board.file("");
    pid_ = fork();
    if (pid_ == 0) {
        int out = console == Console::Closed ? console_pipe[1] : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    if (console == Console::Closed) {
        ::close(console_pipe[0]);
        ::close(console_pipe[1]);
    }
}

HeldRun::~HeldRun() {
    if (pid_ > 0 && !reaped()) {
        ::kill(pid_, SIGKILL);
        pump(nullptr);
    }
    if (reader_ >= 0) ::close(reader_);
    if (keeper_ >= 0) ::close(keeper_);
}

bool HeldRun::reaped() {
    if (pid_ <= 0) return true;
    // WNOHANG gives 0 while the child runs. After a successful wait pid_ is cleared, so no later
    // kill can hit a reused process number.
    if (::waitpid(pid_, &wait_status_, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

// Reads the trace on; true as soon as reached() holds after a read, false
// once the run has ended (everything it wrote read).
bool HeldRun::pump(const std::function<bool()>& reached) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(reader_, buffer, sizeof buffer);
        if (n > 0) {
            trace_.append(buffer, static_cast<size_t>(n));
            // Tested after each chunk of up to 64 KB, so the trace may already be past the point
            // asked for. A condition that held before the call is not noticed until more arrives.
            if (reached && reached()) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (pid_ <= 0) return false;
        if (reaped()) continue;  // read what it left, then report the end
        // The test's own writer keeps the child's exit from waking poll, so the 10 ms limit is
        // what brings the loop back to reaped().
        pollfd p{reader_, POLLIN, 0};
        ::poll(&p, 1, 10);
    }
}

bool HeldRun::until(const std::function<bool()>& reached) { return pid_ > 0 && pump(reached); }

RunResult HeldRun::send(int sig) {
    RunResult r;
    if (pid_ > 0) ::kill(pid_, sig);
    // A killed child is waited for first, so pump then merely drains what was left in the FIFO.
    // After other signals pump keeps reading, which lets the run finish.
    if (sig == SIGKILL && pid_ > 0) {
        while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pump(nullptr);
    r.status = exit_status(wait_status_);
    r.out = read_file(out_path_);
    r.err = read_file(err_path_);
    return r;
}

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after very short
        // periods. Replacing 0xFF keeps each byte distinct from erased flash.
        uint8_t b = static_cast<uint8_t>(x >> 16);
        if (b == 0x00 || b == 0xFF) b = 0x5A;
        bytes[i] = static_cast<char>(b);
    }
    return bytes;
}

// Counts up to the first difference, not all equal bytes: flash AB CD FF against image AB CD EF
// gives 2. The shorter string sets the limit.
size_t programmed(const std::string& flash, const std::string& image) {
    size_t n = std::min(flash.size(), image.size());
    return static_cast<size_t>(std::mismatch(image.begin(), image.begin() + static_cast<long>(n), flash.begin()).first -
                               image.begin());
}

uint32_t byte_sum(const std::string& bytes) {
    uint32_t sum = 0;
    // Unsigned, since a signed char would add 0xFF as -1. FF 02 sums to 0x101.
    for (unsigned char c : bytes) sum += c;
    return sum;
}

namespace {

void put32(std::string& out, uint32_t value) {
    for (int n = 0; n < 4; ++n) out += static_cast<char>(value >> (8 * n));
}

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
    }
    return ~crc;
}

}  // namespace

std::string kept_file(uint16_t part, char command, uint32_t start, uint32_t end, uint32_t reach,
                      const std::vector<KeptRegion>& regions) {
    std::string file = std::string("QELKEPT") + '\x01';
    file += static_cast<char>(part & 0xFF);
    file += static_cast<char>(part >> 8);
    file += command;
    file += static_cast<char>(regions.size());
    put32(file, start);
    put32(file, end);
    put32(file, reach);
    for (const KeptRegion& r : regions) {
        put32(file, r.from);
        put32(file, r.from + static_cast<uint32_t>(r.bytes.size()));
    }
    for (const KeptRegion& r : regions) file += r.bytes;
    put32(file, crc32(file));
    return file;
}

}  // namespace qeltest
