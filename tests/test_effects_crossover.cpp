// Crossover: the three bands sum to an all-pass, band levels, the band
// limiters' settings and stability at the top of the cutoff range.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/numeric.h"
#include "effects/crossover.h"
#include "support/levels.h"
#include "support/signals.h"
#include "support/slots.h"

namespace {

// With a 16 kHz rate Nyquist is 8000 Hz, which is also the highest cutoff the settings table
// expects to be accepted.
const int32_t rate = 16000;

using levels::rms_db;

// Owns one buffer for each band. The -7 fill is a marker that lets a test see whether a call wrote
// to the bands at all. A copy would still hold pointers into the source's vectors, so hand on
// `pointers` and keep the object where it is.
struct bands_buffer {
    std::vector<float> b0, b1, b2;
    float *pointers[3];
    explicit bands_buffer(size_t n) : b0(n, -7.0f), b1(n, -7.0f), b2(n, -7.0f)
    {
        pointers[0] = b0.data();
        pointers[1] = b1.data();
        pointers[2] = b2.data();
    }
};

// Split, limit and sum in hops of 512 as the chain does; returns the gain in
// dB of a sine of frequency f after the first half second.
double through_crossover_db(crossover *c, float f)
{
    // One crossover serves several frequencies in a row, so the filter memories and limiter gains
    // left by the previous tone have to go first.
    crossover_clear(c);
    std::vector<float> x = signals::sine(f, 1.5f, rate, 0.25f);
    std::vector<float> y(x.size());
    bands_buffer bands(512);
    for (size_t at = 0; at < x.size(); at += 512) {
        // The last hop may be short: 24000 samples make 46 full hops and one of 448. The band
        // buffers are reused for each hop, and what must carry over lives in the crossover.
        const int32_t n = (int32_t)std::min<size_t>(512, x.size() - at);
        crossover_split(c, x.data() + at, n, bands.pointers);
        crossover_effects(c, bands.pointers, n);
        crossover_sum(c, bands.pointers, n, y.data() + at);
    }
    // Only the level is compared, because an all-pass keeps the level of a sine but shifts its
    // phase.
    return rms_db(y, 8000) - rms_db(x, 8000);
}

// Band -1 addresses a setting of the whole crossover, 0 to 2 one band. A failed ASSERT leaves only
// this helper; the calling test runs on.
void set_band(crossover *c, int32_t parameter, int32_t band, ombrel_value v)
{
    ASSERT_TRUE(crossover_set(c, parameter, band, v)) << parameter << " " << band;
}

float get_float(const crossover *c, int32_t parameter, int32_t band)
{
    char slot[8];
    EXPECT_TRUE(crossover_get(c, parameter, band, slot));
    return slots::read_float(slot);
}

// The getter writes a pointer into the raw slot, and memcpy takes it out without relying on the
// slot's alignment. For the levels it points into the crossover itself, so it must not be used
// after crossover_close.
const float *get_pointer(const crossover *c, int32_t parameter, int32_t band)
{
    char slot[8];
    EXPECT_TRUE(crossover_get(c, parameter, band, slot));
    const float *p;
    std::memcpy(&p, slot, sizeof p);
    return p;
}

TEST(Crossover, BandsWithLimitersOffSumToAnAllPass)
{
    crossover *c = crossover_open(rate, -20.0f);
    // Parameter 7 switches off the limiter of one band; the band itself still goes into the sum.
    for (int b = 0; b < 3; ++b) set_band(c, 7, b, ombrel_bool(true));
    for (float f : {100.0f, 698.0f, 3000.0f, 50.0f, 7000.0f})
        EXPECT_NEAR(0.0, through_crossover_db(c, f), 0.01) << f;
    crossover_close(&c);
}

TEST(Crossover, BandGainsAtTheCutoff)
{
    crossover *c = crossover_open(rate, -20.0f);
    // 698.46 Hz is the default cutoff; as an angle per sample it is about 0.274 at 16 kHz.
    const float omega = 698.46f * 6.2831855f / rate;
    auto band_db = [&](int b) {
        // The two sections of a band run in series, so their gains multiply and their dB values
        // add.
        return biquad_gain_db(&c->sections[b][0], omega) + biquad_gain_db(&c->sections[b][1], omega);
    };
    // With the default quality of 0.35355 each low or high section gives 20 log10(0.35355) = -9.03
    // dB at the cutoff, twice that for the pair. As factors the bands are 0.125, 0.75 and 0.125,
    // which add up to 1 and so agree with the all-pass sum.
    EXPECT_NEAR(-18.06, band_db(0), 0.01);
    EXPECT_NEAR(-2.50, band_db(1), 0.01);
    EXPECT_NEAR(-18.06, band_db(2), 0.01);
    // The curves are the same responses at the curve frequencies.
    const float *low = get_pointer(c, 6, 0);
    const float *high = get_pointer(c, 6, 2);
    EXPECT_NEAR(0.0f, low[0], 0.05f);   // 10 Hz: all in the low band
    EXPECT_LT(high[0], -60.0f);
    EXPECT_NEAR(0.0f, high[199], 0.05f); // near Nyquist: all in the high band
    // Taking the angle from the crossover's own table keeps this check independent of how the
    // curve points are spaced.
    const float w = c->curve_omega[120];
    EXPECT_FLOAT_EQ(biquad_gain_db(&c->sections[1][0], w) + biquad_gain_db(&c->sections[1][1], w),
                    get_pointer(c, 6, 1)[120]);
    crossover_close(&c);
}

// With ratio 1 every band limiter is a pure look-ahead delay; switching one
// band's limiter off must not take that band out of line with the others.
TEST(Crossover, ABypassedBandLimiterKeepsItsBandAligned)
{
    crossover *c = crossover_open(rate, -20.0f);
    for (int b = 0; b < 3; ++b) set_band(c, 9, b, ombrel_float(1.0f));
    // Ratio 1 also brings the makeup gain (parameter 12) to 0 dB; otherwise the default 12 dB
    // would hide the unity gain tested below.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(0.0f, get_float(c, 12, b));
    set_band(c, 7, 0, ombrel_bool(true));
    // Several frequencies are needed because a shift can hide at one of them: 44 samples are
    // almost exactly one cycle at 364 Hz but 0.55 of a cycle at 200 Hz, where overlapping bands
    // would partly cancel.
    for (float f : {200.0f, 364.0f, 500.0f, 698.0f, 1000.0f, 1500.0f, 2000.0f})
        EXPECT_NEAR(0.0, through_crossover_db(c, f), 0.01) << f;
    // Now two bands bypass their limiters and one does not, so the alignment must hold for a mix
    // in either direction.
    set_band(c, 7, 1, ombrel_bool(true));
    for (float f : {300.0f, 700.0f, 1100.0f}) EXPECT_NEAR(0.0, through_crossover_db(c, f), 0.01) << f;
    crossover_close(&c);
}

// Runs split, effects and sum once over the whole signal, so the stored band levels can be
// compared with an RMS over the complete buffers.
TEST(Crossover, BandLimitersLiftQuietBands)
{
    crossover *c = crossover_open(rate, -20.0f);
    // A quiet 100 Hz tone lies in the low band, below its -40 dBFS threshold:
    // the fixed 12 dB makeup lifts it.
    std::vector<float> x = signals::sine(100.0f, 2.0f, rate, 0.002f);
    bands_buffer bands(x.size());
    std::vector<float> y(x.size());
    crossover_split(c, x.data(), (int32_t)x.size(), bands.pointers);
    const float w = 100.0f * 6.2831855f / rate;
    const double low_db = biquad_gain_db(&c->sections[0][0], w) + biquad_gain_db(&c->sections[0][1], w);
    // A sine of amplitude 0.002 has an RMS of 0.002 / sqrt(2), about 0.00141, scaled here by the
    // low band's own gain at 100 Hz.
    EXPECT_NEAR(0.002 / std::sqrt(2.0) * std::pow(10.0, low_db / 20.0), c->band_level_in[0], 2e-5);
    EXPECT_LT(c->band_level_in[2], 1e-5f);
    // This must come before crossover_effects, which rewrites the bands in place; afterwards the
    // buffers match band_level_out instead.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(rms(bands.pointers[b], (int32_t)x.size()), c->band_level_in[b]) << b;
    crossover_effects(c, bands.pointers, (int32_t)x.size());
    crossover_sum(c, bands.pointers, (int32_t)x.size(), y.data());
    for (int b = 0; b < 3; ++b) EXPECT_EQ(rms(bands.pointers[b], (int32_t)x.size()), c->band_level_out[b]) << b;
    // The first second is left out of both levels, so the limiter's onset does not count.
    EXPECT_NEAR(12.0, rms_db(y, 16000) - rms_db(x, 16000), 0.1);
    // 12 dB is a factor of 3.98; the tolerance of a tenth of the input level covers the rounding
    // to 4.
    EXPECT_NEAR(4.0f * c->band_level_in[0], c->band_level_out[0], 0.1f * c->band_level_in[0]);
    const float *in = get_pointer(c, 3, -1);
    const float *out = get_pointer(c, 4, -1);
    // The addresses are compared, not the values: the getter hands out the crossover's own level
    // arrays, so a caller sees later updates without asking again.
    EXPECT_EQ(c->band_level_in, in);
    EXPECT_EQ(c->band_level_out, out);
    // Clearing must reach the measured levels, the filter memories and the limiter gains alike, or
    // old audio would colour the next signal.
    crossover_clear(c);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(0.0f, c->band_level_in[b]);
        EXPECT_EQ(0.0f, c->band_level_out[b]);
        EXPECT_EQ(0.0f, c->sections[b][1].y1);
        EXPECT_EQ(0.0f, c->band_limiters[b]->gain_db);
    }
    crossover_close(&c);
}

// One attempt to change a setting. The parameters used are 1 cutoff, 2 quality, 7 band limiter
// bypass, 8 threshold, 9 ratio, 10 attack and 12 makeup.
struct crossover_case {
    int32_t parameter;
    int32_t band;
    ombrel_value value;
    bool accepted;
};

TEST(Crossover, SettingsTable)
{
    const float root_two = std::sqrt(2.0f); // 1.41421354 lies below sqrt(2)
    // The quality range is open below and closed above: the float just under sqrt(2) is refused,
    // its next neighbour passes, and so does 100. The cutoff range includes both ends, 20 and
    // 8000. Makeup can be read but not set, since it follows from the ratio. Per-band parameters
    // refuse both band 3 and band -1.
    const crossover_case cases[] = {
        {2, -1, ombrel_float(1.0f), false},
        {2, -1, ombrel_float(1.5f), true},
        {2, -1, ombrel_float(root_two), false},
        {2, -1, ombrel_float(std::nextafter(root_two, 2.0f)), true},
        {2, -1, ombrel_float(100.0f), true},
        {2, -1, ombrel_float(101.0f), false},
        {2, -1, ombrel_float(INFINITY), false},
        {2, -1, ombrel_float(NAN), false},
        {1, -1, ombrel_float(19.0f), false},
        {1, -1, ombrel_float(20.0f), true},
        {1, -1, ombrel_float(8000.0f), true},
        {1, -1, ombrel_float(8000.1f), false},
        {1, -1, ombrel_float(NAN), false},
        {9, 0, ombrel_float(0.0f), false},
        {9, 0, ombrel_float(0.5f), false},
        {9, 0, ombrel_float(NAN), false},
        {10, 0, ombrel_float(-1.0f), false},
        {11, 2, ombrel_float(NAN), false},
        {10, 1, ombrel_float(0.0f), true},
        {12, 0, ombrel_float(3.0f), false},
        {7, 3, ombrel_bool(true), false},
        {8, 3, ombrel_float(-30.0f), false},
        {9, -1, ombrel_float(10.0f), false},
        {8, 1, ombrel_float(-30.0f), true},
    };
    for (const crossover_case &k : cases) {
        // A new crossover for each case keeps an accepted value from changing the starting point
        // of the next one.
        crossover *c = crossover_open(rate, -20.0f);
        const float cutoff = c->cutoff, quality = c->quality, ratio = c->band_limiters[0]->ratio;
        const float attack = c->band_limiters[0]->attack_ms;
        EXPECT_EQ(k.accepted, crossover_set(c, k.parameter, k.band, k.value))
            << k.parameter << " " << k.band << " " << k.value.f;
        // A refused value must leave the old settings fully in place, including the makeup that a
        // new ratio would have recomputed.
        if (!k.accepted) {
            EXPECT_EQ(cutoff, c->cutoff);
            EXPECT_EQ(quality, c->quality);
            EXPECT_EQ(ratio, get_float(c, 9, 0));
            EXPECT_EQ(attack, get_float(c, 10, 0));
            EXPECT_EQ(12.0f, get_float(c, 12, 0));
        }
        crossover_close(&c);
    }
}

// The expected makeups fit min((-20 - threshold) * (1 - 1 / ratio), 12), with -20 as passed to
// crossover_open. Threshold -40 and ratio 10 give 20 * 0.9 = 18, capped to 12; ratio 1.5 gives 20
// / 3 = 6.67.
TEST(Crossover, RatioSetsTheMakeupFromTheCurrentThreshold)
{
    crossover *c = crossover_open(rate, -20.0f);
    EXPECT_EQ(-40.0f, get_float(c, 8, 0));
    EXPECT_EQ(20.0f, get_float(c, 9, 1));
    EXPECT_EQ(200.0f, get_float(c, 10, 0));
    EXPECT_EQ(500.0f, get_float(c, 11, 1));
    EXPECT_EQ(10.0f, get_float(c, 10, 2));
    set_band(c, 9, 0, ombrel_float(10.0f));
    EXPECT_EQ(12.0f, get_float(c, 12, 0)); // min(18, 12)
    set_band(c, 9, 0, ombrel_float(1.5f));
    EXPECT_NEAR(6.6667f, get_float(c, 12, 0), 1e-3f);
    // A new threshold alone leaves the makeup; the next ratio uses it.
    set_band(c, 8, 0, ombrel_float(-30.0f));
    EXPECT_NEAR(6.6667f, get_float(c, 12, 0), 1e-3f);
    // With the threshold now at -30 the span is 10 dB, and ratio 2 keeps half of it: 5 dB.
    set_band(c, 9, 0, ombrel_float(2.0f));
    EXPECT_NEAR(5.0f, get_float(c, 12, 0), 1e-5f);
    char slot[8];
    // Band 3 is one past the end, and reading must refuse it just as setting does.
    for (int32_t p = 7; p <= 12; ++p) EXPECT_FALSE(crossover_get(c, p, 3, slot)) << p;
    EXPECT_FALSE(crossover_get(c, CROSSOVER_RESPONSE_CURVE, 3, slot));
    ASSERT_TRUE(crossover_get(c, CROSSOVER_CURVE_POINTS_PARAMETER, -1, slot));
    int32_t points;
    std::memcpy(&points, slot, sizeof points);
    EXPECT_EQ(200, points);
    // Reset brings every default back; the quality can only come back this way.
    set_band(c, 2, -1, ombrel_float(1.5f));
    set_band(c, 1, -1, ombrel_float(1000.0f));
    set_band(c, 0, -1, ombrel_bool(true));
    crossover_reset(c);
    EXPECT_EQ(0.35355339f, c->quality);
    EXPECT_EQ(698.46f, c->cutoff);
    EXPECT_EQ(-40.0f, get_float(c, 8, 0));
    EXPECT_EQ(12.0f, get_float(c, 12, 0));
    // Bypass was switched on just before the reset and survives it, unlike the other settings
    // checked here.
    EXPECT_TRUE(c->bypass);
    // Band limiters keep the look-ahead they were opened with.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(44, limiter_delay(c->band_limiters[b]));
    // Four samples at 16 kHz are 0.25 ms, the unit in which the latency is reported.
    EXPECT_EQ(4, crossover_delay(c));
    EXPECT_FLOAT_EQ(0.25f, crossover_latency(c));
    crossover_close(&c);
}

// Parameter 0 bypasses the whole crossover: split, effects and sum return without writing bands,
// output or levels. The caller therefore gets no copy of the input in `out`.
TEST(Crossover, BypassedCrossoverTouchesNothing)
{
    crossover *c = crossover_open(rate, -20.0f);
    set_band(c, 0, -1, ombrel_bool(true));
    std::vector<float> x = signals::noise(0.1f, rate, 0.5f);
    std::vector<float> out(x.size(), 3.0f);
    bands_buffer bands(x.size());
    crossover_split(c, x.data(), (int32_t)x.size(), bands.pointers);
    crossover_effects(c, bands.pointers, (int32_t)x.size());
    crossover_sum(c, bands.pointers, (int32_t)x.size(), out.data());
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(-7.0f, bands.b0[i]);
        ASSERT_EQ(3.0f, out[i]);
    }
    EXPECT_EQ(0.0f, c->band_level_in[0]);
    crossover_close(&c);
}

TEST(Crossover, CutoffAtNyquistStaysStable)
{
    std::vector<float> x = signals::noise(600.0f, rate, 0.05f, 3);
    // These are the two ends of the accepted quality range, so the filters are tried at their
    // least and most resonant.
    for (float q : {std::nextafter(std::sqrt(2.0f), 2.0f), 100.0f}) {
        crossover *c = crossover_open(rate, -20.0f);
        set_band(c, 1, -1, ombrel_float(8000.0f));
        set_band(c, 2, -1, ombrel_float(q));
        for (int b = 0; b < 3; ++b)
            for (int s = 0; s < 2; ++s) {
                const biquad &k = c->sections[b][s];
                // For a second-order section, |a2| < 1 together with |a1| < 1 + a2 puts both poles
                // inside the unit circle. With a2 = 0.98, for example, |a1| has to stay below
                // 1.98.
                EXPECT_LT(std::fabs(k.a2), 1.0f) << q;
                EXPECT_LT(std::fabs(k.a1), 1.0f + k.a2) << q;
            }
        bands_buffer bands(x.size() / 100);
        const int32_t n = (int32_t)(x.size() / 100);
        // A high quality rings loudly near the cutoff, but the level must not
        // grow: the last minutes peak no higher than the first.
        float first = 0.0f, last = 0.0f;
        for (int32_t at = 0; at + n <= (int32_t)x.size(); at += n) {
            // Only the split runs, so the peaks come straight from the filters and no limiter can
            // mask a growing level.
            crossover_split(c, x.data() + at, n, bands.pointers);
            float &peak = at < (int32_t)x.size() / 2 ? first : last;
            for (int b = 0; b < 3; ++b)
                for (int32_t i = 0; i < n; ++i) peak = std::fmax(peak, std::fabs(bands.pointers[b][i]));
        }
        EXPECT_TRUE(std::isfinite(last)) << q;
        EXPECT_LT(last, 1.5f * first) << q;
        EXPECT_LT(last, 1000.0f) << q;
        // The cutoff is kept exactly as set and not quietly lowered to make the filters stable.
        EXPECT_EQ(8000.0f, get_float(c, 1, -1));
        crossover_close(&c);
    }
}

} // namespace

// The three band limiters stepped side by side give each band the floats its
// own limiter gives it alone, over loud and quiet stretches and calls of
// several sizes.
TEST(Crossover, BandLimitersSideBySideGiveEachBandItsOwnFloats)
{
    // Both crossovers start from the same state and split the same signal, so any later difference
    // comes from the way the limiters are stepped.
    crossover *together = crossover_open(rate, -20.0f), *alone = crossover_open(rate, -20.0f);
    std::vector<float> x = signals::sine(150.0f, 0.5f, rate, 0.5f);
    const std::vector<float> high = signals::sine(3000.0f, 0.5f, rate, 0.05f);
    x.insert(x.end(), high.begin(), high.end());
    x.insert(x.end(), 700, 0.0f);
    bands_buffer a(x.size()), b(x.size());
    crossover_split(together, x.data(), (int32_t)x.size(), a.pointers);
    crossover_split(alone, x.data(), (int32_t)x.size(), b.pointers);
    int32_t at = 0, call = 0;
    const int32_t sizes[] = {512, 1, 63, 65, 1000};
    while (at < (int32_t)x.size()) {
        // The uneven call sizes show that results do not depend on where the signal is cut; the
        // minimum trims the last call to what is left.
        const int32_t n = std::min((int32_t)x.size() - at, sizes[call++ % 5]);
        float *shifted_a[3], *shifted_b[3];
        // Both limiter paths work in place, so the pointers move on by the samples already done
        // and no sample is limited twice.
        for (int k = 0; k < 3; ++k) shifted_a[k] = a.pointers[k] + at, shifted_b[k] = b.pointers[k] + at;
        crossover_effects(together, shifted_a, n);
        for (int k = 0; k < 3; ++k) limiter_feed(alone->band_limiters[k], shifted_b[k], n, shifted_b[k]);
        at += n;
    }
    for (int k = 0; k < 3; ++k) {
        int32_t different = 0;
        // Comparing bytes asks for identical floats, stricter than ==, which treats 0 and -0 as
        // equal. Counting the differences gives one failure per band instead of thousands.
        for (size_t i = 0; i < x.size(); ++i)
            different += std::memcmp(&a.pointers[k][i], &b.pointers[k][i], sizeof(float)) != 0;
        EXPECT_EQ(0, different) << "band " << k;
        // Equal output is not enough: the gain carried into the next call must match as well.
        EXPECT_EQ(alone->band_limiters[k]->gain_db, together->band_limiters[k]->gain_db) << k;
    }
    crossover_close(&together);
    crossover_close(&alone);
}

// The split steps the three bands in vector lanes; each band must be the
// floats of its own two sections run one sample at a time.
TEST(Crossover, SplitGivesEachBandTheFloatsOfItsOwnSections)
{
    crossover *c = crossover_open(rate, -20.0f);
    std::vector<float> x = signals::noise(0.3f, rate, 0.5f);
    const std::vector<float> tone = signals::sine(440.0f, 0.5f, rate, 0.2f);
    x.insert(x.end(), tone.begin(), tone.end());
    // The sections are copied, memories included, before the first split, so the scalar reference
    // starts from the same state as the crossover.
    biquad sections[3][2];
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 2; ++k) sections[b][k] = c->sections[b][k];
    bands_buffer bands(x.size());
    // Two calls, so the kept memories carry over.
    const int32_t first = 1000;
    crossover_split(c, x.data(), first, bands.pointers);
    float *rest[3] = {bands.pointers[0] + first, bands.pointers[1] + first, bands.pointers[2] + first};
    crossover_split(c, x.data() + first, (int32_t)x.size() - first, rest);
    for (int b = 0; b < 3; ++b) {
        int32_t different = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            // The order of the two sections matters: swapping them could round differently and
            // break the bit-for-bit match.
            const float y = biquad_process(biquad_process(x[i], &sections[b][0]), &sections[b][1]);
            different += std::memcmp(&y, &bands.pointers[b][i], sizeof(float)) != 0;
        }
        EXPECT_EQ(0, different) << "band " << b;
        // The lanes must also write their final memories back to the sections, since the next
        // split continues from them.
        EXPECT_EQ(sections[b][1].y1, c->sections[b][1].y1) << b;
    }
    crossover_close(&c);
}
