// Compressor and look-ahead limiter: coefficients, detector floor, steady
// gains, the look-ahead step response and refused settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/compressor.h"
#include "effects/limiter.h"
#include "support/signals.h"
#include "support/slots.h"

namespace {

// Feeds the compressor and the limiter known signals and compares levels, coefficients and record
// fields with values worked out from the dB formulas. Each test opens its own record at 16 kHz,
// where one sample lasts 0.0625 ms, and closes it at the end, so no state passes between tests.
// Inside a test the order of feeds matters: detector, gain and delay line carry over from one
// block to the next until a clear call. Settings are read back through an 8-byte slot that
// read_float decodes.
const int32_t rate = 16000;

using slots::read_float;

float detector_db(const compressor *c)
{
    char slot[8];
    EXPECT_TRUE(compressor_get(c, COMPRESSOR_DETECTOR_LEVEL, slot));
    return read_float(slot);
}

// Each coefficient is 1 - exp(-0.0625 ms / time), so 10 ms gives 0.00623 and 250 ms gives 0.00025.
// The literals include the single-precision rounding of that subtraction; the exact results would
// fall outside EXPECT_FLOAT_EQ. The slope is 1 / ratio - 1, so ratio 4 gives -0.75.
TEST(Compressor, DefaultCoefficientsAndPrintedSettings)
{
    compressor *c = compressor_open(rate, -20.0f, -60.0f);
    EXPECT_FLOAT_EQ(0.006230533f, c->data_attack_coefficient);
    EXPECT_FLOAT_EQ(0.001249194f, c->data_release_coefficient);
    EXPECT_FLOAT_EQ(0.0006247759f, c->attack_coefficient);
    EXPECT_FLOAT_EQ(0.0002499819f, c->release_coefficient);
    EXPECT_FLOAT_EQ(-0.75f, c->slope);
    char slot[8];
    // Entry 0 is filler because the keys start at 1.
    const float expected[] = {0, -60, 10, 50, -20, 4, 100, 250, 0};
    for (int32_t p = 1; p <= 8; ++p) {
        ASSERT_TRUE(compressor_get(c, p, slot));
        EXPECT_NEAR(expected[p], read_float(slot), 1e-4f) << p;
    }
    compressor_close(&c);
}

TEST(Compressor, DetectorStartsAtTheFirstSampleAndNeverFallsBelowTheNoiseLevel)
{
    compressor *c = compressor_open(rate, -20.0f, -60.0f);
    EXPECT_NEAR(-100.0f, detector_db(c), 1e-4f);
    float x = 0.5f;
    // The first sample sets the detector straight to its power, 0.25 or -6.02 dB. Smoothing it in
    // with the 10 ms coefficient would leave it about 22 dB lower.
    compressor_feed(c, &x, 1, &x);
    EXPECT_NEAR(10.0f * std::log10(0.25f), detector_db(c), 1e-4f);
    // Two seconds are 40 times the 50 ms release, long enough for an unlimited detector to sink
    // far below -60 dB.
    std::vector<float> silence(32000, 0.0f);
    const float level = compressor_feed(c, silence.data(), (int32_t)silence.size(), silence.data());
    EXPECT_NEAR(-60.0f, level, 1e-3f);
    EXPECT_NEAR(-60.0f, detector_db(c), 1e-3f);
    compressor_clear(c);
    EXPECT_NEAR(-100.0f, detector_db(c), 1e-4f);
    compressor_close(&c);
}

TEST(Compressor, SteadyGainFollowsRatioAboveThresholdAndMakeupBelow)
{
    compressor *c = compressor_open(rate, -20.0f, -60.0f);
    // A constant 0.5 has power -6.02 dB: 13.98 dB over, a quarter kept.
    std::vector<float> loud(5 * rate, 0.5f);
    const float level = compressor_feed(c, loud.data(), (int32_t)loud.size(), loud.data());
    EXPECT_NEAR(-6.0206f, level, 1e-3f);
    const float over = -6.0206f + 20.0f;
    // Five seconds are 50 attack times, so the last sample shows the settled gain: -0.75 * 13.98 =
    // -10.48 dB, which turns 0.5 into about 0.1495.
    EXPECT_NEAR(0.5f * std::pow(10.0f, -0.75f * over / 20.0f), loud.back(), 1e-4f);
    // Below the threshold the gain releases to 0 dB plus the makeup.
    ASSERT_TRUE(compressor_set(c, COMPRESSOR_MAKEUP, ombrel_float(6.0f)));
    // 0.05 has a power of -26.02 dB, under the -20 dB threshold. Ten seconds let the 250 ms
    // release run out, which leaves 0.05 * 1.995 = 0.0998.
    std::vector<float> quiet(10 * rate, 0.05f);
    compressor_feed(c, quiet.data(), (int32_t)quiet.size(), quiet.data());
    EXPECT_NEAR(0.05f * std::pow(10.0f, 6.0f / 20.0f), quiet.back(), 1e-4f);
    compressor_close(&c);
}

TEST(Compressor, BypassReturnsTheFloorAndLeavesOutputAndDetector)
{
    compressor *c = compressor_open(rate, -20.0f, -60.0f);
    ASSERT_TRUE(compressor_set(c, COMPRESSOR_BYPASS, ombrel_bool(true)));
    // Separate buffers show that bypass copies nothing: a caller that does not work in place has
    // to move the samples itself.
    float in[2] = {0.9f, 0.9f}, out[2] = {2.0f, 2.0f};
    EXPECT_EQ(-100.0f, compressor_feed(c, in, 2, out));
    EXPECT_EQ(2.0f, out[0]);
    EXPECT_NEAR(-100.0f, detector_db(c), 1e-4f);
    compressor_close(&c);
}

TEST(Compressor, RefusedSettingsKeepTheOldValues)
{
    compressor *c = compressor_open(rate, -20.0f, -60.0f);
    // A ratio under 1 would make the slope positive, 1 / 0.5 - 1 = 1, and raise loud passages
    // instead of lowering them. Times must be finite and not negative.
    const struct {
        int32_t parameter;
        float value;
    } refused[] = {{5, 0.0f}, {5, 0.5f}, {5, NAN}, {5, INFINITY}, {2, -1.0f}, {3, NAN},
                   {6, -0.1f}, {7, INFINITY}, {4, NAN}, {8, INFINITY}, {1, NAN}};
    char slot[8];
    for (const auto &r : refused) {
        ASSERT_TRUE(compressor_get(c, r.parameter, slot));
        const float before = read_float(slot);
        EXPECT_FALSE(compressor_set(c, r.parameter, ombrel_float(r.value))) << r.parameter;
        ASSERT_TRUE(compressor_get(c, r.parameter, slot));
        EXPECT_EQ(before, read_float(slot)) << r.parameter;
    }
    // 0 ms means "at once": coefficient 1.
    ASSERT_TRUE(compressor_set(c, COMPRESSOR_ATTACK, ombrel_float(0.0f)));
    EXPECT_EQ(1.0f, c->attack_coefficient);
    ASSERT_TRUE(compressor_set(c, COMPRESSOR_RATIO, ombrel_float(1.0f)));
    EXPECT_EQ(0.0f, c->slope);
    ASSERT_TRUE(compressor_set(c, COMPRESSOR_NOISE_LEVEL, ombrel_float(-50.0f)));
    // Reset restores the dynamics but keeps the noise level and bypass.
    ASSERT_TRUE(compressor_set(c, COMPRESSOR_BYPASS, ombrel_bool(true)));
    compressor_reset(c);
    EXPECT_EQ(4.0f, c->ratio);
    EXPECT_EQ(-20.0f, c->threshold);
    EXPECT_FLOAT_EQ(0.0006247759f, c->attack_coefficient);
    ASSERT_TRUE(compressor_get(c, COMPRESSOR_NOISE_LEVEL, slot));
    EXPECT_NEAR(-50.0f, read_float(slot), 1e-4f);
    EXPECT_TRUE(c->bypass);
    compressor_close(&c);
}

TEST(Limiter, StepGivesTheLookAheadZerosThenThreeQuartersOfTheReduction)
{
    limiter *l = limiter_open(rate);
    EXPECT_EQ(44, limiter_delay(l));
    EXPECT_FLOAT_EQ(2.75f, limiter_latency(l));
    // The output starts at -1, so the 44 zeros must have been written by the limiter.
    std::vector<float> step(200, 1.0f), out(200, -1.0f);
    limiter_feed(l, step.data(), 200, out.data());
    for (int i = 0; i < 44; ++i) ASSERT_EQ(0.0f, out[i]) << i;
    // At out[44] the gain has been updated 45 times, once per sample fed. It has covered 1 -
    // exp(-45 * 0.0625 / 2) = 0.755 of the full -5.7 dB, which is -4.30 dB or a factor of 0.6093.
    EXPECT_NEAR(0.6093f, out[44], 2e-4f);
    EXPECT_NEAR(-4.30f, 20.0f * std::log10(out[44]), 0.01f);
    // Steady state: -6 dBFS threshold, ratio 20 -> 0 dBFS becomes -5.7 dBFS.
    std::vector<float> more(4000, 1.0f);
    limiter_feed(l, more.data(), 4000, more.data());
    EXPECT_NEAR(std::pow(10.0f, -5.7f / 20.0f), more.back(), 1e-4f);
    limiter_close(&l);
}

TEST(Limiter, LoudSineIsHeldNearTheCeiling)
{
    limiter *l = limiter_open(rate);
    std::vector<float> x = signals::sine(440.0f, 1.0f, rate, 1.0f);
    limiter_feed(l, x.data(), (int32_t)x.size(), x.data());
    float peak = 0.0f;
    for (size_t i = 8000; i < x.size(); ++i) peak = std::fmax(peak, std::fabs(x[i]));
    // Ratio 20 above -6 dBFS; the gain releases a little between the peaks
    // of a 440 Hz tone, so they end within 2 dB of the threshold.
    EXPECT_LT(20.0f * std::log10(peak), -4.0f);
    EXPECT_GT(20.0f * std::log10(peak), -7.0f);
    // Silence: no reduction asked, zeros out, nothing undefined.
    std::vector<float> silence(2000, 0.0f);
    // Without the clear, the last 44 samples of the sine would leave the delay line first and the
    // gain would still be releasing.
    limiter_clear(l);
    limiter_feed(l, silence.data(), 2000, silence.data());
    for (float v : silence) ASSERT_EQ(0.0f, v);
    EXPECT_EQ(0.0f, l->gain_db);
    limiter_close(&l);
}

TEST(Limiter, SettingsTimesAndReset)
{
    limiter *l = limiter_open(rate);
    char slot[8];
    const float defaults[] = {0, -6, 20, 2, 20, 0};
    for (int32_t p = 1; p <= 5; ++p) {
        ASSERT_TRUE(limiter_get(l, p, slot));
        EXPECT_EQ(defaults[p], read_float(slot)) << p;
    }
    EXPECT_FLOAT_EQ(-0.95f, l->slope);
    // The attack time moves the coefficient, not the look-ahead.
    ASSERT_TRUE(limiter_set(l, LIMITER_ATTACK, ombrel_float(10.0f)));
    EXPECT_FLOAT_EQ(1.0f - std::exp(-0.0625f / 10.0f), l->attack_coefficient);
    EXPECT_EQ(44, limiter_delay(l));
    EXPECT_FLOAT_EQ(2.75f, limiter_latency(l));
    for (float bad : {0.0f, 0.5f, NAN, -INFINITY}) EXPECT_FALSE(limiter_set(l, LIMITER_RATIO, ombrel_float(bad)));
    EXPECT_FALSE(limiter_set(l, LIMITER_ATTACK, ombrel_float(-1.0f)));
    EXPECT_FALSE(limiter_set(l, LIMITER_RELEASE, ombrel_float(NAN)));
    EXPECT_FALSE(limiter_set(l, LIMITER_THRESHOLD, ombrel_float(-INFINITY)));
    EXPECT_FALSE(limiter_set(l, LIMITER_MAKEUP, ombrel_float(INFINITY)));
    ASSERT_TRUE(limiter_get(l, LIMITER_RATIO, slot));
    EXPECT_EQ(20.0f, read_float(slot));
    ASSERT_TRUE(limiter_set(l, LIMITER_MAKEUP, ombrel_float(3.0f)));
    // Reset: defaults back, the delay line kept at 44 with its samples,
    // bypass and gain unchanged.
    float x[3] = {0.25f, 0.5f, 0.75f};
    // 0.75 is -2.5 dBFS and lies above the threshold, so the gain has started to move before the
    // reset.
    limiter_feed(l, x, 3, x);
    const float gain = l->gain_db;
    ASSERT_TRUE(limiter_set(l, LIMITER_BYPASS, ombrel_bool(true)));
    limiter_reset(l);
    EXPECT_EQ(0.0f, l->makeup);
    EXPECT_EQ(2.0f, l->attack_ms);
    EXPECT_EQ(44, l->lookahead);
    EXPECT_EQ(0, l->position);
    // The line holds the input before any gain: 0.25 is stored unscaled although the makeup was 3
    // dB.
    EXPECT_EQ(0.25f, l->delay_line[0]);
    EXPECT_EQ(gain, l->gain_db);
    EXPECT_TRUE(l->bypass);
    float in[2] = {1, 1}, out[2] = {4, 4};
    limiter_feed(l, in, 2, out);
    EXPECT_EQ(4.0f, out[0]); // bypassed: untouched
    limiter_clear(l);
    EXPECT_EQ(0.0f, l->delay_line[0]);
    EXPECT_EQ(0.0f, l->gain_db);
    limiter_close(&l);
}

TEST(Limiter, DelayOnlyFeedIsAUnitGainLookAhead)
{
    limiter *l = limiter_open(rate);
    ASSERT_TRUE(limiter_set(l, LIMITER_BYPASS, ombrel_bool(true)));
    // Full-scale noise lies partly above the threshold, so exact equality shows that no gain is
    // applied on this path, only the 44-sample delay.
    std::vector<float> x = signals::noise(0.05f, rate, 1.0f), y(x.size());
    limiter_feed_delay(l, x.data(), (int32_t)x.size(), y.data());
    for (int i = 0; i < 44; ++i) ASSERT_EQ(0.0f, y[i]);
    for (size_t i = 44; i < x.size(); ++i) ASSERT_EQ(x[i - 44], y[i]);
    limiter_close(&l);
}

} // namespace
