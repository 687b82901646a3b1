// Turns a fuzzer's bytes into an argument vector: NUL and newline bytes
// separate the arguments, so every argument is NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelfuzz {

class Args {
public:
    Args(const uint8_t* data, size_t size, size_t most) {
        texts_.emplace_back("qelflash");
        std::string current;
        for (size_t i = 0; i < size && texts_.size() < most; ++i) {
            if (data[i] == 0 || data[i] == '\n') {
                texts_.push_back(current);
                current.clear();
            } else {
                current += static_cast<char>(data[i]);
            }
        }
        if (!current.empty() && texts_.size() < most) texts_.push_back(current);
        for (std::string& t : texts_) argv_.push_back(t.data());
        argv_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return argv_.data(); }
    const std::string& text(size_t i) const { return texts_[i]; }

private:
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
};

// Stops the run with a finding the fuzzer reports and keeps.
inline void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace qelfuzz
