// Onset detection: divergence, compression, threshold and the kept spectrum.
#include "spectral/onset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the onset decision on small hand-made spectra. A call measures how far the current frame
// lies from the previous one, optionally squeezes the value with tanh, stores it in strength and
// compares it with the threshold. It also copies the current frame over the previous one, so
// successive calls form a sequence and their order matters. Constant and NaN measures replace the
// real one where only the comparison is under test.
float constant(const float *, const float *, int32_t) { return 0.1f; }
float not_a_number(const float *, const float *, int32_t) { return NAN; }

TEST(onset, identical_spectra_give_no_change)
{
    const std::vector<float> now = {0.2f, 0.5f, 1e-3f, 0.7f};
    std::vector<float> previous = now;
    // Starts far from 0 so that the later check proves the value is written even when no onset is
    // reported.
    float strength = -9.0f;
    EXPECT_FALSE(detect_onset(now.data(), previous.data(), 4, spectral_divergence, true, 0.1f,
                              &strength));
    EXPECT_EQ(strength, 0.0f);
}

TEST(onset, first_frame_after_a_reset_is_an_onset)
{
    const std::vector<float> now = {0.2f, 0.5f, 1e-3f, 0.7f};
    std::vector<float> previous(4, 0.0f);
    float strength = 0.0f;
    EXPECT_TRUE(detect_onset(now.data(), previous.data(), 4, spectral_divergence, true, 0.1f,
                             &strength));
    EXPECT_EQ(strength, 1.0f);
    EXPECT_EQ(previous, now); // keeps what it analysed
}

TEST(onset, falling_and_rising_energy)
{
    const std::vector<float> loud = {0.4f, 0.6f, 0.2f};
    std::vector<float> half = loud;
    for (float &x : half) x *= 0.5f;
    std::vector<float> previous = loud;
    float strength = 0.0f;
    EXPECT_FALSE(detect_onset(half.data(), previous.data(), 3, spectral_divergence, false, 0.1f,
                              &strength));
    EXPECT_NEAR(strength, (0.2f + 0.3f + 0.1f) * std::log(0.5f), 1e-6f);
    // Doubling again: positive, compressed into (0, 1).
    EXPECT_TRUE(detect_onset(loud.data(), previous.data(), 3, spectral_divergence, true, 0.1f,
                             &strength));
    // The first call left half in previous, so the sum is (0.4 + 0.6 + 0.2) * ln 2 = 0.832, which
    // tanh turns into about 0.681.
    EXPECT_NEAR(strength, std::tanh(1.2f * std::log(2.0f)), 1e-6f);
}

TEST(onset, threshold_is_strict_and_nan_is_no_onset)
{
    std::vector<float> a(2, 1.0f), b(2, 1.0f);
    float strength = 0.0f;
    EXPECT_FALSE(detect_onset(a.data(), b.data(), 2, constant, false, 0.1f, &strength));
    EXPECT_EQ(strength, 0.1f);
    // The null pointer shows that the decision does not need a place to store the strength.
    EXPECT_TRUE(detect_onset(a.data(), b.data(), 2, constant, false, 0.0999f, nullptr));
    EXPECT_FALSE(detect_onset(a.data(), b.data(), 2, not_a_number, true, 0.1f, &strength));
    EXPECT_TRUE(std::isnan(strength));
}

TEST(onset, divergence_is_the_difference_of_cross_entropies)
{
    // The value 1.2 makes one logarithm positive: the formula holds for raw magnitudes, not just
    // for values up to 1.
    const std::vector<float> p = {0.3f, 0.9f, 0.05f}, q = {0.1f, 1.2f, 0.2f};
    EXPECT_NEAR(spectral_divergence(p.data(), q.data(), 3),
                cross_entropy(p.data(), q.data(), 3) - cross_entropy(p.data(), p.data(), 3),
                1e-6f);
    EXPECT_NEAR(cross_entropy(p.data(), q.data(), 3),
                -(0.3f * std::log(0.1f) + 0.9f * std::log(1.2f) + 0.05f * std::log(0.2f)), 1e-6f);
}

} // namespace
