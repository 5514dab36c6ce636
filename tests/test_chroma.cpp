// Chroma: note activations folded into pitch-class means, normalised.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "lists/lists.h"
#include "meter/chroma.h"
#include "meter/key.h"

namespace {

const float floor_activation = 1.0f / 8388608.0f; // 2^-23

// Activations of the voice range 36..86 at the floor, with the given notes at 1.
std::vector<float> voice_activations(std::initializer_list<int> notes)
{
    // One activation per note from 36 to 86, both included, makes 51. The index is the note less
    // 36, so a note outside that range would write outside the vector.
    std::vector<float> a(51, floor_activation);
    for (int note : notes) a[(size_t)(note - 36)] = 1.0f;
    return a;
}

// Bins are means, not sums, so the size of the range matters: the single sounding C is averaged
// over five notes (about 0.2), while E and G are averaged over four (about 0.25).
TEST(Chroma, MajorTriadBinsAreMeansOfTheirNotesThenNormalised)
{
    std::vector<float> a = voice_activations({60, 64, 67});
    pitch_class_profile chroma;
    ASSERT_TRUE(compute_chroma(a.data(), 36, 86, false, &chroma));
    EXPECT_EQ(chroma.size, 12);
    // C has five notes in 36..86 (36, 48, 60, 72, 84), E and G four each.
    const float c = (1.0f + 4.0f * floor_activation) / 5.0f;
    const float eg = (1.0f + 3.0f * floor_activation) / 4.0f;
    EXPECT_FLOAT_EQ(chroma.values[0], c);
    EXPECT_FLOAT_EQ(chroma.values[4], eg);
    EXPECT_FLOAT_EQ(chroma.values[7], eg);
    for (int pc : {1, 2, 3, 5, 6, 8, 9, 10, 11}) EXPECT_FLOAT_EQ(chroma.values[pc], floor_activation);

    pitch_class_profile normalised;
    ASSERT_TRUE(compute_chroma(a.data(), 36, 86, true, &normalised));
    float sum = 0.0f;
    for (float v : normalised.values) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // The norm is the sum of all twelve bins: C, the equal E and G, and nine at the floor, about
    // 0.2 + 0.5 = 0.7. That puts C near 0.286 and E near 0.357.
    const float total = c + 2.0f * eg + 9.0f * floor_activation;
    EXPECT_FLOAT_EQ(normalised.values[0], c / total);
    EXPECT_FLOAT_EQ(normalised.values[4], eg / total);
    EXPECT_GT(normalised.values[7], 10000.0f * normalised.values[1]);
}

TEST(Chroma, TriadFromActivationsPointsTheKeyRecognizerToCMajor)
{
    std::vector<float> a = voice_activations({60, 64, 67});
    pitch_class_profile chroma;
    ASSERT_TRUE(compute_chroma(a.data(), 36, 86, true, &chroma));
    key_recognizer *r = key_recognizer_open(32.0f, 1875, false, false, false);
    ASSERT_TRUE(key_recognizer_initialize(r));
    float e[KEY_STATE_COUNT];
    key_emissions(r, &chroma, e);
    // State 5 is C major, as the tonic index below confirms. It has to beat every other state
    // strictly; a tie would leave the choice to the search order.
    for (int k = 0; k < KEY_STATE_COUNT; ++k) {
        if (k != 5) {
            EXPECT_LT(e[k], e[5]) << "state " << k;
        }
    }
    // One chroma vector is enough for the recognizer to report a key.
    ASSERT_TRUE(key_recognizer_feed(r, &chroma));
    ombrel_key key;
    ASSERT_TRUE(key_recognizer_key(r, &key));
    EXPECT_EQ(key.mode, 0);
    EXPECT_EQ(key.tonic_index, 5);
    key_recognizer_close(&r);
}

TEST(Chroma, EqualActivationsGiveATwelfthInEveryBin)
{
    // Each mean is 1, so the norm is 12. Sums would favour C, C sharp and D, which have five notes
    // in the range against four for the others.
    std::vector<float> a(51, 1.0f);
    pitch_class_profile chroma;
    ASSERT_TRUE(compute_chroma(a.data(), 36, 86, true, &chroma));
    for (float v : chroma.values) EXPECT_FLOAT_EQ(v, 1.0f / 12.0f);
}

TEST(Chroma, SilenceStaysTheZeroVector)
{
    std::vector<float> a(51, 0.0f);
    pitch_class_profile chroma;
    // A stale value shows whether the bins are cleared first. The norm is 0 here, and dividing by
    // it would give NaN.
    chroma.values[3] = 7.0f;
    ASSERT_TRUE(compute_chroma(a.data(), 36, 86, true, &chroma));
    for (float v : chroma.values) {
        EXPECT_FALSE(isnan(v));
        EXPECT_EQ(v, 0.0f);
    }
}

TEST(Chroma, EmptyRangeGivesZerosAndNullArgumentsAreRefused)
{
    float a[4] = {1, 1, 1, 1};
    pitch_class_profile chroma;
    // A low note above the high one is an empty range and counts as success, whereas a null
    // pointer makes the call return false.
    ASSERT_TRUE(compute_chroma(a, 70, 60, true, &chroma));
    EXPECT_EQ(chroma.size, 12);
    for (float v : chroma.values) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(compute_chroma(nullptr, 60, 63, true, &chroma));
    EXPECT_FALSE(compute_chroma(a, 60, 63, true, nullptr));
}

// A note counter of signed 8 bits can't go past 127, so a loop using one would not end on this
// range.
TEST(Chroma, RangeEndingAtNote127Terminates)
{
    // Notes 120..127: pitch classes 0..7 once each.
    std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8};
    pitch_class_profile chroma;
    ASSERT_TRUE(compute_chroma(a.data(), 120, 127, false, &chroma));
    for (int pc = 0; pc < 8; ++pc) EXPECT_FLOAT_EQ(chroma.values[pc], (float)(pc + 1));
    for (int pc = 8; pc < 12; ++pc) EXPECT_EQ(chroma.values[pc], 0.0f);
}

TEST(Chroma, NegativeSumsUseAbsoluteValuesForTheNorm)
{
    float a[2] = {-1.0f, 3.0f}; // notes 60 and 61
    pitch_class_profile chroma;
    // The norm is |-1| + |3| = 4, giving -0.25 and 0.75. A plain sum of 2 would give -0.5 and 1.5.
    ASSERT_TRUE(compute_chroma(a, 60, 61, true, &chroma));
    EXPECT_FLOAT_EQ(chroma.values[0], -0.25f);
    EXPECT_FLOAT_EQ(chroma.values[1], 0.75f);
}

} // namespace
