// Analysis windows: shapes, normalisation and latencies.
#include "spectral/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Checks the sine window and its asymmetric form against known values. sine_window fills the
// caller's buffer through the window's pointer, scales the samples to sum to 2, records the
// latency and returns the scale factor. Dividing a sample by that factor gives back the unscaled
// shape, which is how the tests compare it. The handle keeps the sample buffer alive beside the
// window that points into it.
struct window_handle {
    std::vector<float> values;
    analysis_window w{};
    explicit window_handle(int32_t n) : values((size_t)n) { w.values = values.data(); }
};

TEST(window, asymmetric_eight_values_before_and_after_normalisation)
{
    std::vector<float> v(8);
    for (int i = 0; i < 8; ++i) v[i] = std::sin(3.1415927f * i / 8.0f);
    std::vector<float> raw = v;
    // Without normalisation: the asymmetric form alone, read back through the factor.
    float latency = 0.0f;
    const float factor = asymmetric_window(v.data(), 8, true, &latency);
    // These agree with convolving the first four sine samples with the first five: entry 2 is
    // 0.3827 * 0.3827 = 0.1464 and entry 7 is 0.9239 * 1. The first two are 0 because the sine
    // starts at 0.
    const float before[8] = {0, 0, 0.1464f, 0.5412f, 1.2071f, 1.6892f, 1.5607f, 0.9239f};
    const float after[8] = {0, 0, 0.0483f, 0.1784f, 0.3978f, 0.5567f, 0.5143f, 0.3045f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(v[i] / factor, before[i], 1e-4f) << i;
        EXPECT_NEAR(v[i], after[i], 1e-4f) << i;
    }
    EXPECT_NEAR(latency, 1.3561f, 1e-3f);
    EXPECT_NEAR(std::accumulate(v.begin(), v.end(), 0.0f), 2.0f, 1e-5f);
}

TEST(window, asymmetric_seven_values)
{
    window_handle h(7);
    const float factor = sine_window(&h.w, 7, false, true);
    const float before[7] = {0, 0, 0.1883f, 0.6784f, 1.4573f, 1.5245f, 0.9505f};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(h.values[i] / factor, before[i], 1e-4f) << i;
}

TEST(window, smallest_asymmetric_window)
{
    window_handle h(3);
    sine_window(&h.w, 3, false, true);
    EXPECT_FLOAT_EQ(h.values[0], 0.0f);
    EXPECT_FLOAT_EQ(h.values[1], 0.0f);
    // Only the last sample is not zero, so it carries the whole sum of 2. A length of 2 would hold
    // nothing but zeros.
    EXPECT_FLOAT_EQ(h.values[2], 2.0f);
    EXPECT_NEAR(h.w.latency, 0.5f, 1e-6f);
    EXPECT_EQ(window_minimum_length(true), 3);
    EXPECT_EQ(window_minimum_length(false), 2);
}

TEST(window, plain_sine_of_2048)
{
    window_handle h(2048);
    const float factor = sine_window(&h.w, 2048, false, false);
    EXPECT_FALSE(h.w.asymmetric);
    EXPECT_NEAR(h.w.latency, 512.0f, 1e-3f);
    // The sine samples sum to about 2 * 2048 / pi, so the factor is pi / 2048.
    EXPECT_NEAR(factor, 0.00153398f, 1e-8f);
    EXPECT_FLOAT_EQ(h.w.parameter, 1.0f);
    EXPECT_EQ(h.values[0], 0.0f);
    EXPECT_NEAR(h.values[1024] / factor, 1.0f, 1e-6f);
    // The sine returns to zero at index 2048, one past the end, so the last sample is still
    // positive.
    EXPECT_GT(h.values[2047], 0.0f);
}

TEST(window, asymmetric_2048)
{
    window_handle h(2048);
    const float factor = sine_window(&h.w, 2048, false, true);
    EXPECT_TRUE(h.w.asymmetric);
    EXPECT_NEAR(h.w.latency, 360.243f, 2e-3f);
    EXPECT_NEAR(factor, 4.706e-6f, 1e-8f);
    // The peak lies past the middle, nearer the newest samples, and the latency falls from 512 to
    // about 360.
    EXPECT_EQ(std::max_element(h.values.begin(), h.values.end()) - h.values.begin(), 1346);
    EXPECT_EQ(h.values[0], 0.0f);
    EXPECT_EQ(h.values[1], 0.0f);
    double sum = 0.0;
    for (float x : h.values) sum += x;
    EXPECT_NEAR(sum, 2.0, 1e-4);
}

TEST(window, forced_symmetric_ignores_the_asymmetric_request)
{
    window_handle a(2048), b(2048);
    sine_window(&a.w, 2048, true, true);
    sine_window(&b.w, 2048, false, false);
    EXPECT_FALSE(a.w.asymmetric);
    EXPECT_TRUE(a.w.force_symmetric);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.w.latency, b.w.latency);
}

TEST(window, latency_does_not_depend_on_scale)
{
    std::vector<float> v(64);
    for (int i = 0; i < 64; ++i) v[i] = std::sin(3.1415927f * i / 64.0f);
    const float a = window_latency(v.data(), 64);
    for (float &x : v) x *= 7.5f;
    EXPECT_NEAR(window_latency(v.data(), 64), a, 1e-4f);
    EXPECT_NEAR(a, 16.0f, 1e-3f); // plain sine: a quarter of the length
}

} // namespace
