/*
 * Checks how instrument records are completed, accepted or refused, then the program numbers and
 * two numeric helpers. The record tests go through one helper, which runs the setup and asks for
 * the note range only once the setup has succeeded. Setup can write into the record it is given,
 * so tests either inspect that record afterwards or pass in a copy. The tables of cases pair a
 * record with its expected results, or with a label that is printed on failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/instruments.h"

namespace {

struct SetupResult {
    bool ok;
    int32_t polyphony;
    float decay;
    int32_t penalty;
    uint8_t lowest, highest;
};

// The record is taken by reference so that callers see the defaults filled into it. The decay
// works both ways: the requested value goes in and the value chosen by the setup comes back.
SetupResult run(int32_t type, ombrel_instrument &instrument, float decay = 0.0f)
{
    // Polyphony -7, penalty 1 and range 0 to 0 match no result expected below, so an output left
    // unwritten fails the comparison.
    SetupResult s = {false, -7, decay, 1, 0, 0};
    s.ok = instrument_setup(type, &instrument, &s.polyphony, &s.decay, &s.penalty);
    if (s.ok) instrument_range(type, &instrument, &s.lowest, &s.highest);
    return s;
}

TEST(Instruments, GuitarDefaultsAreFilledIn)
{
    ombrel_instrument guitar = {0, nullptr, 0, 0};
    const SetupResult s = run(OMBREL_INSTRUMENT_GUITAR, guitar);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(6, guitar.count);
    EXPECT_EQ(24, guitar.frets);
    ASSERT_NE(nullptr, guitar.notes);
    EXPECT_EQ(40, guitar.notes[0]);
    EXPECT_EQ(64, guitar.notes[5]);
    EXPECT_EQ(6, s.polyphony);
    EXPECT_EQ(2.0f, s.decay);
    EXPECT_EQ(3, s.penalty);
    EXPECT_EQ(40, s.lowest);
    // Highest open string plus frets: 64 + 24 = 88.
    EXPECT_EQ(88, s.highest);
}

TEST(Instruments, AcceptedRecords)
{
    static const uint8_t bass5[] = {23, 28, 33, 38, 43};
    static const uint8_t violin5[] = {48, 55, 62, 69, 76};
    static const uint8_t voice[] = {48, 72};
    struct Case {
        int32_t type;
        ombrel_instrument instrument;
        int32_t polyphony;
        float decay;
        uint8_t lowest, highest;
    };
    // For strings the top note is the last open string plus the frets: 43 + 20 = 63 for the
    // five-string bass, 76 + 12 = 88 for the violin. Their polyphony equals the string count,
    // whereas the voice keeps 4 with 25 notes.
    const Case cases[] = {
        {OMBREL_INSTRUMENT_BASS, {0, bass5, 5, 20}, 5, 2.0f, 23, 63},
        {OMBREL_INSTRUMENT_BASS, {0, nullptr, 0, 0}, 4, 2.0f, 28, 67},
        {OMBREL_INSTRUMENT_VOICE, {1, voice, 25, 0}, 4, 1.8f, 48, 72},
        {OMBREL_INSTRUMENT_VOICE, {1, nullptr, 0, 0}, 4, 1.8f, 36, 86},
        {OMBREL_INSTRUMENT_PIANO, {1, nullptr, 0, 0}, 10, 4.0f, 21, 108},
        {OMBREL_INSTRUMENT_VIOLIN_FAMILY, {0, violin5, 5, 12}, 5, 1.5f, 48, 88},
        {OMBREL_INSTRUMENT_VIOLIN_FAMILY, {0, nullptr, 0, 0}, 4, 1.5f, 55, 88},
    };
    for (const Case &c : cases) {
        // The table is const and setup may fill in a record, so each case works on its own copy.
        ombrel_instrument instrument = c.instrument;
        const SetupResult s = run(c.type, instrument);
        ASSERT_TRUE(s.ok) << "type " << c.type;
        EXPECT_EQ(c.polyphony, s.polyphony) << "type " << c.type;
        EXPECT_EQ(c.decay, s.decay) << "type " << c.type;
        EXPECT_EQ(c.lowest, s.lowest) << "type " << c.type;
        EXPECT_EQ(c.highest, s.highest) << "type " << c.type;
    }
}

TEST(Instruments, RefusedRecords)
{
    static const uint8_t seven[] = {35, 40, 45, 50, 55, 59, 64};
    static const uint8_t six[] = {40, 45, 50, 55, 59, 64};
    static const uint8_t falling[] = {64, 59, 55, 50, 45, 40};
    static const uint8_t repeated[] = {40, 45, 50, 50, 59, 64};
    static const uint8_t voice[] = {36, 86};
    static const uint8_t inverted[] = {62, 60};
    static const uint8_t wide_inverted[] = {100, 50};
    static const uint8_t above_midi[] = {200, 210};
    static const uint8_t high_strings[] = {100, 105, 110, 115, 120, 125};
    static const uint8_t violin[] = {55, 62, 69, 76};
    struct Case {
        const char *what;
        int32_t type;
        ombrel_instrument instrument;
    };
    // For voice and piano the count is last - first + 1. The inverted pairs carry the count that
    // formula gives, 60 - 62 + 1 = -1 and 50 - 100 + 1 = -49, so a check of the count alone would
    // let them through. The voice from 36 to 86 needs 51, so 50 is refused. The high strings reach
    // 125 + 18 = 143, past MIDI's 127.
    const Case cases[] = {
        {"guitar with 7 strings", OMBREL_INSTRUMENT_GUITAR, {0, seven, 7, 24}},
        {"guitar with 17 frets", OMBREL_INSTRUMENT_GUITAR, {0, six, 6, 17}},
        {"guitar with 25 frets", OMBREL_INSTRUMENT_GUITAR, {0, six, 6, 25}},
        {"falling tuning", OMBREL_INSTRUMENT_GUITAR, {0, falling, 6, 18}},
        {"repeated string", OMBREL_INSTRUMENT_GUITAR, {0, repeated, 6, 18}},
        {"strings beyond MIDI", OMBREL_INSTRUMENT_GUITAR, {0, high_strings, 6, 18}},
        {"bass with 3 strings", OMBREL_INSTRUMENT_BASS, {0, six, 3, 20}},
        {"voice count 50", OMBREL_INSTRUMENT_VOICE, {0, voice, 50, 0}},
        {"inverted voice", OMBREL_INSTRUMENT_VOICE, {0, inverted, -1, 0}},
        {"wide inverted piano", OMBREL_INSTRUMENT_PIANO, {0, wide_inverted, -49, 0}},
        {"notes above 127", OMBREL_INSTRUMENT_PIANO, {0, above_midi, 11, 0}},
        {"violin with 13 frets", OMBREL_INSTRUMENT_VIOLIN_FAMILY, {0, violin, 4, 13}},
        {"violin with 6 strings", OMBREL_INSTRUMENT_VIOLIN_FAMILY, {0, six, 6, 12}},
        {"unknown type 9", 9, {0, nullptr, 0, 0}},
        {"unknown type -1", -1, {0, nullptr, 0, 0}},
    };
    for (const Case &c : cases) {
        ombrel_instrument instrument = c.instrument;
        EXPECT_FALSE(run(c.type, instrument).ok) << c.what;
    }
    int32_t polyphony = 0, penalty = 0;
    float decay = 0;
    EXPECT_FALSE(instrument_setup(0, nullptr, &polyphony, &decay, &penalty));
}

TEST(Instruments, CompleteRecordsAreNeverWritten)
{
    static const uint8_t voice[] = {36, 86};
    ombrel_instrument shared = {1, voice, 51, 0};
    const ombrel_instrument before = shared;
    ASSERT_TRUE(run(OMBREL_INSTRUMENT_VOICE, shared).ok);
    // Compares the pointers, so swapping in another table with equal notes would fail too.
    EXPECT_EQ(before.notes, shared.notes);
    EXPECT_EQ(before.count, shared.count);
    EXPECT_EQ(before.frets, shared.frets);
}

TEST(Instruments, HarmonicDecay)
{
    ombrel_instrument voice = {1, nullptr, 0, 0};
    EXPECT_EQ(1.8f, run(OMBREL_INSTRUMENT_VOICE, voice, 0.0f).decay);
    // NaN compares false with everything, so a plain test for zero or less would miss it; it must
    // give the default just as 0 does.
    EXPECT_EQ(1.8f, run(OMBREL_INSTRUMENT_VOICE, voice, std::nanf("")).decay);
    EXPECT_EQ(3.0f, run(OMBREL_INSTRUMENT_VOICE, voice, 3.0f).decay);
    ombrel_instrument piano = {1, nullptr, 0, 0};
    EXPECT_EQ(3.0f, run(OMBREL_INSTRUMENT_PIANO, piano, 3.0f).decay);
}

TEST(Instruments, Programs)
{
    EXPECT_EQ(24, instrument_program(OMBREL_INSTRUMENT_GUITAR, 1));
    EXPECT_EQ(25, instrument_program(OMBREL_INSTRUMENT_GUITAR, 2));
    // Numbers past the last guitar program stay at 26 instead of running on to 30.
    EXPECT_EQ(26, instrument_program(OMBREL_INSTRUMENT_GUITAR, 7));
    EXPECT_EQ(33, instrument_program(OMBREL_INSTRUMENT_BASS, 0));
    EXPECT_EQ(54, instrument_program(OMBREL_INSTRUMENT_VOICE, 5));
    EXPECT_EQ(0, instrument_program(OMBREL_INSTRUMENT_PIANO, 2));
    EXPECT_EQ(41, instrument_program(OMBREL_INSTRUMENT_VIOLIN_FAMILY, 2));
    EXPECT_EQ(43, instrument_program(OMBREL_INSTRUMENT_VIOLIN_FAMILY, 4));
    EXPECT_EQ(40, instrument_program(OMBREL_INSTRUMENT_VIOLIN_FAMILY, 1));
}

TEST(Utilities, CeilLog2)
{
    // An exact power of two keeps its own exponent, 4096 = 2^12, while one more moves up to 13.
    EXPECT_EQ(12, ceil_log2(4096.0f));
    EXPECT_EQ(13, ceil_log2(4097.0f));
    EXPECT_EQ(12, ceil_log2(3000.0f));
    EXPECT_EQ(0, ceil_log2(1.0f));
}

TEST(Utilities, SortFloatsIsAscendingAndStable)
{
    float a[] = {0.5f, 0.1f, 0.5f, 0.3f};
    sort_floats(a, 4);
    EXPECT_EQ(0.1f, a[0]);
    EXPECT_EQ(0.3f, a[1]);
    EXPECT_EQ(0.5f, a[2]);
    EXPECT_EQ(0.5f, a[3]);
    float zeros[] = {0.0f, -0.0f};
    sort_floats(zeros, 2);
    // The two zeros compare equal, so only the sign bit shows whether their order was kept.
    EXPECT_FALSE(std::signbit(zeros[0]));
    EXPECT_TRUE(std::signbit(zeros[1]));
    float one[] = {2.0f};
    sort_floats(one, 1);
    // A null array is allowed when the count is zero.
    sort_floats(nullptr, 0);
    EXPECT_EQ(2.0f, one[0]);
}

} // namespace
