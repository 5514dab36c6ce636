// Our cube root, power of ten, decimal logarithm, sine and cosine: the float
// nearest the true value (a long double evaluation rounded once) at the edges
// of the float range and over a spread of inputs from every binade; the lane forms
// give the scalar form's floats bit for bit in both widths, in place and
// with leftover inputs. The limiter, which takes them a chunk at a time,
// gives the floats of a plain sample-by-sample evaluation.
#include "base/lanes.h"
#include "base/rounded_math.h"
#include "effects/limiter.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t bits(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
}

float from_bits(uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof(x));
    return x;
}

// A NaN is any NaN; everything else bit for bit (so -0 is not +0).
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b); }

float nearest_cube_root(float x) { return x < 0.0f ? NAN : (float)cbrtl((long double)x); }
float nearest_power_of_ten(float p) { return (float)exp10l((long double)p); }
float nearest_decimal_log(float m) { return (float)log10l((long double)m); }
float nearest_sine(float x) { return (float)sinl((long double)x); }
float nearest_cosine(float x) { return (float)cosl((long double)x); }

struct operation_case {
    const char *name;
    float (*ours)(float);
    float (*nearest)(float);
    void (*lanes)(const float *, float *, int32_t, bool);
    float lowest, highest; // the inputs the sweep takes
    bool from_mantissas;   // the sweep takes scaled mantissas, which fill a narrow range
};

const operation_case operations[] = {
    {"cube_root", cube_root, nearest_cube_root, cube_roots, 0.0f, INFINITY, false},
    // Past +-50 every power is 0 or infinite, so the sweep stops there.
    {"power_of_ten", power_of_ten, nearest_power_of_ten, powers_of_ten, -50.0f, 50.0f, true},
    {"decimal_log", decimal_log, nearest_decimal_log, decimal_logs, 0.0f, INFINITY, false},
    // Below 2^24 in magnitude, where the sines are meant to be nearest.
    {"sine", sine, nearest_sine, sines, -16777216.0f, 16777216.0f, false},
    {"cosine", cosine, nearest_cosine, cosines, -16777216.0f, 16777216.0f, false},
};

// Values from every binade of the positive and negative floats, subnormals
// included, with random mantissas.
std::vector<float> spread_of_floats(size_t count)
{
    std::vector<float> out;
    out.reserve(count);
    uint32_t seed = 20261230u;
    while (out.size() < count) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t u = seed ^ (seed >> 13) * 0x9e3779b9u;
        const float x = from_bits(u);
        if (!std::isnan(x)) out.push_back(x);
    }
    return out;
}

TEST(RoundedMath, EdgesOfTheFloatRange)
{
    struct edge {
        float x, root, power, log;
    };
    // The sines at their own edges: zeros of both signs, the quarter turns
    // as floats hold them, infinity and NaN.
    const float half_pi = 1.57079637f;
    for (float x : {0.0f, -0.0f, half_pi, -half_pi, 2.0f * half_pi, 3.0f * half_pi, 1e-30f, 16777215.0f}) {
        EXPECT_PRED2(same, nearest_sine(x), sine(x)) << "sine(" << x << ")";
        EXPECT_PRED2(same, nearest_cosine(x), cosine(x)) << "cosine(" << x << ")";
    }
    for (float x : {INFINITY, -INFINITY, NAN}) {
        EXPECT_TRUE(std::isnan(sine(x))) << x;
        EXPECT_TRUE(std::isnan(cosine(x))) << x;
    }
    const float min_subnormal = from_bits(1u), max_subnormal = from_bits(0x007fffffu);
    const edge edges[] = {
        {0.0f, 0.0f, 1.0f, -INFINITY},
        {-0.0f, -0.0f, 1.0f, -INFINITY},
        {1.0f, 1.0f, 10.0f, 0.0f},
        {8.0f, 2.0f, 1e8f, nearest_decimal_log(8.0f)},
        {1000.0f, 10.0f, INFINITY, 3.0f},
        {-1.0f, NAN, 0.1f, NAN},
        {-8.0f, NAN, 1e-8f, NAN},
        {INFINITY, INFINITY, INFINITY, INFINITY},
        {-INFINITY, NAN, 0.0f, NAN},
        {NAN, NAN, NAN, NAN},
        {min_subnormal, nearest_cube_root(min_subnormal), 1.0f, nearest_decimal_log(min_subnormal)},
        {max_subnormal, nearest_cube_root(max_subnormal), 1.0f, nearest_decimal_log(max_subnormal)},
        {FLT_MIN, nearest_cube_root(FLT_MIN), 1.0f, nearest_decimal_log(FLT_MIN)},
        {FLT_MAX, nearest_cube_root(FLT_MAX), INFINITY, nearest_decimal_log(FLT_MAX)},
        // The largest and smallest finite powers, and the first that are not.
        {38.5f, nearest_cube_root(38.5f), nearest_power_of_ten(38.5f), nearest_decimal_log(38.5f)},
        {38.54f, nearest_cube_root(38.54f), INFINITY, nearest_decimal_log(38.54f)},
        {-44.8f, NAN, nearest_power_of_ten(-44.8f), NAN},
        {-45.5f, NAN, 0.0f, NAN},
    };
    for (const edge &e : edges) {
        EXPECT_PRED2(same, e.root, cube_root(e.x)) << "cube_root(" << e.x << ")";
        EXPECT_PRED2(same, e.power, power_of_ten(e.x)) << "power_of_ten(" << e.x << ")";
        EXPECT_PRED2(same, e.log, decimal_log(e.x)) << "decimal_log(" << e.x << ")";
    }
    // The tiniest powers are subnormal, not zero.
    EXPECT_GT(power_of_ten(-44.8f), 0.0f);
    EXPECT_LT(power_of_ten(-44.8f), FLT_MIN);
}

TEST(RoundedMath, NearestFloatOverEveryBinade)
{
    const std::vector<float> inputs = spread_of_floats(1 << 21);
    for (const operation_case &op : operations) {
        int32_t tried = 0, different = 0;
        for (float x : inputs) {
            const float v = op.from_mantissas ? std::ldexp(std::fmod(x, 1.0f), 6) : x;
            if (!(v >= op.lowest && v <= op.highest)) continue;
            ++tried;
            if (!same(op.nearest(v), op.ours(v))) {
                if (++different <= 5)
                    ADD_FAILURE() << op.name << "(" << v << ") gives " << op.ours(v) << ", not "
                                  << op.nearest(v);
            }
        }
        EXPECT_GT(tried, 1 << 19) << op.name;
        EXPECT_EQ(0, different) << op.name;
    }
}

TEST(RoundedMath, LanesGiveTheScalarFloats)
{
    std::vector<float> inputs = spread_of_floats(4099);
    // Edges among them, at places that fall inside vectors and in the tail.
    const float edges[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, FLT_MIN, from_bits(1u), 1.0f, 38.54f, -45.5f};
    for (size_t i = 0; i < sizeof(edges) / sizeof(edges[0]); ++i) inputs[i * 409 % inputs.size()] = edges[i];
    inputs[inputs.size() - 1] = NAN;
    for (const operation_case &op : operations) {
        for (int32_t n : {0, 1, 3, 4, 7, 8, 9, 17, 4099}) {
            std::vector<float> scalar((size_t)n), narrow((size_t)n, -7.0f), wide((size_t)n, -7.0f);
            for (int32_t k = 0; k < n; ++k) scalar[(size_t)k] = op.ours(inputs[(size_t)k]);
            op.lanes(inputs.data(), narrow.data(), n, false);
            // The wide form in place.
            std::copy(inputs.begin(), inputs.begin() + n, wide.begin());
            if (processor_has_avx()) op.lanes(wide.data(), wide.data(), n, true);
            int32_t narrow_different = 0, wide_different = 0;
            for (int32_t k = 0; k < n; ++k) {
                narrow_different += !same(scalar[(size_t)k], narrow[(size_t)k]);
                wide_different += processor_has_avx() && !same(scalar[(size_t)k], wide[(size_t)k]);
            }
            EXPECT_EQ(0, narrow_different) << op.name << ", four lanes, n " << n;
            EXPECT_EQ(0, wide_different) << op.name << ", eight lanes, n " << n;
        }
    }
}

// The limiter one sample at a time: the level in dB, the gain's step, the
// factor, the look-ahead.
struct plain_limiter {
    float threshold, slope, attack, release, makeup;
    std::vector<float> line;
    size_t position = 0;
    float gain_db = 0.0f;

    explicit plain_limiter(const limiter *l)
        : threshold(l->threshold), slope(l->slope), attack(l->attack_coefficient),
          release(l->release_coefficient), makeup(l->makeup), line((size_t)l->lookahead, 0.0f)
    {
    }

    float feed(float x)
    {
        const float over = 20.0f * decimal_log(std::fabs(x)) - threshold;
        const float t = over > 0.0f ? over * slope : 0.0f;
        gain_db += (t - gain_db) * (t < gain_db ? attack : release);
        if (std::fabs(gain_db) < 1e-20f) gain_db = 0.0f;
        const float g = power_of_ten(0.05f * (gain_db + makeup));
        if (line.empty()) return x * g;
        const float delayed = line[position];
        line[position] = x;
        position = (position + 1) % line.size();
        return delayed * g;
    }
};

// Loud and quiet passages (some chunks skip the logarithm, some keep their
// gain), peaks just over the threshold, a NaN, silence, a spike, fed in calls of sizes around the chunk's.
TEST(RoundedMath, LimiterGivesThePlainFloatsChunkByChunk)
{
    const int32_t rate = 16000;
    std::vector<float> x = signals::sine(440.0f, 0.9f, rate, 0.5f);
    const std::vector<float> quiet = signals::noise(0.001f, rate, 0.5f);
    x.insert(x.end(), quiet.begin(), quiet.end());
    x.insert(x.end(), 3000, 0.0f);
    const std::vector<float> tone = signals::sine(1000.0f, 0.3f, rate, 0.5f);
    x.insert(x.end(), tone.begin(), tone.end());
    // Peaks just above the -6 dBFS threshold.
    const std::vector<float> near = signals::sine(300.0f, 0.6f, rate, 0.5f);
    x.insert(x.end(), near.begin(), near.end());
    x[8100] = NAN;
    x[20000] = 40.0f;
    const std::vector<bool> widths = processor_has_avx() ? std::vector<bool>{false, true} : std::vector<bool>{false};
    for (bool wide : widths) {
        for (float makeup : {0.0f, 12.0f}) {
            // At 100 Hz the 2 ms look-ahead rounds to no delay line at all.
            for (int32_t limiter_rate : {rate, 100}) {
                limiter *l = limiter_open(limiter_rate);
                l->wide = wide;
                ASSERT_TRUE(limiter_set(l, LIMITER_MAKEUP, ombrel_float(makeup)));
                plain_limiter plain(l);
                std::vector<float> out(x.size());
                const int32_t sizes[] = {1, 63, 64, 65, 512, 7, 1000};
                size_t at = 0;
                for (size_t call = 0; at < x.size(); ++call) {
                    const size_t n = std::min(x.size() - at, (size_t)sizes[call % 7]);
                    std::copy(x.begin() + (long)at, x.begin() + (long)(at + n), out.begin() + (long)at);
                    limiter_feed(l, out.data() + at, (int32_t)n, out.data() + at); // in place
                    at += n;
                }
                int32_t different = 0;
                for (size_t i = 0; i < x.size(); ++i) different += !same(plain.feed(x[i]), out[i]);
                EXPECT_EQ(0, different) << (wide ? "eight" : "four") << " lanes, makeup " << makeup
                                        << ", look-ahead " << l->lookahead;
                EXPECT_EQ(bits(plain.gain_db), bits(l->gain_db));
                limiter_close(&l);
            }
        }
    }
}

} // namespace
