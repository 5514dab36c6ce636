// Second-order sections, the low-cut filter and the equalizer: responses at
// known frequencies, refused settings and stability at the band edges.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "effects/biquad.h"
#include "effects/equalizer.h"
#include "effects/low_cut_filter.h"
#include "support/levels.h"
#include "support/signals.h"
#include "support/slots.h"

namespace {

// Measures second-order sections, the low-cut filter and the equalizer with test signals and
// compares them with gains computed from coefficients or filter formulas. measured_gain_db drives
// a filter through a callable, so the filter keeps its memories from one measurement to the next
// unless a test clears it. rc_gain_db supplies the expected values for the low-cut stages, and the
// response curves stored in the equalizer are a second reference for its audio path. The settings
// tests read values back through an 8-byte slot or look at the record fields directly.
const int32_t rate = 16000;

using levels::rms_db;

// Steady-state gain in dB of `feed` for a sine of frequency f.
template <typename Feed>
double measured_gain_db(Feed feed, float f, float seconds = 2.0f)
{
    std::vector<float> x = signals::sine(f, seconds, rate, 0.25f);
    std::vector<float> y(x.size());
    feed(x.data(), (int32_t)x.size(), y.data());
    // The first half, one second by default, is left out so that the transient and the remains of
    // an earlier tone have died away. Both levels use the same span, so the level of the sine
    // itself cancels out.
    const size_t settle = x.size() / 2;
    return rms_db(y, settle) - rms_db(x, settle);
}

// |alpha (1 - z^-1) / (1 - alpha z^-1)|^order in dB.
double rc_gain_db(float alpha, int order, double f)
{
    // z1 is z^-1 on the unit circle. f must be above 0, because at DC h is 0 and its logarithm is
    // minus infinity. Equal stages in series add their dB, hence the factor order.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate);
    const std::complex<double> h = (double)alpha * (1.0 - z1) / (1.0 - (double)alpha * z1);
    return order * 20.0 * std::log10(std::abs(h));
}

using slots::read_float;
using slots::read_int;

// The curve getter writes an address into the slot, not the samples. memcpy avoids reading a
// pointer from a char array that may not be aligned for it. The curve is not copied, so it must be
// used before the equalizer is closed.
const float *slot_pointer(const char *slot)
{
    const float *p;
    std::memcpy(&p, slot, sizeof p);
    return p;
}

TEST(Biquad, ProcessIsDirectFormOneAndResponseMatchesItsFormula)
{
    biquad s{};
    s.b0 = 0.5f;
    s.b1 = 0.25f;
    s.b2 = 0.125f;
    s.a0 = 2.0f;
    s.a1 = -0.5f;
    s.a2 = 0.25f;
    // Dividing by a0 = 2 gives b = 0.25, 0.125, 0.0625 and a1 = -0.25, a2 = 0.125. The recursion
    // below has no division by a0 and holds only after this step.
    biquad_normalize(&s);
    EXPECT_EQ(1.0f, s.a0);
    EXPECT_EQ(0.25f, s.b0);
    EXPECT_EQ(-0.25f, s.a1);
    // Impulse response by hand: y0 = b0, y1 = b1 - a1 y0, y2 = b2 - a1 y1 - a2 y0.
    const float y0 = biquad_process(1.0f, &s);
    const float y1 = biquad_process(0.0f, &s);
    const float y2 = biquad_process(0.0f, &s);
    EXPECT_FLOAT_EQ(0.25f, y0);
    EXPECT_FLOAT_EQ(0.125f + 0.25f * 0.25f, y1);
    EXPECT_FLOAT_EQ(0.0625f + 0.25f * y1 - 0.125f * y0, y2);
    // DC gain (b0 + b1 + b2) / (1 + a1 + a2).
    const double dc = (0.25 + 0.125 + 0.0625) / (1.0 - 0.25 + 0.125);
    // The gain is 0.4375 / 0.875 = 0.5, or -6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(dc), biquad_gain_db(&s, 0.0f), 1e-4);
    // The outputs start at 1 to tell the two functions apart: the first adds to what is there, 1 -
    // 6.02 = -5.02, and the second overwrites it.
    float omega[2] = {0.0f, 1.0f}, out[2] = {1.0f, 1.0f};
    biquad_response_add(&s, omega, 2, out);
    EXPECT_NEAR(1.0 + 20.0 * std::log10(dc), out[0], 1e-4);
    biquad_response(&s, omega, 2, out);
    EXPECT_FLOAT_EQ(biquad_gain_db(&s, 1.0f), out[1]);
}

TEST(Biquad, CurveFrequenciesRunFromTenHertzTowardsNyquist)
{
    std::vector<float> omega(200);
    response_curve_omega(rate, 200, omega.data());
    EXPECT_NEAR(10.0, omega[0] * rate / (2 * M_PI), 1e-4);
    // Both ends fit a logarithmic spacing of 10 * 800^(j / 200) Hz: j = 199 gives 7737.03 Hz, and
    // the 8000 Hz of j = 200 is left out.
    EXPECT_NEAR(7737.03, omega[199] * rate / (2 * M_PI), 0.05);
    for (size_t j = 1; j < omega.size(); ++j) ASSERT_GT(omega[j], omega[j - 1]);
}

TEST(LowCutFilter, PassesTheBandAndRemovesDc)
{
    low_cut_filter *f = low_cut_filter_open(rate);
    auto feed = [&](const float *in, int32_t n, float *out) { low_cut_filter_feed(f, in, n, out); };
    // Nearly unchanged: the RC stages' own 0.07 dB at 1 kHz, nothing more.
    const double g = measured_gain_db(feed, 1000.0f);
    // With alpha at 0.99221 each stage loses about 0.034 dB even far above the cutoff, so the
    // expected value is taken from the formula and not set to 0.
    EXPECT_NEAR(rc_gain_db(f->alpha, 2, 1000.0), g, 0.01);
    EXPECT_GT(g, -0.1);
    std::vector<float> dc(16000, 0.5f);
    // The tone's memories are cleared first, so the filter sees a plain step of 0.5 that must have
    // decayed after one second. rc_gain_db cannot give a finite reference for DC.
    low_cut_filter_clear(f);
    low_cut_filter_feed(f, dc.data(), (int32_t)dc.size(), dc.data());
    EXPECT_LT(std::fabs(dc.back()), 1e-4f);
    low_cut_filter_close(&f);
}

TEST(LowCutFilter, AttenuatesBelowTheCutoffAsTwoRcStages)
{
    low_cut_filter *f = low_cut_filter_open(rate);
    ASSERT_TRUE(low_cut_filter_set(f, LOW_CUT_CUTOFF, ombrel_float(100.0f)));
    auto feed = [&](const float *in, int32_t n, float *out) { low_cut_filter_feed(f, in, n, out); };
    for (float hz : {25.0f, 100.0f, 400.0f}) {
        low_cut_filter_clear(f);
        EXPECT_NEAR(rc_gain_db(f->alpha, 2, hz), measured_gain_db(feed, hz, 4.0f), 0.05) << hz;
    }
    low_cut_filter_clear(f);
    // The loop above takes alpha from the filter itself, so it cannot tell whether alpha belongs
    // to 100 Hz. These fixed levels can: two stages give about -24.6 dB at 25 Hz.
    EXPECT_LT(measured_gain_db(feed, 25.0f, 4.0f), -20.0); // two stages well down
    EXPECT_NEAR(-6.0, measured_gain_db(feed, 100.0f, 4.0f), 0.3); // -3 dB per stage
    // No clear is needed here, because a new order starts from zeroed memories.
    ASSERT_TRUE(low_cut_filter_set(f, LOW_CUT_ORDER, ombrel_int(1)));
    EXPECT_NEAR(rc_gain_db(f->alpha, 1, 25.0), measured_gain_db(feed, 25.0f, 4.0f), 0.05);
    low_cut_filter_close(&f);
}

TEST(LowCutFilter, SettingsTable)
{
    low_cut_filter *f = low_cut_filter_open(rate);
    char slot[8];
    EXPECT_FLOAT_EQ(1.0f / (125.66371f / 16000.0f + 1.0f), f->alpha);
    // Cut-offs at or below 0 Hz, or not finite, would make an unstable stage.
    for (float bad : {0.0f, -20.0f, -2546.48f, NAN, INFINITY}) {
        EXPECT_FALSE(low_cut_filter_set(f, LOW_CUT_CUTOFF, ombrel_float(bad))) << bad;
        ASSERT_TRUE(low_cut_filter_get(f, LOW_CUT_CUTOFF, slot));
        EXPECT_EQ(20.0f, read_float(slot));
    }
    // The exact value comes back, so a caller can save and restore the cutoff without drift.
    ASSERT_TRUE(low_cut_filter_set(f, LOW_CUT_CUTOFF, ombrel_float(48.99943f)));
    ASSERT_TRUE(low_cut_filter_get(f, LOW_CUT_CUTOFF, slot));
    EXPECT_EQ(48.99943f, read_float(slot));
    for (int32_t bad : {0, 3, -1}) EXPECT_FALSE(low_cut_filter_set(f, LOW_CUT_ORDER, ombrel_int(bad)));
    // Same order again: nothing reallocated, memories kept.
    float x = 1.0f;
    low_cut_filter_feed(f, &x, 1, &x);
    // The same address afterwards shows that the stages were not allocated again, and the 1.0 just
    // fed must still be the first stage's last input.
    const float *stages = f->previous_inputs;
    EXPECT_TRUE(low_cut_filter_set(f, LOW_CUT_ORDER, ombrel_int(2)));
    EXPECT_EQ(stages, f->previous_inputs);
    EXPECT_EQ(1.0f, f->previous_inputs[0]);
    // A new order restarts from cleared memories.
    EXPECT_TRUE(low_cut_filter_set(f, LOW_CUT_ORDER, ombrel_int(1)));
    EXPECT_EQ(0.0f, f->previous_inputs[0]);
    EXPECT_EQ(0.0f, f->previous_outputs[0]);
    ASSERT_TRUE(low_cut_filter_get(f, LOW_CUT_ORDER, slot));
    EXPECT_EQ(1, read_int(slot));
    // Each stage counts as one sample of delay, 1 / 16 ms at this rate.
    EXPECT_EQ(1, low_cut_filter_delay(f));
    EXPECT_FLOAT_EQ(0.0625f, low_cut_filter_latency(f));
    low_cut_filter_reset(f);
    EXPECT_EQ(2, low_cut_filter_delay(f));
    EXPECT_FLOAT_EQ(0.125f, low_cut_filter_latency(f));
    EXPECT_EQ(20.0f, f->cutoff);
    EXPECT_FALSE(f->bypass);
    // Bypassed: a separate output keeps its contents.
    ASSERT_TRUE(low_cut_filter_set(f, LOW_CUT_BYPASS, ombrel_bool(true)));
    float in[2] = {0.5f, 0.5f}, out[2] = {3.0f, 3.0f};
    low_cut_filter_feed(f, in, 2, out);
    EXPECT_EQ(3.0f, out[0]);
    low_cut_filter_close(&f);
}

TEST(Equalizer, FlatBandsAreTheIdentityWithZeroCurves)
{
    equalizer *e = equalizer_open(rate);
    std::vector<float> x = signals::noise(1.0f, rate, 0.3f), y(x.size());
    equalizer_feed(e, x.data(), (int32_t)x.size(), y.data());
    // At 0 dB each band passes its input through, and only single-precision rounding is left over.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], y[i], 1e-5f);
    for (int j = 0; j < 200; ++j) {
        ASSERT_NEAR(0.0f, e->total_response[j], 1e-5f);
        for (int b = 0; b < 3; ++b) ASSERT_NEAR(0.0f, e->band_response[b][j], 1e-5f);
    }
    EXPECT_EQ(6, equalizer_delay(e));
    EXPECT_FLOAT_EQ(0.375f, equalizer_latency(e));
    equalizer_close(&e);
    EXPECT_EQ(nullptr, e);
}

TEST(Equalizer, PeakAndShelvesReachTheirGains)
{
    equalizer *e = equalizer_open(rate);
    auto feed = [&](const float *in, int32_t n, float *out) { equalizer_feed(e, in, n, out); };
    // Peaking band at 1 kHz, +12 dB, Q 2: full gain at the centre only.
    ASSERT_TRUE(equalizer_set(e, EQ_FREQUENCY, 1, ombrel_float(1000.0f)));
    ASSERT_TRUE(equalizer_set(e, EQ_Q_FACTOR, 1, ombrel_float(2.0f)));
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 1, ombrel_float(12.0f)));
    EXPECT_NEAR(12.0, measured_gain_db(feed, 1000.0f), 0.05);
    EXPECT_NEAR(0.0, measured_gain_db(feed, 100.0f), 0.3);
    // A band set back to 0 dB no longer shapes the signal, so the next figures belong to the low
    // shelf alone.
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 1, ombrel_float(0.0f)));
    // Low shelf +6 dB at 261.63 Hz: +6 far below, 0 far above.
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 0, ombrel_float(6.0f)));
    equalizer_clear(e);
    EXPECT_NEAR(6.0, measured_gain_db(feed, 30.0f, 4.0f), 0.2);
    EXPECT_NEAR(0.0, measured_gain_db(feed, 5000.0f), 0.2);
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 0, ombrel_float(0.0f)));
    // High shelf -6 dB at 2093 Hz.
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 2, ombrel_float(-6.0f)));
    equalizer_clear(e);
    EXPECT_NEAR(-6.0, measured_gain_db(feed, 7500.0f), 0.3);
    EXPECT_NEAR(0.0, measured_gain_db(feed, 100.0f), 0.1);
    // The band curve agrees with the measured response at a curve point.
    const int j = 150;
    const float f = e->curve_omega[j] * rate / (2.0f * (float)M_PI);
    equalizer_clear(e);
    EXPECT_NEAR(e->band_response[2][j], measured_gain_db(feed, f), 0.05);
    equalizer_close(&e);
}

TEST(Equalizer, CurvesAreReadAsPointersAndTheTotalIsTheirSum)
{
    equalizer *e = equalizer_open(rate);
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 0, ombrel_float(5.0f)));
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 1, ombrel_float(-7.0f)));
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 2, ombrel_float(3.0f)));
    char slot[8];
    // Band -1 selects the total curve; 0 to 2 select the single bands.
    ASSERT_TRUE(equalizer_get(e, EQ_RESPONSE_CURVE, -1, slot));
    const float *total = slot_pointer(slot);
    const float *band[3];
    for (int b = 0; b < 3; ++b) {
        ASSERT_TRUE(equalizer_get(e, EQ_RESPONSE_CURVE, b, slot));
        band[b] = slot_pointer(slot);
    }
    // The bands run in series, so their gains multiply and their dB values add.
    for (int j = 0; j < 200; ++j) ASSERT_NEAR(band[0][j] + band[1][j] + band[2][j], total[j], 1e-5f);
    EXPECT_NEAR(5.0f, band[0][0], 0.1f); // low shelf, 10 Hz
    EXPECT_NEAR(3.0f, band[2][199], 0.1f); // high shelf near Nyquist
    // The fill pattern shows that a refused get does not touch the slot.
    std::memset(slot, 0x5a, sizeof slot);
    EXPECT_FALSE(equalizer_get(e, EQ_RESPONSE_CURVE, 3, slot));
    EXPECT_FALSE(equalizer_get(e, EQ_RESPONSE_CURVE, -2, slot));
    EXPECT_EQ(0x5a, (unsigned char)slot[0]);
    ASSERT_TRUE(equalizer_get(e, EQ_CURVE_POINTS, 7, slot)); // the band is ignored here
    EXPECT_EQ(200, read_int(slot));
    equalizer_close(&e);
}

// One setter call and whether it must succeed. The band is given even for keys that ignore it, as
// in the bypass row with band 9.
struct eq_case {
    int32_t parameter;
    int32_t band;
    ombrel_value value;
    bool accepted;
};

TEST(Equalizer, SettingsTable)
{
    // The keys are 0 bypass, 1 type, 2 frequency, 3 Q and 4 gain. The rows include the accepted
    // limits: 20 and 8000 Hz, -18 and 18 dB. NaN needs rows of its own because it fails every
    // ordered comparison and would slip past a check for too small or too large.
    const eq_case cases[] = {
        {2, 0, ombrel_float(19.9f), false},   {2, 0, ombrel_float(8000.1f), false},
        {2, 0, ombrel_float(NAN), false},     {2, 0, ombrel_float(20.0f), true},
        {2, 2, ombrel_float(8000.0f), true},  {2, 3, ombrel_float(1000.0f), false},
        {2, -1, ombrel_float(1000.0f), false}, {4, 1, ombrel_float(18.5f), false},
        {4, 1, ombrel_float(-18.5f), false},  {4, 1, ombrel_float(NAN), false},
        {4, 1, ombrel_float(18.0f), true},    {4, 1, ombrel_float(-18.0f), true},
        {3, 1, ombrel_float(0.0f), false},    {3, 1, ombrel_float(-0.5f), false},
        {3, 1, ombrel_float(NAN), false},     {3, 1, ombrel_float(INFINITY), false},
        {3, 1, ombrel_float(1e6f), false},    {3, 1, ombrel_float(0.01f), true},
        {3, 1, ombrel_float(100.0f), true},   {1, 0, ombrel_int(0), true},
        {1, 3, ombrel_int(0), false},         {0, 9, ombrel_bool(true), true},
    };
    for (const eq_case &c : cases) {
        // A new equalizer for each row keeps an accepted setting from influencing the rows after
        // it.
        equalizer *e = equalizer_open(rate);
        const equalizer before = *e;
        EXPECT_EQ(c.accepted, equalizer_set(e, c.parameter, c.band, c.value))
            << c.parameter << " " << c.band << " " << c.value.f;
        if (!c.accepted) {
            for (int b = 0; b < 3; ++b) {
                EXPECT_EQ(before.band_frequency[b], e->band_frequency[b]);
                EXPECT_EQ(before.band_gain[b], e->band_gain[b]);
                EXPECT_EQ(before.band_q[b], e->band_q[b]);
                // The coefficient is compared too, since a refused value must not cause a redesign
                // of the section.
                EXPECT_EQ(before.bands[b].b0, e->bands[b].b0);
            }
        }
        equalizer_close(&e);
    }
}

TEST(Equalizer, UnknownTypeKeepsTheTypeAndResetKeepsBypassAndMemories)
{
    equalizer *e = equalizer_open(rate);
    char slot[8];
    // An unknown type returns true although the band keeps type 0, so the result alone does not
    // tell a caller that the type was taken.
    EXPECT_TRUE(equalizer_set(e, EQ_FILTER_TYPE, 1, ombrel_int(7)));
    ASSERT_TRUE(equalizer_get(e, EQ_FILTER_TYPE, 1, slot));
    EXPECT_EQ(0, read_int(slot));
    ASSERT_TRUE(equalizer_set(e, EQ_FILTER_TYPE, 1, ombrel_int(2)));
    ASSERT_TRUE(equalizer_get(e, EQ_FILTER_TYPE, 1, slot));
    EXPECT_EQ(2, read_int(slot));
    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 1, ombrel_float(9.0f)));
    float x = 0.5f;
    // The sample passes through band 0 before it reaches band 1, where it leaves the non-zero x1
    // that reset must keep and clear must remove.
    equalizer_feed(e, &x, 1, &x);
    ASSERT_TRUE(equalizer_set(e, EQ_BYPASS, -1, ombrel_bool(true)));
    equalizer_reset(e);
    EXPECT_TRUE(e->bypass);
    EXPECT_NE(0.0f, e->bands[1].x1);
    EXPECT_EQ(0, e->band_type[1]);
    EXPECT_EQ(0.0f, e->band_gain[1]);
    // Reset has to compute the curves again as well; the total would otherwise still show the 9 dB
    // band.
    EXPECT_NEAR(0.0f, e->total_response[100], 1e-5f);
    equalizer_clear(e);
    EXPECT_EQ(0.0f, e->bands[1].x1);
    equalizer_close(&e);
}

// Every accepted corner of the settings gives a stable section: the poles
// stay inside the unit circle and long noise stays bounded.
TEST(Equalizer, EveryBandTypeStaysStableUpToNyquist)
{
    std::vector<float> noise = signals::noise(10.0f, rate, 0.1f, 7);
    std::vector<float> y(noise.size());
    for (int32_t type : {0, 1, 2})
        for (float f : {20.0f, 7840.0f, 7999.0f, 8000.0f})
            for (float gain : {-18.0f, 0.0f, 18.0f})
                for (float q : {0.01f, 0.5f, 100.0f}) {
                    // The loops give 3 * 4 * 3 * 3 = 108 combinations, each with fresh memories
                    // and 160000 samples of noise.
                    equalizer *e = equalizer_open(rate);
                    ASSERT_TRUE(equalizer_set(e, EQ_FILTER_TYPE, 1, ombrel_int(type)));
                    ASSERT_TRUE(equalizer_set(e, EQ_FREQUENCY, 1, ombrel_float(f)));
                    ASSERT_TRUE(equalizer_set(e, EQ_Q_FACTOR, 1, ombrel_float(q)));
                    ASSERT_TRUE(equalizer_set(e, EQ_GAIN, 1, ombrel_float(gain)));
                    const biquad &s = e->bands[1];
                    // With a0 = 1, both poles lie inside the unit circle exactly when |a2| < 1 and
                    // |a1| < 1 + a2. The corners close to 8000 Hz matter most, because poles tend
                    // to move towards the circle there.
                    EXPECT_LT(std::fabs(s.a2), 1.0f) << type << " " << f << " " << gain << " " << q;
                    EXPECT_LT(std::fabs(s.a1), 1.0f + s.a2) << type << " " << f << " " << gain;
                    equalizer_feed(e, noise.data(), (int32_t)noise.size(), y.data());
                    float peak = 0.0f;
                    for (float v : y) {
                        // This must come before fmax, which returns its other argument when one is
                        // NaN and would hide it from the peak.
                        ASSERT_TRUE(std::isfinite(v)) << type << " " << f << " " << gain << " " << q;
                        peak = std::fmax(peak, std::fabs(v));
                    }
                    // 18 dB is a factor of about 8, so noise of amplitude 0.1 stays far below 100
                    // unless the section runs away.
                    EXPECT_LT(peak, 100.0f) << type << " " << f << " " << gain << " " << q;
                    char slot[8];
                    ASSERT_TRUE(equalizer_get(e, EQ_FREQUENCY, 1, slot));
                    EXPECT_EQ(f, read_float(slot)); // the stored frequency, not the design one
                    equalizer_close(&e);
                }
}

} // namespace
