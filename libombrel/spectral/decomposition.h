// Explains each log-frequency magnitude spectrum as a non-negative mix of
// the dictionary's atoms by multiplicative updates of a beta-divergence
// (beta = 2/3), with optional sparsity, simultaneity and continuity
// penalties. Activations warm-start from the previous frame.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#define ACTIVATION_FLOOR 1.1920929e-7f // 2^-23

// The values behind the decomposition settings keys; the next frame uses
// whatever they hold.
typedef struct decomposition_settings {
    int32_t max_iterations; // at least 1
    float tolerance;        // at least 0
    int32_t mode;           // 3: C - R, 2: entropy, other: L1
    float weight_1;         // each in [0, 1]
    float weight_2;
    float weight_3;
} decomposition_settings;

typedef struct decomposition_parameters {
    decomposition_settings settings;
    // At least 4 x points + 2 x atoms floats: model, its roots, two factor
    // arrays, numerator, denominator.
    float *work;
    int32_t passes; // updates made by the last call
    bool wide;      // eight-lane loops (AVX) rather than four; the same floats
} decomposition_parameters;

typedef struct activation_smoothing {
    float *smoothed;   // atoms floats
    float half_time;   // ms
    float coefficient; // 1 - 2^(-frame_ms / half_time)
} activation_smoothing;

// Defaults: 1000 passes, tolerance 1e-4, mode 1, all weights 0.
void decomposition_settings_defaults(decomposition_settings *s);

// Updates a (atoms values, the last one the residual) in place; returns the
// final cost. dictionary is atom-major, transposed point-major.
float decompose_spectrum(decomposition_parameters *p, const float *v, int32_t points, float *a,
                         int32_t atoms, const float *transposed, const float *dictionary,
                         const activation_smoothing *smoothing);
void smooth_activations(activation_smoothing *s, const float *a, int32_t atoms);
void reset_activations(float *a, int32_t atoms);
