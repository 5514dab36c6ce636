// check_rounded_math: every float through our cube root, power of ten,
// decimal logarithm, sine and cosine (these two below 2^24 in magnitude, where
// they are meant to be nearest), scalar and in both lane widths, against a long double
// evaluation rounded once to float. Prints, for each, how many inputs give
// another float (and the first few). Run on demand: it takes a few minutes
// on 16 cores.
#include "base/lanes.h"
#include "base/rounded_math.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One more than the largest uint32_t, so the counters that run up to it have to be 64 bits wide.
constexpr uint64_t all_floats = 1ull << 32;
constexpr uint32_t batch = 4096;
constexpr int shown = 5;

// Any NaN matches any other, but the rest is compared by bits, so +0 and -0 count as different.
bool same(float a, float b) { return (isnan(a) && isnan(b)) || memcmp(&a, &b, sizeof(a)) == 0; }

// Negative inputs are expected to give NaN, although cbrtl has a real root for them; -0 is not
// below 0 and goes through cbrtl.
float nearest_root(float x) { return x < 0.0f ? NAN : (float)cbrtl((long double)x); }
float nearest_power(float p) { return (float)exp10l((long double)p); }
float nearest_log(float m) { return (float)log10l((long double)m); }
float nearest_sine(float x) { return (float)sinl((long double)x); }
float nearest_cosine(float x) { return (float)cosl((long double)x); }

// One record is shared by all threads of a check, hence the atomic counters. The atomics and the
// mutex make it impossible to copy, so main fills the array in place.
struct check {
    const char *name;
    float (*scalar)(float);
    void (*lanes)(const float *, float *, int32_t, bool);
    float (*nearest)(float);
    float limit = INFINITY; // inputs of larger magnitude are not counted
    std::atomic<uint64_t> off{0}, lanes_off{0};
    std::mutex shown_lock;
    int shown_count = 0;
};

// Covers the bit patterns from first up to last, which must lie a multiple of batch apart, because
// whole batches are processed.
void run(check *c, uint64_t first, uint64_t last, bool avx)
{
    std::vector<float> x(batch), narrow(batch), wide(batch);
    for (uint64_t start = first; start < last; start += batch) {
        for (uint32_t i = 0; i < batch; ++i) {
            // The counter is the float's bit pattern, not its value: 0x3f800000 becomes 1.0f.
            const uint32_t u = (uint32_t)(start + i);
            memcpy(&x[i], &u, sizeof(float));
        }
        c->lanes(x.data(), narrow.data(), (int32_t)batch, false);
        if (avx) c->lanes(x.data(), wide.data(), (int32_t)batch, true);
        for (uint32_t i = 0; i < batch; ++i) {
            // Written as a negated comparison so that NaN is skipped too when there is a finite
            // limit; with an infinite limit, NaN and the infinities are checked as well.
            if (!(fabsf(x[i]) < c->limit) && !isinf(c->limit)) continue;
            const float ours = c->scalar(x[i]), nearest = c->nearest(x[i]);
            // Lanes are held against the scalar result, not the reference, and before the early
            // exit below, so a difference counts even where the scalar form is nearest.
            if (!same(ours, narrow[i]) || (avx && !same(ours, wide[i]))) ++c->lanes_off;
            if (same(ours, nearest)) continue;
            ++c->off;
            std::lock_guard<std::mutex> hold(c->shown_lock);
            // The lock covers both the count and the print. The lines shown are the first to
            // arrive from any thread, not the lowest inputs.
            if (c->shown_count++ < shown)
                printf("  %s(%.9g) = %.9g, nearest %.9g\n", c->name, x[i], ours, nearest);
        }
    }
}

} // namespace

int main()
{
    const bool avx = processor_has_avx();
    check checks[5];
    checks[0].name = "cube_root", checks[0].scalar = cube_root, checks[0].lanes = cube_roots,
    checks[0].nearest = nearest_root;
    checks[1].name = "power_of_ten", checks[1].scalar = power_of_ten, checks[1].lanes = powers_of_ten,
    checks[1].nearest = nearest_power;
    checks[2].name = "decimal_log", checks[2].scalar = decimal_log, checks[2].lanes = decimal_logs,
    checks[2].nearest = nearest_log;
    constexpr float sine_limit = 16777216.0f; // 2^24
    checks[3].name = "sine", checks[3].scalar = sine, checks[3].lanes = sines, checks[3].nearest = nearest_sine,
    checks[3].limit = sine_limit;
    checks[4].name = "cosine", checks[4].scalar = cosine, checks[4].lanes = cosines,
    checks[4].nearest = nearest_cosine, checks[4].limit = sine_limit;
    // hardware_concurrency may return 0, which would divide by zero below.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (check &c : checks) {
        std::vector<std::thread> pool;
        // Rounded down to whole batches; the last thread takes the rest. With 6 threads each share
        // is 174762 batches, and the last one gets 4 more.
        const uint64_t share = all_floats / threads / batch * batch;
        for (unsigned t = 0; t < threads; ++t) {
            const uint64_t first = t * share, last = t + 1 == threads ? all_floats : first + share;
            pool.emplace_back(run, &c, first, last, avx);
        }
        for (std::thread &t : pool) t.join();
        printf("%-13s %llu of 2^32 inputs%s not the nearest float; lanes differing from the scalar form: %llu%s\n",
               c.name, (unsigned long long)c.off.load(), isinf(c.limit) ? "" : " (below 2^24)",
               (unsigned long long)c.lanes_off.load(),
               avx ? "" : " (four lanes only: no AVX)");
    }
    return 0;
}
