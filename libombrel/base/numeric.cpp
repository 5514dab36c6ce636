/*
 * Converts levels, pitches and times to and from the scales the library works in, reduces vectors
 * to single figures, and makes small per-frame decisions. No function keeps state of its own:
 * hysteresis takes and returns it, while rising_edge and alpha_beta_track update it through the
 * caller's pointers, so the caller must carry it from one call to the next. The logarithms take
 * their input as it comes, so a level of 0 gives minus infinity.
 */
#include "base/numeric.h"

#include <math.h>

float amplitude_to_db(float x) { return 20.0f * log10f(x); }
float db_to_amplitude(float v) { return powf(10.0f, 0.05f * v); }
float power_to_db(float x) { return 10.0f * log10f(x); }
float db_to_power(float v) { return powf(10.0f, 0.1f * v); }
float power_to_lkfs(float mean_square) { return 10.0f * log10f(mean_square) - 0.691f; }

float frequency_to_midi(float f, float c) { return 12.0f * log2f(f / c) + 69.0f; }

float midi_to_frequency(float n, float c)
{
    // 0.083333336 is 1/12 rounded to single precision; the double value
    // gives results one ulp away that the rest of the library would notice.
    return c * powf(2.0f, (n - 69.0f) * 0.083333336f);
}

float midi_to_omega(float n, float c, int32_t rate)
{
    return midi_to_frequency(n, c) * 6.2831855f / static_cast<float>(rate);
}

// Ten units per decade counted from 10 Hz: 100 Hz gives 10 and 1000 Hz gives 20. log_scale_to_hz
// undoes it, its + 1 restoring the factor of ten.
float hz_to_log_scale(float f) { return 10.0f * log10f(0.1f * f); }
float log_scale_to_hz(float v) { return powf(10.0f, 0.1f * v + 1.0f); }

float time_constant_to_coefficient(float tau, float t) { return 1.0f - expf((-1.0f / tau) * t); }
// The share of the remaining distance covered in time t: with t equal to h it is 0.5, with t = 2h
// it is 0.75.
float half_time_to_coefficient(float h, float t) { return 1.0f - powf(2.0f, (-1.0f / h) * t); }
float decay_factor(float tau, float t) { return expf((-1.0f / tau) * t); }
float scale_value(float a, float b) { return a * b; }

float l1_norm(const float *x, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += fabsf(x[i]);
    return sum;
}

float l2_norm(const float *x, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return sqrtf(sum);
}

float mean_square(const float *x, int32_t n)
{
    if (n <= 0) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return sum / static_cast<float>(n);
}

float rms(const float *x, int32_t n) { return sqrtf(mean_square(x, n)); }

int32_t arg_max(const float *x, int32_t n)
{
    int32_t best = -1;
    float maximum = -3.4028235e38f;
    for (int32_t i = 0; i < n; ++i) {
        if (x[i] > maximum) {
            maximum = x[i];
            best = i;
        }
    }
    return best;
}

float logistic(float x, float maximum, float steepness, float midpoint)
{
    return maximum / (1.0f + expf(-((x - midpoint) * steepness)));
}

uint8_t hysteresis(float value, float off, float on, uint8_t state)
{
    if (state) return value <= off ? 0 : state;
    return value > on ? 1 : 0;
}

bool rising_edge(bool a, bool b, uint8_t *previous)
{
    const bool current = a && b;
    // Without a memory there is no edge to find, so the plain condition is returned.
    if (!previous) return current;
    const bool before = *previous != 0;
    *previous = current;
    return current && !before;
}

float alpha_beta_track(float x, float alpha, float beta, int32_t ahead, float *level, float *slope)
{
    if (!level || !slope) return x;
    const float predicted = *level + *slope;
    // The slope is corrected by the residual already scaled by alpha. With level 10, slope 1, x
    // 13, alpha 0.5 and beta 0.1, the prediction is 11 and r is 1, so the level becomes 12 and the
    // slope 1.1; ahead = 2 returns 14.2.
    const float r = alpha * (x - predicted);
    *level = predicted + r;
    *slope = *slope + beta * r;
    return ahead >= 1 ? *level + static_cast<float>(ahead) * *slope : *level;
}
