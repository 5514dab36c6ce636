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

// Everything the synthesis of the note templates reads. The scratch and FFT
// buffers are the caller's (the instance's own, so that each template is
// analysed as a frame of the note would be); nothing here is kept.
typedef struct dictionary_synthesis {
    int32_t lowest_note; // the instrument's range: one template per note
    int32_t highest_note;
    float concert_pitch;
    int32_t rate;                   // Hz of the analysis
    int32_t top_note;               // partials above this note's frequency are left out
    int32_t harmonic_count;         // 1..DICTIONARY_HARMONICS
    float inharmonicity;            // B: partial h lies at h f0 sqrt(1 + B h^2)
    float decay;                    // amplitude exponent: partial h falls as h^-decay
    const float *weights;           // harmonic_count weights, or null for 1.0 each
    const float *point_frequencies; // point_count angular frequencies, lowest first
    int32_t point_count;
    const interpolator *bin_interpolator; // FFT bins onto the same points
    const float *window;                  // window_length values
    int32_t window_length;
    float *scratch;  // window_length floats of work
    float *fft_work; // fft_size floats of work
    int32_t fft_size;
    float target_level; // dBFS of the analysed templates
} dictionary_synthesis;

// Fills (highest - lowest + 2) rows of point_count values, atom-major: one
// template per note, then the residual. Returns false, filling nothing, for
// an FFT size the transform cannot take, a window longer than it or a
// harmonic count outside 1..DICTIONARY_HARMONICS.
bool compute_dictionary(const dictionary_synthesis *synthesis, float *dictionary);
// Reads rows of `points` floats in order; returns the rows read in full
// (scaled by the level factor; a partial row keeps its raw values, later rows
// stay 0), or -1 when the file cannot be opened or a read error occurs.
int32_t read_dictionary(const char *path, float *dictionary, int32_t atoms, int32_t points,
                        float target_level);
void transpose_dictionary(int32_t atoms, int32_t points, const float *dictionary,
                          float *transposed);
// Peak amplitude of a sinusoid whose RMS level is target_level dBFS.
float dictionary_level_factor(float target_level);
