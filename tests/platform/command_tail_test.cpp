// The command-tail split of the DOS and UEFI builds, on the host: the cases
// a DOS command line cannot carry into DOSBox (tabs, the closing carriage
// return, more words than room) beside the ordinary ones.
#include "command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(std::string tail, int max = 64) {
    std::vector<char> text(tail.begin(), tail.end());
    text.push_back('\0');  // the room for the last word's NUL
    std::vector<char*> words(static_cast<size_t>(max));
    int n = qel::platform::split_command_tail(text.data(), static_cast<int>(tail.size()), words.data(), max);
    return std::vector<std::string>(words.begin(), words.begin() + n);
}

TEST(DosCommandTail, SplitsAsADosRuntimeDoes) {
    const struct {
        std::string tail;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {" /DUMP  KBC.BIN", {"/DUMP", "KBC.BIN"}},
        {"\t-d\t-e ", {"-d", "-e"}},
        {" a\rignored after the end", {"a"}},
        {" \"two words\" x", {"two words", "x"}},
        {" pre\"in side\"post", {"prein sidepost"}},
        {" \"\"", {""}},
        {" \"unclosed tail  ", {"unclosed tail  "}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.tail), c.words) << "tail \"" << c.tail << "\"";
}

TEST(DosCommandTail, StopsAtTheRoomGivenAndAtTheLength) {
    EXPECT_EQ(split(" a b c d", 2), (std::vector<std::string>{"a", "b"}));
    std::string tail = " abc def";
    std::vector<char> text(tail.begin(), tail.end());
    char* words[4];
    ASSERT_EQ(qel::platform::split_command_tail(text.data(), 4, words, 4), 1);  // " abc" of " abc def"
    EXPECT_STREQ(words[0], "abc");
}

}  // namespace
