/*
 * Boots a drive folder or a stick image in QEMU on OVMF firmware and lets a test follow and steer
 * the machine. A constructor fills a work folder beside the drive, then start() forks QEMU with
 * its serial line on two pipes and connects to its QMP socket. wait_for() moves seen_ forward
 * through the text gathered in console_, so a test must await texts in the order they appear.
 * finish() has to succeed before the machine's files are read back, because it waits for the
 * power-off and copies them out. The rest reads screendumps as text, with a font learned from a
 * known screen, and reads registers through the monitor.
 */
#include "ovmf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qeltest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kFirmware[] = "/usr/share/OVMF/OVMF_CODE_4M.fd";
const char kVariables[] = "/usr/share/OVMF/OVMF_VARS_4M.fd";
// The Secure Boot build with Debian's test keys enrolled, and those keys.
const char kSecureFirmware[] = "/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd";
const char kSecureVariables[] = "/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd";
const char kTestKey[] = "/usr/share/ovmf/PkKek-1-snakeoil.key";
const char kTestCert[] = "/usr/share/ovmf/PkKek-1-snakeoil.pem";
const char kTestKeyPassword[] = "snakeoil";
// The shell's countdown before startup.nsh; any key but Esc ends it.
const char kCountdown[] = "seconds to skip";
// The end of the shell's prompt ("FS0:\> "): while a script runs with echo
// off the shell shows none, so one means that it left the script.
const char kPrompt[] = ":\\> ";

// The script as the shell reads a Unicode one: UCS-2, little-endian, after
// a byte-order mark. The lines come as UTF-8.
std::string ucs2_script(const std::vector<std::string>& lines) {
    // Joined first and converted afterwards, so the line ends pass through the same conversion as
    // the text.
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        size_t length = 1;
        // The lead byte gives the sequence's length and its own payload bits. CE A9: 0xCE & 0x1F
        // is 0x0E, then (0x0E << 6) | 0x29 is 0x3A9, written as the bytes A9 03.
        if (c >= 0xE0) code = c & 0x0F, length = 3;
        else if (c >= 0xC0) code = c & 0x1F, length = 2;
        for (size_t k = 1; k < length && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
        i += length;
    }
    return out;
}

// For command lines that a shell splits: the quotes keep a path with blanks in one word.
std::string quoted(const fs::path& path) { return std::string("'").append(path.string()).append("'"); }

// A 16 MiB FAT16 drive with drive's files and startup.nsh on it.
void make_drive(const fs::path& image, const fs::path& drive, const fs::path& script) {
    // resize_file needs an existing file; emptying it first also makes the grown image all zeros,
    // whatever an earlier one held.
    write_file(image.string(), std::string());
    fs::resize_file(image, 16 << 20);
    // 32768 sectors of 512 bytes are the 16 MiB set above; the two sizes must change together.
    ASSERT_EQ(mtools("mformat -i '" + image.string() + "' -T 32768 -h 64 -s 32 ::"), 0);
    std::string sources = quoted(script);
    // The iterator lists the top level; mcopy's -s brings along what lies inside the folders.
    for (const auto& entry : fs::directory_iterator(drive)) sources.append(" ").append(quoted(entry.path()));
    ASSERT_EQ(mtools("mcopy -s -i '" + image.string() + "' " + sources + " ::/"), 0);
}

int connect_unix(const fs::path& path) {
    // QEMU creates the socket some time after the fork, so failed connects are repeated, 50 ms
    // apart, for about 10 s. Every try takes a new socket, since one whose connect failed is not
    // reliably usable again. The caller owns the descriptor; -1 means that no try succeeded.
    for (int tries = 0; tries < 200; ++tries) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The string value of "return" in a QMP answer, unescaped.
std::string returned_string(const std::string& line) {
    // An answer whose value is no string, such as an error or an empty object, gives "".
    size_t at = line.find("\"return\": \"");
    if (at == std::string::npos) return "";
    std::string out;
    // 11 is the length of the marker searched for, its opening quote included. The loop ends at
    // the first bare quote; an escaped one is consumed together with its backslash below.
    for (size_t i = at + 11; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        char e = line[++i];
        // An escaped quote or backslash stands for itself.
        out += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    return out;
}

// Escapes quotes and backslashes alone, so the text must hold no control characters such as a line
// feed.
std::string json_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Parsing stops at the first character that is no hex digit. A missing marker gives 0, just as a
// true zero does, so callers that must tell them apart check for the marker themselves.
uint32_t hex_after(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<uint32_t>(std::strtoul(text.c_str() + at + marker.size(), nullptr, 16));
}

// Keeps a failure message to the last 3000 bytes, where the machine got stuck.
std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

// QEMU's machine and firmware: the plain build (the UEFI Shell's tests, a
// plain stick), or the Secure Boot one, which needs SMM and its variables'
// store kept from the operating system.
std::vector<std::string> firmware_args(bool secure, const fs::path& variables) {
    std::vector<std::string> args = {"-machine", secure ? "q35,smm=on" : "pc"};
    if (secure) args.insert(args.end(), {"-global", "driver=cfi.pflash01,property=secure,value=on"});
    // The order counts: QEMU maps the first pflash drive as the firmware's code and the second as
    // its variables. The second is writable, which is why callers pass a copy.
    args.insert(args.end(), {"-drive", std::string("if=pflash,format=raw,readonly=on,file=") +
                                           (secure ? kSecureFirmware : kFirmware),
                             "-drive", "if=pflash,format=raw,file=" + variables.string()});
    return args;
}

}  // namespace

// Returns the command's exit status. With /dev/null as input, a question from mtools meets end of
// file instead of holding up the test.
int mtools(const std::string& command) {
    return run_shell("MTOOLS_SKIP_CHECK=1 " + command + " </dev/null").status;
}

// mtools reads "@@" as a byte offset into the image: the partition starts at 1 MiB, which is
// sector 2048 of 512 bytes.
std::string stick_partition(const fs::path& image) { return image.string() + "@@1048576"; }

// A sibling of the drive, not a folder in it: "stick.img" gives "stick.img.after".
fs::path after_boot(const fs::path& drive) { return drive.string() + ".after"; }

bool ovmf_installed() {
    return fs::exists(kFirmware) && fs::exists(kVariables) &&
           run_shell("command -v qemu-system-x86_64 >/dev/null && command -v mcopy >/dev/null").status == 0;
}

// Checks what Secure Boot needs on top of ovmf_installed(), which covers QEMU and mtools.
bool secure_boot_installed() {
    for (const char* file : {kSecureFirmware, kSecureVariables, kTestKey, kTestCert})
        if (!fs::exists(file)) return false;
    return run_shell("command -v sbsign >/dev/null && command -v openssl >/dev/null").status == 0;
}

// Writes a copy of the key without its passphrase into dir, so that signing need not ask for one;
// the certificate is used where it is installed.
TestKey snakeoil_key(const fs::path& dir) {
    TestKey key{(dir / "snakeoil.pem").string(), kTestCert};
    EXPECT_EQ(run_shell("openssl pkey -in " + std::string(kTestKey) + " -passin pass:" + kTestKeyPassword +
                        " -out '" + key.key + "'").status,
              0);
    return key;
}

void copy_efi_program(const std::string& name, const fs::path& dir) {
    fs::copy_file(program("efi/" + name), dir / name, fs::copy_options::overwrite_existing);
}

// The deadline starts before the image is made, so the preparation counts against kBootSeconds
// too.
OvmfBoot::OvmfBoot(const fs::path& drive, const std::vector<std::string>& script, const Machine& machine)
    : drive_(drive), deadline_(Clock::now() + std::chrono::seconds(kBootSeconds)) {
    // Named after the drive, so machines with different drives in one folder do not share files.
    // The destructor removes it.
    work_ = drive.parent_path() / ("ovmf-" + drive.filename().string());
    fs::create_directories(work_);
    image_ = work_ / "drive.img";
    // What finish() hands to mtools: here the whole image, for a stick the partition inside it.
    files_ = image_.string();
    // "fs0:" makes the drive current, so the redirections to "\OUT0.TXT" and the like land on it.
    // The closing "reset -s" powers the machine off, which finish() waits for.
    std::vector<std::string> lines = {"fs0:", "echo -off"};
    lines.insert(lines.end(), script.begin(), script.end());
    lines.push_back("reset -s");
    write_file((work_ / "startup.nsh").string(), ucs2_script(lines));
    make_drive(image_, drive, work_ / "startup.nsh");
    // The firmware writes to its variables, so each boot gets a fresh copy and depends on no
    // earlier one.
    fs::copy_file(kVariables, work_ / "vars.fd", fs::copy_options::overwrite_existing);
    start(firmware_args(false, work_ / "vars.fd"), {"-drive", "format=raw,file=" + image_.string()}, machine);
    // start() has already reported the failure.
    if (qmp_ < 0) return;
    if (wait_for(kCountdown)) press_enter();
    // The shell shows its prompt once more, before "echo -off" takes effect.
    if (wait_for("echo -off")) script_started_ = seen_;
}

// The image is attached as it is, without a copy: what the machine writes ends up in the caller's
// file. No script runs here, so script_started_ stays unset.
OvmfBoot::OvmfBoot(const Stick& stick, const Machine& machine)
    : drive_(stick.image), image_(stick.image), files_(stick_partition(stick.image)),
      deadline_(Clock::now() + std::chrono::seconds(kBootSeconds)) {
    work_ = stick.image.parent_path() / ("ovmf-" + stick.image.filename().string());
    fs::create_directories(work_);
    fs::copy_file(stick.secure_boot ? kSecureVariables : kVariables, work_ / "vars.fd",
                  fs::copy_options::overwrite_existing);
    start(firmware_args(stick.secure_boot, work_ / "vars.fd"),
          {"-device", "qemu-xhci,id=xhci", "-drive", "if=none,id=stick,format=raw,file=" + image_.string(), "-device",
           "usb-storage,bus=xhci.0,drive=stick,removable=on"},
          machine);
}

void OvmfBoot::start(const std::vector<std::string>& firmware, const std::vector<std::string>& drives,
                     const Machine& machine) {
    // execv searches no PATH, so env finds QEMU. -no-reboot turns a guest's reset into QEMU's
    // exit, and wait=off lets the machine start before anyone connects to QMP.
    std::vector<std::string> args = {"/usr/bin/env", "qemu-system-x86_64", "-accel", "tcg", "-m", "256",
                                     "-display", "none", "-nodefaults", "-no-reboot", "-net", "none",
                                     "-serial", "stdio", "-qmp", "unix:" + (work_ / "qmp.sock").string() + ",server=on,wait=off"};
    args.insert(args.end(), firmware.begin(), firmware.end());
    args.insert(args.end(), drives.begin(), drives.end());
    for (const auto& device : machine.devices) {
        args.push_back("-device");
        args.push_back(device);
    }
    // Built before the fork, so that the child has no memory to allocate between fork and execv.
    std::vector<char*> argv = exec_array(args);
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Standard error joins the serial output, so QEMU's own complaints show up in console_ and
        // in failure messages.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        close(in_pipe[1]);
        close(out_pipe[0]);
        execv(argv[0], argv.data());
        // _exit leaves out the exit handlers and buffered output that the child inherited from the
        // test process.
        _exit(127);
    }
    // The parent must give up its copy of the write end, or reading the console would not come to
    // an end of file when QEMU exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    serial_in_ = in_pipe[1];
    serial_out_ = out_pipe[0];
    qmp_ = connect_unix(work_ / "qmp.sock");
    if (qmp_ < 0) {
        ADD_FAILURE() << "QEMU's QMP socket did not open:\n" << console_;
        return;
    }
    qmp_line();  // the greeting
    // QMP takes no other command before this one. Its answer is read and dropped below, so that
    // monitor() does not mistake it for its own.
    std::string enable = "{\"execute\": \"qmp_capabilities\"}\n";
    (void)!send(qmp_, enable.data(), enable.size(), MSG_NOSIGNAL);
    qmp_line();
}

OvmfBoot::~OvmfBoot() {
    // pid_ is -1 after finish() and after a failed fork; kill(-1) would signal every process the
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {serial_in_, serial_out_, qmp_})
        if (fd >= 0) close(fd);
    // The overload with an error code does not throw, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(work_, ec);
}

// Tells whether another call is worthwhile: true after new bytes or a poll cut short, false once
// the time is up or the pipe has ended.
bool OvmfBoot::read_console(Clock::time_point until) {
    if (serial_out_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd = {serial_out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) return Clock::now() < until;
    char buffer[4096];
    ssize_t n = read(serial_out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    console_.append(buffer, static_cast<size_t>(n));
    return true;
}

// The wait ends at kWaitSeconds for this call or at the whole boot's deadline, whichever comes
// first. On failure seen_ stays where it was.
bool OvmfBoot::wait_for(const std::string& text) {
    auto until = std::min(deadline_, Clock::now() + std::chrono::seconds(kWaitSeconds));
    for (;;) {
        // Searching again from seen_, not from the newest bytes, finds a text that arrived split
        // over two reads.
        size_t at = console_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        // Checked after the search, so a text already on the console counts even if a prompt
        // followed it.
        if (script_started_ && console_.find(kPrompt, script_started_) != std::string::npos) {
            ADD_FAILURE() << "the shell left the script before \"" << text << "\"; the console's end:\n"
                          << tail(console_);
            return false;
        }
        if (!read_console(until)) break;
    }
    ADD_FAILURE() << "no \"" << text << "\" on the console in time; its end:\n" << tail(console_);
    return false;
}

void OvmfBoot::press_enter() {
    if (serial_in_ >= 0) (void)!write(serial_in_, "\r", 1);
}

// A read may bring half a line or several, so the remainder waits in qmp_buffer_ for the next
// call. Returns the line without its "\n", or "" after a reported failure.
std::string OvmfBoot::qmp_line() {
    auto until = std::min(deadline_, Clock::now() + std::chrono::seconds(kWaitSeconds));
    for (;;) {
        size_t end = qmp_buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = qmp_buffer_.substr(0, end);
            qmp_buffer_.erase(0, end + 1);
            return line;
        }
        pollfd fd = {qmp_, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        char buffer[4096];
        ssize_t n = left > 0 && poll(&fd, 1, static_cast<int>(left)) > 0 ? read(qmp_, buffer, sizeof buffer) : 0;
        if (n <= 0) {
            ADD_FAILURE() << "QMP gave no answer in time";
            return "";
        }
        qmp_buffer_.append(buffer, static_cast<size_t>(n));
    }
}

std::string OvmfBoot::monitor(const std::string& command) {
    if (qmp_ < 0) return "";
    std::string request = "{\"execute\": \"human-monitor-command\", \"arguments\": {\"command-line\": \"" +
                          json_escaped(command) + "\"}}\n";
    // A machine that has gone away fails the test; it does not end it.
    (void)!send(qmp_, request.data(), request.size(), MSG_NOSIGNAL);
    // QEMU may send events ahead of the answer; they are skipped. Quotes inside an answer's text
    // are escaped, so a printed "event" does not match here.
    for (;;) {
        std::string line = qmp_line();
        if (line.empty()) return "";
        if (line.find("\"event\"") == std::string::npos) return returned_string(line);
    }
}

bool OvmfBoot::finish() {
    int status = 0;
    // The console is drained while waiting, because QEMU would block on a full pipe and not exit.
    // Slices of at most 200 ms let the exit be noticed soon. On a timeout pid_ is kept, so the
    // destructor still kills the machine.
    while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
        auto until = std::min(deadline_, Clock::now() + std::chrono::milliseconds(200));
        if (!read_console(until) && Clock::now() >= deadline_) {
            ADD_FAILURE() << "the machine did not power off within " << kBootSeconds << " s; the console's end:\n"
                          << tail(console_);
            return false;
        }
    }
    // waitpid has reaped the process, so its number may be reused and must not be signalled.
    pid_ = -1;
    // Collects what was still in the pipe when QEMU exited.
    while (read_console(Clock::now() + std::chrono::milliseconds(1))) {
    }
    fs::create_directories(after_boot(drive_));
    // The quotes around ::* leave the star to mtools instead of the host's shell; -n and -o
    // overwrite without asking.
    EXPECT_EQ(mtools("mcopy -s -n -o -i '" + files_ + "' '::*' '" + after_boot(drive_).string() + "/'"), 0);
    return true;
}

std::vector<std::string> redirected(size_t n, const std::string& command) {
    std::string i = std::to_string(n);
    // ">a" makes the shell write ASCII instead of UCS-2. The echo must directly follow the
    // command, since any command between them would replace %lasterror%. For n = 1 the files are
    // OUT1.TXT, ERR1.TXT and ST1.TXT.
    return {command + " >a \\OUT" + i + ".TXT 2>a \\ERR" + i + ".TXT", "echo %lasterror% >a \\ST" + i + ".TXT"};
}

EfiRun efi_run(const fs::path& drive, size_t n) {
    fs::path after = after_boot(drive);
    std::string i = std::to_string(n);
    EfiRun run;
    run.out = read_file((after / ("OUT" + i + ".TXT")).string());
    run.err = read_file((after / ("ERR" + i + ".TXT")).string());
    std::string status = read_file((after / ("ST" + i + ".TXT")).string());
    // The shell prints the status in hex: "0x1" gives 1, and the line end stops the parse. Any
    // other text leaves the default of EfiRun.
    if (status.rfind("0x", 0) == 0) run.status = static_cast<int>(std::strtol(status.c_str() + 2, nullptr, 16));
    return run;
}

std::vector<EfiRun> run_in_ovmf(const fs::path& drive, const std::vector<std::string>& commands,
                                const Machine& machine) {
    std::vector<std::string> script;
    for (size_t i = 0; i < commands.size(); ++i) {
        auto lines = redirected(i, commands[i]);
        script.insert(script.end(), lines.begin(), lines.end());
    }
    OvmfBoot boot(drive, script, machine);
    // Must precede efi_run(), which reads the copied files. Its result can be dropped, as it
    // reports failures itself.
    boot.finish();
    std::vector<EfiRun> runs;
    for (size_t i = 0; i < commands.size(); ++i) runs.push_back(efi_run(drive, i));
    return runs;
}

ScreenFont::Picture OvmfBoot::screendump() {
    const fs::path file = work_ / "screen.ppm";
    // Without this, a screendump that failed would leave the previous picture to be read as the
    // new one.
    fs::remove(file);
    monitor("screendump " + file.string());
    ScreenFont::Picture picture;
    std::string bytes = read_file(file.string());
    // "P6\nWIDTH HEIGHT\n255\n" and the pixels, three bytes each.
    int max = 0, header = 0;
    // %n is not counted in sscanf's result, hence 3. One line feed separates header and pixels: at
    // 800 by 600 the header is 14 bytes, and the file 14 + 1 + 1440000.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &max, &header) != 3 ||
        bytes.size() != header + 1 + 3ull * picture.width * picture.height) {
        ADD_FAILURE() << "the screendump is not a picture (" << bytes.size() << " bytes)";
        return {};
    }
    picture.rgb.assign(bytes.begin() + header + 1, bytes.end());
    return picture;
}

namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 19;
// 94 characters at 32 to a row fill three rows, the last with 30; with their blanks 32 characters
// take 64 columns.
constexpr int kGlyphRows = 3, kGlyphColumns = 64;

// What EFICHECK GLYPHS shows at (row, column): '!' to '~', 32 to a row, each
// followed by a blank.
char glyph_at(int row, int column) {
    // Row 1, column 4 gives 33 + 32 + 2 = 67, 'C'. In the last row '~' stands at column 58, and
    // the columns after it are blank.
    int c = '!' + 32 * row + column / 2;
    return column % 2 || c > '~' ? ' ' : static_cast<char>(c);
}

}  // namespace

// The top left pixel serves as the background, so any other colour is ink. x and y must lie within
// the picture.
bool ScreenFont::Picture::ink(int x, int y) const {
    const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return p[0] != rgb[0] || p[1] != rgb[1] || p[2] != rgb[2];
}

// The cell's pixels as 152 characters '0' or '1', row by row, which serve as the key in glyphs_.
std::string ScreenFont::cell(const Picture& p, int row, int column) const {
    std::string bits;
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x)
            bits += p.ink(left_ + column * kGlyphWidth + x, top_ + row * kGlyphHeight + y) ? '1' : '0';
    return bits;
}

// Expects the GLYPHS output at the top of a cleared screen. The picture's size does not tell the
// text mode, so each grid is tried, centred: 80 by 25 on 1280 by 800 pixels leaves margins of 320
// and 162. The last candidate is the largest grid that fits.
bool ScreenFont::learn(const Picture& glyphs) {
    const std::string blank(kGlyphWidth * kGlyphHeight, '0');
    const std::pair<int, int> modes[] = {
        {80, 25}, {100, 31}, {80, 50}, {glyphs.width / kGlyphWidth, glyphs.height / kGlyphHeight}};
    for (auto [columns, rows] : modes) {
        if (columns * kGlyphWidth > glyphs.width || rows * kGlyphHeight > glyphs.height) continue;
        columns_ = columns, rows_ = rows;
        left_ = (glyphs.width - columns * kGlyphWidth) / 2, top_ = (glyphs.height - rows * kGlyphHeight) / 2;
        glyphs_.clear();
        bool fits = true;
        for (int row = 0; row < kGlyphRows && fits; ++row) {
            for (int column = 0; column < columns_ && fits; ++column) {
                char want = column < kGlyphColumns ? glyph_at(row, column) : ' ';
                std::string bits = cell(glyphs, row, column);
                // emplace fails if two characters look alike, so an accepted font maps each
                // pattern to one character.
                fits = want == ' ' ? bits == blank : bits != blank && glyphs_.emplace(bits, want).second;
            }
        }
        if (fits) return true;
    }
    // An empty glyphs_ marks the font as not learned, and rows() then returns no lines.
    glyphs_.clear();
    return false;
}

std::vector<std::string> ScreenFont::rows(const Picture& screen) const {
    const std::string blank(kGlyphWidth * kGlyphHeight, '0');
    std::vector<std::string> text;
    if (glyphs_.empty() || screen.width < left_ + columns_ * kGlyphWidth ||
        screen.height < top_ + rows_ * kGlyphHeight)
        return text;
    for (int row = 0; row < rows_; ++row) {
        std::string line;
        for (int column = 0; column < columns_; ++column) {
            std::string bits = cell(screen, row, column);
            auto known = glyphs_.find(bits);
            line += bits == blank ? ' ' : known == glyphs_.end() ? '?' : known->second;
        }
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an
        // empty line.
        text.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return text;
}

// The number after marker in what an HMP command prints.
uint32_t monitor_value(OvmfBoot& boot, const std::string& command, const std::string& marker) {
    std::string out = boot.monitor(command);
    EXPECT_NE(out.find(marker), std::string::npos) << command << ": " << out;
    return hex_after(out, marker);
}

uint32_t read_physical(OvmfBoot& boot, uint32_t address) {
    char command[32];
    std::snprintf(command, sizeof command, "xp /wx 0x%08x", address);
    return monitor_value(boot, command, ": 0x");  // "0000000080001004: 0x0000063f"
}

uint32_t read_port(OvmfBoot& boot, uint32_t port) {
    char command[32];
    std::snprintf(command, sizeof command, "i /b 0x%x", port);
    return monitor_value(boot, command, "= 0x");  // "portb[0x0092] = 0x0a"
}

std::ostream& operator<<(std::ostream& os, const MachineState& s) {
    char text[64];
    std::snprintf(text, sizeof text, "hc0=%08X hc1=%08X port92=%02X", s.hc0, s.hc1, s.port92);
    return os << text;
}

MachineState read_state(OvmfBoot& boot, uint32_t bar0, uint32_t bar1) {
    MachineState s;
    // bar0_of() answers 0 for a controller it did not find; that field then keeps its default.
    if (bar0) s.hc0 = read_physical(boot, bar0 + 4);
    if (bar1) s.hc1 = read_physical(boot, bar1 + 4);
    s.port92 = read_port(boot, 0x92);
    return s;
}

std::string matching_board(const TempDir& tmp, uint32_t bar0, uint32_t bar1, const std::vector<std::string>& more) {
    char b0[16], b1[16];
    std::snprintf(b0, sizeof b0, "%08X", bar0);
    std::snprintf(b1, sizeof b1, "%08X", bar1);
    std::vector<std::string> options = {"--no-ec", "--bar0", b0, "--bar1", b1, "--hc", "63F",
                                        "--port92", "0A", "--no-bridge"};
    options.insert(options.end(), more.begin(), more.end());
    return make_board(tmp, "W25X40", options);
}

uint32_t bar0_of(OvmfBoot& boot, int device) {
    std::string pci = boot.monitor("info pci");
    char header[64];
    // The monitor prints the device number in decimal, padded to three places: 0x0A is looked up
    // as "device  10, function 0:".
    std::snprintf(header, sizeof header, "device %3d, function 0:", device);
    size_t at = pci.find(header);
    if (at == std::string::npos) return 0;
    // Cutting the text at the next device keeps a device without such a BAR0 from being given its
    // neighbour's address; the result is then 0.
    size_t next = pci.find("Bus ", at);
    std::string block = pci.substr(at, next == std::string::npos ? std::string::npos : next - at);
    return hex_after(block, "BAR0: 32 bit memory at 0x");
}

}  // namespace qeltest
