// Amplifier, leveler and noise gate on synthesized signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/amplifier.h"
#include "effects/leveler.h"
#include "effects/noise_gate.h"
#include "support/signals.h"
#include "support/slots.h"

namespace {

float get_float(bool ok, const char *slot)
{
    EXPECT_TRUE(ok);
    return slots::read_float(slot);
}

int32_t get_int(bool ok, const char *slot)
{
    EXPECT_TRUE(ok);
    return slots::read_int(slot);
}

TEST(Amplifier, GainInDecibelsScalesEverySample)
{
    amplifier *a = amplifier_open(6.0f, false);
    char slot[8];
    EXPECT_NEAR(6.0f, get_float(amplifier_get(a, AMPLIFIER_GAIN, slot), slot), 1e-5f);
    std::vector<float> x = signals::noise(0.1f, 16000, 0.2f);
    std::vector<float> y(x.size());
    amplifier_feed(a, x.data(), (int32_t)x.size(), y.data());
    const float factor = std::pow(10.0f, 6.0f / 20.0f);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i] * factor, y[i], 1e-6f);
    // -20 dB in place.
    ASSERT_TRUE(amplifier_set(a, AMPLIFIER_GAIN, ombrel_float(-20.0f)));
    std::vector<float> z = x;
    amplifier_feed(a, z.data(), (int32_t)z.size(), z.data());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i] * 0.1f, z[i], 1e-6f);
    amplifier_close(&a);
}

TEST(Amplifier, BypassLeavesSeparateOutputUntouchedAndResetRestoresDefaults)
{
    amplifier *a = amplifier_open(12.0f, true);
    float in[3] = {0.1f, 0.2f, 0.3f};
    float out[3] = {7, 7, 7};
    amplifier_feed(a, in, 3, out);
    for (float v : out) EXPECT_EQ(7.0f, v);
    char slot[8];
    EXPECT_EQ(1, get_int(amplifier_get(a, AMPLIFIER_BYPASS, slot), slot));
    ASSERT_TRUE(amplifier_set(a, AMPLIFIER_BYPASS, ombrel_bool(false)));
    EXPECT_EQ(0, get_int(amplifier_get(a, AMPLIFIER_BYPASS, slot), slot));
    // Any non-zero low word is true.
    ASSERT_TRUE(amplifier_set(a, AMPLIFIER_BYPASS, ombrel_int(-5)));
    EXPECT_EQ(1, get_int(amplifier_get(a, AMPLIFIER_BYPASS, slot), slot));
    // A non-finite gain would poison the analysis: refused, gain kept.
    EXPECT_FALSE(amplifier_set(a, AMPLIFIER_GAIN, ombrel_float(NAN)));
    EXPECT_FALSE(amplifier_set(a, AMPLIFIER_GAIN, ombrel_float(INFINITY)));
    EXPECT_NEAR(12.0f, get_float(amplifier_get(a, AMPLIFIER_GAIN, slot), slot), 1e-5f);
    amplifier_reset(a);
    EXPECT_EQ(0.0f, get_float(amplifier_get(a, AMPLIFIER_GAIN, slot), slot));
    EXPECT_EQ(1, get_int(amplifier_get(a, AMPLIFIER_BYPASS, slot), slot));
    amplifier_close(&a);
}

TEST(Leveler, GainIsClampedAndRampedFromThePreviousBlock)
{
    leveler *l = leveler_open(-20.0f, false);
    // 20 dB below the target asks for +20 dB: clamped to x2.
    std::vector<float> ones(101, 1.0f), out(101);
    leveler_feed(l, ones.data(), 101, -40.0f, out.data());
    EXPECT_FLOAT_EQ(1.0f, out[0]);    // first sample: previous gain (1 after open)
    EXPECT_NEAR(1.5f, out[50], 1e-5f); // half way
    EXPECT_NEAR(2.0f, out[100], 1e-5f);
    EXPECT_FLOAT_EQ(2.0f, l->gain_factor);
    // 20 dB above: clamped to x0.5, starting from 2.
    leveler_feed(l, ones.data(), 101, 0.0f, out.data());
    EXPECT_FLOAT_EQ(2.0f, out[0]);
    EXPECT_NEAR(0.5f, out[100], 1e-5f);
    // Within the clamp: exactly the level difference.
    leveler_feed(l, ones.data(), 101, -26.0f, out.data());
    EXPECT_NEAR(std::pow(10.0f, 6.0f / 20.0f), l->gain_factor, 1e-5f);
    leveler_close(&l);
}

TEST(Leveler, OneAndZeroSampleBlocksStayFinite)
{
    leveler *l = leveler_open(-20.0f, false);
    float x = 0.25f, y = 0.0f;
    leveler_feed(l, &x, 1, -40.0f, &y);
    EXPECT_FLOAT_EQ(0.25f, y); // g0 alone
    EXPECT_FLOAT_EQ(2.0f, l->gain_factor);
    leveler_feed(l, &x, 0, 0.0f, &y); // only moves the gain
    EXPECT_FLOAT_EQ(0.25f, y);
    EXPECT_FLOAT_EQ(0.5f, l->gain_factor);
    // A NaN level gives a defined gain, not NaN.
    leveler_feed(l, &x, 1, NAN, &y);
    EXPECT_TRUE(std::isfinite(l->gain_factor));
    leveler_clear(l);
    EXPECT_EQ(1.0f, l->gain_factor);
    leveler_reset(l);
    EXPECT_TRUE(l->bypass);
    EXPECT_EQ(-20.0f, l->target_level);
    float before = 3.0f;
    leveler_feed(l, &x, 1, -60.0f, &before); // bypassed: untouched
    EXPECT_EQ(3.0f, before);
    leveler_close(&l);
}

TEST(NoiseGate, DefaultsAndGets)
{
    noise_gate *g = noise_gate_open(16000, -30.0f, 2.5f, 250.0f, 100.0f, false);
    EXPECT_FLOAT_EQ(0.02469009f, g->attack_coefficient);
    EXPECT_NEAR(0.0002499819f, g->release_coefficient, 1e-9f);
    EXPECT_EQ(1600, g->hold_samples);
    EXPECT_EQ(1.0f, g->gate_gain);
    char slot[8];
    EXPECT_NEAR(0.0316228f, get_float(noise_gate_get(g, NOISE_GATE_THRESHOLD, slot), slot), 1e-6f);
    EXPECT_EQ(2.5f, get_float(noise_gate_get(g, NOISE_GATE_ATTACK, slot), slot));
    EXPECT_EQ(250.0f, get_float(noise_gate_get(g, NOISE_GATE_RELEASE, slot), slot));
    EXPECT_EQ(100.0f, get_float(noise_gate_get(g, NOISE_GATE_HOLD, slot), slot));
    EXPECT_EQ(0, get_int(noise_gate_get(g, NOISE_GATE_BYPASS, slot), slot));
    EXPECT_TRUE(noise_gate_set(g, NOISE_GATE_BYPASS, ombrel_bool(true)));
    noise_gate_reset(g); // bypass off again, threshold kept
    EXPECT_EQ(0, get_int(noise_gate_get(g, NOISE_GATE_BYPASS, slot), slot));
    noise_gate_close(&g);
}

TEST(NoiseGate, HoldsForExactlyTheHoldTimeThenReleases)
{
    noise_gate *g = noise_gate_open(16000, -30.0f, 2.5f, 250.0f, 100.0f, false);
    // A fresh gate is open: leading silence passes at gain 1 through the hold.
    std::vector<float> quiet(4000, 0.001f);
    std::vector<float> out(quiet.size());
    noise_gate_feed(g, quiet.data(), (int32_t)quiet.size(), out.data());
    for (int i = 0; i < 1600; ++i) ASSERT_EQ(0.001f, out[i]) << i;
    EXPECT_LT(out[1600], 0.001f); // the 1601st quiet sample starts the release
    // Then the release: one coefficient per sample after the hold.
    const double expected = std::pow(1.0 - (double)g->release_coefficient, 4000 - 1600);
    EXPECT_NEAR(expected, out.back() / 0.001f, 1e-4);
    noise_gate_close(&g);
}

TEST(NoiseGate, ThresholdSampleOpensTheGateAndRestartsTheHold)
{
    noise_gate *g = noise_gate_open(16000, -30.0f, 2.5f, 250.0f, 100.0f, false);
    // Close the gate well first.
    std::vector<float> silence(60000, 0.0f);
    noise_gate_feed(g, silence.data(), (int32_t)silence.size(), silence.data());
    EXPECT_LT(g->gate_gain, 1e-4f);
    // A sample exactly at the threshold counts as above it.
    float at = g->threshold, out = 0.0f;
    const float before = g->gate_gain;
    noise_gate_feed(g, &at, 1, &out);
    EXPECT_NEAR(before + (1.0f - before) * g->attack_coefficient, g->gate_gain, 1e-7f);
    EXPECT_EQ(0, g->hold_counter);
    // A loud tone opens it with the attack time constant: 2.5 ms -> 1 - 1/e.
    std::vector<float> tone = signals::sine(1000.0f, 0.1f, 16000, 0.5f);
    for (float &v : tone) v = 0.5f; // a constant above the threshold
    noise_gate_feed(g, tone.data(), 40, tone.data());
    EXPECT_NEAR(1.0 - std::exp(-1.0) * (1.0 - before), g->gate_gain, 0.02);
    // Below-threshold samples keep the gain for 1600 samples.
    const float held = g->gate_gain;
    std::vector<float> low(1600, 0.01f);
    noise_gate_feed(g, low.data(), 1600, low.data());
    EXPECT_EQ(held, g->gate_gain);
    float one = 0.01f;
    noise_gate_feed(g, &one, 1, &one);
    EXPECT_LT(g->gate_gain, held);
    noise_gate_clear(g);
    EXPECT_EQ(1.0f, g->gate_gain);
    EXPECT_EQ(0, g->hold_counter);
    noise_gate_close(&g);
}

TEST(NoiseGate, BypassedGatePassesInPlaceAndLeavesSeparateOutput)
{
    noise_gate *g = noise_gate_open(16000, -30.0f, 2.5f, 250.0f, 100.0f, true);
    std::vector<float> x(5000, 0.0001f), out(5000, 5.0f);
    noise_gate_feed(g, x.data(), 5000, out.data());
    for (float v : out) ASSERT_EQ(5.0f, v);
    noise_gate_feed(g, x.data(), 5000, x.data());
    for (float v : x) ASSERT_EQ(0.0001f, v);
    noise_gate_close(&g);
}

} // namespace
