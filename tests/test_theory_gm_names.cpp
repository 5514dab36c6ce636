// General MIDI program and drum-kit names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "theory/theory.h"

namespace {

// Checks the lookups from program number to General MIDI instrument name and to drum-kit name.
// Both answer an unnamed number with an empty string and not with null, so callers can use the
// result directly. The program lookup takes a signed byte and names 0 to 127, while the kit lookup
// takes an int and knows just a few scattered numbers.
TEST(TheoryGmNames, ProgramNames) {
    const struct {
        int program;
        const char *name;
    } cases[] = {
        {0, "Acoustic Grand Piano"},
        {3, "Honky-tonk Piano"},
        // The spellings that differ between published copies.
        {7, "Clavi"},
        {31, "Guitar harmonics"},
        {50, "SynthStrings 1"},
        {51, "SynthStrings 2"},
        {62, "SynthBrass 1"},
        {63, "SynthBrass 2"},
        {87, "Lead 8 (bass + lead)"},
        {109, "Bag pipe"},
        {111, "Shanai"},
        {112, "Tinkle Bell"},
        {115, "Woodblock"},
        // The programs the MIDI writer names tracks with.
        {24, "Acoustic Guitar (nylon)"},
        {25, "Acoustic Guitar (steel)"},
        {26, "Electric Guitar (jazz)"},
        {33, "Electric Bass (finger)"},
        {40, "Violin"},
        {41, "Viola"},
        {42, "Cello"},
        {43, "Contrabass"},
        {54, "Synth Voice"},
        // Group boundaries.
        {8, "Celesta"},
        {16, "Drawbar Organ"},
        {56, "Trumpet"},
        {80, "Lead 1 (square)"},
        {88, "Pad 1 (new age)"},
        {103, "FX 8 (sci-fi)"},
        {104, "Sitar"},
        {120, "Guitar Fret Noise"},
        {127, "Gunshot"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(gm_program_name_for_byte((int8_t)c.program), c.name) << c.program;
}

TEST(TheoryGmNames, EveryProgramHasItsOwnName) {
    std::set<std::string> names;
    for (int p = 0; p < 128; ++p) {
        std::string name = gm_program_name_for_byte((int8_t)p);
        EXPECT_FALSE(name.empty()) << p;
        // The set drops duplicates, so a final size of 128 proves that no two programs share a
        // name.
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 128u);
}

TEST(TheoryGmNames, NegativeBytesHaveNoName) {
    // Covers the negative half of the signed byte, where a value used directly as an index would
    // read before the table.
    for (int p = -128; p < 0; ++p) EXPECT_STREQ(gm_program_name_for_byte((int8_t)p), "") << p;
}

TEST(TheoryGmNames, DrumKits) {
    const struct {
        int program;
        const char *name;
    } kits[] = {{0, "Standard Kit"},   {8, "Room Kit"},      {16, "Power Kit"},
                {24, "Electronic Kit"}, {25, "Analog Kit"},   {32, "Jazz Kit"},
                {40, "Brush Kit"},     {48, "Orchestra Kit"}, {56, "SFX Kit"}};
    // Remembers the numbers that have a kit, so the sweep below can demand an empty name for the
    // others.
    std::set<int> with_kit;
    for (const auto &k : kits) {
        EXPECT_STREQ(gm_drum_kit_name(k.program), k.name) << k.program;
        with_kit.insert(k.program);
    }
    // Goes beyond the byte range on purpose: 264 must not be cut down to 8 and return the Room
    // Kit.
    for (int p = -300; p <= 300; ++p) {
        if (!with_kit.count(p)) {
            EXPECT_STREQ(gm_drum_kit_name(p), "") << p;
        }
    }
    EXPECT_STREQ(gm_drum_kit_name(1), "");
}

} // namespace
