/*
 * Builds the STFT window in place in the caller's array. sine_window lays down the sine shape and
 * hands it to asymmetric_window, which optionally convolves it, then measures its latency and
 * scales it. Latency can be taken before scaling because a common factor cancels out in
 * window_latency.
 */
#include "spectral/window.h"

#include "base/allocate.h"
#include "base/numeric.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

float window_latency(const float *values, int32_t n)
{
    // Double sums: the weighted sum reaches about 1e6 for 2048 samples,
    // where float accumulation would cost a few thousandths of a sample.
    double energy = 0.0, weighted = 0.0;
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(values[i]) * values[i];
        energy += p;
        weighted += static_cast<double>(n - 1 - i) * p;
        if (values[i] > peak) peak = values[i];
    }
    return static_cast<float>(weighted / energy -
                              0.5 * energy / (static_cast<double>(peak) * peak) + 1.0);
}

float asymmetric_window(float *values, int32_t n, bool asymmetric, float *latency)
{
    if (asymmetric) {
        // Linear convolution of the first ceil(n/2) values with the first
        // floor(n/2) + 1, which is n long.
        float *out = allocate_or_exit<float>(n > 0 ? n : 1, "asymmetric_window");
        const int32_t first = (n + 1) / 2;
        const int32_t second = n / 2;
        for (int32_t i = 0; i < n; ++i) {
            // lo and hi keep j below first and i - j at most second: for n = 5, i = 4 leaves j = 2
            // alone, giving values[2] * values[2].
            const int32_t lo = i - second > 0 ? i - second : 0;
            const int32_t hi = i < first - 1 ? i : first - 1;
            float sum = 0.0f;
            for (int32_t j = lo; j <= hi; ++j) sum += values[j] * values[i - j];
            out[i] = sum;
        }
        memcpy(values, out, static_cast<size_t>(n) * sizeof(float));
        free(out);
    }
    if (latency) *latency = window_latency(values, n);
    // An all-zero window would divide by zero here, so lengths must reach window_minimum_length.
    const float factor = 2.0f / l1_norm(values, n);
    for (int32_t i = 0; i < n; ++i) values[i] *= factor;
    return factor;
}

float sine_window(analysis_window *w, int32_t length, bool force_symmetric, bool asymmetric)
{
    w->parameter = 1.0f;
    w->length = length;
    w->force_symmetric = force_symmetric;
    w->asymmetric = asymmetric && !force_symmetric;
    for (int32_t i = 0; i < length; ++i)
        w->values[i] = sinf(3.1415927f * static_cast<float>(i) / static_cast<float>(length));
    return asymmetric_window(w->values, length, w->asymmetric, &w->latency);
}

// Length 1 holds only sin(0) = 0; at length 2 the convolution turns {0, 1} into {0, 0}, so the
// asymmetric form needs 3.
int32_t window_minimum_length(bool asymmetric) { return asymmetric ? 3 : 2; }
