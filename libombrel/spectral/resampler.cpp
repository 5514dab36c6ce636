#include "spectral/resampler.h"

#include "base/allocate.h"
#include "base/lanes.h"
#include "base/rounded_math.h"

#include <immintrin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const float pi = 3.1415927f;

// Several outputs side by side, one per vector lane. Lane-wise IEEE
// operations round exactly as the same scalar operations, and each lane goes
// through the operations of one output in the order a lone output would: the
// lanes only let several sums advance together instead of one after another.
// Where the processor has AVX2, eight lanes run at once, else four
// (base/lanes.h).

// Floats past the interpolation buffer's end that the eight-lane form may
// load but never uses: it loads eight neighbours to pick a lane's sample.
constexpr int32_t interpolation_padding = 8;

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
    using V = lanes<W>;
    float angle[W], window_angle[W], sines[W], window_sines[W], window_cosines[W];
    for (int32_t i = 0; i < W; ++i) {
        angle[i] = pi * fracs[i];
        window_angle[i] = pi * fracs[i] / 12.0f;
    }
    sines_in_lanes(angle, sines, W);
    sines_in_lanes(window_angle, window_sines, W);
    cosines_in_lanes(window_angle, window_cosines, W);
    V frac, s, sw, cw;
    load_lanes(frac, fracs);
    load_lanes(s, sines);
    load_lanes(sw, window_sines);
    load_lanes(cw, window_cosines);
    // A scalar operand takes part in every lane.
    const V zero = V{} + 0.0f;
    const V one = zero + 1.0f;
    const V t = frac + 11.0f;
    for (int32_t j = 0; j < 24; ++j) {
        const V d = t - static_cast<float>(j);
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
    const float scaled = frac * static_cast<float>(RESAMPLER_FRACTION_STEPS);
    const int32_t row = static_cast<int32_t>(scaled);
    return row >= 0 && static_cast<float>(row) == scaled ? row : -1;
}

// The read positions of the next (up to) W outputs, advanced exactly as one
// output at a time would, and their kernels' table rows (-1 off the grid).
// Spare lanes repeat the first: computed, not kept.
template <int W> struct read_group {
    int32_t at[W];
    float fracs[W];
    int32_t rows[W];
    int32_t count;
};

template <int W>
ALWAYS_INLINE void next_group(const resampler *r, float *a, int32_t *k, int32_t n, int32_t room,
                              read_group<W> *g)
{
    // The position in registers: the group's stores could alias it.
    const float step = r->step;
    float position = *a;
    int32_t at = *k;
    int32_t count = 0;
    while (count < W && at < n && count < room) {
        const float frac = position - static_cast<float>(at);
        g->at[count] = at;
        g->fracs[count] = frac;
        g->rows[count] = fraction_row(frac);
        ++count;
        position += step;
        at = static_cast<int32_t>(position);
    }
    *a = position;
    *k = at;
    g->count = count;
    if (count == 0) return;
    for (int32_t i = count; i < W; ++i) {
        g->at[i] = g->at[0];
        g->fracs[i] = g->fracs[0];
        g->rows[i] = g->rows[0];
    }
}

ALWAYS_INLINE const float *kernel_row(const resampler *r, int32_t row)
{
    return r->fraction_kernels + static_cast<size_t>(row < 0 ? 0 : row) * 24;
}

template <int W> ALWAYS_INLINE bool all_tabled(const read_group<W> &g)
{
    bool tabled = true;
    for (int32_t i = 0; i < W; ++i) tabled = tabled && g.rows[i] >= 0;
    return tabled;
}

// Outputs at buffer positions at[i] + fracs[i], summed in tap order. When
// every lane's fraction is on the grid its kernel comes from the table,
// computed at open by kernel_lanes: the same floats without the sines and
// the 24 divisions.
template <int W>
ALWAYS_INLINE void interpolate_lanes(const resampler *r, const float *buffer,
                                     const read_group<W> &g, float *out)
{
    using V = lanes<W>;
    V y = V{} + 0.0f;
    if (all_tabled(g)) {
        const float *rows[W];
        for (int32_t i = 0; i < W; ++i) rows[i] = kernel_row(r, g.rows[i]);
        for (int32_t j = 0; j < 24; ++j) {
            V kernel, x;
            for (int32_t i = 0; i < W; ++i) {
                kernel[i] = rows[i][j];
                x[i] = buffer[g.at[i] + j];
            }
            y += kernel * x;
        }
    } else {
        V kernel[24];
        kernel_lanes<W>(r, g.fracs, kernel);
        for (int32_t j = 0; j < 24; ++j) {
            V x;
            for (int32_t i = 0; i < W; ++i) x[i] = buffer[g.at[i] + j];
            y += kernel[j] * x;
        }
    }
    for (int32_t i = 0; i < W; ++i) out[i] = y[i];
}

// Eight outputs with AVX2: the same products and sums as interpolate_lanes,
// with the operands moved into lanes by whole-vector loads. The eight
// outputs' first samples lie within eight of each other (the step is below
// one sample), so each tap's samples are one load of eight neighbours and a
// permutation; the kernels are the eight table rows, transposed eight taps
// at a time.
__attribute__((target("avx2"))) ALWAYS_INLINE void
transpose_eight(const float *const rows[8], int32_t tap, __m256 t[8])
{
    __m256 v[8], u[8];
    for (int32_t i = 0; i < 8; ++i) v[i] = _mm256_loadu_ps(rows[i] + tap);
    for (int32_t i = 0; i < 8; i += 2) {
        u[i] = _mm256_unpacklo_ps(v[i], v[i + 1]);
        u[i + 1] = _mm256_unpackhi_ps(v[i], v[i + 1]);
    }
    for (int32_t h = 0; h < 8; h += 4) {
        v[h] = _mm256_shuffle_ps(u[h], u[h + 2], 0x44);
        v[h + 1] = _mm256_shuffle_ps(u[h], u[h + 2], 0xEE);
        v[h + 2] = _mm256_shuffle_ps(u[h + 1], u[h + 3], 0x44);
        v[h + 3] = _mm256_shuffle_ps(u[h + 1], u[h + 3], 0xEE);
    }
    for (int32_t i = 0; i < 4; ++i) {
        t[i] = _mm256_permute2f128_ps(v[i], v[i + 4], 0x20);
        t[i + 4] = _mm256_permute2f128_ps(v[i], v[i + 4], 0x31);
    }
}

__attribute__((target("avx2"))) void
interpolate_eight(const resampler *r, const float *buffer, const read_group<8> &g, float *out)
{
    const __m256i offsets =
        _mm256_setr_epi32(0, g.at[1] - g.at[0], g.at[2] - g.at[0], g.at[3] - g.at[0],
                          g.at[4] - g.at[0], g.at[5] - g.at[0], g.at[6] - g.at[0],
                          g.at[7] - g.at[0]);
    const float *window = buffer + g.at[0];
    __m256 y = _mm256_setzero_ps();
    if (all_tabled(g)) {
        const float *rows[8];
        for (int32_t i = 0; i < 8; ++i) rows[i] = kernel_row(r, g.rows[i]);
        for (int32_t tap = 0; tap < 24; tap += 8) {
            __m256 kernel[8];
            transpose_eight(rows, tap, kernel);
            for (int32_t j = 0; j < 8; ++j) {
                const __m256 x =
                    _mm256_permutevar8x32_ps(_mm256_loadu_ps(window + tap + j), offsets);
                y = _mm256_add_ps(y, _mm256_mul_ps(kernel[j], x));
            }
        }
    } else {
        lanes<8> kernel[24];
        kernel_lanes<8>(r, g.fracs, kernel);
        for (int32_t j = 0; j < 24; ++j) {
            const __m256 x = _mm256_permutevar8x32_ps(_mm256_loadu_ps(window + j), offsets);
            y = _mm256_add_ps(y, _mm256_mul_ps(kernel[j], x));
        }
    }
    _mm256_storeu_ps(out, y);
}

// The kernels of every fraction on the grid, four at a time.
void fill_fraction_kernels(resampler *r)
{
    for (int32_t row = 0; row < RESAMPLER_FRACTION_STEPS; row += 4) {
        float fracs[4];
        for (int32_t i = 0; i < 4; ++i)
            fracs[i] = static_cast<float>(row + i) / static_cast<float>(RESAMPLER_FRACTION_STEPS);
        lanes<4> kernel[24];
        kernel_lanes<4>(r, fracs, kernel);
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 24; ++j)
                r->fraction_kernels[static_cast<size_t>(row + i) * 24 + static_cast<size_t>(j)] =
                    kernel[j][i];
    }
}

// Low-pass at 0.79 of the output Nyquist frequency under the same window.
float decimation_kernel(float w)
{
    if (w <= -12.0f || w >= 12.0f) return 0.0f;
    // The limit of the formula below as w nears 0, where it would divide by zero.
    if (w == 0.0f) return 0.79f;
    return 12.0f * sinf(pi * w / 12.0f) * sinf(0.79f * pi * w) / (pi * pi * w * w);
}

// Interpolates n new samples; they are already behind the kept history.
// Later groups' positions are found before the current group is summed, so
// that their table rows are on their way from memory meanwhile.
template <int W, void (*sum)(const resampler *, const float *, const read_group<W> &, float *)>
ALWAYS_INLINE int32_t interpolate_with(resampler *r, int32_t n, float *out, int32_t capacity)
{
    const float *buffer = r->interpolation_buffer;
    float a = r->position;
    int32_t k = static_cast<int32_t>(a);
    int32_t written = 0;
    // Two groups ahead: a row fetched from far memory takes about as long as
    // two groups' sums.
    read_group<W> groups[3];
    next_group<W>(r, &a, &k, n, capacity, &groups[0]);
    next_group<W>(r, &a, &k, n, capacity - groups[0].count, &groups[1]);
    int32_t ahead = groups[0].count + groups[1].count;
    for (int32_t g = 0; groups[g].count > 0; g = g == 2 ? 0 : g + 1) {
        read_group<W> &far = groups[g == 0 ? 2 : g - 1];
        next_group<W>(r, &a, &k, n, capacity - written - ahead, &far);
        ahead += far.count;
        for (int32_t i = 0; i < far.count; ++i) {
            if (far.rows[i] < 0) continue;
            const float *row = kernel_row(r, far.rows[i]);
            __builtin_prefetch(row);
            __builtin_prefetch(row + 23);
        }
        float y[W];
        sum(r, buffer, groups[g], y);
        for (int32_t i = 0; i < groups[g].count; ++i) out[written++] = y[i];
        ahead -= groups[g].count;
    }
    r->position = a - static_cast<float>(n);
    memmove(r->interpolation_buffer, r->interpolation_buffer + n,
            static_cast<size_t>(r->interpolation_history) * sizeof(float));
    return written;
}

// Tap j + 1 of a decimated output reads the next phase, or the first phase
// one position further on.
ALWAYS_INLINE void next_tap(int32_t *p, const float **from, int32_t e, int32_t stride)
{
    if (++*p < e) {
        *from += stride;
    } else {
        *p = 0;
        *from += 1 - (e - 1) * stride;
    }
}

// Decimates m new samples; they are already behind the kept history. The
// outputs W at a time read buffer[k + e*i + j] in lane i at tap j: in the
// buffer split into its e phases (phase p holds buffer[e*q + p] at q) these
// are W neighbours, so each tap is one contiguous load.
template <int W>
ALWAYS_INLINE int32_t decimate_with(resampler *r, int32_t m, float *out, int32_t capacity)
{
    using V = lanes<W>;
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
        // Tap j reads phase (k + j) mod e from position (k + j) div e.
        // Several groups go at a time: each tap's sum waits on the one
        // before, and the other groups' sums fill that wait. Group g's
        // samples sit g W further along the same phase.
        constexpr int32_t side_by_side = 4;
        for (; written + side_by_side * W <= lanes_total;
             written += side_by_side * W, k += side_by_side * W * e) {
            V y[side_by_side];
            for (int32_t g = 0; g < side_by_side; ++g) y[g] = V{} + 0.0f;
            int32_t p = k % e;
            const float *from = split + p * stride + k / e;
            for (int32_t j = 0; j < taps; ++j) {
                for (int32_t g = 0; g < side_by_side; ++g) {
                    V x;
                    y[g] += c[j] * load_lanes(x, from + g * W);
                }
                next_tap(&p, &from, e, stride);
            }
            for (int32_t g = 0; g < side_by_side; ++g) store_lanes(out + written + g * W, y[g]);
        }
        for (; written < lanes_total; written += W, k += W * e) {
            V y = V{} + 0.0f;
            int32_t p = k % e;
            const float *from = split + p * stride + k / e;
            for (int32_t j = 0; j < taps; ++j) {
                V x;
                y += c[j] * load_lanes(x, from);
                next_tap(&p, &from, e, stride);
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
            static_cast<size_t>(r->decimation_history) * sizeof(float));
    return written;
}

__attribute__((target("avx2"))) int32_t interpolate_wide(resampler *r, int32_t n, float *out,
                                                         int32_t capacity)
{
    return interpolate_with<8, interpolate_eight>(r, n, out, capacity);
}

int32_t interpolate_narrow(resampler *r, int32_t n, float *out, int32_t capacity)
{
    return interpolate_with<4, interpolate_lanes<4>>(r, n, out, capacity);
}

__attribute__((target("avx2"))) int32_t decimate_wide(resampler *r, int32_t m, float *out,
                                                     int32_t capacity)
{
    return decimate_with<8>(r, m, out, capacity);
}

int32_t decimate_narrow(resampler *r, int32_t m, float *out, int32_t capacity)
{
    return decimate_with<4>(r, m, out, capacity);
}

int32_t interpolate_buffered(resampler *r, int32_t n, float *out, int32_t capacity)
{
    return r->wide ? interpolate_wide(r, n, out, capacity)
                   : interpolate_narrow(r, n, out, capacity);
}

int32_t decimate_buffered(resampler *r, int32_t m, float *out, int32_t capacity)
{
    return r->wide ? decimate_wide(r, m, out, capacity) : decimate_narrow(r, m, out, capacity);
}

int32_t process_copy(resampler *, const float *input, int32_t count, float *output,
                     int32_t capacity)
{
    if (capacity < count) return -1;
    memcpy(output, input, static_cast<size_t>(count) * sizeof(float));
    return count;
}

int32_t process_interpolate(resampler *r, const float *input, int32_t count, float *output,
                            int32_t capacity)
{
    if (count > r->interpolation_capacity) return -1;
    memcpy(r->interpolation_buffer + r->interpolation_history, input,
           static_cast<size_t>(count) * sizeof(float));
    return interpolate_buffered(r, count, output, capacity);
}

int32_t process_decimate(resampler *r, const float *input, int32_t count, float *output,
                         int32_t capacity)
{
    if (count > r->decimation_capacity) return -1;
    memcpy(r->decimation_buffer + r->decimation_history, input,
           static_cast<size_t>(count) * sizeof(float));
    return decimate_buffered(r, count, output, capacity);
}

int32_t process_both(resampler *r, const float *input, int32_t count, float *output,
                     int32_t capacity)
{
    if (count > r->interpolation_capacity) return -1;
    memcpy(r->interpolation_buffer + r->interpolation_history, input,
           static_cast<size_t>(count) * sizeof(float));
    const int32_t m = interpolate_buffered(r, count, r->decimation_buffer + r->decimation_history,
                                           r->decimation_capacity);
    return decimate_buffered(r, m, output, capacity);
}

} // namespace

resampler *resampler_open(int32_t input_rate, int32_t output_rate, int32_t block)
{
    if (input_rate < RESAMPLER_LOWEST_RATE || input_rate > RESAMPLER_HIGHEST_RATE) return nullptr;
    if (output_rate <= 0 || block <= 0) return nullptr;

    const int32_t e = static_cast<int32_t>(
        ceilf(static_cast<float>(input_rate) / static_cast<float>(output_rate)));
    const int64_t intermediate = static_cast<int64_t>(output_rate) * e;
    const float f = static_cast<float>(intermediate) / static_cast<float>(input_rate);
    const bool decimating = e > 1;
    const bool interpolating = f > 1.0f;
    const float step = 1.0f / f;

    // Largest call: the carried decimation phase stays below e.
    const int64_t largest_intermediate =
        decimating ? static_cast<int64_t>(block) * e + e - 1 : block;
    const int64_t largest_input =
        interpolating ? static_cast<int64_t>(static_cast<float>(largest_intermediate) * step) + 1
                      : largest_intermediate;
    const int64_t interpolated =
        interpolating ? static_cast<int64_t>(ceil(static_cast<double>(largest_input) * f)) + 2 : 0;
    const int64_t decimation_capacity = interpolating ? interpolated : largest_input;
    const int64_t taps = 24 * static_cast<int64_t>(e);
    const int64_t limit = INT32_MAX / 4;
    if (intermediate > INT32_MAX || largest_input > limit || decimation_capacity > limit ||
        taps > limit)
        return nullptr;

    resampler *r = allocate_or_exit<resampler>(1, "resampler_open");
    r->input_rate = input_rate;
    r->output_rate = output_rate;
    r->intermediate_rate = static_cast<int32_t>(intermediate);
    r->half_width = 12;
    r->decimation = e;
    r->inverse_decimation = 1.0f / static_cast<float>(e);
    r->decimating = decimating;
    r->ratio = f;
    r->step = step;
    r->interpolating = interpolating;
    r->cutoff = 0.79f;
    r->interpolation_taps = 2 * r->half_width;
    for (int32_t j = 0; j < 24; ++j) {
        const double b = 3.141592653589793 * (11 - j) / 12.0;
        r->tap_sin[j] = static_cast<float>(sin(b));
        r->tap_cos[j] = static_cast<float>(cos(b));
    }
    if (interpolating) {
        r->fraction_kernels = allocate_or_exit<float>(
            24 * static_cast<size_t>(RESAMPLER_FRACTION_STEPS), "resampler_alloc");
        fill_fraction_kernels(r);
    }
    r->interpolation_history = r->interpolation_taps - 1;
    r->interpolation_capacity = static_cast<int32_t>(largest_input);
    r->interpolation_buffer = allocate_or_exit<float>(
        r->interpolation_history + r->interpolation_capacity + interpolation_padding,
        "resampler_alloc");
    r->decimation_taps = static_cast<int32_t>(taps);
    r->decimation_history = static_cast<int32_t>(taps) - 1;
    r->decimation_capacity = static_cast<int32_t>(decimation_capacity);
    r->coefficients = allocate_or_exit<float>(taps, "resampler_alloc");
    r->decimation_buffer =
        allocate_or_exit<float>(r->decimation_history + r->decimation_capacity, "resampler_alloc");
    // The decimation buffer split into its e phases, each padded by a lane
    // group so that the last group's loads stay inside.
    r->decimation_phase_length = (r->decimation_history + r->decimation_capacity + e - 1) / e + 8;
    r->decimation_phases = allocate_or_exit<float>(static_cast<size_t>(r->decimation_phase_length) *
                                                       static_cast<size_t>(e),
                                                   "resampler_alloc");
    __builtin_cpu_init();
    r->wide = __builtin_cpu_supports("avx2");
    r->largest_block = block;
    for (int32_t i = 0; i < r->decimation_taps; ++i) {
        const float w = 12.0f - static_cast<float>(i + 1) / static_cast<float>(e);
        r->coefficients[i] = decimation_kernel(w) / static_cast<float>(e);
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
           static_cast<size_t>(r->interpolation_history + r->interpolation_capacity +
                               interpolation_padding) *
               sizeof(float));
    memset(r->decimation_buffer, 0,
           static_cast<size_t>(r->decimation_history + r->decimation_capacity) * sizeof(float));
}

int32_t resampler_input_size(const resampler *r, int32_t n)
{
    if (!r) return 0;
    if (r->decimating) n = n * r->decimation + r->phase;
    if (r->interpolating) n = static_cast<int32_t>(static_cast<float>(n) * r->step);
    return n;
}

int32_t resampler_largest_input_size(const resampler *r, int32_t n)
{
    if (!r) return 0;
    if (r->decimating) n = n * r->decimation + r->decimation - 1;
    if (r->interpolating) n = static_cast<int32_t>(static_cast<float>(n) * r->step);
    return n;
}

// Returns the number of samples written, or -1 when the call is refused. Input and output must not
// overlap, as the plain copy uses memcpy.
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
    if (r->interpolating) x += 12.0f / static_cast<float>(r->input_rate);
    if (r->decimating) x += 12.0f / static_cast<float>(r->output_rate);
    return x;
}

int32_t resampler_delay(const resampler *r)
{
    if (!r) return 0;
    return static_cast<int32_t>(lroundf(static_cast<float>(r->output_rate) * resampler_latency(r)));
}
