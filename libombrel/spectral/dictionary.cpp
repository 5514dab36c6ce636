/*
 * Builds the rows that spectra are matched against, either by synthesis or from a file. For
 * synthesis, compute_dictionary prepares one set of harmonic amplitudes for all notes,
 * synthesise_note sums the partials into a frame and sends it through window, transform and
 * interpolator, and the residual row is computed straight from the point frequencies. Both routes
 * scale their rows by dictionary_level_factor. The caller's scratch and FFT buffers are
 * overwritten note after note, so they must hold nothing that is still needed.
 */
#include "spectral/dictionary.h"

#include "base/allocate.h"
#include "base/lanes.h"
#include "base/numeric.h"
#include "base/rounded_math.h"
#include "spectral/stft.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
const float floor_value = 1.1920929e-7f; // 2^-23
}

// 3.01 dB is the gap between a sine's RMS and its peak, a factor of about 1.414, so a target of
// -3.01 gives db_to_amplitude(0).
float dictionary_level_factor(float target_level) { return db_to_amplitude(target_level + 3.01f); }

void harmonic_amplitudes(int32_t count, float decay, const float *weights, float *amp)
{
    // Dividing by count + 1 keeps h * theta below pi, so the sine taper is still positive at the
    // last partial. With count 3, decay 1 and no weights the amplitudes are 1, 1.414 / 2 = 0.707
    // and 1 / 3 = 0.333.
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
        // Partial frequencies rise with h while inharmonicity is not negative, so the first one
        // above the top ends the search. With omega_0 0.1, omega_top 0.35 and inharmonicity 0, h =
        // 4 stops it and 3 is returned. The negated test also stops at a NaN.
        if (!(omega_h <= omega_top)) break;
        d = h;
    }
    return d;
}

namespace {

// One note's template into its row: a frame of its partials up to the top,
// analysed like any frame, at the target level.
void synthesise_note(const dictionary_synthesis *d, int32_t note, const float *amp, float total,
                     float omega_top, float level, float *power, float *row)
{
    const int32_t points = d->point_count;
    const float omega_0 = midi_to_omega(static_cast<float>(note), d->concert_pitch, d->rate);
    const int32_t kept_partials =
        partials_kept(omega_0, omega_top, d->inharmonicity, d->harmonic_count);
    const float kept = l1_norm(amp, kept_partials);
    // No partial, or partials of zero weight: nothing to synthesise.
    if (kept_partials == 0 || !(kept > 0.0f)) {
        for (int32_t k = 0; k < points; ++k) row[k] = floor_value;
        return;
    }
    // Gives the remaining partials the amplitude sum of the full set, so a note that loses
    // partials to the cap keeps its overall weight. With total 2.0 and kept 1.5 they are scaled by
    // 1.333.
    const float rescale = total / kept;
    float omega[DICTIONARY_HARMONICS];
    for (int32_t h = 1; h <= kept_partials; ++h) {
        const float hf = static_cast<float>(h);
        omega[h - 1] = hf * omega_0 * sqrtf(1.0f + d->inharmonicity * hf * hf);
    }
    // Each sample's partials summed in partial order, a stretch of samples at
    // a time: one partial's sines over the stretch in vector lanes, added to
    // every sample's sum before the next partial's.
    const bool wide = processor_has_avx();
    constexpr int32_t stretch = 256;
    float angle[stretch], partial[stretch];
    for (int32_t start = 0; start < d->window_length; start += stretch) {
        // The last stretch may be shorter: a window of 600 samples is done as 256, 256 and 88.
        const int32_t count = d->window_length - start < stretch ? d->window_length - start : stretch;
        float *s = d->scratch + start;
        // The scratch still holds the previous note's frame and the sums below accumulate, so it
        // has to start from 0.
        for (int32_t m = 0; m < count; ++m) s[m] = 0.0f;
        for (int32_t h = 0; h < kept_partials; ++h) {
            // Taken from the absolute sample index, so phase runs on across stretches without
            // accumulating rounding error.
            for (int32_t m = 0; m < count; ++m) angle[m] = static_cast<float>(start + m) * omega[h];
            sines(angle, partial, count, wide);
            const float weight = rescale * amp[h];
            for (int32_t m = 0; m < count; ++m) s[m] += weight * partial[m];
        }
    }
    magnitude_spectrum(d->scratch, d->window, d->window_length, d->fft_work, d->fft_size, power);
    // Until this call power holds magnitudes. Interpolation works on power, and the square root
    // below returns the row to magnitudes before the level is applied.
    power_spectrum(power, d->fft_size / 2 + 1, power);
    interpolator_feed(d->bin_interpolator, power, row);
    for (int32_t k = 0; k < points; ++k) row[k] = fmaxf(sqrtf(row[k]) * level, floor_value);
}

// The residual atom falls 3 dB per octave; its mean level is the mean
// harmonic amplitude.
void synthesise_residual(const dictionary_synthesis *d, float total, float level, float *row)
{
    const int32_t points = d->point_count;
    const float *frequencies = d->point_frequencies;
    float sum = 0.0f;
    // The sum normalises the slope. For two points at 1 and 4 it is 1.5; with total 3, three
    // harmonics and level 1 the row becomes 1.333 and 0.667, whose mean is 1. Point frequencies
    // must be above 0.
    for (int32_t k = 0; k < points; ++k) sum += 1.0f / sqrtf(frequencies[k]);
    for (int32_t k = 0; k < points; ++k)
        row[k] =
            fmaxf(static_cast<float>(points) * total /
                      (static_cast<float>(d->harmonic_count) * sum * sqrtf(frequencies[k])) * level,
                  floor_value);
}

} // namespace

bool compute_dictionary(const dictionary_synthesis *d, float *dictionary)
{
    // Tested before any row is written; the harmonic bound also protects the fixed arrays amp and
    // omega.
    if (!fft_size_valid(d->fft_size) || d->window_length > d->fft_size || d->harmonic_count < 1 ||
        d->harmonic_count > DICTIONARY_HARMONICS)
        return false;
    const int32_t notes = d->highest_note - d->lowest_note + 1;
    const float level = dictionary_level_factor(d->target_level);
    float amp[DICTIONARY_HARMONICS];
    harmonic_amplitudes(d->harmonic_count, d->decay, d->weights, amp);
    // Taken over the full set of partials, before omega_top removes any, as the common sum each
    // note is rescaled to.
    const float total = l1_norm(amp, d->harmonic_count);
    const float omega_top =
        midi_to_omega(static_cast<float>(d->top_note), d->concert_pitch, d->rate);

    // Bins above N/2 are never written and must read as zero.
    float *power = allocate_or_exit<float>(d->fft_size, "compute_dictionary");
    for (int32_t a = 0; a < notes; ++a)
        synthesise_note(d, d->lowest_note + a, amp, total, omega_top, level, power,
                        dictionary + static_cast<size_t>(a) * d->point_count);
    free(power);
    synthesise_residual(d, total, level, dictionary + static_cast<size_t>(notes) * d->point_count);
    return true;
}

int32_t read_dictionary(const char *path, float *dictionary, int32_t atoms, int32_t points,
                        float target_level)
{
    // Clearing comes first, so the rows are defined even when no file can be read.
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
    // A short read ends the loop both at the end of the file and on an error; ferror tells them
    // apart and has to be asked before fclose.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        memset(dictionary, 0, static_cast<size_t>(atoms) * points * sizeof(float));
        return -1;
    }
    const float level = dictionary_level_factor(target_level);
    // Rows counted as complete are scaled and nothing after them.
    for (size_t i = 0; i < static_cast<size_t>(rows) * points; ++i) dictionary[i] *= level;
    return rows;
}

void transpose_dictionary(int32_t atoms, int32_t points, const float *dictionary, float *transposed)
{
    // With 3 atoms and 4 points, atom 1 at point 2 moves from index 6 to index 7. The two arrays
    // must not overlap.
    for (int32_t a = 0; a < atoms; ++a)
        for (int32_t k = 0; k < points; ++k)
            transposed[static_cast<size_t>(k) * atoms + a] =
                dictionary[static_cast<size_t>(a) * points + k];
}
