// Short-time Fourier transform over a sliding frame: window, zero padding,
// GSL's single-precision radix-2 real transform (half-complex output),
// magnitudes and phases of bins 0..N/2.
#pragma once

#include "spectral/window.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct stft {
    const analysis_window *window; // not owned
    int32_t hop;
    int32_t overlap;
    int32_t fft_size;
    float *frame; // fft_size floats; the first W hold the newest W samples, oldest first
    float *work;  // caller's FFT buffer of fft_size floats
    bool initialized;
} stft;

// True for a transform length GSL's radix-2 routine takes without error.
bool fft_size_valid(int32_t n);

// Null when the FFT size is not a power of two at least the window length,
// or the hop is not within 1..window length.
stft *stft_open(const analysis_window *window, int32_t hop, float *work, int32_t fft_size);
void stft_close(stft **s);
void stft_clear(stft *s);
// One hop of n <= hop samples: magnitudes (and phases when not null) of
// bins 0..N/2. A short hop leaves zeros in the newest part of the frame.
void stft_feed(stft *s, const float *input, int32_t n, float *magnitudes, float *phases);
// Phases of the last fed frame at `count` listed bins (each within 0..N/2),
// each exactly as stft_feed computes it; other entries are left alone.
void stft_bin_phases(const stft *s, const int32_t *bins, int32_t count, float *phases);

// The transform of one W-sample signal without a sliding frame. Returns
// false, touching nothing, for an invalid size.
bool magnitude_spectrum(const float *signal, const float *window, int32_t w, float *work, int32_t n,
                        float *magnitudes);
void power_spectrum(const float *magnitudes, int32_t count, float *power);
void apply_window(const float *window, int32_t w, const float *signal, float *out);
void halfcomplex_magnitudes(const float *x, int32_t n, float *out);
// The same in eight lanes (wide, for a processor with AVX) or four: both
// give the floats of the plain sqrtf(re * re + im * im).
void halfcomplex_magnitudes_in_lanes(const float *x, int32_t n, float *out, bool wide);
void halfcomplex_phases(const float *x, int32_t n, float *out);
void halfcomplex_phases_at(const float *x, int32_t n, const int32_t *bins, int32_t count,
                           float *out);
