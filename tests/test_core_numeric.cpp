/*
 * Checks the stateless math helpers against hand-computed values: level and pitch conversions,
 * smoothing coefficients, vector statistics and small trackers whose state the caller owns. Exact
 * comparisons are used where the float result must come out without rounding error, expect_close
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/numeric.h"

namespace {

// A few ulp: single precision is what the library promises.
void expect_close(float expected, float actual)
{
    // The allowance scales with the expected value, about 1.8e-4 at 440; the 1e-12 keeps it above
    // zero when the expected value is 0.
    EXPECT_NEAR(expected, actual, std::fabs(expected) * 4e-7f + 1e-12f);
}

TEST(Numeric, LevelConversions)
{
    expect_close(0.031622775f, db_to_amplitude(-30.0f));
    EXPECT_EQ(0.0f, amplitude_to_db(1.0f));
    expect_close(1e-6f, db_to_power(-60.0f));
    expect_close(-20.0f, power_to_db(0.01f));
    expect_close(-0.691f, power_to_lkfs(1.0f));
}

TEST(Numeric, PitchConversionsUseSinglePrecision)
{
    EXPECT_EQ(69.0f, frequency_to_midi(440.0f, 440.0f));
    // The single-precision 1/12 is observable: double arithmetic gives 261.62558.
    EXPECT_FLOAT_EQ(261.62555f, midi_to_frequency(60.0f, 440.0f));
    EXPECT_EQ(440.0f, midi_to_frequency(69.0f, 440.0f));
    expect_close(440.0f * 6.2831855f / 16000.0f, midi_to_omega(69.0f, 440.0f, 16000));
    // The scale has its zero at 10 Hz and gains 10 per decade, so 100 Hz maps to 10.
    EXPECT_EQ(0.0f, hz_to_log_scale(10.0f));
    expect_close(10.0f, hz_to_log_scale(100.0f));
    EXPECT_EQ(10.0f, log_scale_to_hz(0.0f));
}

TEST(Numeric, SmoothingCoefficients)
{
    // 1 - exp(-0.0625 / 2.5) = 0.02469. The half-time form is 1 - 2^(-frame / half time), so equal
    // times give 0.5.
    EXPECT_FLOAT_EQ(0.024690092f, time_constant_to_coefficient(2.5f, 0.0625f));
    EXPECT_FLOAT_EQ(0.5f, half_time_to_coefficient(32.0f, 32.0f));
    // The activation smoothing of the default instance: 32 ms frames, 500 ms.
    EXPECT_NEAR(0.0433918f, half_time_to_coefficient(500.0f, 32.0f), 1e-7f);
    EXPECT_FLOAT_EQ(std::exp(-1.0f), decay_factor(1000.0f, 1000.0f));
    EXPECT_EQ(6.0f, scale_value(2.0f, 3.0f));
}

TEST(Numeric, VectorStatistics)
{
    const float v[] = {3.0f, -4.0f};
    EXPECT_EQ(7.0f, l1_norm(v, 2));
    EXPECT_EQ(5.0f, l2_norm(v, 2));
    EXPECT_EQ(12.5f, mean_square(v, 2));
    EXPECT_FLOAT_EQ(std::sqrt(12.5f), rms(v, 2));
    // A count of zero or less returns 0 instead of dividing by it.
    EXPECT_EQ(0.0f, mean_square(v, 0));
    EXPECT_EQ(0.0f, rms(v, -1));
    EXPECT_EQ(0.0f, l1_norm(v, 0));
}

TEST(Numeric, ArgMaxTakesTheFirstLargestAndSkipsNaN)
{
    const float a[] = {1, 3, 3, 2};
    EXPECT_EQ(1, arg_max(a, 4));
    EXPECT_EQ(-1, arg_max(a, 0));
    const float nan = std::nanf("");
    const float all_nan[] = {nan, nan};
    EXPECT_EQ(-1, arg_max(all_nan, 2));
    const float some_nan[] = {nan, 0.5f, nan, 0.25f};
    EXPECT_EQ(1, arg_max(some_nan, 4));
}

TEST(Numeric, HysteresisSwitchesAboveOnAndAtOrBelowOff)
{
    struct Case { float value; uint8_t from; uint8_t to; };
    const Case cases[] = {
        {0.1f, 0, 0}, {0.1001f, 0, 1}, {0.0101f, 1, 1}, {0.01f, 1, 0}, {0.5f, 1, 1}, {0.0f, 0, 0},
    };
    // The arguments are value, off level, on level and current state. Exactly 0.1 does not switch
    // on, exactly 0.01 does switch off, and values in between keep the state.
    for (const Case &c : cases)
        EXPECT_EQ(c.to, hysteresis(c.value, 0.01f, 0.1f, c.from)) << c.value << " from " << int(c.from);
}

TEST(Numeric, RisingEdgeRemembersThePreviousState)
{
    uint8_t state = 0;
    EXPECT_TRUE(rising_edge(true, true, &state));
    EXPECT_FALSE(rising_edge(true, true, &state));
    EXPECT_FALSE(rising_edge(true, false, &state));
    EXPECT_TRUE(rising_edge(true, true, &state));
    EXPECT_TRUE(rising_edge(true, true, nullptr));
    EXPECT_FALSE(rising_edge(false, true, nullptr));
}

TEST(Numeric, AlphaBetaTrack)
{
    float level = 0.0f, slope = 0.0f;
    EXPECT_EQ(1.0f, alpha_beta_track(1.0f, 1.0f, 1.0f, 0, &level, &slope));
    EXPECT_EQ(1.0f, level);
    EXPECT_EQ(1.0f, slope);
    level = 0.0f;
    slope = 0.0f;
    // From zero, a measurement of 1 with both gains at 1 sets level and slope to 1; looking one
    // step ahead adds the slope, 1 + 1 = 2. Without a level to update, the measurement comes back
    // unchanged.
    EXPECT_EQ(2.0f, alpha_beta_track(1.0f, 1.0f, 1.0f, 1, &level, &slope));
    EXPECT_EQ(7.0f, alpha_beta_track(7.0f, 0.5f, 0.5f, 0, nullptr, &slope));
}

TEST(Numeric, Logistic)
{
    EXPECT_FLOAT_EQ(0.5f, logistic(3.0f, 1.0f, 2.0f, 3.0f));
    EXPECT_GT(logistic(10.0f, 1.0f, 2.0f, 3.0f), 0.999f);
}

} // namespace
