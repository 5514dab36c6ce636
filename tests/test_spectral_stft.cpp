// STFT over GSL's half-complex transform, power and phases, the
// log-frequency interpolator and instantaneous frequency.
#include "base/numeric.h"
#include "spectral/interpolator.h"
#include "spectral/stft.h"
#include "spectral/window.h"
#include "support/signals.h"

#include <gsl/gsl_fft_real_float.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Pins the packing that the spectral code relies on: for N = 16 the real part of bin k sits at
// index k and its imaginary part at N - k, both unscaled. The helpers then unpack such an array
// into N/2 + 1 = 9 values.
TEST(halfcomplex, gsl_layout_of_known_signals)
{
    std::vector<float> c(16), s(16), ones(16, 1.0f);
    for (int n = 0; n < 16; ++n) {
        c[n] = std::cos(2.0f * 3.1415927f * 3.0f * n / 16.0f);
        s[n] = 0.5f * std::sin(2.0f * 3.1415927f * 5.0f * n / 16.0f);
    }
    gsl_fft_real_float_radix2_transform(c.data(), 1, 16);
    gsl_fft_real_float_radix2_transform(s.data(), 1, 16);
    gsl_fft_real_float_radix2_transform(ones.data(), 1, 16);
    // A unit cosine on bin 3 sums to N/2 = 8 in the real slot.
    EXPECT_NEAR(c[3], 8.0f, 1e-5f);
    // The sine of amplitude 0.5 on bin 5 gives -0.5 * 16/2 = -4, and its imaginary slot is 16 - 5
    // = 11.
    EXPECT_NEAR(s[11], -4.0f, 1e-5f);
    EXPECT_NEAR(ones[0], 16.0f, 1e-5f);

    std::vector<float> m(9), p(9);
    halfcomplex_magnitudes(c.data(), 16, m.data());
    halfcomplex_phases(c.data(), 16, p.data());
    EXPECT_NEAR(m[3], 8.0f, 1e-5f);
    EXPECT_NEAR(p[3], 0.0f, 1e-5f);
    halfcomplex_magnitudes(s.data(), 16, m.data());
    halfcomplex_phases(s.data(), 16, p.data());
    EXPECT_NEAR(m[5], 4.0f, 1e-5f);
    // Real part 0 and imaginary part -4 put the phase at -pi/2, so the sign of the imaginary slot
    // must survive the unpacking.
    EXPECT_NEAR(p[5], -3.1415927f / 2.0f, 1e-5f);
    for (int k = 0; k <= 8; ++k)
        if (k != 5) {
            EXPECT_NEAR(m[k], 0.0f, 1e-4f) << k;
        }

    // Bins 0 and N/2 carry only a sign: phase 0 or pi, pi also for -0.
    std::vector<float> x(4, 0.0f);
    x[0] = -1.0f;
    // With N = 4 this slot is bin N/2, while slots 1 and 3 hold the two parts of bin 1.
    x[2] = -0.0f;
    std::vector<float> ph(3);
    halfcomplex_phases(x.data(), 4, ph.data());
    EXPECT_FLOAT_EQ(ph[0], 3.1415927f);
    EXPECT_FLOAT_EQ(ph[2], 3.1415927f);
}

TEST(power, squares_in_place)
{
    std::vector<float> v = {1.0f, -2.0f, 3.0f, 4.0f};
    // Input and output are the same array, and the count of 3 must leave the fourth value at 4
    // instead of 16.
    power_spectrum(v.data(), 3, v.data());
    EXPECT_EQ(v, (std::vector<float>{1.0f, 4.0f, 9.0f, 4.0f}));
    power_spectrum(v.data(), 0, v.data());
    EXPECT_EQ(v[0], 1.0f);
}

// Shared setup: a 2048-sample window, a hop of 512 and a transform of 4096. The window struct
// points into a vector owned by the fixture, and TearDown closes the transform while the vectors
// still exist.
struct stft_fixture : ::testing::Test {
    std::vector<float> values = std::vector<float>(2048);
    analysis_window w{};
    std::vector<float> work = std::vector<float>(4096);
    std::vector<float> mags = std::vector<float>(4096), phases = std::vector<float>(4096);
    stft *s = nullptr;
    void SetUp() override
    {
        w.values = values.data();
        sine_window(&w, 2048, false, true);
        s = stft_open(&w, 512, work.data(), 4096);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { stft_close(&s); }
};

TEST_F(stft_fixture, geometry_and_refusals)
{
    // The overlap is window minus hop, 2048 - 512.
    EXPECT_EQ(s->overlap, 1536);
    // Sizes GSL would abort on never get there.
    EXPECT_EQ(stft_open(&w, 512, work.data(), 3000), nullptr);
    // 1024 is a power of two but shorter than the window; below, a hop of 0 and a hop longer than
    // the window are refused as well.
    EXPECT_EQ(stft_open(&w, 512, work.data(), 1024), nullptr);
    EXPECT_EQ(stft_open(&w, 0, work.data(), 4096), nullptr);
    EXPECT_EQ(stft_open(&w, 4096, work.data(), 4096), nullptr);
    EXPECT_EQ(stft_open(nullptr, 512, work.data(), 4096), nullptr);
    std::vector<float> sig(2048, 1.0f), out(4096, -1.0f);
    // A refused size is reported by the return value, and the output keeps its -1 marker.
    EXPECT_FALSE(magnitude_spectrum(sig.data(), values.data(), 2048, work.data(), 3000, out.data()));
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_TRUE(fft_size_valid(4096));
    EXPECT_FALSE(fft_size_valid(0));
    EXPECT_FALSE(fft_size_valid(-4096));
    EXPECT_FALSE(fft_size_valid(4095));
    // Null handles have to be accepted quietly; these three calls pass by returning.
    stft_close(nullptr);
    stft_clear(nullptr);
    stft_feed(nullptr, sig.data(), 512, out.data(), nullptr);
}

TEST_F(stft_fixture, sine_on_a_bin_peaks_there_with_its_amplitude)
{
    const int bin = 100; // 390.625 Hz
    const std::vector<float> x = signals::sine(bin * 3.90625f, 1.0f, 16000, 0.1f);
    // Four hops fill the 2048-sample window, so the last of the eight spectra holds nothing but
    // the sine.
    for (int hop = 0; hop < 8; ++hop) stft_feed(s, x.data() + hop * 512, 512, mags.data(), phases.data());
    int best = 0;
    for (int k = 0; k <= 2048; ++k)
        if (mags[k] > mags[best]) best = k;
    EXPECT_EQ(best, bin);
    // Magnitudes come out in units of amplitude, close to 0.1 here, unlike the raw transform,
    // where a unit cosine over 16 samples gives 8.
    EXPECT_GE(mags[bin], 0.097f);
    EXPECT_LE(mags[bin], 0.1005f);
}

TEST_F(stft_fixture, short_hop_leaves_zeros_in_the_newest_part)
{
    std::vector<float> x(512, 0.5f);
    stft_feed(s, x.data(), 512, mags.data(), nullptr);
    // A short feed still moves the frame by a full hop: the first block goes from 1536..2047 to
    // 1024..1535, the 200 new samples fill 1536..1735, and the rest up to 2047 is zero.
    stft_feed(s, x.data(), 200, mags.data(), nullptr);
    for (int i = 1024; i < 1536 + 200; ++i) ASSERT_EQ(s->frame[i], 0.5f) << i;
    for (int i = 1536 + 200; i < 2048; ++i) ASSERT_EQ(s->frame[i], 0.0f) << i;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(s->frame[i], 0.0f) << i;
    stft_clear(s);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(s->frame[i], 0.0f);
}

TEST_F(stft_fixture, silence_gives_zero_magnitudes)
{
    std::vector<float> x(512, 0.0f);
    stft_feed(s, x.data(), 512, mags.data(), phases.data());
    for (int k = 0; k <= 2048; ++k) ASSERT_EQ(mags[k], 0.0f);
}

// Builds one point per semitone with both ends included, so a note's index is note - lowest: with
// the defaults, note 69 is point 38.
std::vector<float> voice_omegas(float concert = 440.0f, int lowest = 31, int highest = 117)
{
    std::vector<float> o;
    for (int n = lowest; n <= highest; ++n) o.push_back(midi_to_omega((float)n, concert, 16000));
    return o;
}

TEST(interpolator, geometry_and_weights)
{
    const std::vector<float> omega = voice_omegas();
    interpolator *p = interpolator_open(16000, 4096, 512, omega.data(), (int32_t)omega.size());
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->bin_width, 3.90625f);
    // Moving on by one hop turns the phase by 2 pi * 512 / 4096 = pi/4 per bin; phase_scale is the
    // inverse, 4/pi, which turns a phase difference back into bins.
    EXPECT_NEAR(p->hop_advance, 0.7853982f, 1e-7f);
    EXPECT_NEAR(p->phase_scale, 1.27324f, 1e-5f);
    const int point = 69 - 31;
    // 440 / 3.90625 = 112.64, so the point lies between bins 112 and 113, and the nearer bin gets
    // the larger weight, 0.64.
    EXPECT_EQ(p->lower_bin[point], 112);
    EXPECT_EQ(p->upper_bin[point], 113);
    EXPECT_NEAR(p->lower_weight[point], 0.36f, 1e-3f);
    EXPECT_NEAR(p->upper_weight[point], 0.64f, 1e-3f);

    // Linear interpolation of the power between the two bins.
    std::vector<float> power(4096, 0.0f), out(omega.size());
    power[112] = 1.0f;
    power[113] = 2.0f;
    interpolator_feed(p, power.data(), out.data());
    EXPECT_NEAR(out[point], 0.36f * 1.0f + 0.64f * 2.0f, 1e-5f);
    interpolator_close(&p);
    EXPECT_EQ(p, nullptr);
    // The first close has nulled the pointer, so closing again must do nothing.
    interpolator_close(&p);
}

TEST(interpolator, wrap_phase_principal_value)
{
    EXPECT_NEAR(wrap_phase(2.5f * 3.1415927f), 0.5f * 3.1415927f, 1e-5f);
    // 3 pi lies on the edge of the range, where rounding may give either +pi or -pi, so only the
    // size is compared.
    EXPECT_NEAR(std::fabs(wrap_phase(3.0f * 3.1415927f)), 3.1415927f, 1e-5f);
    EXPECT_NEAR(wrap_phase(-0.5f), -0.5f, 1e-6f);
    EXPECT_NEAR(wrap_phase(2.0f * 3.1415927f + 0.25f), 0.25f, 1e-5f);
}

// Two consecutive frames of a steady sine read back its frequency.
float estimate(float frequency, float concert, int point, const std::vector<float> &omega)
{
    std::vector<float> values(2048), work(4096), mags(4096), ph(4096), prev(2048, 0.0f);
    analysis_window w{};
    w.values = values.data();
    sine_window(&w, 2048, false, true);
    stft *s = stft_open(&w, 512, work.data(), 4096);
    interpolator *p = interpolator_open(16000, 4096, 512, omega.data(), (int32_t)omega.size());
    (void)concert;
    const std::vector<float> x = signals::sine(frequency, 1.0f, 16000, 0.3f);
    float f = 0.0f;
    // The first hops see a partly empty window. By the sixth, this frame and the one before are
    // both full of signal, and only that last estimate is returned.
    for (int hop = 0; hop < 6; ++hop) {
        stft_feed(s, x.data() + hop * 512, 512, mags.data(), ph.data());
        f = instantaneous_frequency(p, point, ph.data(), prev.data());
        // Must follow the estimate, which needs the phases of the preceding hop; copying earlier
        // would compare a frame with itself.
        std::copy(ph.begin(), ph.begin() + 2048, prev.begin());
    }
    stft_close(&s);
    interpolator_close(&p);
    return f;
}

TEST(interpolator, instantaneous_frequency_of_a_steady_sine)
{
    const std::vector<float> voice = voice_omegas();
    EXPECT_NEAR(estimate(440.0f, 440.0f, 69 - 31, voice), 440.0f, 0.05f);
    // 50 cents below E2 (note 40) at the E2 point.
    const float low = 440.0f * std::pow(2.0f, (39.5f - 69.0f) / 12.0f);
    // The tone at about 77.8 Hz lies at bin 19.9, over a bin below the point at 21.1, so the
    // result must come from the phase advance and not from the point's own frequency.
    const float f = estimate(low, 440.0f, 40 - 31, voice);
    EXPECT_NEAR(1200.0f * std::log2(f / midi_to_frequency(40.0f, 440.0f)), -50.04f, 0.1f);
    // B0 on the full scale (from note 15).
    const std::vector<float> full = voice_omegas(440.0f, 15, 119);
    EXPECT_NEAR(estimate(30.87f, 440.0f, 23 - 15, full), 30.869f, 0.01f);
}

TEST(interpolator, frequency_outside_the_scale_or_phase_buffer_is_zero)
{
    const std::vector<float> omega = voice_omegas(450.0f, 15, 119);
    interpolator *p = interpolator_open(16000, 4096, 512, omega.data(), (int32_t)omega.size());
    std::vector<float> ph(4096, 0.1f), prev(2048, 0.0f);
    const int top = (int)omega.size() - 1; // note 119 at 450 Hz lies above Nyquist
    // Note 119 is about 8082 Hz here, near bin 2069, past the 2048 phases kept in prev.
    EXPECT_GE(p->upper_bin[top], 2048);
    EXPECT_EQ(instantaneous_frequency(p, top, ph.data(), prev.data()), 0.0f);
    EXPECT_EQ(instantaneous_frequency(p, -1, ph.data(), prev.data()), 0.0f);
    EXPECT_EQ(instantaneous_frequency(p, (int)omega.size(), ph.data(), prev.data()), 0.0f);
    EXPECT_EQ(instantaneous_frequency(nullptr, 3, ph.data(), prev.data()), 0.0f);
    // An ordinary point with the same phases still gives a frequency, so the zeros above come from
    // the range checks.
    EXPECT_GT(instantaneous_frequency(p, 40, ph.data(), prev.data()), 0.0f);
    // Points above Nyquist read the zeroed upper half of a power array.
    std::vector<float> power(4096, 0.0f), out(omega.size());
    for (int k = 0; k <= 2048; ++k) power[k] = 1.0f;
    interpolator_feed(p, power.data(), out.data());
    EXPECT_EQ(out[top], 0.0f);
    // Both neighbouring bins hold 1, so this also shows that the two weights add up to 1.
    EXPECT_FLOAT_EQ(out[40], 1.0f);
    interpolator_close(&p);
}

} // namespace
