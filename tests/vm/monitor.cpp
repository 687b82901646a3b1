// QEMU's human monitor (HMP) on a unix socket: a command is a line, its answer
// is everything printed before the next "(qemu) " prompt.
#include "guest.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vmtest {
namespace {

constexpr const char* kPrompt = "(qemu) ";
constexpr int kConnectSeconds = 30;
constexpr int kAnswerSeconds = 30;

}  // namespace

Monitor::~Monitor() {
    if (fd_ >= 0) ::close(fd_);
}

// QEMU makes the socket while it starts; until then connecting fails.
bool Monitor::connect(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy below takes the ending NUL along, so a path of exactly the array's size is already
    // too long.
    if (path.size() >= sizeof address.sun_path) {
        *error = "monitor socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
    while (true) {
        // POSIX leaves a socket's state unspecified after a failed connect, so each try opens a
        // new one.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            *error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        ::close(fd_);
        // Keeps the destructor from closing the same descriptor again.
        fd_ = -1;
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "no monitor at " + path + " after " + std::to_string(kConnectSeconds) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Takes the greeting up to the first prompt, which would otherwise pass for the first
    // command's answer. Success is judged by error alone, so the caller must pass it in empty.
    read_to_prompt(error);
    return error->empty();
}

// Reads until the collected text ends in the prompt, so a prompt split over two reads is still
// found. The prompt is left out of the result; on failure that is empty and error is set.
std::string Monitor::read_to_prompt(std::string* error) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerSeconds);
    const size_t prompt = std::strlen(kPrompt);
    while (text.size() < prompt || text.compare(text.size() - prompt, prompt, kPrompt) != 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Waits only for what is left of the 30 s, so the limit covers the whole answer, not each
        // piece.
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            *error = "the monitor did not answer within " + std::to_string(kAnswerSeconds) + " s";
            return "";
        }
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            *error = "the monitor closed";
            return "";
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.size() - prompt);
}

// The monitor echoes the command line before its answer; both end in "\r\n".
std::string Monitor::command(const std::string& line, std::string* error) {
    error->clear();
    const std::string sent = line + "\n";
    // MSG_NOSIGNAL makes a closed peer a failed send instead of a SIGPIPE, which would end the
    // test program.
    if (fd_ < 0 || ::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) {
        *error = "cannot write to the monitor";
        return "";
    }
    std::string text = read_to_prompt(error);
    // From "info x\r\nab\r\n" this leaves "ab\r\n", and the loop below "ab\n". A failed read has
    // no newline and gives an empty answer.
    const size_t echo_end = text.find('\n');
    text = echo_end == std::string::npos ? "" : text.substr(echo_end + 1);
    std::string answer;
    for (char c : text) {
        if (c != '\r') answer += c;
    }
    return answer;
}

}  // namespace vmtest
