// The analysis window that weights every STFT frame and every synthetic note
// of the dictionary: a sine window, by default turned into its asymmetric
// form (weight toward the newest samples, lower latency), scaled to sum 2.
#pragma once

#include <stdbool.h>
#include <stdint.h>

typedef struct analysis_window {
    float parameter; // shape parameter, 1.0 for the sine window
    float *values;   // `length` floats, owned by the caller
    int32_t length;
    bool force_symmetric; // overrides an asymmetric request
    bool asymmetric;
    float latency; // samples
} analysis_window;

// Fills w->values (allocated by the caller, `length` floats) with the sine
// shape, its asymmetric form when requested and not forced symmetric, and
// normalises it. Returns the normalisation factor.
float sine_window(analysis_window *w, int32_t length, bool force_symmetric, bool asymmetric);
// Optionally replaces values by their asymmetric form, stores the latency
// when asked, normalises to sum 2 and returns the factor applied.
float asymmetric_window(float *values, int32_t n, bool asymmetric, float *latency);
// Energy-centroid distance from the newest sample minus half the effective
// length, plus one; independent of the window's scale.
float window_latency(const float *values, int32_t n);
// The smallest length whose window can be normalised.
int32_t window_minimum_length(bool asymmetric);
