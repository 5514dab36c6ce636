// Maps a power spectrum onto the log-frequency scale (one point per
// semitone) by linear interpolation between the two bins around each point,
// and estimates a point's instantaneous frequency from the phase advance
// between two consecutive frames.
#pragma once

#include <stdbool.h>
#include <stdint.h>

typedef struct interpolator {
    int32_t rate;
    int32_t fft_size;
    int32_t hop;
    const float *point_frequencies; // omega per point, radians per sample; not owned
    int32_t points;
    float bin_width;   // Hz per bin
    float hop_advance; // phase advance of a bin-centred component over one hop, at bin 1
    float phase_scale;
    int32_t *lower_bin;
    int32_t *upper_bin;
    float *lower_weight;
    float *upper_weight;
    // Bins whose phases instantaneous_frequency can read, ascending, each once:
    // the phases of no other bin need computing.
    int32_t *phase_bins;
    int32_t phase_bin_count;
    bool initialized;
} interpolator;

interpolator *interpolator_open(int32_t rate, int32_t fft_size, int32_t hop,
                                const float *point_frequencies, int32_t points);
void interpolator_initialize(interpolator *p);
void interpolator_close(interpolator **p);
// One value per point from a power array of fft_size values.
void interpolator_feed(const interpolator *p, const float *power, float *out);
// Hz; 0 for a null interpolator, a point outside the scale, or a point whose
// upper bin is not below N/2 (the previous phases hold bins 0..N/2 - 1).
float instantaneous_frequency(const interpolator *p, int32_t point, const float *phases,
                              const float *previous_phases);
float wrap_phase(float x);
