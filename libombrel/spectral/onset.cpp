/*
 * Scores a frame against the previous one with a caller-chosen function. `previous` carries the
 * state between calls, so frames must arrive in order.
 */
#include "spectral/onset.h"

#include <math.h>
#include <string.h>

float cross_entropy(const float *p, const float *q, int32_t count)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) sum += p[i] * logf(q[i]);
    return -sum;
}

float spectral_divergence(const float *current, const float *previous, int32_t count)
{
    // Element by element, so identical spectra give exactly 0.
    float sum = 0.0f;
    // A rise from 1 to 2 adds 2 * ln 2, about 1.39; zero over zero makes the sum NaN.
    for (int32_t i = 0; i < count; ++i) sum += current[i] * logf(current[i] / previous[i]);
    return sum;
}

bool detect_onset(const float *current, float *previous, int32_t count, onset_function function,
                  bool compress, float threshold, float *strength)
{
    float x = function(current, previous, count);
    if (compress) x = tanhf(x);
    if (strength) *strength = x;
    // Must follow the measurement, which needs the old frame.
    if (count > 0) memcpy(previous, current, static_cast<size_t>(count) * sizeof(float));
    return x > threshold;
}
