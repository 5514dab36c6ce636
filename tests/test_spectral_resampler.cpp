// Resampler: geometry per rate, the copy path, pass-band and stop-band,
// delays, and the per-hop input sizes that the real-time road relies on.
#include "spectral/resampler.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks conversion from many input rates to 16 kHz, from the geometry chosen at opening to the
// measured signal. The tests follow one protocol: ask resampler_input_size how many samples the
// next hop needs, pass just that many to resampler_process, and repeat. Position, phase and filter
// history carry over between calls, so the size has to be asked anew before each hop. Sines,
// constants and impulses sent through this loop are then measured for frequency, level and delay,
// and long runs check that sizes and state stay in range.
const int32_t hop = 512;

// Owns one resampler for the length of a scope, so a failed ASSERT that leaves the test early
// still closes it. The pointer is null when the rate is refused, which is why several tests check
// it first. Do not copy a handle, since each copy would close the same resampler.
struct resampler_handle {
    resampler *r;
    explicit resampler_handle(int32_t rate, int32_t block = hop)
        : r(resampler_open(rate, 16000, block)) {}
    ~resampler_handle() { resampler_close(&r); }
};

// Feeds `input` hop by hop as the road does and returns every output.
std::vector<float> run(resampler *r, const std::vector<float> &input)
{
    std::vector<float> out;
    std::vector<float> block(hop);
    size_t at = 0;
    for (;;) {
        // The size can differ from hop to hop: at 44100 Hz a hop needs 1411.2 samples on average,
        // so whole-number sizes have to vary to keep pace.
        const int32_t d = resampler_input_size(r, hop);
        // Input too short for a full hop is dropped, so the output can end a little before the
        // input does.
        if (at + (size_t)d > input.size()) break;
        const int32_t n = resampler_process(r, input.data() + at, d, block.data(), hop);
        EXPECT_GE(n, 0);
        // EXPECT_GE records a failure but carries on, so the loop has to stop here before a
        // negative count is used as a length.
        if (n < 0) break;
        out.insert(out.end(), block.begin(), block.begin() + n);
        at += (size_t)d;
    }
    return out;
}

// Amplitude of the component at `frequency` (Hz, at 16 kHz) by projection.
double amplitude_at(const std::vector<float> &x, size_t from, double frequency)
{
    // Sums against cosine and sine so that the unknown phase drops out. For a sine of amplitude
    // 0.5 the two sums combine to 0.5 * n / 2, and the factor 2 / n brings back 0.5. Starting at a
    // later sample only shifts the phase.
    double i = 0.0, q = 0.0;
    const size_t n = x.size() - from;
    for (size_t k = from; k < x.size(); ++k) {
        const double p = 2.0 * M_PI * frequency * (double)k / 16000.0;
        i += x[k] * std::cos(p);
        q += x[k] * std::sin(p);
    }
    return 2.0 * std::sqrt(i * i + q * q) / (double)n;
}

// Frequency from the count of rising zero crossings, interpolated ends.
double crossing_frequency(const std::vector<float> &x, size_t from)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t k = from + 1; k < x.size(); ++k) {
        if (x[k - 1] < 0.0f && x[k] >= 0.0f) {
            // Places the crossing between two samples on a straight line. With -0.2 followed by
            // 0.6 the offset is -0.2 / -0.8 = 0.25 of a sample after k - 1.
            const double t = (double)(k - 1) + x[k - 1] / (double)(x[k - 1] - x[k]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods: 3 crossings over 32 samples give 2 / 0.002 s = 1000 Hz.
    // The signal must hold at least two crossings.
    return (crossings - 1) / ((last - first) / 16000.0);
}

// Expected set-up for one input rate. In the table the decimation is the rate divided by 16000,
// rounded up, and a decimating case has 24 taps per decimation step, such as 72 for 3.
// Interpolation is on where the rate is not a whole multiple of 16000.
struct geometry_case {
    int32_t rate;
    int32_t decimation;
    bool interpolating;
    bool decimating;
    int32_t taps;
    // Input samples for the first 512-sample hop: 22050 Hz needs 705.6, and the first request is
    // 705.
    int32_t input_per_hop;
    // Counted in output samples at 16 kHz, not in input samples.
    int32_t delay;
};

class resampler_geometry : public ::testing::TestWithParam<geometry_case> {};

TEST_P(resampler_geometry, matches_rate_table)
{
    const geometry_case c = GetParam();
    resampler_handle h(c.rate);
    ASSERT_NE(h.r, nullptr);
    EXPECT_EQ(h.r->decimation, c.decimation);
    EXPECT_EQ(h.r->interpolating, c.interpolating);
    EXPECT_EQ(h.r->decimating, c.decimating);
    if (c.decimating) {
        EXPECT_EQ(h.r->decimation_taps, c.taps);
    }
    // The exact need is 512 * 22.05 = 11289.6 samples, so either neighbouring whole number is
    // accepted here.
    if (c.rate == 352800) {
        EXPECT_NEAR(resampler_input_size(h.r, hop), c.input_per_hop, 1);
    } else {
        EXPECT_EQ(resampler_input_size(h.r, hop), c.input_per_hop);
    }
    EXPECT_EQ(resampler_delay(h.r), c.delay);
    // The latency is in seconds and the delay in whole samples, so the two may differ by half a
    // sample of rounding plus a small margin.
    EXPECT_NEAR(resampler_latency(h.r) * 16000.0f, (float)c.delay, 0.55f);
}

INSTANTIATE_TEST_SUITE_P(
    rates, resampler_geometry,
    ::testing::Values(geometry_case{8000, 1, true, false, 0, 256, 24},
                      geometry_case{11025, 1, true, false, 0, 352, 17},
                      geometry_case{16000, 1, false, false, 0, 512, 0},
                      geometry_case{22050, 2, true, true, 48, 705, 21},
                      geometry_case{32000, 2, false, true, 48, 1024, 12},
                      geometry_case{44100, 3, true, true, 72, 1411, 16},
                      geometry_case{48000, 3, false, true, 72, 1536, 12},
                      geometry_case{96000, 6, false, true, 144, 3072, 12},
                      geometry_case{352800, 23, true, true, 552, 11290, 13},
                      geometry_case{384000, 24, false, true, 576, 12288, 12}));

TEST(resampler, refuses_rates_it_cannot_serve)
{
    // 7999 and 384001 sit just outside the accepted range; 8000 and 384000 are opened successfully
    // elsewhere in these tests.
    for (int32_t rate : {0, 1, 10, 7999, 384001, -48000}) {
        resampler *r = resampler_open(rate, 16000, hop);
        EXPECT_EQ(r, nullptr) << rate;
        // The pointer is null at this point, so this also checks that closing a refused resampler
        // does nothing.
        resampler_close(&r);
    }
    EXPECT_EQ(resampler_open(48000, 0, hop), nullptr);
    EXPECT_EQ(resampler_open(48000, 16000, 0), nullptr);
    resampler *r = resampler_open(8000, 16000, hop);
    EXPECT_NE(r, nullptr);
    resampler_close(&r);
    EXPECT_EQ(r, nullptr);
    resampler_close(&r); // harmless on null
    resampler_close(nullptr);
}

TEST(resampler, same_rate_copies_bit_for_bit)
{
    resampler_handle h(16000);
    const std::vector<float> x = signals::noise(0.1f, 16000, 0.7f, 5);
    std::vector<float> y(x.size());
    EXPECT_EQ(resampler_process(h.r, x.data(), (int32_t)x.size(), y.data(), (int32_t)y.size()),
              (int32_t)x.size());
    EXPECT_EQ(x, y);
    EXPECT_EQ(resampler_delay(h.r), 0);
    // One place too few in the output refuses the whole call instead of returning a shortened
    // copy.
    EXPECT_EQ(resampler_process(h.r, x.data(), 100, y.data(), 99), -1);
    EXPECT_EQ(resampler_process(nullptr, x.data(), 10, y.data(), 10), -1);
    EXPECT_EQ(resampler_process(h.r, nullptr, 10, y.data(), 10), -1);
    EXPECT_EQ(resampler_process(h.r, x.data(), 10, nullptr, 10), -1);
}

TEST(resampler, refuses_input_beyond_its_buffers)
{
    resampler_handle h(48000);
    // A hop at 48 kHz takes 1536 samples, so 20000 in one call is far more than the resampler was
    // opened for. The output has ample room, which leaves the input size as the reason for the
    // refusal.
    std::vector<float> x(20000, 0.0f), y(20000);
    EXPECT_EQ(resampler_process(h.r, x.data(), 20000, y.data(), 20000), -1);
}

class resampler_sine : public ::testing::TestWithParam<int32_t> {};

TEST_P(resampler_sine, keeps_frequency_and_amplitude)
{
    const int32_t rate = GetParam();
    resampler_handle h(rate);
    ASSERT_NE(h.r, nullptr);
    const float f = 1000.0f;
    const std::vector<float> y = run(h.r, signals::sine(f, 2.0f, rate, 0.5f));
    // Guards the loops below, which start at sample 2048 and subtract that from the size.
    ASSERT_GT(y.size(), 16000u);
    const size_t from = 2048; // past the history fill
    EXPECT_NEAR(crossing_frequency(y, from), f, 0.2);
    EXPECT_NEAR(amplitude_at(y, from, f), 0.5, 0.01);
    double peak = 0.0;
    // Unlike the projection, which averages over the whole run, the peak reveals a single bad
    // sample. At 16 samples per period the nearest sample to a crest still reaches 0.5 * cos(pi /
    // 16) = 0.490, inside the tolerance.
    for (size_t k = from; k < y.size(); ++k) peak = std::max(peak, (double)std::fabs(y[k]));
    EXPECT_NEAR(peak, 0.5, 0.01);
}

INSTANTIATE_TEST_SUITE_P(rates, resampler_sine,
                         ::testing::Values(8000, 11025, 22050, 32000, 44100, 48000, 96000,
                                           352800, 384000));

struct response_case {
    int32_t rate;
    float frequency;
    float db;
    float tolerance;
};

class resampler_response : public ::testing::TestWithParam<response_case> {};

TEST_P(resampler_response, decimation_filter_shape)
{
    const response_case c = GetParam();
    resampler_handle h(c.rate);
    const std::vector<float> y = run(h.r, signals::sine(c.frequency, 1.0f, c.rate, 1.0f));
    const double a = amplitude_at(y, 2048, c.frequency);
    EXPECT_NEAR(20.0 * std::log10(a), c.db, c.tolerance) << c.rate << " Hz, " << c.frequency;
}

// The 6 kHz level is the same for 44100, 48000 and 96000 Hz input, so the filter's shape has to
// follow the output rate.
INSTANTIATE_TEST_SUITE_P(
    shape, resampler_response,
    ::testing::Values(response_case{48000, 1000.0f, 0.0f, 0.05f},
                      response_case{48000, 6000.0f, -2.3f, 0.3f},
                      response_case{48000, 6320.0f, -6.0f, 0.4f},
                      response_case{96000, 6000.0f, -2.3f, 0.3f},
                      response_case{32000, 6320.0f, -6.0f, 0.4f},
                      response_case{44100, 6000.0f, -2.3f, 0.3f}));

TEST(resampler, stop_band_and_settled_constant)
{
    {
        resampler_handle h(48000);
        // Kept at every third sample, 12 kHz would fold to 4 kHz, so the test measures the total
        // energy left and not the level at the input frequency.
        const std::vector<float> y = run(h.r, signals::sine(12000.0f, 1.0f, 48000, 1.0f));
        double sum = 0.0;
        for (size_t k = 2048; k < y.size(); ++k) sum += (double)y[k] * y[k];
        EXPECT_LT(std::sqrt(sum / (double)(y.size() - 2048)), 1e-3);
    }
    {
        resampler_handle h(48000);
        const std::vector<float> y = run(h.r, std::vector<float>(48000, 1.0f));
        // The 72 taps span 24 output samples, so by sample 100 the filter holds nothing but the
        // constant and its gain must be 1.
        for (size_t k = 100; k < y.size(); ++k) ASSERT_NEAR(y[k], 1.0f, 0.001f) << k;
    }
    {
        // 8 kHz, the output Nyquist frequency, is far down.
        resampler_handle h(48000);
        const std::vector<float> y = run(h.r, signals::sine(8000.0f, 1.0f, 48000, 1.0f));
        double sum = 0.0;
        for (size_t k = 2048; k < y.size(); ++k) sum += (double)y[k] * y[k];
        // Doubling the mean square before the root turns an RMS into the amplitude of a sine, so
        // the limit of -40 dB means 0.01 of the input.
        EXPECT_LT(20.0 * std::log10(std::sqrt(2.0 * sum / (double)(y.size() - 2048))), -40.0);
    }
}

class resampler_delay_case : public ::testing::TestWithParam<int32_t> {};

TEST_P(resampler_delay_case, impulse_arrives_after_the_reported_delay)
{
    const int32_t rate = GetParam();
    resampler_handle h(rate);
    std::vector<float> x((size_t)rate, 0.0f);
    // The division may truncate, as 22050 / 4 = 5512 does, so the expected position is computed
    // from this index and not from a quarter second. At 48000 Hz it is 12000 / 3 + 12 = 4012.
    const size_t at = (size_t)rate / 4;
    x[at] = 1.0f;
    const std::vector<float> y = run(h.r, x);
    size_t peak = 0;
    for (size_t k = 0; k < y.size(); ++k)
        if (std::fabs(y[k]) > std::fabs(y[peak])) peak = k;
    const double expected = (double)at * 16000.0 / rate + resampler_delay(h.r);
    EXPECT_NEAR((double)peak, expected, 1.0) << rate;
}

INSTANTIATE_TEST_SUITE_P(rates, resampler_delay_case,
                         ::testing::Values(8000, 11025, 22050, 32000, 44100, 48000, 96000));

TEST(resampler, hop_sizes_stay_exact_over_many_hops)
{
    for (int32_t rate : {44100, 22050}) {
        resampler_handle h(rate);
        std::vector<float> x(8000, 0.25f), y(hop);
        int64_t total = 0;
        // A rounding error that grew with each hop would show up over this many calls as a wrong
        // output count, a negative position or a drifting total.
        for (int call = 0; call < 10000; ++call) {
            const int32_t d = resampler_input_size(h.r, hop);
            total += d;
            ASSERT_EQ(resampler_process(h.r, x.data(), d, y.data(), hop), hop) << rate << " " << call;
            ASSERT_GE(h.r->position, 0.0f);
            ASSERT_GE(h.r->phase, 0);
        }
        if (rate == 44100) {
            EXPECT_NEAR((double)total, 14112000.0, 14112.0);
            // Tighter than the check above: 0.02 per hop allows 200 samples over the whole run.
            EXPECT_NEAR((double)total / 10000.0, 1411.2, 0.02);
        }
    }
    resampler_handle low(11025);
    std::vector<float> x(8000, 0.25f), y(hop);
    for (int call = 0; call < 2000; ++call) {
        const int32_t d = resampler_input_size(low.r, hop);
        const int32_t n = resampler_process(low.r, x.data(), d, y.data(), hop);
        // At 11025 Hz a hop of 352 samples makes 352 * 16000 / 11025 = 510.8 outputs, so callers
        // must use the returned count and not assume 512.
        ASSERT_TRUE(n == 510 || n == 511) << n;
        ASSERT_GE(low.r->position, 0.0f);
    }
}

TEST(resampler, high_rates_run_many_hops_inside_their_buffers)
{
    for (int32_t rate : {352800, 384000}) {
        resampler_handle h(rate);
        ASSERT_NE(h.r, nullptr);
        const int32_t largest = resampler_largest_input_size(h.r, hop);
        std::vector<float> x((size_t)largest, 0.1f), y(hop);
        for (int call = 0; call < 1000; ++call) {
            const int32_t d = resampler_input_size(h.r, hop);
            // Must stop the test on failure, because x holds just the largest size and the next
            // call reads d samples from it.
            ASSERT_LE(d, largest);
            ASSERT_EQ(resampler_process(h.r, x.data(), d, y.data(), hop), hop);
        }
    }
}

TEST(resampler, larger_hops_are_served)
{
    resampler_handle h(48000, 4096);
    ASSERT_NE(h.r, nullptr);
    EXPECT_EQ(resampler_input_size(h.r, 4096), 12288);
    std::vector<float> x(12288 + 3, 0.5f), y(4096);
    for (int call = 0; call < 10; ++call) {
        const int32_t d = resampler_input_size(h.r, 4096);
        ASSERT_EQ(resampler_process(h.r, x.data(), d, y.data(), 4096), 4096);
    }
}

TEST(resampler, clear_returns_to_the_opened_state)
{
    resampler_handle h(44100);
    const std::vector<float> x = signals::noise(1.0f, 44100, 0.5f, 3);
    std::vector<float> first(hop), again(hop);
    const int32_t d = resampler_input_size(h.r, hop);
    resampler_process(h.r, x.data(), d, first.data(), hop);
    // A second hop moves position, phase and filter history away from their opening state, so that
    // the clear has something to undo. Its output is overwritten below.
    resampler_process(h.r, x.data() + d, resampler_input_size(h.r, hop), again.data(), hop);
    resampler_clear(h.r);
    EXPECT_EQ(h.r->phase, 0);
    EXPECT_EQ(h.r->position, 0.0f);
    EXPECT_EQ(resampler_input_size(h.r, hop), d);
    resampler_process(h.r, x.data(), d, again.data(), hop);
    // Exact equality also proves that the filter history was cleared, which the position and phase
    // checks cannot show.
    EXPECT_EQ(first, again);
}

} // namespace
