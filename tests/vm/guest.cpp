/*
 * Runs one QEMU process for a test and talks to it over two channels: the serial console on a pair
 * of pipes carries shell commands and their results, and the monitor socket reads hardware state.
 * Booting checks the images, starts QEMU, connects the monitor and then waits for the guest's
 * ready line, and a failing step leaves its reason in error_. Console bytes gather in pending_,
 * which outlives each wait, so lines that arrive early are kept for the next one. A timeout or the
 * end of QEMU goes through fail(), which kills the process and marks the guest down; later
 * commands then return at once with the stored error.
 */
#include "guest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vmtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Under TCG a boot of the initramfs takes 10-70 s, more on a loaded machine.
constexpr int kBootSeconds = 300;
// Sets the protocol's lines apart from whatever else reaches the console. wait_line strips it, so
// callers compare only what follows.
constexpr const char* kMarker = "@@QEL ";

std::string vm_dir() { return std::string(QEL_BUILD_DIR) + "/vm"; }

// Each digit adds six bits at the low end, and a byte is taken whenever eight are waiting. "QQ=="
// gives 16 twice: bits is 16 << 6 | 16 = 1040 with count 12, so 1040 >> 4 = 65, "A", and the four
// bits left over are dropped. Old bits shifted out of the top of bits do no harm, as their bytes
// are already out.
std::string base64_decode(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const size_t value = digits.find(c);
        if (value == std::string::npos) continue;  // padding
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A file that cannot be opened gives "", so this can be used while building an error message.
std::string tail(const std::string& path, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > bytes ? "..." + all.substr(all.size() - bytes) : all;
}

// strtoul takes an optional "0x" and stops at the first character that is not a hex digit, so from
// may point at the prefix and text may follow the number.
uint32_t parse_hex(const std::string& text, size_t from) {
    return static_cast<uint32_t>(std::strtoul(text.c_str() + from, nullptr, 16));
}

}  // namespace

std::string kernel_image() {
    std::error_code ec;
    // With ec passed, a missing folder gives an empty loop instead of an exception, and the result
    // is "".
    for (const auto& entry : fs::directory_iterator(vm_dir() + "/kernel/boot", ec)) {
        if (starts_with(entry.path().filename().string(), "vmlinuz-")) return entry.path().string();
    }
    return "";
}

std::string initramfs_image() { return vm_dir() + "/initramfs.cpio"; }

namespace {

// Why the guests cannot boot this build's programs, or "" when they can: an
// initramfs older than the programs would test what they were.
std::string image_problem() {
    if (kernel_image().empty()) return "no guest kernel in " + vm_dir() + "/kernel (./run vmtest fetches it)";
    std::error_code ec;
    const auto made = fs::last_write_time(initramfs_image(), ec);
    for (const char* name : {"qelflash", "usbkeys"}) {
        // On the first pass ec still holds the outcome of the initramfs lookup, so a missing image
        // is reported without comparing its time.
        if (ec || made < fs::last_write_time(qeltest::program(name), ec))
            return initramfs_image() + " is missing or older than " + qeltest::program(name) +
                   " (./run vmtest makes it, or cmake --build with --target vm_initramfs)";
    }
    return "";
}

}  // namespace

GuestConfig two_controllers(const std::string& name, const std::string& kernel_args) {
    // The ids name the controllers' buses: "ohci0.0" is the bus of the controller with id ohci0,
    // so that device has to keep its id for the keyboard to attach.
    return {name,
            {"pci-ohci,addr=0a.0,id=ohci0", "pci-ohci,addr=0b.0,id=ohci1", "usb-kbd,bus=ohci0.0"},
            kernel_args};
}

// A failed boot is recorded as a test failure, not thrown: the object still exists, with up()
// false and the reason in error().
Guest::Guest(const GuestConfig& config) {
    const auto start = Clock::now();
    up_ = boot(config);
    boot_seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
    if (!up_) ADD_FAILURE() << "guest " << config.name << ": " << error_;
}

Guest::~Guest() {
    // fail() sets pid_ to -1 once it has reaped the process, so a guest that is already dead is
    // not signalled again. Waiting here also means QEMU is gone before its folder is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (to_guest_ >= 0) ::close(to_guest_);
    if (from_guest_ >= 0) ::close(from_guest_);
    if (!dir_.empty()) fs::remove_all(dir_);
}

namespace {

// A PC under TCG with one processor; the console is QEMU's standard input
// and output, the monitor a unix socket.
std::vector<std::string> qemu_command(const GuestConfig& config, const std::string& socket) {
    // panic=-1 makes a panicking kernel reboot at once and -no-reboot turns that into QEMU's exit,
    // so a panic shows up as the end of the console instead of a full timeout. wait=off lets the
    // machine start before the monitor is connected.
    std::vector<std::string> args = {
        "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "256", "-smp", "1",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", kernel_image(), "-initrd", initramfs_image(),
        "-append", "console=ttyS0 quiet loglevel=1 panic=-1 " + config.kernel_args,
        "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console",
        "-chardev", "socket,id=monitor,path=" + socket + ",server=on,wait=off",
        "-mon", "chardev=monitor,mode=readline"};
    for (const std::string& device : config.devices) {
        args.push_back("-device");
        args.push_back(device);
    }
    return args;
}

}  // namespace

bool Guest::boot(const GuestConfig& config) {
    error_ = image_problem();
    if (!error_.empty()) return false;
    // In /tmp rather than TMPDIR: a unix socket's path must stay short.
    char folder[] = "/tmp/qel-vm-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so folder has to be a writable array.
    if (!::mkdtemp(folder)) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    dir_ = folder;
    log_path_ = dir_ + "/console.log";
    const std::string socket = dir_ + "/monitor.sock";
    if (!start(qemu_command(config, socket), dir_ + "/qemu.log")) return false;
    if (!monitor_.connect(socket, &error_)) return false;
    std::string ready;
    // The console is read only from here on; what the guest prints before that waits in the pipe.
    if (!wait_line("ready", kBootSeconds, &ready)) return false;
    kernel_release_ = ready.substr(std::strlen("ready "));
    return true;
}

// QEMU with its standard input and output on pipes, its messages in a log.
bool Guest::start(std::vector<std::string> args, const std::string& qemu_log) {
    // A guest gone before a command is written fails that command, not the test program.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other programs the test starts. The copies dup2 makes
    // on 0, 1 and 2 do not carry the flag, so QEMU keeps just those.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv = qeltest::exec_array(args);
    const int log_fd = ::open(qemu_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
        // QEMU goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // Without a log file QEMU's messages go to the test's own standard error.
        if (log_fd >= 0) ::dup2(log_fd, 2);
        ::execvp(argv[0], argv.data());
        // Standard error is the log by now, so this text reaches the test through the "QEMU ended"
        // message.
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (log_fd >= 0) ::close(log_fd);
    // Stored before the fork's result is checked, so the destructor closes both ends even when
    // there is no child.
    to_guest_ = in[1];
    from_guest_ = out[0];
    if (pid_ < 0) error_ = std::string("fork: ") + std::strerror(errno);
    return pid_ > 0;
}

// The next console line starting with the marker and prefix, within timeout_s;
// every line goes to the log. False, with the guest killed, on a timeout or
// when QEMU ends.
bool Guest::wait_line(const std::string& prefix, int timeout_s, std::string* line) {
    // One deadline covers the whole call: lines that do not match do not extend it.
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    std::ofstream log(log_path_, std::ios::app | std::ios::binary);
    while (true) {
        size_t end;
        // Bytes left by an earlier call are searched before anything is read. An unfinished line
        // stays in pending_ until its newline comes.
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string text = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            log << text << '\n';
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (starts_with(text, kMarker + prefix)) {
                *line = text.substr(std::strlen(kMarker));
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{from_guest_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            // fail() reads the log back from disk for its message, so the buffered lines have to
            // be there first.
            log.flush();
            fail("no \"" + std::string(kMarker) + prefix + "\" on the console within " + std::to_string(timeout_s) +
                 " s");
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(from_guest_, buffer, sizeof buffer);
        // A read of 0 means that the last writer of the pipe has closed it.
        if (n <= 0) {
            log.flush();
            fail("QEMU ended (its messages: " + tail(dir_ + "/qemu.log", 600) + ")");
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// The message is built before the kill. error_ stays set, and run() quotes it for each later
// command.
void Guest::fail(const std::string& what) {
    error_ = what + "; the console's end:\n" + tail(log_path_, 1500);
    up_ = false;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Sends "<id> <command>" and collects "out" and "err" lines until "end <id> <status>". The timeout
// restarts with each marked line, so a command that keeps producing output may take longer than
// timeout_s in total.
qeltest::RunResult Guest::run(const std::string& command, int timeout_s) {
    qeltest::RunResult result;
    if (!up_) {
        result.err = "the guest is down: " + error_;
        return result;
    }
    const std::string id = std::to_string(next_id_++);
    const std::string line = id + " " + command + "\n";
    // A command is one console line, so an embedded newline would split it in two. A partial write
    // counts as a failure too.
    if (command.find('\n') != std::string::npos ||
        ::write(to_guest_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ADD_FAILURE() << "cannot send to the guest: " << command;
        return result;
    }
    std::string out, err, text;
    while (wait_line("", timeout_s, &text)) {
        // The pieces are joined as base64 and decoded once at the end, so a group of digits may be
        // split between lines.
        if (starts_with(text, "out ")) out += text.substr(4);
        else if (starts_with(text, "err ")) err += text.substr(4);
        else if (starts_with(text, "end " + id + " ")) {
            // For id 7 the line is "end 7 0": 5 + 1 = 6 is the index of the status.
            result.status = std::atoi(text.c_str() + 5 + id.size());
            result.out = base64_decode(out);
            result.err = base64_decode(err);
            return result;
        }
    }
    ADD_FAILURE() << "guest command did not end: " << command << "\n" << error_;
    result.err = error_;
    return result;
}

// An empty file and a missing one look the same here. The path is put in single quotes, so it must
// not contain one.
std::string Guest::file(const std::string& path) {
    return run("cat '" + path + "' 2>/dev/null").out;
}

std::string Guest::monitor(const std::string& line) {
    std::string error;
    std::string answer = monitor_.command(line, &error);
    if (!error.empty()) ADD_FAILURE() << "monitor: " << line << ": " << error;
    return answer;
}

// The number after marker ("0x...") in the answer to line.
uint32_t Guest::monitor_number(const std::string& line, const std::string& marker) {
    const std::string answer = monitor(line);
    const size_t at = answer.find(marker);
    if (at == std::string::npos) ADD_FAILURE() << line << " answered: " << answer;
    // Markers end in "0x", and stepping back two characters starts the parse there. With ": 0x"
    // found at 16, it begins at 18. An answer without the marker gives 0 along with a test
    // failure.
    return at == std::string::npos ? 0 : parse_hex(answer, at + marker.size() - 2);
}

// "00000000febf1004: 0x00000083"
uint32_t Guest::memory32(uint32_t address) {
    char line[32];
    // xp reads guest physical addresses, which is what a BAR holds, so the kernel's page tables
    // play no part.
    std::snprintf(line, sizeof line, "xp /wx 0x%08x", address);
    return monitor_number(line, ": 0x");
}

// "portb[0x0092] = 0x02"
uint8_t Guest::port8(uint16_t port) {
    char line[32];
    std::snprintf(line, sizeof line, "i /b 0x%x", port);
    return static_cast<uint8_t>(monitor_number(line, "= 0x"));
}

// "info pci" prints a block per function:
//   Bus  0, device  10, function 0:
//     USB controller: PCI device 106b:003f
//     ...
//     BAR0: 32 bit memory at 0xfebf1000 [0xfebf1fff].
PciFunction Guest::pci(int device) {
    PciFunction function;
    std::istringstream lines(monitor("info pci"));
    bool in_block = false;
    for (std::string line; std::getline(lines, line);) {
        int bus, number, fn;
        // The leading space in the format matches any run of blanks, and the numbers are decimal:
        // device 0x0A is listed as 10. Each header line opens or closes the block being read.
        if (std::sscanf(line.c_str(), " Bus %d, device %d, function %d:", &bus, &number, &fn) == 3) {
            in_block = bus == 0 && number == device && fn == 0;
            if (in_block) function.device = device;
            continue;
        }
        if (!in_block) continue;
        unsigned vendor, id;
        const size_t pci_device = line.find("PCI device ");
        // "106b:003f" is printed vendor first and becomes 0x003F106B.
        if (pci_device != std::string::npos &&
            std::sscanf(line.c_str() + pci_device, "PCI device %x:%x", &vendor, &id) == 2)
            function.id = id << 16 | vendor;
        const size_t bar = line.find("BAR0: 32 bit memory at 0x");
        if (bar != std::string::npos) function.bar0 = parse_hex(line, bar + std::strlen("BAR0: 32 bit memory at "));
    }
    return function;
}

void Guest::type_key(const std::string& key) { monitor("sendkey " + key); }

uint32_t Guest::hc_control(int device) {
    const PciFunction function = pci(device);
    if (function.bar0 == 0) ADD_FAILURE() << "no memory BAR0 at device " << device;
    // BAR0 is looked up on each call, so a moved BAR is followed: 0xfebf1000 is read at
    // 0xfebf1004. Without a BAR the result is 0, and the failure is already recorded.
    return function.bar0 ? memory32(function.bar0 + 4) : 0;
}

}  // namespace vmtest
