// Placeholder until the board lands: every open is refused.
#include "board.h"

namespace qel::sim {

class BoardImpl {};

std::string create_board(const std::string&, const BoardOptions&) { return "the virtual board is not built yet"; }
std::optional<std::string> show_board(const std::string&, std::string* error) {
    *error = "the virtual board is not built yet";
    return std::nullopt;
}
std::string list_chips() { return ""; }

Board::Board(std::unique_ptr<BoardImpl> impl) : impl_(std::move(impl)) {}
Board::~Board() = default;
std::unique_ptr<Board> Board::open(const std::string&, std::string* error) {
    *error = "the virtual board is not built yet";
    return nullptr;
}
uint8_t Board::in8(uint16_t) { return 0xFF; }
void Board::out8(uint16_t, uint8_t) {}
uint32_t Board::in32(uint16_t) { return 0xFFFFFFFF; }
void Board::out32(uint16_t, uint32_t) {}
uint32_t Board::read32(uint32_t) { return 0xFFFFFFFF; }
void Board::write32(uint32_t, uint32_t) {}
void Board::enter_flat() {}
void Board::delay_ms(uint32_t) {}
uint64_t Board::elapsed_us() const { return 0; }

}  // namespace qel::sim
