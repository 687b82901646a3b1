// Reads a qelflash trace back as what happened on the wire: SPI commands
// (one per chip-select cycle, with the bytes sent and received), pauses, EC
// register accesses and command-port accesses, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

struct Token {            // inside one chip-select cycle
    enum Kind { Byte, Delay, Bus } kind;
    uint8_t out = 0;      // Byte: sent to the flash
    uint8_t in = 0xFF;    // Byte: read back from the data-in register (0xFF if never read)
    bool read = false;    // Byte: whether the tool read the byte received
    unsigned count = 0;   // Delay: milliseconds; Bus: reads of the index-high port
};

struct Item {
    enum Kind { Spi, Delay, Bus, Ec, Port } kind;
    std::vector<Token> tokens;   // Spi
    unsigned count = 0;          // Delay ms, Bus reads
    bool write = false;          // Ec, Port
    uint16_t address = 0;        // Ec register, Port number
    uint8_t value = 0;           // Ec, Port
    unsigned polls = 0;          // Spi: busy polls of the engine after each byte, in all

    std::vector<uint8_t> sent() const;      // the bytes sent, in order
    std::vector<uint8_t> received() const;  // the bytes the tool read back
    // "spi 20 00 10 00", "spi 02 01 23 00 +256", "delay 3", "bus 2",
    // "ec w FE81 03", "ec r FF14 00", "out8 0066 D8", "in8 0066 02".
    // Pauses inside a command show in place: "spi 02 00 00 00 delay 2 +256".
    std::string str() const;
};

// Decodes a trace file's text for an EC window at base.
std::vector<Item> decode_trace(const std::string& text, uint16_t base = 0xFF2C);

// Only the SPI commands.
std::vector<Item> spi_commands(const std::vector<Item>& items);

// str() of every item, with runs of identical strings written "X *N".
std::vector<std::string> summary(const std::vector<Item>& items);

}  // namespace qeltest
