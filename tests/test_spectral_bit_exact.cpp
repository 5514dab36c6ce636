// The fast paths of the resampler, the decomposition and the per-hop phases
// give exactly the floats of a plain, term-by-term evaluation kept here:
// every output sample, activation and phase that can be read, bit for bit,
// over sines, noise and harmonic tones at several rates and call sizes, in
// both lane widths.
#include "spectral/decomposition.h"
#include "spectral/dictionary.h"
#include "spectral/front_end.h"
#include "spectral/interpolator.h"
#include "base/lanes.h"
#include "base/rounded_math.h"
#include "spectral/resampler.h"
#include "spectral/stft.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const float pi = 3.1415927f;

// Comparing the bit patterns is stricter than ==: 0.0 and -0.0 differ here, while two NaNs with
// the same bits match. The copy through memcpy avoids reading a float through an integer pointer.
uint32_t bits(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
}

// The converter evaluated the slow, obvious way: three sines per output and
// the windowed sinc of every tap computed from them, summed tap by tap.
struct plain_resampler {
    int32_t decimation = 1;
    bool interpolating = false;
    bool decimating = false;
    float step = 1.0f;
    float tap_sin[24];
    float tap_cos[24];
    std::vector<float> interpolation; // 23 of history, then the new samples
    std::vector<float> coefficients;
    std::vector<float> decimation_buffer; // taps - 1 of history, then the new samples
    // Where the next output falls, in input samples counted from the start of the next call's
    // block; interpolate() carries it from call to call.
    float position = 0.0f;
    // The same for the decimator, in whole samples. It may exceed the length of the next block,
    // which then yields no output.
    int32_t phase = 0;

    plain_resampler(int32_t input_rate, int32_t output_rate)
    {
        // The input is first raised by f to a whole multiple e of the output rate, then every e-th
        // sample is kept. 44100 to 16000 gives e = 3 and f = 48000 / 44100 = 1.088; 48000 gives e
        // = 3 and f = 1, so nothing is interpolated; 8000 gives e = 1 and f = 2, so nothing is
        // decimated.
        const int32_t e = (int32_t)ceilf((float)input_rate / (float)output_rate);
        const float f = (float)((int64_t)output_rate * e) / (float)input_rate;
        decimation = e;
        decimating = e > 1;
        interpolating = f > 1.0f;
        step = 1.0f / f;
        for (int32_t j = 0; j < 24; ++j) {
            // b is the fixed part of the window angle of tap j. With it sin(pi * (frac + 11 - j) /
            // 12) follows from one sine and one cosine of pi * frac / 12 by the addition formula.
            // The table is computed in double and rounded once to float.
            const double b = 3.141592653589793 * (11 - j) / 12.0;
            tap_sin[j] = (float)sin(b);
            tap_cos[j] = (float)cos(b);
        }
        interpolation.assign(23, 0.0f);
        const int32_t taps = 24 * e;
        coefficients.resize((size_t)taps);
        for (int32_t i = 0; i < taps; ++i) {
            // w runs from 12 - 1/e down to -12, where the last tap is 0. For e = 3 there are 72
            // taps and tap 35 sits at w = 0; there the formula would divide 0 by 0, so its limit,
            // 0.79, is used.
            const float w = 12.0f - (float)(i + 1) / (float)e;
            float c;
            if (w <= -12.0f || w >= 12.0f)
                c = 0.0f;
            else if (w == 0.0f)
                c = 0.79f;
            else
                c = 12.0f * sinf(pi * w / 12.0f) * sinf(0.79f * pi * w) / (pi * pi * w * w);
            // The taps are spaced 1/e apart, so their plain sum is close to e; dividing by e
            // brings the gain for a constant signal close to 1.
            coefficients[(size_t)i] = c / (float)e;
        }
        // With taps - 1 zeros ahead of the first block, the first output already has a full set of
        // samples to read.
        decimation_buffer.assign((size_t)taps - 1, 0.0f);
    }

    // Both sines are passed in because the caller derives them for all taps from three
    // evaluations. The test for 0 has to come before the division by d * d.
    static float kernel(float d, float sin_pi_d, float sin_window)
    {
        if (d == 0.0f) return 1.0f;
        if (d <= -12.0f || d >= 12.0f) return 0.0f;
        return 12.0f * sin_window * sin_pi_d / (pi * pi * d * d);
    }

    std::vector<float> interpolate(const float *x, int32_t n, int32_t capacity)
    {
        // After this the buffer holds 23 + n samples. An output at whole position k < n reads k to
        // k + 23, at most index n + 22, which is the last one.
        interpolation.insert(interpolation.end(), x, x + n);
        std::vector<float> out;
        // The position is advanced by repeated float addition. Computing it as start + i * step
        // would round differently and break the bit-for-bit match.
        float a = position;
        int32_t k = (int32_t)a;
        while (k < n && (int32_t)out.size() < capacity) {
            const float frac = a - (float)k;
            // The sines themselves are the library's (tests/test_rounded_math.cpp).
            const float s = sine(pi * frac);
            const float sw = sine(pi * frac / 12.0f);
            const float cw = cosine(pi * frac / 12.0f);
            float y = 0.0f;
            for (int32_t j = 0; j < 24; ++j) {
                // sin(pi * (frac + 11 - j)) is sin(pi * frac) with a sign: 11 - j is even for odd
                // j, which keeps the sign, and odd for even j, which flips it.
                const float sin_pi_d = (j & 1) ? s : -s;
                const float sin_window = sw * tap_cos[j] + cw * tap_sin[j];
                // Terms are added in tap order, starting from 0. Float addition is not
                // associative, so another order could change the last bits of y.
                y += kernel(frac + 11.0f - (float)j, sin_pi_d, sin_window) *
                     interpolation[(size_t)(k + j)];
            }
            out.push_back(y);
            a += step;
            k = (int32_t)a;
        }
        // The next call counts from its own first sample, so the n samples used here are
        // subtracted. With step 0.5 and n = 3, outputs fall at 0, 0.5, 1, 1.5, 2 and 2.5, and a
        // ends at 3, leaving 0.
        position = a - (float)n;
        // Removing n samples from the front leaves exactly the last 23 as history, even when n is
        // smaller than 23.
        interpolation.erase(interpolation.begin(), interpolation.begin() + n);
        return out;
    }

    std::vector<float> decimate(const std::vector<float> &x, int32_t capacity)
    {
        const int32_t m = (int32_t)x.size();
        decimation_buffer.insert(decimation_buffer.end(), x.begin(), x.end());
        std::vector<float> out;
        int32_t k = phase;
        // k is at most m - 1, so the last tap reads index m - 1 + taps - 1, the end of the buffer.
        while (k < m && (int32_t)out.size() < capacity) {
            float y = 0.0f;
            for (size_t j = 0; j < coefficients.size(); ++j)
                y += coefficients[j] * decimation_buffer[(size_t)k + j];
            out.push_back(y);
            k += decimation;
        }
        // Carries the distance to the next output over the block border. With decimation 3, phase
        // 0 and m = 4, outputs fall at 0 and 3, k ends at 6, and the next output is at index 2 of
        // the next block.
        phase = k - m;
        decimation_buffer.erase(decimation_buffer.begin(), decimation_buffer.begin() + m);
        return out;
    }

    // With equal rates the block is copied through, and otherwise one or both stages run,
    // interpolation first. The history, position and phase carry over, so blocks must be passed in
    // stream order and none left out.
    std::vector<float> process(const float *x, int32_t n, int32_t capacity)
    {
        if (!interpolating && !decimating) return std::vector<float>(x, x + n);
        if (!decimating) return interpolate(x, n, capacity);
        // The capacity limits the final output only. The first stage runs without a limit, since
        // its samples are still to be thinned out by the decimation.
        std::vector<float> in = interpolating ? interpolate(x, n, INT32_MAX)
                                              : std::vector<float>(x, x + n);
        return decimate(in, capacity);
    }
};

// A signal is kept as a function of the rate, so each test can make it afresh at the rate it opens
// the resampler with.
struct signal_case {
    std::string name;
    std::vector<float> (*make)(int32_t rate);
};

std::vector<float> sine_of(int32_t rate) { return signals::sine(441.3f, 1.0f, rate, 0.8f); }
std::vector<float> noise_of(int32_t rate) { return signals::noise(1.0f, rate, 0.9f, 11); }
std::vector<float> tone_of(int32_t rate)
{
    return signals::harmonic(196.0f, 1.0f, rate, 12, 0.7f, 40.0f, 5.5f);
}
// Full scale and beyond, silence and a step: the clamps and zero crossings.
std::vector<float> edges_of(int32_t rate)
{
    std::vector<float> x = signals::silence(0.2f, rate);
    signals::append(x, signals::sine(3000.0f, 0.3f, rate, 1.5f));
    // A fifth of a second at exactly 1.0, which also makes the four parts add up to one second
    // like the other signals.
    std::vector<float> step((size_t)rate / 5, 1.0f);
    signals::append(x, step);
    signals::append(x, signals::silence(0.3f, rate));
    return x;
}

const signal_case signal_cases[] = {
    {"sine", sine_of}, {"noise", noise_of}, {"tone", tone_of}, {"edges", edges_of}};
// Against an output of 16000 these reach each path: 48000, 96000 and 384000 only decimate, by 3, 6
// and 24; 8000 and 11025 only interpolate; 44100, 22050 and 352800 do both.
const int32_t rates[] = {44100, 48000, 96000, 8000, 384000, 22050, 11025, 352800};

// Counts every compared sample; a comparison of nothing proves nothing.
struct tally {
    int64_t compared = 0;
    int64_t different = 0;
};

void compare(const std::vector<float> &expected, const float *got, int32_t n, tally *t,
             const std::string &where)
{
    // A failed ASSERT leaves only this function, not the test that called it. A length mismatch
    // therefore skips the samples of this block, and the caller goes on with the next one.
    ASSERT_EQ((int32_t)expected.size(), n) << where;
    for (int32_t i = 0; i < n; ++i) {
        ++t->compared;
        if (bits(expected[(size_t)i]) != bits(got[i])) {
            // At most five mismatches per tally are printed, while the count goes on, so the final
            // check against 0 still sees all of them.
            if (t->different++ < 5)
                ADD_FAILURE() << where << " sample " << i << ": " << expected[(size_t)i]
                              << " != " << got[i];
        }
    }
}

// Both lane widths: four everywhere, eight where the processor has AVX.
std::vector<bool> lane_widths()
{
    // The resampler picks its lane width when opened, so a throwaway one shows whether eight lanes
    // may be forced on this machine.
    resampler *probe = resampler_open(48000, 16000, 512);
    const bool wide = probe->wide;
    resampler_close(&probe);
    return wide ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

TEST(bit_exact, resampler_hop_by_hop_matches_the_plain_evaluation)
{
    const int32_t hop = 512;
    for (bool wide : lane_widths()) {
        for (int32_t rate : rates) {
            for (const signal_case &c : signal_cases) {
                const std::vector<float> x = c.make(rate);
                resampler *r = resampler_open(rate, 16000, hop);
                ASSERT_NE(r, nullptr) << rate;
                // Replaces the width chosen at opening, so the narrow path also runs on machines
                // that would pick the wide one.
                r->wide = wide;
                plain_resampler plain(rate, 16000);
                std::vector<float> out((size_t)hop);
                tally t;
                size_t at = 0;
                const std::string where = c.name + " at " + std::to_string(rate) + (wide ? " wide" : " narrow");
                for (int hops = 0;; ++hops) {
                    // The input needed for a full hop is asked again each time, as it can vary
                    // with the fractional position. At 44100 a hop of 512 outputs takes about 1411
                    // samples.
                    const int32_t d = resampler_input_size(r, hop);
                    // A tail too short for another full hop is left unread.
                    if (at + (size_t)d > x.size()) break;
                    const int32_t n = resampler_process(r, x.data() + at, d, out.data(), hop);
                    // The plain converter gets the same d samples in the same calls. Skipping one
                    // would leave its history and position behind the library's, and every later
                    // hop would differ.
                    compare(plain.process(x.data() + at, d, hop), out.data(), n, &t,
                            where + " hop " + std::to_string(hops));
                    at += (size_t)d;
                }
                EXPECT_EQ(t.different, 0) << where;
                // One second gives about 16000 output samples, so this fails if the loop stopped
                // early or the hops came back empty.
                EXPECT_GT(t.compared, 10000) << where;
                resampler_close(&r);
            }
        }
    }
}

// Uneven calls, from a single sample to most of a block, as the last hop of
// a file and the decoders make them.
TEST(bit_exact, resampler_uneven_calls_match_the_plain_evaluation)
{
    const int32_t block = 2048;
    // The sizes include 0, and several smaller than the decimation at high rates, where a call may
    // give no output. An empty result must then be empty on both sides, and the state must still
    // carry over.
    const int32_t sizes[] = {1, 7, 333, 1000, 64, 2, 517, 1499, 0, 250};
    for (int32_t rate : rates) {
        const std::vector<float> x = tone_of(rate);
        resampler *r = resampler_open(rate, 16000, block);
        ASSERT_NE(r, nullptr) << rate;
        plain_resampler plain(rate, 16000);
        std::vector<float> out((size_t)block);
        tally t;
        size_t at = 0;
        for (int call = 0;; ++call) {
            const int32_t want = sizes[call % 10];
            const int32_t most = resampler_largest_input_size(r, block);
            // Keeps the output within the block. At 8000 each input sample makes two outputs, so
            // about 1024 inputs fill the 2048 and the sizes 1499 is cut down.
            const int32_t d = want < most ? want : most;
            if (at + (size_t)d > x.size()) break;
            const int32_t n = resampler_process(r, x.data() + at, d, out.data(), block);
            compare(plain.process(x.data() + at, d, block), out.data(), n, &t,
                    "uneven at " + std::to_string(rate) + " call " + std::to_string(call));
            at += (size_t)d;
        }
        EXPECT_EQ(t.different, 0) << rate;
        EXPECT_GT(t.compared, 1000) << rate;
        resampler_close(&r);
    }
}

// Positions right at, just after and just before a whole sample: taps whose
// distance rounds to 0 or to the edge of the kernel.
TEST(bit_exact, resampler_positions_at_sample_boundaries)
{
    // Near 11 floats are about 9.5e-7 apart. 1e-7 + 11 rounds to 11, so tap 11 lands on distance 0
    // and tap 23 on -12. 0.99999994 + 11 rounds to 12, so tap 0 lands on 12 and tap 12 on 0.
    const float positions[] = {0.0f, 1e-7f, 3e-8f, 1e-30f, 0.99999994f, 0.9999999f,
                               0.5f, 0.25f,  0.75f, 0.999f,  5e-4f};
    // All four of these rates interpolate; at a rate that only decimates the position would have
    // no effect.
    for (int32_t rate : {44100, 8000, 11025, 352800}) {
        const std::vector<float> x = noise_of(rate);
        for (float p : positions) {
            resampler *r = resampler_open(rate, 16000, 512);
            ASSERT_NE(r, nullptr);
            plain_resampler plain(rate, 16000);
            // Warm the history, then set both to the same odd position.
            std::vector<float> out(512);
            const int32_t d = resampler_input_size(r, 512);
            // This hop's output is not compared. It fills the history with real samples, so that
            // the taps at the odd positions are multiplied by something other than zeros.
            resampler_process(r, x.data(), d, out.data(), 512);
            plain.process(x.data(), d, 512);
            r->position = p;
            plain.position = p;
            tally t;
            size_t at = (size_t)d;
            for (int hop = 1; hop < 6; ++hop) {
                // Has to be asked after the position was changed, since the input needed for a
                // full hop depends on it.
                const int32_t m = resampler_input_size(r, 512);
                ASSERT_LE(at + (size_t)m, x.size());
                const float *in = x.data() + at;
                const int32_t n = resampler_process(r, in, m, out.data(), 512);
                compare(plain.process(in, m, 512), out.data(), n, &t,
                        "position " + std::to_string(p) + " at " + std::to_string(rate));
                at += (size_t)m;
            }
            EXPECT_EQ(t.different, 0) << p << " at " << rate;
            EXPECT_GT(t.compared, 0);
            resampler_close(&r);
        }
    }
}

// Instrument 2 gets lowest note 36 and concert pitch 440, the others 28 and 432, so the phase test
// also covers a second tuning and note range. max_block equals the hop.
front_end_config config_for(int32_t rate, int32_t instrument, int32_t fft_size, int32_t hop)
{
    front_end_config c{};
    c.sample_rate = rate;
    c.max_block = hop;
    c.channels = 1;
    c.hop = hop;
    c.window_length = 2048;
    c.fft_size = fft_size;
    c.instrument_type = instrument;
    c.lowest_note = instrument == 2 ? 36 : 28;
    c.highest_note = 86;
    c.concert_pitch = instrument == 2 ? 440.0f : 432.0f;
    c.highest_frequency = 8000.0f;
    c.asymmetric_window = true;
    c.harmonic_count = 8;
    c.harmonic_decay = 2.0f;
    c.target_level = -20.0f;
    c.smoothing_time = 100.0f;
    return c;
}

// Phases of every bin, straight from the half-complex spectrum.
void all_phases(const float *x, int32_t n, float *out)
{
    // In the half-complex layout the real part of bin k is at k and its imaginary part at n - k.
    // Bins 0 and n / 2 have no imaginary part, so their phase is 0 or pi, by the sign of the real
    // part.
    out[0] = atan2f(0.0f, x[0]);
    out[n / 2] = atan2f(0.0f, x[n / 2]);
    for (int32_t k = 1; k < n / 2; ++k) out[k] = atan2f(x[n - k], x[k]);
}

struct geometry {
    int32_t instrument;
    int32_t fft_size;
    int32_t hop;
};

// The front end's phases against a plain transform of the same samples with
// every bin's phase: each bin a point's frequency reads, the kept previous
// phases, and the frequency of every point, bit for bit.
TEST(bit_exact, front_end_phases_match_every_bin_a_point_reads)
{
    const geometry geometries[] = {{2, 4096, 512}, {0, 2048, 256}, {1, 8192, 1024}};
    decomposition_settings settings;
    decomposition_settings_defaults(&settings);
    for (const geometry &g : geometries) {
        for (int32_t rate : {44100, 48000, 96000, 8000, 384000}) {
            for (const signal_case &c : signal_cases) {
                const std::string where = c.name + " at " + std::to_string(rate) + " fft " +
                                          std::to_string(g.fft_size);
                front_end fe{};
                const front_end_config config = config_for(rate, g.instrument, g.fft_size, g.hop);
                ASSERT_TRUE(front_end_initialize(&fe, &config)) << where;
                const int32_t n = fe.fft_size;
                std::vector<float> frame_work((size_t)n), mags((size_t)n / 2 + 1);
                std::vector<float> spectrum((size_t)n);
                // The reference transform shares the front end's window and hop but works in
                // frame_work, which this test owns. After each feed the half-complex spectrum is
                // read from there.
                stft *plain = stft_open(fe.window, fe.hop, frame_work.data(), n);
                ASSERT_NE(plain, nullptr);
                // The previous phases start at zero, which the front end must match on its first
                // hop. Bin n / 2 is not kept, hence the shorter length.
                std::vector<float> phases((size_t)n / 2 + 1), previous((size_t)n / 2, 0.0f);
                std::vector<float> clamped((size_t)fe.hop);
                const std::vector<float> x = c.make(rate);
                size_t at = 0;
                int64_t compared_bins = 0, compared_points = 0, estimates = 0;
                int64_t different = 0;
                for (int hop = 0;; ++hop) {
                    const int32_t d = front_end_input_size(&fe);
                    if (at + (size_t)d > x.size()) break;
                    std::memcpy(fe.mono_input, x.data() + at, (size_t)d * sizeof(float));
                    at += (size_t)d;
                    const int32_t m = front_end_resample(&fe);
                    // The front end is handed the unclamped samples below, so the two spectra
                    // agree only if it applies this same clamp itself. The 1.5 sine in edges is
                    // what puts it to use.
                    for (int32_t i = 0; i < m; ++i)
                        clamped[(size_t)i] = fminf(fmaxf(fe.hop_output[i], -1.0f), 0.99999988f);
                    front_end_analyse(&fe, fe.hop_output, &settings);
                    stft_feed(plain, clamped.data(), m, mags.data(), nullptr);
                    all_phases(frame_work.data(), n, phases.data());
                    const interpolator *p = fe.interpolator;
                    for (int32_t point = 0; point < p->points; ++point) {
                        const int32_t lo = p->lower_bin[point], hi = p->upper_bin[point];
                        // Points whose upper bin is 0 or reaches n / 2 have no pair of bins
                        // compared, and previous has no entry at n / 2. Their frequency is still
                        // compared below.
                        if (hi != 0 && hi < n / 2) {
                            for (int32_t b : {lo, hi}) {
                                ++compared_bins;
                                if (bits(fe.phase_buffer[b]) != bits(phases[(size_t)b]) ||
                                    bits(fe.previous_phases[b]) != bits(previous[(size_t)b]))
                                    if (different++ < 5)
                                        ADD_FAILURE() << where << " hop " << hop << " bin " << b;
                            }
                        }
                        // The front end is asked by note and the interpolator by point; point 0 is
                        // the note scale_lowest_note.
                        const float got = front_end_note_frequency(
                            &fe, point + fe.scale_lowest_note);
                        const float expected =
                            instantaneous_frequency(p, point, phases.data(), previous.data());
                        ++compared_points;
                        // A frequency of 0 on both sides would match without showing anything, so
                        // the nonzero ones are counted and a minimum is required at the end.
                        if (expected != 0.0f) ++estimates;
                        if (bits(got) != bits(expected))
                            if (different++ < 5)
                                ADD_FAILURE() << where << " hop " << hop << " point " << point
                                              << ": " << got << " != " << expected;
                    }
                    // Only after the comparisons may this hop's phases become the previous ones.
                    // Done earlier, the phase differences would be taken between a hop and itself.
                    front_end_keep_phases(&fe);
                    std::memcpy(previous.data(), phases.data(), (size_t)(n / 2) * sizeof(float));
                }
                EXPECT_EQ(different, 0) << where;
                EXPECT_GT(compared_bins, 1000) << where;
                EXPECT_GT(compared_points, 1000) << where;
                EXPECT_GT(estimates, 100) << where;
                stft_close(&plain);
                front_end_finalize(&fe);
            }
        }
    }
}

// The spectrum the front end works from is the plain one too, so the phases
// above compare like with like.
TEST(bit_exact, front_end_power_matches_the_plain_transform)
{
    front_end fe{};
    const front_end_config config = config_for(44100, 2, 4096, 512);
    ASSERT_TRUE(front_end_initialize(&fe, &config));
    std::vector<float> work(4096), mags(2049);
    stft *plain = stft_open(fe.window, fe.hop, work.data(), 4096);
    ASSERT_NE(plain, nullptr);
    const std::vector<float> x = tone_of(44100);
    std::vector<float> clamped(512);
    size_t at = 0;
    int64_t different = 0, compared = 0;
    for (;;) {
        const int32_t d = front_end_input_size(&fe);
        if (at + (size_t)d > x.size()) break;
        std::memcpy(fe.mono_input, x.data() + at, (size_t)d * sizeof(float));
        at += (size_t)d;
        const int32_t m = front_end_resample(&fe);
        for (int32_t i = 0; i < m; ++i)
            clamped[(size_t)i] = fminf(fmaxf(fe.hop_output[i], -1.0f), 0.99999988f);
        // No decomposition settings are passed here; the power buffer is expected to be filled all
        // the same.
        front_end_analyse(&fe, fe.hop_output, nullptr);
        stft_feed(plain, clamped.data(), m, mags.data(), nullptr);
        for (int32_t k = 0; k <= 2048; ++k) {
            ++compared;
            // The power has to be the square of the rounded magnitude. re * re + im * im without
            // the root in between can differ in the last bits.
            if (bits(fe.power_buffer[k]) != bits(mags[(size_t)k] * mags[(size_t)k])) ++different;
        }
        front_end_keep_phases(&fe);
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(compared, 10000);
    stft_close(&plain);
    front_end_finalize(&fe);
}

// Every bin of a half-complex array, in both lane widths, against
// sqrtf(re * re + im * im): sizes below one vector, with remainders and the
// processor's own, values from tiny to huge with zeros and both signs; no
// value past bin N/2 is written.
TEST(bit_exact, halfcomplex_magnitudes_match_the_plain_evaluation)
{
    uint32_t seed = 2024u;
    for (bool wide : lane_widths()) {
        for (int32_t n : {2, 4, 6, 10, 16, 18, 34, 50, 4096, 8192}) {
            std::vector<float> x((size_t)n);
            for (int32_t i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // The top six bits give an exponent of -32..31 and the low sixteen a factor in
                // [-1, 1). The smallest nonzero square is 2^-94 and the largest sum 2^63, so
                // nothing overflows or becomes subnormal.
                const int scale = (int)(seed >> 26) - 32; // 2^-32 .. 2^31
                const float u = (float)(seed & 0xffffu) / 32768.0f - 1.0f;
                x[(size_t)i] = i % 11 == 5 ? 0.0f : std::ldexp(u, scale);
            }
            const int32_t half = n / 2;
            // A magnitude is never negative, so -7 cannot be mistaken for a result.
            const float untouched = -7.0f;
            std::vector<float> out((size_t)n, untouched);
            halfcomplex_magnitudes_in_lanes(x.data(), n, out.data(), wide);
            int32_t different = 0;
            for (int32_t k = 0; k <= half; ++k) {
                const float re = x[(size_t)k];
                // The first and last bins are purely real. For n = 2 these are the only bins, and
                // no root is taken at all.
                const float im = k == 0 || k == half ? 0.0f : x[(size_t)(n - k)];
                const float plain =
                    k == 0 || k == half ? std::fabs(re) : std::sqrt(re * re + im * im);
                different += bits(out[(size_t)k]) != bits(plain);
            }
            for (int32_t k = half + 1; k < n; ++k) different += out[(size_t)k] != untouched;
            EXPECT_EQ(different, 0) << "n " << n << (wide ? ", eight lanes" : ", four lanes");
        }
    }
}

// The decomposition the plain way: each model value summed over the atoms in
// atom order, each factor sum over the points in point order, every
// penalty term as written.
struct plain_decomposition {
    int32_t atoms, points;
    // Held by reference, so the caller's dictionary must outlive this object.
    const std::vector<float> &dictionary; // atom-major
    decomposition_settings settings;
    std::vector<float> model, y, x;

    plain_decomposition(int32_t a, int32_t k, const std::vector<float> &d, const decomposition_settings &s)
        : atoms(a), points(k), dictionary(d), settings(s), model((size_t)k), y((size_t)k), x((size_t)k)
    {
    }

    // The root itself is the library's (tests/test_rounded_math.cpp).
    static float root_of(float m) { return cube_root(m); }

    // Besides returning the cost, this refreshes model, y = m^(-1/3) and x = v * m^(-4/3), which
    // the next update in run() reads. It must therefore be called again whenever the activations
    // have changed.
    float cost(const float *v, const float *a, const float *smoothed, const float lambda[3], float v_term,
               float *c, float *r)
    {
        float data = 0.0f;
        for (int32_t k = 0; k < points; ++k) {
            float m = 0.0f;
            for (int32_t i = 0; i < atoms; ++i) m += dictionary[(size_t)(i * points + k)] * a[i];
            const float root = root_of(m);
            model[(size_t)k] = m;
            y[(size_t)k] = 1.0f / root;
            x[(size_t)k] = v[k] * y[(size_t)k] / m;
            // Less v_term, each point's share is 2 * v * m^(-1/3) + m^(2/3) - 3 * v^(2/3), which
            // is 0 when the model meets the spectrum. For v = m = 8 that is 8 + 4 - 12.
            data += 2.0f * v[k] * y[(size_t)k] + root * root;
        }
        float j = data - v_term;
        float l1 = 0.0f, l2 = 0.0f;
        for (int32_t i = 0; i < atoms; ++i) l1 += fabsf(a[i]);
        for (int32_t i = 0; i < atoms; ++i) l2 += a[i] * a[i];
        // c and r are written only when a penalty or the mode needs them. A weight that is NaN
        // fails these > 0 tests and so counts as absent.
        if (lambda[0] > 0.0f || lambda[1] > 0.0f) *c = l1;
        if (settings.mode == 3) *r = sqrtf(l2);
        if (lambda[0] > 0.0f) {
            // For activations 0.5 and 0.5 the sum is 1: the default form gives 1, mode 3 gives 1 -
            // 0.707 = 0.293, and mode 2, the entropy of the shares, gives 0.693. A single active
            // atom costs nothing in modes 2 and 3.
            float p1 = *c;
            if (settings.mode == 3) {
                p1 = *c - *r;
            } else if (settings.mode == 2) {
                float sum = 0.0f;
                for (int32_t i = 0; i < atoms; ++i) sum += a[i] * logf(*c / a[i]);
                p1 = sum / *c;
            }
            j += lambda[0] * p1;
        }
        // Half of the squared sum less the sum of squares is the sum of products over all pairs of
        // atoms. For 0.5 and 0.2 it is 0.5 * (0.49 - 0.29) = 0.1 = 0.5 * 0.2.
        if (lambda[1] > 0.0f) j += lambda[1] * 0.5f * (*c * *c - l2);
        if (lambda[2] > 0.0f && smoothed) {
            float sum = 0.0f;
            for (int32_t i = 0; i < atoms; ++i) sum += (a[i] - smoothed[i]) * (a[i] - smoothed[i]);
            j += lambda[2] * 0.5f * sum;
        }
        return j;
    }

    float run(const float *v, float *a, const activation_smoothing &smoothing, int32_t *passes)
    {
        float e = 0.0f;
        for (int32_t k = 0; k < points; ++k) e += root_of(v[k]) * root_of(v[k]);
        // scale follows the level of the spectrum: multiplying v by 8 multiplies e by 4 and e^1.5
        // by 8, so the penalty weights grow in proportion.
        const float v_term = 3.0f * e, scale = e * sqrtf(e);
        const float lambda[3] = {scale * settings.weight_1, scale * settings.weight_2, scale * settings.weight_3};
        // The updates weigh the pull towards the smoothed activations by 1 - coefficient, 0.7 in
        // the test below, while the cost uses the whole of lambda[2].
        const float continuity = (1.0f - smoothing.coefficient) * lambda[2];
        float c = 0.0f, r = 0.0f;
        // Needed before the first pass, as it fills x, y, c and r for the update and gives the
        // first cost to compare with.
        float j = cost(v, a, smoothing.smoothed, lambda, v_term, &c, &r);
        std::vector<float> numerator((size_t)atoms), denominator((size_t)atoms);
        for (*passes = 0; *passes < settings.max_iterations;) {
            const float previous = j;
            for (int32_t i = 0; i < atoms; ++i) {
                float n = 0.0f, d = 0.0f;
                for (int32_t k = 0; k < points; ++k) {
                    n += dictionary[(size_t)(i * points + k)] * x[(size_t)k];
                    d += dictionary[(size_t)(i * points + k)] * y[(size_t)k];
                }
                // Terms that should raise an atom go to the numerator, those that should lower it
                // to the denominator. In mode 3 the slope of c - r is 1 - a / r, so a / r goes
                // above and 1 below.
                if (lambda[0] > 0.0f) {
                    if (settings.mode == 3) {
                        n += lambda[0] * a[i] / r;
                        d += lambda[0];
                    } else if (settings.mode == 2) {
                        d += lambda[0] * logf(c / a[i]);
                    } else {
                        d += lambda[0];
                    }
                }
                // c - a[i] is the sum of all the other atoms, the slope of the pair term.
                if (lambda[1] > 0.0f) d += lambda[1] * (c - a[i]);
                if (lambda[2] > 0.0f) {
                    n += continuity * smoothing.smoothed[i];
                    d += continuity * a[i];
                }
                numerator[(size_t)i] = n;
                denominator[(size_t)i] = d;
            }
            // Activations change only after every numerator and denominator is known, so all atoms
            // are updated from the same state.
            for (int32_t i = 0; i < atoms; ++i) {
                // The floor on both sides turns 0 / 0 into a ratio of 1. The result is also kept
                // at or above the floor, because an activation of exactly 0 could never grow again
                // by multiplication.
                const float ratio = (numerator[(size_t)i] + ACTIVATION_FLOOR) / (denominator[(size_t)i] + ACTIVATION_FLOOR);
                a[i] = fminf(fmaxf(ratio * a[i], ACTIVATION_FLOOR), 1.0f);
            }
            ++*passes;
            j = cost(v, a, smoothing.smoothed, lambda, v_term, &c, &r);
            // Written as a negated >= so that a NaN cost also ends the loop. With a tolerance of 0
            // the comparison holds for every other value, and all iterations run.
            if (!(fabsf(1.0f - j / previous) >= settings.tolerance)) break;
        }
        return j;
    }
};

// Warm-started frames of noise-like spectra over a dictionary whose sizes
// leave remainders to both lane widths (53 atoms, 83 points), in every
// penalty mode with and without the penalties.
// Sizes with remainders past whole vectors, exact multiples, fewer atoms
// than points and the reverse, and fewer than one vector of either.
TEST(bit_exact, decomposition_matches_the_plain_evaluation)
{
    // 53 by 83 leaves remainders of 5 and 3 to eight lanes, 16 by 40 leaves none, 89 by 61 has
    // more atoms than points, and 5 by 3 does not fill eight lanes either way.
    const int32_t sizes[][2] = {{53, 83}, {52, 87}, {16, 40}, {89, 61}, {9, 17}, {5, 3}};
    for (const auto &size : sizes) {
    const int32_t atoms = size[0], points = size[1];
    SCOPED_TRACE(std::to_string(atoms) + " atoms, " + std::to_string(points) + " points");
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 fit a float exactly, giving values in [0, 1) that are
        // the same on every machine.
        return (float)(seed >> 8) / 16777216.0f;
    };
    std::vector<float> dictionary((size_t)atoms * points), transposed(dictionary.size());
    for (float &d : dictionary) d = next() < 0.7f ? ACTIVATION_FLOOR : next();
    // The library takes the dictionary in both layouts, while the plain evaluation reads only the
    // atom-major one.
    transpose_dictionary(atoms, points, dictionary.data(), transposed.data());
    struct settings_case {
        int32_t mode;
        float w1, w2, w3;
    };
    const settings_case cases[] = {{1, 0, 0, 0}, {1, 1, 1, 1}, {2, 0.5f, 0, 0.3f}, {3, 1, 0.2f, 0}};
    for (bool wide : {false, true}) {
        if (wide && !processor_has_avx()) continue;
        for (const settings_case &sc : cases) {
            decomposition_settings settings;
            decomposition_settings_defaults(&settings);
            settings.max_iterations = 60;
            settings.mode = sc.mode;
            settings.weight_1 = sc.w1;
            settings.weight_2 = sc.w2;
            settings.weight_3 = sc.w3;
            std::vector<float> work(2 * ((size_t)atoms + 2 * (size_t)points));
            decomposition_parameters p{settings, work.data(), 0, wide};
            plain_decomposition plain(atoms, points, dictionary, settings);
            std::vector<float> smoothed((size_t)atoms, 0.01f);
            activation_smoothing smoothing{smoothed.data(), 100.0f, 0.3f};
            // Both activation vectors start at the floor and then carry over from frame to frame,
            // so a single differing bit would spread into the frames after it.
            std::vector<float> a((size_t)atoms, ACTIVATION_FLOOR), b = a, v((size_t)points);
            int64_t different = 0, compared = 0;
            for (int frame = 0; frame < 12; ++frame) {
                for (float &x : v) x = next() * next();
                int32_t plain_passes = 0;
                const float cost = decompose_spectrum(&p, v.data(), points, a.data(), atoms, transposed.data(),
                                                      dictionary.data(), &smoothing);
                const float plain_cost = plain.run(v.data(), b.data(), smoothing, &plain_passes);
                EXPECT_EQ(p.passes, plain_passes);
                EXPECT_EQ(bits(cost), bits(plain_cost)) << "frame " << frame;
                for (int32_t i = 0; i < atoms; ++i, ++compared)
                    different += bits(a[(size_t)i]) != bits(b[(size_t)i]);
                // Runs after both decompositions, since they read the same smoothed values.
                // Updating between the two would give them different penalties.
                smooth_activations(&smoothing, a.data(), atoms);
            }
            EXPECT_EQ(different, 0) << "mode " << sc.mode << (wide ? " wide" : " narrow");
            EXPECT_EQ(compared, 12 * atoms);
        }
    }
    }
}

} // namespace
