// The note dictionary: one template per note of the instrument's range plus
// a residual atom, each a log-frequency magnitude spectrum. Templates are
// synthesised harmonic tones analysed through the instance's own window,
// transform and interpolator, or read from a raw float file.
#pragma once

#include "spectral/interpolator.h"

#include <stdint.h>

constexpr int32_t DICTIONARY_HARMONICS = 31;

// Harmonic amplitudes amp_1..amp_count into amp[0..count-1].
void harmonic_amplitudes(int32_t count, float decay, const float *weights, float *amp);
// Partials h = 1.. whose angular frequency does not exceed omega_top.
int32_t partials_kept(float omega_0, float omega_top, float inharmonicity, int32_t count);

// Fills atoms = (highest - lowest + 2) rows of `points` values, atom-major.
// scratch holds w floats, work n floats; the interpolator maps the FFT bins
// onto the same points. Returns false, filling nothing, for an invalid size.
bool compute_dictionary(int32_t lowest, int32_t highest, float concert_pitch, int32_t points,
                        float *dictionary, int32_t rate, int32_t top_note, int32_t harmonics,
                        float inharmonicity, float decay, const float *weights,
                        const float *point_frequencies, float *scratch, const float *window,
                        int32_t w, float *work, int32_t n, const interpolator *interpolator,
                        float target_level);
// Reads rows of `points` floats in order; returns the rows read in full
// (scaled by the level factor; a partial row keeps its raw values, later rows
// stay 0), or -1 when the file cannot be opened or a read error occurs.
int32_t read_dictionary(const char *path, float *dictionary, int32_t atoms, int32_t points,
                        float target_level);
void transpose_dictionary(int32_t atoms, int32_t points, const float *dictionary,
                          float *transposed);
// Peak amplitude of a sinusoid whose RMS level is target_level dBFS.
float dictionary_level_factor(float target_level);
