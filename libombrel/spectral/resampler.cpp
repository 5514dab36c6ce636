#include "spectral/resampler.h"

#include "spectral/lanes.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const float pi = 3.1415927f;

void *allocate(size_t count, size_t size, const char *label)
{
    void *p = calloc(count ? count : 1, size);
    if (!p) {
        perror(label);
        exit(1);
    }
    return p;
}

// Several outputs side by side, one per vector lane. Lane-wise IEEE
// operations round exactly as the same scalar operations, and each lane goes
// through the operations of one output in the order a lone output would: the
// lanes only let several sums advance together instead of one after another.
// Where the processor has AVX, eight lanes run at once, else four
// (spectral/lanes.h).

// The interpolation kernel of the 24 taps j at fractions frac (one per
// lane): the Lanczos-windowed sinc of 12 zero crossings a side at distance
// d = frac + 11 - j, 12*sin(pi*d/12)*sin(pi*d)/(pi*pi*d*d). sin(pi*d) is
// +-sin(pi*frac) (positive for odd j) and sin(pi*d/12) follows from the
// angle sum with the per-tap table, so a fraction costs three sines, not
// 48. Where the kernel is 1 (d = 0) or 0 (|d| >= 12) the quotient is
// replaced.
template <int W>
ALWAYS_INLINE void kernel_lanes(const resampler *r, const float *fracs, lanes<W> *kernel)
{
    typedef lanes<W> V;
    V frac, s, sw, cw;
    for (int32_t i = 0; i < W; ++i) {
        frac[i] = fracs[i];
        s[i] = sinf(pi * fracs[i]);
        sw[i] = sinf(pi * fracs[i] / 12.0f);
        cw[i] = cosf(pi * fracs[i] / 12.0f);
    }
    // A scalar operand takes part in every lane.
    const V zero = V{} + 0.0f;
    const V one = zero + 1.0f;
    const V t = frac + 11.0f;
    for (int32_t j = 0; j < 24; ++j) {
        const V d = t - (float)j;
        const V sin_pi_d = (j & 1) ? s : -s;
        const V sin_window = sw * r->tap_cos[j] + cw * r->tap_sin[j];
        const V value = 12.0f * sin_window * sin_pi_d / ((pi * pi) * d * d);
        const V magnitude = d < zero ? -d : d;
        kernel[j] = d == zero ? one : (magnitude >= 12.0f ? zero : value);
    }
}

// The table row of a fraction on its grid (every fraction of a read
// position of 256 or more), or -1.
ALWAYS_INLINE int32_t fraction_row(float frac)
{
    const float scaled = frac * (float)RESAMPLER_FRACTION_STEPS;
    const int32_t row = (int32_t)scaled;
    return row >= 0 && (float)row == scaled ? row : -1;
}

// Outputs at buffer positions at[i] + fracs[i], summed in tap order. When
// every lane's fraction is on the grid its kernel comes from the table,
// computed at open by kernel_lanes: the same floats without the sines and
// the 24 divisions.
template <int W>
ALWAYS_INLINE void interpolate_lanes(const resampler *r, const float *buffer, const int32_t *at,
                                     const float *fracs, float *out)
{
    typedef lanes<W> V;
    const float *rows[W];
    bool tabled = true;
    for (int32_t i = 0; i < W; ++i) {
        const int32_t row = fraction_row(fracs[i]);
        tabled = tabled && row >= 0;
        rows[i] = r->fraction_kernels + (size_t)(row < 0 ? 0 : row) * 24;
    }
    V y = V{} + 0.0f;
    if (tabled) {
        for (int32_t j = 0; j < 24; ++j) {
            V kernel, x;
            for (int32_t i = 0; i < W; ++i) {
                kernel[i] = rows[i][j];
                x[i] = buffer[at[i] + j];
            }
            y += kernel * x;
        }
    } else {
        V kernel[24];
        kernel_lanes<W>(r, fracs, kernel);
        for (int32_t j = 0; j < 24; ++j) {
            V x;
            for (int32_t i = 0; i < W; ++i) x[i] = buffer[at[i] + j];
            y += kernel[j] * x;
        }
    }
    for (int32_t i = 0; i < W; ++i) out[i] = y[i];
}

// The kernels of every fraction on the grid, four at a time.
void fill_fraction_kernels(resampler *r)
{
    for (int32_t row = 0; row < RESAMPLER_FRACTION_STEPS; row += 4) {
        float fracs[4];
        for (int32_t i = 0; i < 4; ++i) fracs[i] = (float)(row + i) / (float)RESAMPLER_FRACTION_STEPS;
        lanes<4> kernel[24];
        kernel_lanes<4>(r, fracs, kernel);
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 24; ++j) r->fraction_kernels[(size_t)(row + i) * 24 + (size_t)j] = kernel[j][i];
    }
}

// Low-pass at 0.79 of the output Nyquist frequency under the same window.
float decimation_kernel(float w)
{
    if (w <= -12.0f || w >= 12.0f) return 0.0f;
    if (w == 0.0f) return 0.79f;
    return 12.0f * sinf(pi * w / 12.0f) * sinf(0.79f * pi * w) / (pi * pi * w * w);
}

// Interpolates n new samples; they are already behind the kept history.
template <int W>
ALWAYS_INLINE int32_t interpolate_with(resampler *r, int32_t n, float *out,
                                                               int32_t capacity)
{
    const float *buffer = r->interpolation_buffer;
    float a = r->position;
    int32_t k = (int32_t)a;
    int32_t written = 0;
    while (k < n && written < capacity) {
        // The next (up to) W outputs, found exactly as one at a time.
        int32_t at[W];
        float fracs[W];
        int32_t count = 0;
        while (count < W && k < n && written + count < capacity) {
            at[count] = k;
            fracs[count] = a - (float)k;
            ++count;
            a += r->step;
            k = (int32_t)a;
        }
        for (int32_t i = count; i < W; ++i) { // spare lanes: computed, not kept
            at[i] = at[0];
            fracs[i] = fracs[0];
        }
        float y[W];
        interpolate_lanes<W>(r, buffer, at, fracs, y);
        for (int32_t i = 0; i < count; ++i) out[written++] = y[i];
    }
    r->position = a - (float)n;
    memmove(r->interpolation_buffer, r->interpolation_buffer + n,
            (size_t)r->interpolation_history * sizeof(float));
    return written;
}

// Decimates m new samples; they are already behind the kept history. The
// outputs W at a time read buffer[k + e*i + j] in lane i at tap j: in the
// buffer split into its e phases (phase p holds buffer[e*q + p] at q) these
// are W neighbours, so each tap is one contiguous load.
template <int W>
ALWAYS_INLINE int32_t decimate_with(resampler *r, int32_t m, float *out,
                                                            int32_t capacity)
{
    typedef lanes<W> V;
    const float *buffer = r->decimation_buffer;
    const float *c = r->coefficients;
    const int32_t taps = r->decimation_taps;
    const int32_t e = r->decimation;
    int32_t k = r->phase;
    int32_t written = 0;
    const int32_t wanted = k < m ? (m - k + e - 1) / e : 0; // outputs this call can give
    const int32_t lanes_total = (wanted < capacity ? wanted : capacity) / W * W;
    if (lanes_total > 0) {
        float *split = r->decimation_phases;
        const int32_t length = r->decimation_history + m;
        const int32_t stride = r->decimation_phase_length;
        for (int32_t p = 0; p < e; ++p)
            for (int32_t i = p, q = 0; i < length; i += e, ++q) split[p * stride + q] = buffer[i];
        for (; written < lanes_total; written += W, k += W * e) {
            V y = V{} + 0.0f;
            // Tap j reads phase (k + j) mod e from position (k + j) div e.
            int32_t p = k % e;
            const float *from = split + p * stride + k / e;
            for (int32_t j = 0; j < taps; ++j) {
                V x;
                y += c[j] * load_lanes(x, from);
                if (++p < e) {
                    from += stride;
                } else {
                    p = 0;
                    from += 1 - (e - 1) * stride;
                }
            }
            store_lanes(out + written, y);
        }
    }
    while (k < m && written < capacity) {
        const float *x = buffer + k;
        float y = 0.0f;
        for (int32_t j = 0; j < taps; ++j) y += c[j] * x[j];
        out[written++] = y;
        k += e;
    }
    r->phase = k - m;
    memmove(r->decimation_buffer, r->decimation_buffer + m,
            (size_t)r->decimation_history * sizeof(float));
    return written;
}

__attribute__((target("avx"))) int32_t interpolate_wide(resampler *r, int32_t n, float *out, int32_t capacity)
{
    return interpolate_with<8>(r, n, out, capacity);
}

int32_t interpolate_narrow(resampler *r, int32_t n, float *out, int32_t capacity)
{
    return interpolate_with<4>(r, n, out, capacity);
}

__attribute__((target("avx"))) int32_t decimate_wide(resampler *r, int32_t m, float *out, int32_t capacity)
{
    return decimate_with<8>(r, m, out, capacity);
}

int32_t decimate_narrow(resampler *r, int32_t m, float *out, int32_t capacity)
{
    return decimate_with<4>(r, m, out, capacity);
}

int32_t interpolate_buffered(resampler *r, int32_t n, float *out, int32_t capacity)
{
    return r->wide ? interpolate_wide(r, n, out, capacity) : interpolate_narrow(r, n, out, capacity);
}

int32_t decimate_buffered(resampler *r, int32_t m, float *out, int32_t capacity)
{
    return r->wide ? decimate_wide(r, m, out, capacity) : decimate_narrow(r, m, out, capacity);
}

int32_t process_copy(resampler *, const float *input, int32_t count, float *output,
                     int32_t capacity)
{
    if (capacity < count) return -1;
    memcpy(output, input, (size_t)count * sizeof(float));
    return count;
}

int32_t process_interpolate(resampler *r, const float *input, int32_t count, float *output,
                            int32_t capacity)
{
    if (count > r->interpolation_capacity) return -1;
    memcpy(r->interpolation_buffer + r->interpolation_history, input,
           (size_t)count * sizeof(float));
    return interpolate_buffered(r, count, output, capacity);
}

int32_t process_decimate(resampler *r, const float *input, int32_t count, float *output,
                         int32_t capacity)
{
    if (count > r->decimation_capacity) return -1;
    memcpy(r->decimation_buffer + r->decimation_history, input, (size_t)count * sizeof(float));
    return decimate_buffered(r, count, output, capacity);
}

int32_t process_both(resampler *r, const float *input, int32_t count, float *output,
                     int32_t capacity)
{
    if (count > r->interpolation_capacity) return -1;
    memcpy(r->interpolation_buffer + r->interpolation_history, input,
           (size_t)count * sizeof(float));
    const int32_t m = interpolate_buffered(r, count, r->decimation_buffer + r->decimation_history,
                                           r->decimation_capacity);
    return decimate_buffered(r, m, output, capacity);
}

} // namespace

resampler *resampler_open(int32_t input_rate, int32_t output_rate, int32_t block)
{
    if (input_rate < RESAMPLER_LOWEST_RATE || input_rate > RESAMPLER_HIGHEST_RATE) return nullptr;
    if (output_rate <= 0 || block <= 0) return nullptr;

    const int32_t e = (int32_t)ceilf((float)input_rate / (float)output_rate);
    const int64_t intermediate = (int64_t)output_rate * e;
    const float f = (float)intermediate / (float)input_rate;
    const bool decimating = e > 1;
    const bool interpolating = f > 1.0f;
    const float step = 1.0f / f;

    // Largest call: the carried decimation phase stays below e.
    const int64_t largest_intermediate = decimating ? (int64_t)block * e + e - 1 : block;
    const int64_t largest_input =
        interpolating ? (int64_t)((float)largest_intermediate * step) + 1 : largest_intermediate;
    const int64_t interpolated = interpolating ? (int64_t)ceil((double)largest_input * f) + 2 : 0;
    const int64_t decimation_capacity = interpolating ? interpolated : largest_input;
    const int64_t taps = 24 * (int64_t)e;
    const int64_t limit = INT32_MAX / 4;
    if (intermediate > INT32_MAX || largest_input > limit || decimation_capacity > limit ||
        taps > limit)
        return nullptr;

    resampler *r = (resampler *)calloc(1, sizeof(resampler));
    if (!r) {
        perror("resampler_open");
        exit(1);
    }
    r->input_rate = input_rate;
    r->output_rate = output_rate;
    r->intermediate_rate = (int32_t)intermediate;
    r->half_width = 12;
    r->decimation = e;
    r->inverse_decimation = 1.0f / (float)e;
    r->decimating = decimating;
    r->ratio = f;
    r->step = step;
    r->interpolating = interpolating;
    r->cutoff = 0.79f;
    r->interpolation_taps = 2 * r->half_width;
    for (int32_t j = 0; j < 24; ++j) {
        const double b = 3.141592653589793 * (11 - j) / 12.0;
        r->tap_sin[j] = (float)sin(b);
        r->tap_cos[j] = (float)cos(b);
    }
    if (interpolating) {
        r->fraction_kernels = (float *)allocate(24 * (size_t)RESAMPLER_FRACTION_STEPS, sizeof(float),
                                                "resampler_alloc");
        fill_fraction_kernels(r);
    }
    r->interpolation_history = r->interpolation_taps - 1;
    r->interpolation_capacity = (int32_t)largest_input;
    r->interpolation_buffer = (float *)allocate(
        (size_t)(r->interpolation_history + r->interpolation_capacity), sizeof(float),
        "resampler_alloc");
    r->decimation_taps = (int32_t)taps;
    r->decimation_history = (int32_t)taps - 1;
    r->decimation_capacity = (int32_t)decimation_capacity;
    r->coefficients = (float *)allocate((size_t)taps, sizeof(float), "resampler_alloc");
    r->decimation_buffer = (float *)allocate(
        (size_t)(r->decimation_history + r->decimation_capacity), sizeof(float),
        "resampler_alloc");
    // The decimation buffer split into its e phases, each padded by a lane
    // group so that the last group's loads stay inside.
    r->decimation_phase_length =
        (r->decimation_history + r->decimation_capacity + e - 1) / e + 8;
    r->decimation_phases = (float *)allocate((size_t)r->decimation_phase_length * (size_t)e,
                                             sizeof(float), "resampler_alloc");
    r->wide = processor_has_avx();
    r->largest_block = block;
    for (int32_t i = 0; i < r->decimation_taps; ++i) {
        const float w = 12.0f - (float)(i + 1) / (float)e;
        r->coefficients[i] = decimation_kernel(w) / (float)e;
    }
    if (interpolating)
        r->process = decimating ? process_both : process_interpolate;
    else
        r->process = decimating ? process_decimate : process_copy;
    resampler_clear(r);
    return r;
}

void resampler_close(resampler **r)
{
    if (!r || !*r) return;
    free((*r)->interpolation_buffer);
    free((*r)->coefficients);
    free((*r)->decimation_buffer);
    free((*r)->decimation_phases);
    free((*r)->fraction_kernels);
    free(*r);
    *r = nullptr;
}

void resampler_clear(resampler *r)
{
    if (!r) return;
    r->position = 0.0f;
    r->phase = 0;
    memset(r->interpolation_buffer, 0,
           (size_t)(r->interpolation_history + r->interpolation_capacity) * sizeof(float));
    memset(r->decimation_buffer, 0,
           (size_t)(r->decimation_history + r->decimation_capacity) * sizeof(float));
}

int32_t resampler_input_size(const resampler *r, int32_t n)
{
    if (!r) return 0;
    if (r->decimating) n = n * r->decimation + r->phase;
    if (r->interpolating) n = (int32_t)((float)n * r->step);
    return n;
}

int32_t resampler_largest_input_size(const resampler *r, int32_t n)
{
    if (!r) return 0;
    if (r->decimating) n = n * r->decimation + r->decimation - 1;
    if (r->interpolating) n = (int32_t)((float)n * r->step);
    return n;
}

int32_t resampler_process(resampler *r, const float *input, int32_t count, float *output,
                          int32_t capacity)
{
    if (!r || !input || !output) return -1;
    if (count < 0) return -1;
    return r->process(r, input, count, output, capacity);
}

float resampler_latency(const resampler *r)
{
    if (!r) return 0.0f;
    float x = 0.0f;
    if (r->interpolating) x += 12.0f / (float)r->input_rate;
    if (r->decimating) x += 12.0f / (float)r->output_rate;
    return x;
}

int32_t resampler_delay(const resampler *r)
{
    if (!r) return 0;
    return (int32_t)lroundf((float)r->output_rate * resampler_latency(r));
}
