#include "spectral/stft.h"

#include "base/allocate.h"
#include "base/lanes.h"

#include <gsl/gsl_fft_real_float.h>
#include <immintrin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
bool fft_size_valid(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

stft *stft_open(const analysis_window *window, int32_t hop, float *work, int32_t fft_size)
{
    // GSL aborts the process on a bad length, so nothing invalid gets there.
    if (!window || !work || !window->values) return nullptr;
    if (!fft_size_valid(fft_size) || window->length > fft_size) return nullptr;
    if (hop < 1 || hop > window->length) return nullptr;
    stft *s = allocate_or_exit<stft>(1, "stft_open");
    s->window = window;
    s->hop = hop;
    s->overlap = window->length - hop;
    s->fft_size = fft_size;
    s->work = work;
    s->frame = allocate_or_exit<float>(fft_size, "stft_initialize");
    s->initialized = true;
    return s;
}

void stft_close(stft **s)
{
    if (!s || !*s) return;
    free((*s)->frame);
    free(*s);
    *s = nullptr;
}

void stft_clear(stft *s)
{
    if (!s || !s->initialized) return;
    memset(s->frame, 0, static_cast<size_t>(s->fft_size) * sizeof(float));
}

void apply_window(const float *window, int32_t w, const float *signal, float *out)
{
    for (int32_t i = 0; i < w; ++i) out[i] = window[i] * signal[i];
}

namespace {

// The loops below are written in two forms: eight lanes where the processor
// has AVX, four elsewhere (base/lanes.h). The square root instructions
// round exactly as sqrtf does.

// out[k] = x[k]^2 + x[n - k]^2 for k in 1 .. half - 1. The imaginary parts
// run backwards from the end of the array: W of them are loaded as they lie
// and turned round, so that lane q holds x[n - k - q].
template <int W> ALWAYS_INLINE void squared_moduli(const float *x, int32_t n, float *out)
{
    using V = lanes<W>;
    using I = index_lanes<W>;
    I reverse;
    for (int32_t q = 0; q < W; ++q) reverse[q] = W - 1 - q;
    const int32_t half = n / 2;
    int32_t k = 1;
    for (; k + W <= half; k += W) {
        V re, backwards;
        load_lanes(re, x + k);
        load_lanes(backwards, x + n - k - (W - 1));
        const V im = __builtin_shuffle(backwards, reverse);
        store_lanes(out + k, re * re + im * im);
    }
    for (; k < half; ++k) out[k] = x[k] * x[k] + x[n - k] * x[n - k];
}

__attribute__((target("avx"))) void moduli_wide(const float *x, int32_t n, float *out)
{
    squared_moduli<8>(x, n, out);
    int32_t k = 1;
    for (; k + 8 <= n / 2; k += 8)
        _mm256_storeu_ps(out + k, _mm256_sqrt_ps(_mm256_loadu_ps(out + k)));
    for (; k < n / 2; ++k) out[k] = sqrtf(out[k]);
}

void moduli_narrow(const float *x, int32_t n, float *out)
{
    squared_moduli<4>(x, n, out);
    int32_t k = 1;
    for (; k + 4 <= n / 2; k += 4) _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_loadu_ps(out + k)));
    for (; k < n / 2; ++k) out[k] = sqrtf(out[k]);
}

} // namespace

void halfcomplex_magnitudes_in_lanes(const float *x, int32_t n, float *out, bool wide)
{
    const int32_t half = n / 2;
    out[0] = fabsf(x[0]);
    out[half] = fabsf(x[half]);
    if (wide)
        moduli_wide(x, n, out);
    else
        moduli_narrow(x, n, out);
}

void halfcomplex_magnitudes(const float *x, int32_t n, float *out)
{
    halfcomplex_magnitudes_in_lanes(x, n, out, processor_has_avx());
}

void halfcomplex_phases(const float *x, int32_t n, float *out)
{
    const int32_t half = n / 2;
    // A real bin has phase 0 when positive and pi when negative.
    out[0] = atan2f(0.0f, x[0]);
    out[half] = atan2f(0.0f, x[half]);
    for (int32_t k = 1; k < half; ++k) out[k] = atan2f(x[n - k], x[k]);
}

void halfcomplex_phases_at(const float *x, int32_t n, const int32_t *bins, int32_t count,
                           float *out)
{
    const int32_t half = n / 2;
    // Results are stored at the bin's own index, not packed in list order.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = bins[i];
        // Bins 0 and N/2 are real: their imaginary part is not stored.
        out[k] = (k == 0 || k == half) ? atan2f(0.0f, x[k]) : atan2f(x[n - k], x[k]);
    }
}

void power_spectrum(const float *magnitudes, int32_t count, float *power)
{
    for (int32_t k = 0; k < count; ++k) power[k] = magnitudes[k] * magnitudes[k];
}

namespace {

// Windows the signal into work, zero-pads and transforms it in place.
void transform(const float *signal, const float *window, int32_t w, float *work, int32_t n)
{
    apply_window(window, w, signal, work);
    memset(work + w, 0, static_cast<size_t>(n - w) * sizeof(float));
    gsl_fft_real_float_radix2_transform(work, 1, static_cast<size_t>(n));
}

} // namespace

bool magnitude_spectrum(const float *signal, const float *window, int32_t w, float *work, int32_t n,
                        float *magnitudes)
{
    if (!fft_size_valid(n) || w < 0 || w > n) return false;
    transform(signal, window, w, work, n);
    halfcomplex_magnitudes(work, n, magnitudes);
    return true;
}

void stft_feed(stft *s, const float *input, int32_t n, float *magnitudes, float *phases)
{
    if (!s || !s->initialized) return;
    const int32_t w = s->window->length;
    if (n < 0) n = 0;
    if (n > s->hop) n = s->hop;
    // The shift overlaps itself whenever hop < overlap.
    memmove(s->frame, s->frame + s->hop, static_cast<size_t>(s->overlap) * sizeof(float));
    if (n > 0) memcpy(s->frame + s->overlap, input, static_cast<size_t>(n) * sizeof(float));
    memset(s->frame + s->overlap + n, 0, static_cast<size_t>(s->hop - n) * sizeof(float));
    transform(s->frame, s->window->values, w, s->work, s->fft_size);
    halfcomplex_magnitudes(s->work, s->fft_size, magnitudes);
    if (phases) halfcomplex_phases(s->work, s->fft_size, phases);
}

void stft_bin_phases(const stft *s, const int32_t *bins, int32_t count, float *phases)
{
    if (!s || !s->initialized || !bins || !phases) return;
    halfcomplex_phases_at(s->work, s->fft_size, bins, count, phases);
}
