/*
 * Precomputes, for each point of a frequency scale, the two neighbouring FFT bins and their linear
 * weights, then uses those tables for two jobs. interpolator_feed blends power values, and
 * instantaneous_frequency blends two per-bin frequency estimates taken from phase differences.
 * Opening fills in the constants before it builds the tables, which depend on them; the tables
 * then stay fixed until close.
 */
#include "spectral/interpolator.h"

#include "base/allocate.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

interpolator *interpolator_open(int32_t rate, int32_t fft_size, int32_t hop,
                                const float *point_frequencies, int32_t points)
{
    interpolator *p = allocate_or_exit<interpolator>(1, "interpolator_open");
    p->rate = rate;
    p->fft_size = fft_size;
    p->hop = hop;
    p->point_frequencies = point_frequencies;
    p->points = points > 0 ? points : 0;
    p->bin_width = static_cast<float>(rate) / static_cast<float>(fft_size);
    p->hop_advance = 6.2831855f * static_cast<float>(hop) / static_cast<float>(fft_size);
    // The reciprocal of hop_advance: it turns leftover phase in radians into an offset in bins.
    p->phase_scale = static_cast<float>(fft_size) / (6.2831855f * static_cast<float>(hop));
    interpolator_initialize(p);
    return p;
}

void interpolator_initialize(interpolator *p)
{
    if (!p || p->initialized) return;
    const size_t n = static_cast<size_t>(p->points);
    p->lower_bin = allocate_or_exit<int32_t>(n, "interpolator_initialize");
    p->upper_bin = allocate_or_exit<int32_t>(n, "interpolator_initialize");
    p->lower_weight = allocate_or_exit<float>(n, "interpolator_initialize");
    p->upper_weight = allocate_or_exit<float>(n, "interpolator_initialize");
    const float scale = static_cast<float>(p->fft_size) * 0.15915494f;
    for (int32_t k = 0; k < p->points; ++k) {
        // Radians per sample become a fractional bin. With fft_size 1024, an omega of 0.1 gives x
        // = 16.30: bins 16 and 17 with weights 0.70 and 0.30.
        const float x = scale * p->point_frequencies[k];
        // A point outside the power array (or not a number) reads nothing.
        if (!(x >= 0.0f && x < static_cast<float>(p->fft_size - 1))) {
            // An upper bin of 0 marks the point as unusable, since a valid point's upper bin is at
            // least 1. The zero weights silence it in interpolator_feed.
            p->lower_bin[k] = 0;
            p->upper_bin[k] = 0;
            p->lower_weight[k] = 0.0f;
            p->upper_weight[k] = 0.0f;
            continue;
        }
        p->lower_bin[k] = static_cast<int32_t>(x);
        p->upper_bin[k] = p->lower_bin[k] + 1;
        p->lower_weight[k] = static_cast<float>(p->upper_bin[k]) - x;
        p->upper_weight[k] = x - static_cast<float>(p->lower_bin[k]);
    }
    // The bins instantaneous_frequency reads, by the same test it applies.
    const int32_t half = p->fft_size / 2 > 0 ? p->fft_size / 2 : 0;
    uint8_t *read = allocate_or_exit<uint8_t>(half, "interpolator_initialize");
    for (int32_t k = 0; k < p->points; ++k) {
        const int32_t hi = p->upper_bin[k];
        // The lower bin needs no test, being one below the upper. Neighbouring points can share
        // bins, so flags are set first and counted afterwards.
        if (hi >= half || hi == 0) continue;
        read[p->lower_bin[k]] = 1;
        read[hi] = 1;
    }
    int32_t count = 0;
    for (int32_t b = 0; b < half; ++b) count += read[b];
    p->phase_bins = allocate_or_exit<int32_t>(count, "interpolator_initialize");
    p->phase_bin_count = 0;
    for (int32_t b = 0; b < half; ++b)
        if (read[b]) p->phase_bins[p->phase_bin_count++] = b;
    free(read);
    p->initialized = true;
}

void interpolator_close(interpolator **p)
{
    if (!p || !*p) return;
    free((*p)->lower_bin);
    free((*p)->upper_bin);
    free((*p)->lower_weight);
    free((*p)->upper_weight);
    free((*p)->phase_bins);
    free(*p);
    *p = nullptr;
}

void interpolator_feed(const interpolator *p, const float *power, float *out)
{
    for (int32_t k = 0; k < p->points; ++k)
        out[k] = power[p->upper_bin[k]] * p->upper_weight[k] +
                 power[p->lower_bin[k]] * p->lower_weight[k];
}

// Brings an angle into -pi..pi; phase differences are known only up to whole turns.
float wrap_phase(float x) { return atan2f(sinf(x), cosf(x)); }

float instantaneous_frequency(const interpolator *p, int32_t point, const float *phases,
                              const float *previous_phases)
{
    if (!p || !p->initialized || point < 0 || point >= p->points) return 0.0f;
    const int32_t lo = p->lower_bin[point];
    const int32_t hi = p->upper_bin[point];
    if (hi >= p->fft_size / 2 || hi == 0) return 0.0f;
    // What remains after removing the advance expected at the bin's centre is the offset from that
    // centre. With fft_size 1024, hop 256 and rate 16000, a remainder of 0.785 at bin 16 is half a
    // bin, so 16.5 * 15.625 = 257.8 Hz. Wrapping limits the offset to fft_size / (2 * hop) bins
    // either way, here 2.
    const float d_lo =
        wrap_phase(phases[lo] - previous_phases[lo] - static_cast<float>(lo) * p->hop_advance);
    const float d_hi =
        wrap_phase(phases[hi] - previous_phases[hi] - static_cast<float>(hi) * p->hop_advance);
    return ((d_hi * p->phase_scale + static_cast<float>(hi)) * p->bin_width *
            p->upper_weight[point]) +
           ((static_cast<float>(lo) + d_lo * p->phase_scale) * p->bin_width *
            p->lower_weight[point]);
}
