// The scale mask a scale allows over the instrument's range, the snapping of
// a note to it, and tonics of any integer taken as their pitch class.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base/scale.h"

namespace {

// Only the lowest octave, 36..47, of the 51-entry mask is read. 36 is a multiple of 12, so the
// classes come out in ascending order from 0 whatever the tonic.
std::vector<int> allowed_pitch_classes(const ombrel_scale &scale)
{
    std::vector<uint8_t> mask(51);
    build_scale_mask(&scale, 51, 36, 86, mask.data());
    std::vector<int> classes;
    for (int n = 36; n < 48; ++n)
        if (mask[n - 36]) classes.push_back(n % 12);
    return classes;
}

TEST(ScaleMask, Scales)
{
    EXPECT_EQ((std::vector<int>{0, 2, 4, 5, 7, 9, 11}), allowed_pitch_classes({2, 1, 0}));
    // Type 6 on tonic 9 (A) allows the same seven classes as type 1 on 0 (C).
    EXPECT_EQ((std::vector<int>{0, 2, 4, 5, 7, 9, 11}), allowed_pitch_classes({2, 6, 9}));
    EXPECT_EQ((std::vector<int>{0, 1, 3, 5, 6, 8, 10}), allowed_pitch_classes({2, 1, 1}));
    for (const ombrel_scale &everything : {ombrel_scale{12, 1, 0}, ombrel_scale{2, 0, 0},
                                           ombrel_scale{2, 1, -1}, ombrel_scale{-1, 0, -1}})
        EXPECT_EQ(12u, allowed_pitch_classes(everything).size());
}

TEST(ScaleMask, EveryOctaveOfTheRange)
{
    // Prefilled with 7, so an entry the builder leaves unwritten can pass for neither 0 nor 1.
    std::vector<uint8_t> mask(51, 7);
    const ombrel_scale c_major = {2, 1, 0};
    build_scale_mask(&c_major, 51, 36, 86, mask.data());
    for (int n = 36; n <= 86; ++n) {
        const int pc = n % 12;
        const bool white = pc == 0 || pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 || pc == 11;
        EXPECT_EQ(white ? 1 : 0, mask[n - 36]) << n;
    }
}

TEST(SnapToScale, NearestNeighbourOfThePreviousNote)
{
    std::vector<uint8_t> mask(51);
    const ombrel_scale c_major = {2, 1, 0};
    build_scale_mask(&c_major, 51, 36, 86, mask.data());
    struct Case { uint8_t note, previous, expected; };
    // 61 lies between the allowed 60 and 62: the one nearer the previous note wins, and a previous
    // of 255, which is outside the range, gives the lower. 60 is allowed and stays as it is, even
    // after 62.
    const Case cases[] = {
        {61, 60, 60}, {61, 62, 62}, {61, 255, 60}, {60, 62, 60}, {66, 67, 67}, {66, 65, 65},
        {86, 255, 86}, {36, 255, 36},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, snap_to_scale(c.note, c.previous, mask.data(), 36, 86))
            << int(c.note) << " after " << int(c.previous);
    EXPECT_EQ(255, snap_to_scale(61, 60, nullptr, 36, 86));
    // A note whose neighbours are both outside the range and the scale.
    std::vector<uint8_t> none(3, 0);
    EXPECT_EQ(255, snap_to_scale(61, 255, none.data(), 60, 62));
}

std::vector<uint8_t> mask_of(const ombrel_scale &scale)
{
    std::vector<uint8_t> mask(51, 7);
    build_scale_mask(&scale, 51, 36, 86, mask.data());
    return mask;
}

TEST(ScaleMaskTonic, OutOfRangeTonicsActAsTheirPitchClass)
{
    struct Case { int32_t tonic, pitch_class; };
    // The % operator keeps the sign, -2 % 12 being -2, so a negative remainder needs 12 added to
    // reach 10. -1 is absent here because the Scales test expects it to allow all twelve classes,
    // not to act as 11.
    const Case cases[] = {
        {19, 7}, {31, 7}, {48, 0}, {-2, 10}, {-13, 11}, {INT_MAX, 7}, {INT_MIN, 4}, {INT_MIN + 1, 5},
    };
    for (const Case &c : cases) {
        for (int32_t type : {1, 6}) {
            const std::vector<uint8_t> expected = mask_of({2, type, c.pitch_class});
            EXPECT_EQ(expected, mask_of({2, type, c.tonic})) << "tonic " << c.tonic << " type " << type;
        }
    }
    // G major over 36..86 still holds seven notes per octave.
    const std::vector<uint8_t> g = mask_of({2, 1, INT_MAX});
    // Entries are 0 or 1, so the sum counts allowed notes: 36..83 is four octaves of seven, 28,
    // and of 84, 85 and 86 the classes 0 and 2 belong to G major, which makes 30.
    int allowed = 0;
    for (uint8_t m : g) allowed += m;
    EXPECT_EQ(30, allowed);
}

} // namespace
