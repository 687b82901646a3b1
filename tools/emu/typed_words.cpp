/*
 * Quotes an argument when it is empty or holds a space or tab: {"a b", "c"} becomes a blank, "a
 * b", a blank, c.
 */
#include "typed_words.h"

namespace qel::emu {

std::string typed_word(const std::string& arg) {
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (!quote) return arg;
    std::string word(1, '"');
    word.append(arg).push_back('"');
    return word;
}

std::string typed_tail(const std::vector<std::string>& args) {
    std::string tail;
    for (const std::string& arg : args) tail.append(" ").append(typed_word(arg));
    return tail;
}

}  // namespace qel::emu
