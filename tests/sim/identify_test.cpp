// Every model answers identification so that the flash tool, reading it the
// way it does (0x9F and its table of known pairs, else 0x90 up to twice),
// lands on the model's own identifier.
#include "ec_window.h"

#include "sim/chips.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

// The tool's normalisation: known JEDEC pairs, else the 0x90 answer.
struct Known {
    uint8_t first, second, manufacturer;
};
constexpr Known kPairs[] = {{0x01, 0x02, 0x01}, {0xEF, 0x30, 0xEF}, {0x1F, 0x66, 0x1F}, {0x20, 0x20, 0x20},
                            {0x20, 0x80, 0x20}, {0xBF, 0x25, 0xBF}, {0xC2, 0x20, 0xC2}, {0x7F, 0x9D, 0x9D}};

uint16_t identify(EcWindow& ec) {
    Bytes jedec = ec.command({0x9F}, 3);
    for (const Known& k : kPairs) {
        if (jedec[0] == k.first && jedec[1] == k.second) {
            // Winbond serial parts are renumbered into the DA range.
            return static_cast<uint16_t>((k.manufacturer == 0xEF ? 0xDA : k.manufacturer) << 8 | jedec[2]);
        }
    }
    if (jedec[0] == 0x1C) return static_cast<uint16_t>(0x1C00 | jedec[2]);
    Bytes rems;
    for (int attempt = 0; attempt < 2; ++attempt) {
        rems = ec.command({0x90, 0x00, 0x00, 0x00}, 2);
        if (!((rems[0] == 0xFF && rems[1] == 0xFF) || (rems[0] == 0 && rems[1] == 0))) break;
    }
    return static_cast<uint16_t>(rems[0] << 8 | rems[1]);
}

TEST(Identification, EveryModelLandsOnItsIdentifier) {
    int models = 0;
    for (const qel::sim::ChipModel& chip : qel::sim::chip_models()) {
        char id[8];
        std::snprintf(id, sizeof id, "%04X", chip.id);
        HeldBoard b(id);
        EXPECT_EQ(identify(b.ec), chip.id) << chip.name;
        // Parts without 0x9F leave the bus released.
        if (chip.jedec_length == 0) {
            EXPECT_EQ(b.ec.command({0x9F}, 3), Bytes({0xFF, 0xFF, 0xFF})) << chip.name;
        }
        // The 0x90 pair repeats while the chip stays selected.
        Bytes rems = b.ec.command({0x90, 0, 0, 0}, 4);
        EXPECT_EQ(rems, Bytes({chip.rems[0], chip.rems[1], chip.rems[0], chip.rems[1]})) << chip.name;
        ++models;
    }
    EXPECT_EQ(models, 48);
}

}  // namespace
}  // namespace simtest
