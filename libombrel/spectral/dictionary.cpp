#include "spectral/dictionary.h"

#include "base/allocate.h"
#include "base/numeric.h"
#include "spectral/stft.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
const float floor_value = 1.1920929e-7f; // 2^-23
}

float dictionary_level_factor(float target_level) { return db_to_amplitude(target_level + 3.01f); }

void harmonic_amplitudes(int32_t count, float decay, const float *weights, float *amp)
{
    const float theta = 3.1415927f / static_cast<float>(count + 1);
    const float sin_theta = sinf(theta);
    for (int32_t h = 1; h <= count; ++h) {
        const float g = weights ? weights[h - 1] : 1.0f;
        amp[h - 1] = sinf(static_cast<float>(h) * theta) /
                     (powf(static_cast<float>(h), decay) * sin_theta) * g;
    }
}

int32_t partials_kept(float omega_0, float omega_top, float inharmonicity, int32_t count)
{
    int32_t d = 0;
    for (int32_t h = 1; h <= count; ++h) {
        const float hf = static_cast<float>(h);
        const float omega_h = hf * omega_0 * sqrtf(1.0f + inharmonicity * hf * hf);
        if (!(omega_h <= omega_top)) break;
        d = h;
    }
    return d;
}

bool compute_dictionary(int32_t lowest, int32_t highest, float concert_pitch, int32_t points,
                        float *dictionary, int32_t rate, int32_t top_note, int32_t harmonics,
                        float inharmonicity, float decay, const float *weights,
                        const float *point_frequencies, float *scratch, const float *window,
                        int32_t w, float *work, int32_t n, const interpolator *interpolator,
                        float target_level)
{
    if (!fft_size_valid(n) || w > n || harmonics < 1 || harmonics > DICTIONARY_HARMONICS)
        return false;
    const int32_t notes = highest - lowest + 1;
    const float level = dictionary_level_factor(target_level);
    float amp[DICTIONARY_HARMONICS];
    float omega[DICTIONARY_HARMONICS];
    harmonic_amplitudes(harmonics, decay, weights, amp);
    const float total = l1_norm(amp, harmonics);
    const float omega_top = midi_to_omega(static_cast<float>(top_note), concert_pitch, rate);

    // Bins above N/2 are never written and must read as zero.
    float *power = allocate_or_exit<float>(n, "compute_dictionary");
    for (int32_t a = 0; a < notes; ++a) {
        float *row = dictionary + static_cast<size_t>(a) * points;
        const float omega_0 = midi_to_omega(static_cast<float>(lowest + a), concert_pitch, rate);
        const int32_t d = partials_kept(omega_0, omega_top, inharmonicity, harmonics);
        const float kept = l1_norm(amp, d);
        // No partial, or partials of zero weight: nothing to synthesise.
        if (d == 0 || !(kept > 0.0f)) {
            for (int32_t k = 0; k < points; ++k) row[k] = floor_value;
            continue;
        }
        const float rescale = total / kept;
        for (int32_t h = 1; h <= d; ++h) {
            const float hf = static_cast<float>(h);
            omega[h - 1] = hf * omega_0 * sqrtf(1.0f + inharmonicity * hf * hf);
        }
        for (int32_t m = 0; m < w; ++m) {
            float s = 0.0f;
            for (int32_t h = 0; h < d; ++h)
                s += rescale * amp[h] * sinf(static_cast<float>(m) * omega[h]);
            scratch[m] = s;
        }
        magnitude_spectrum(scratch, window, w, work, n, power);
        power_spectrum(power, n / 2 + 1, power);
        interpolator_feed(interpolator, power, row);
        for (int32_t k = 0; k < points; ++k) row[k] = fmaxf(sqrtf(row[k]) * level, floor_value);
    }
    free(power);

    // Residual: falls 3 dB per octave, mean level the mean harmonic amplitude.
    float *residual = dictionary + static_cast<size_t>(notes) * points;
    float sum = 0.0f;
    for (int32_t k = 0; k < points; ++k) sum += 1.0f / sqrtf(point_frequencies[k]);
    for (int32_t k = 0; k < points; ++k)
        residual[k] =
            fmaxf(static_cast<float>(points) * total /
                      (static_cast<float>(harmonics) * sum * sqrtf(point_frequencies[k])) * level,
                  floor_value);
    return true;
}

int32_t read_dictionary(const char *path, float *dictionary, int32_t atoms, int32_t points,
                        float target_level)
{
    memset(dictionary, 0, static_cast<size_t>(atoms) * points * sizeof(float));
    if (!path) return -1;
    FILE *file = fopen(path, "rb");
    if (!file) return -1;
    int32_t rows = 0;
    while (rows < atoms) {
        const size_t got = fread(dictionary + static_cast<size_t>(rows) * points, sizeof(float),
                                 static_cast<size_t>(points), file);
        if (got < static_cast<size_t>(points)) break;
        ++rows;
    }
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        memset(dictionary, 0, static_cast<size_t>(atoms) * points * sizeof(float));
        return -1;
    }
    const float level = dictionary_level_factor(target_level);
    for (size_t i = 0; i < static_cast<size_t>(rows) * points; ++i) dictionary[i] *= level;
    return rows;
}

void transpose_dictionary(int32_t atoms, int32_t points, const float *dictionary, float *transposed)
{
    for (int32_t a = 0; a < atoms; ++a)
        for (int32_t k = 0; k < points; ++k)
            transposed[static_cast<size_t>(k) * atoms + a] =
                dictionary[static_cast<size_t>(a) * points + k];
}
