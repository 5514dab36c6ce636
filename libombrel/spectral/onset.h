// Onset strength: how much the log-frequency spectrum changed since the
// previous frame, compressed into [-1, 1], and whether it passes a threshold.
#pragma once

#include <stdbool.h>
#include <stdint.h>

typedef float (*onset_function)(const float *current, const float *previous, int32_t count);

// Measures the change, stores it (when strength is not null), copies current
// into previous and returns strength > threshold (false for NaN).
bool detect_onset(const float *current, float *previous, int32_t count, onset_function function,
                  bool compress, float threshold, float *strength);
// sum of current * ln(current / previous): positive when energy rises.
float spectral_divergence(const float *current, const float *previous, int32_t count);
// -sum of p * ln q.
float cross_entropy(const float *p, const float *q, int32_t count);
