/*
 * Turns the text of a port trace into a list of items and renders those items as short strings.
 * decode_trace feeds the text line by line to one Decoder, which rebuilds the register index from
 * its two port halves and groups byte traffic between a select and a release into one Spi item.
 * Reads of the index-high port are only counted until another decoded line ends the run. finish()
 * must therefore follow the last line, and trim_leading_pauses runs on the finished list.
 * Item::str() gives the text that summary() compares and collapses.
 */
#include "trace_decode.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace qeltest {

namespace {

std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// The start and stop of a transaction pause four index-high reads on each
// side of the select change; those are the engine's, not the caller's.
constexpr unsigned EdgePause = 4;

class Decoder {
public:
    explicit Decoder(uint16_t base) : base_(base) {}

    void line(const std::string& text) {
        std::istringstream in(text);
        std::string op;
        in >> op;
        if (op == "delay") {
            // Parsed before std::hex is set on the stream, so "delay 10" means ten milliseconds
            // while ports and values are hexadecimal.
            unsigned ms = 0;
            in >> ms;
            flush_bus();
            if (in_cs_) cs_tokens().push_back({Token::Delay, 0, 0, false, ms});
            else items_.push_back(make(Item::Delay, ms));
            return;
        }
        // Returning before flush_bus() means an ignored line does not split a run of index-high
        // reads.
        if (op != "in8" && op != "out8") return;  // 32-bit, memory and flat lines: not ours
        unsigned port = 0, value = 0;
        in >> std::hex >> port >> value;
        bool write = op == "out8";
        // With base 0xFF2C, index high is port 0xFF2D, index low 0xFF2E and data 0xFF2F.
        if (port == base_ + 1u && !write) { ++bus_; return; }
        flush_bus();
        // Each half replaces only its own byte and the index persists between accesses: FE to the
        // high port, then AD to the low one, gives 0xFEAD.
        if (port == base_ + 1u) { index_ = (index_ & 0x00FF) | (value << 8); return; }
        if (port == base_ + 2u) { index_ = (index_ & 0xFF00) | value; return; }
        if (port == base_ + 3u) { ec(write, index_, static_cast<uint8_t>(value)); return; }
        Item item = make(Item::Port, 0);
        item.write = write;
        item.address = static_cast<uint16_t>(port);
        item.value = static_cast<uint8_t>(value);
        items_.push_back(item);
    }

    // Flushes first, because a trace ending in index-high reads has no later line to turn them
    // into an item.
    std::vector<Item> finish() {
        flush_bus();
        return items_;
    }

private:
    static Item make(Item::Kind kind, unsigned count) {
        Item item{kind, {}, count};
        return item;
    }

    // Needs the open command's Spi item to be the last one in items_.
    std::vector<Token>& cs_tokens() { return items_.back().tokens; }

    void ec(bool write, uint16_t reg, uint8_t value) {
        switch (reg) {
        case 0xFEAD:  // control: select bits, busy polls
            if (!write) {
                // Polls count only once the command has a byte, so those between select and the
                // first byte are left out.
                if (in_cs_ && have_byte_) ++items_.back().polls;
                return;
            }
            // Select needs both bits of 0x18 set and release needs both clear; a value such as
            // 0x08 changes nothing, nor does repeating the current state.
            if ((value & 0x18) == 0x18 && !in_cs_) {
                in_cs_ = true;
                have_byte_ = false;
                items_.push_back(make(Item::Spi, 0));
                pending_edge_ = EdgePause;  // the pause right after select
            } else if ((value & 0x18) == 0 && in_cs_) {
                // line() has already flushed the reads before this access into the command's
                // tokens, so they can be trimmed here, while the Spi item is still open.
                trim_trailing_pause();
                in_cs_ = false;
                pending_edge_ = EdgePause;  // the pause right after release
            }
            return;
        case 0xFEAC:
            if (in_cs_) {
                cs_tokens().push_back({Token::Byte, value});
                have_byte_ = true;
            }
            return;
        case 0xFEAB:
            if (in_cs_ && have_byte_) {
                // Searches backwards because Delay or Bus tokens may follow the byte; a second
                // read overwrites the first.
                for (auto it = cs_tokens().rbegin(); it != cs_tokens().rend(); ++it) {
                    if (it->kind == Token::Byte) { it->in = value; it->read = true; break; }
                }
            }
            return;
        default: {
            Item item = make(Item::Ec, 0);
            item.write = write;
            item.address = reg;
            item.value = value;
            items_.push_back(item);
        }
        }
    }

    // A run of index-high reads: the edges of a transaction take four each.
    void flush_bus() {
        if (bus_ == 0) return;
        unsigned n = bus_;
        bus_ = 0;
        // Six reads after a select lose four to the edge and leave a Bus token of 2. The allowance
        // is used up by the first run, even a shorter one.
        unsigned edge = std::min(n, pending_edge_);
        n -= edge;
        pending_edge_ = 0;
        if (n == 0) return;
        if (in_cs_) cs_tokens().push_back({Token::Bus, 0, 0, false, n});
        else {
            // the four before the next select are the engine's as well; they
            // are taken off when that select comes (see trim_leading_pause)
            items_.push_back(make(Item::Bus, n));
        }
    }

    // The four reads before a release belong to the engine.
    void trim_trailing_pause() {
        auto& t = cs_tokens();
        if (!t.empty() && t.back().kind == Token::Bus) {
            if (t.back().count <= EdgePause) t.pop_back();
            else t.back().count -= EdgePause;
        }
    }

    uint16_t base_;
    uint16_t index_ = 0;
    unsigned bus_ = 0;
    unsigned pending_edge_ = 0;
    bool in_cs_ = false;
    bool have_byte_ = false;
    std::vector<Item> items_;
};

// The four reads before each select are the engine's: take them off the
// bus pause that precedes the command.
void trim_leading_pauses(std::vector<Item>& items) {
    std::vector<Item> out;
    for (auto& item : items) {
        // Ten reads between two commands reach here as Bus 6, the release having taken four, and
        // become Bus 2; eight leave no item at all.
        if (item.kind == Item::Spi && !out.empty() && out.back().kind == Item::Bus) {
            if (out.back().count <= EdgePause) out.pop_back();
            else out.back().count -= EdgePause;
        }
        out.push_back(std::move(item));
    }
    items.swap(out);
}

}  // namespace

std::vector<uint8_t> Item::sent() const {
    std::vector<uint8_t> bytes;
    for (const auto& t : tokens)
        if (t.kind == Token::Byte) bytes.push_back(t.out);
    return bytes;
}

// Unread bytes are skipped, so the result can be shorter than sent() and its positions need not
// match.
std::vector<uint8_t> Item::received() const {
    std::vector<uint8_t> bytes;
    for (const auto& t : tokens)
        if (t.kind == Token::Byte && t.read) bytes.push_back(t.in);
    return bytes;
}

std::string Item::str() const {
    switch (kind) {
    case Delay: return "delay " + std::to_string(count);
    case Bus: return "bus " + std::to_string(count);
    case Ec: return std::string("ec ") + (write ? "w " : "r ") + hex4(address) + " " + hex2(value);
    case Port: return std::string(write ? "out8 " : "in8 ") + hex4(address) + " " + hex2(value);
    case Spi: break;
    }
    // Short commands in full; longer ones show their first four bytes.
    size_t total = sent().size();
    // A 260-byte command prints four bytes and "+256"; one of six bytes prints whole.
    size_t limit = total <= 6 ? total : 4;
    std::string s = "spi";
    size_t bytes = 0, hidden = 0;
    for (const auto& t : tokens) {
        if (t.kind == Token::Byte) {
            if (++bytes <= limit) {
                s += ' ';
                s += hex2(t.out);
            } else {
                ++hidden;
            }
            continue;
        }
        // Writes the hidden count before the pause and restarts it, so the pause keeps its place
        // among the bytes.
        if (hidden) {
            s += " +";
            s += std::to_string(hidden);
        }
        hidden = 0;
        s += t.kind == Token::Delay ? " delay " : " bus ";
        s += std::to_string(t.count);
    }
    if (hidden) {
        s += " +";
        s += std::to_string(hidden);
    }
    return s;
}

std::vector<Item> decode_trace(const std::string& text, uint16_t base) {
    Decoder decoder(base);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) decoder.line(line);
    auto items = decoder.finish();
    trim_leading_pauses(items);
    return items;
}

std::vector<Item> spi_commands(const std::vector<Item>& items) {
    std::vector<Item> out;
    for (const auto& item : items)
        if (item.kind == Item::Spi) out.push_back(item);
    return out;
}

std::vector<std::string> summary(const std::vector<Item>& items) {
    std::vector<std::string> out;
    std::string last;
    unsigned run = 0;
    auto emit = [&] {
        if (run == 0) return;
        out.push_back(run == 1 ? last : last + " *" + std::to_string(run));
    };
    for (const auto& item : items) {
        std::string s = item.str();
        // str() leaves out received bytes and polls, so commands differing only in those merge. It
        // is never empty, so the first item cannot match the initial last.
        if (s == last) { ++run; continue; }
        emit();
        last = s;
        run = 1;
    }
    emit();
    return out;
}

}  // namespace qeltest
