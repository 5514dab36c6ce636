// Cube roots, powers of ten, decimal logarithms, sines and cosines of our
// own, for the loops that take one per sample, point or partial: the nearest
// float to the true value for every input but a handful of the 2^32, which
// lie within a hair of halfway between two floats (the sines below 2^24 in
// magnitude; bench/check_rounded_math compares every input with a long
// double evaluation). Each C library rounds its cbrtf, powf, log10f and sinf
// a little differently in the last bit; these loops give the same floats
// whichever library the product is built with, and run in vector lanes.
// Each is written once over a "kind" of operands, so the scalar form and the
// vector lanes (base/lanes.h) do the same operations in the same order and
// give the same floats; none fuses a multiply with an add.
#pragma once

#include "base/lanes.h"

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace rounded_math {

// The operand types of one form: a float, its bits, a double and a 64-bit
// pattern, one each or four of each.
struct scalar_kind {
    using F = float;
    using I = int32_t;
    using D = double;
    using U = uint64_t;
};

struct lane_kind {
    using F = lanes<4>;
    using I = index_lanes<4>;
    using D = double_lanes<4>;
    using U = uint64_t __attribute__((vector_size(32)));
};

// Vectors go in and out by reference: passed by value they would change the
// calling convention between the two forms (base/lanes.h).
template <typename To, typename From> ALWAYS_INLINE void convert(To &out, const From &x)
{
    if constexpr (std::is_arithmetic_v<From>)
        out = static_cast<To>(x);
    else
        out = __builtin_convertvector(x, To);
}

template <typename To, typename From> ALWAYS_INLINE void read_bits(To &out, const From &x)
{
    static_assert(sizeof(To) == sizeof(From), "the same bits, read as another type");
    memcpy(&out, &x, sizeof(out));
}

// A subnormal input is lifted into the normal floats before its bits are
// read; both the lift and the correction after it are exact.
constexpr float subnormal_lift = 16777216.0f; // 2^24
constexpr int32_t subnormal_lift_exponent = 24;
constexpr float subnormal_root_drop = 0.00390625f; // 2^-8, the cube root of the lift

// A positive float's bits read as an integer grow with its base-2
// logarithm; a third of them plus this bias are close to the bits of its
// cube root, within 3.2%. Each Halley step cubes the relative error, so two
// steps in double precision leave far less than a float's rounding.
constexpr int32_t cube_root_guess_bias = 0x2a510000;
constexpr float one_third = 1.0f / 3.0f;

template <typename K> ALWAYS_INLINE void cube_root(typename K::F &out, const typename K::F &x)
{
    using F = typename K::F;
    using I = typename K::I;
    using D = typename K::D;
    const auto subnormal = x < FLT_MIN;
    const F lifted = subnormal ? x * subnormal_lift : x;
    I bits;
    read_bits(bits, lifted);
    F bits_value;
    convert(bits_value, bits);
    I guess_bits;
    convert(guess_bits, bits_value * one_third);
    guess_bits += cube_root_guess_bias;
    F guess;
    read_bits(guess, guess_bits);
    D xd, y;
    convert(xd, lifted);
    convert(y, guess);
    for (int step = 0; step < 2; ++step) {
        const D cube = y * y * y;
        y = y * (cube + xd + xd) / (cube + cube + xd);
    }
    F root;
    convert(root, y);
    root = subnormal ? root * subnormal_root_drop : root;
    const F not_a_number = F{} + NAN;
    const F kept = (x == 0.0f) | (x == INFINITY) ? x : not_a_number;
    out = (x > 0.0f) & (x < INFINITY) ? root : kept;
}

// 10^p as 2^n 2^f with n the integer nearest p log2(10) and |f| <= 1/2; 2^f
// from e^(f ln 2) summed to its 12th power, whose remainder is below 2^-52.
constexpr double log2_of_10 = 3.3219280948873623478703194294893901758648;
constexpr double ln_2 = 0.6931471805599453094172321214581765680755;
// Past 2^160 every float is infinite and below 2^-160 zero.
constexpr double largest_binary_exponent = 160.0;
// Adding 1.5 x 2^52 rounds a double of magnitude below 2^51 to an integer,
// which the low bits of the sum then hold.
constexpr double integer_shift = 6755399441055744.0;
constexpr int exp_terms = 13;
constexpr uint64_t double_exponent_bias = 1023;
constexpr int double_mantissa_bits = 52;

struct series {
    double c[exp_terms];
    constexpr series() : c()
    {
        double factorial = 1.0;
        for (int k = 0; k < exp_terms; ++k) {
            if (k > 0) factorial *= k;
            c[k] = 1.0 / factorial;
        }
    }
};
constexpr series exp_series;

template <typename K> ALWAYS_INLINE void power_of_ten(typename K::F &out, const typename K::F &p)
{
    using D = typename K::D;
    using U = typename K::U;
    D t;
    convert(t, p);
    t *= log2_of_10;
    t = t == t ? t : D{} + 0.0; // a NaN is put back at the end
    t = t > largest_binary_exponent ? D{} + largest_binary_exponent : t;
    t = t < -largest_binary_exponent ? D{} - largest_binary_exponent : t;
    const D shifted = t + integer_shift;
    const D n = shifted - integer_shift;
    const D f = (t - n) * ln_2;
    U shifted_bits;
    read_bits(shifted_bits, shifted);
    uint64_t shift_bits;
    read_bits(shift_bits, integer_shift);
    const U scale_bits = (shifted_bits - shift_bits + double_exponent_bias) << double_mantissa_bits;
    D scale;
    read_bits(scale, scale_bits);
    D sum = D{} + exp_series.c[exp_terms - 1];
    for (int k = exp_terms - 2; k >= 0; --k) sum = sum * f + exp_series.c[k];
    typename K::F power;
    convert(power, sum * scale);
    out = p == p ? power : p;
}

// log10(m) = e log10(2) + ln(f) log10(e) for m = 2^e f with f within a
// factor of sqrt(2) of 1, and ln(f) = 2 atanh(s) with s = (f - 1)/(f + 1),
// |s| <= 0.172, from its series to the 21st power.
constexpr double log10_of_2 = 0.3010299956639811952137388947244930267682;
constexpr double log10_of_e = 0.4342944819032518276511289189166050822944;
constexpr float sqrt_2 = 1.41421356f;
constexpr int atanh_terms = 11;
constexpr int32_t float_mantissa_bits = 23;
constexpr int32_t float_mantissa_mask = 0x7fffff;
constexpr int32_t float_exponent_bias = 127;
constexpr int32_t float_one_bits = 0x3f800000;

struct odd_series {
    double c[atanh_terms];
    constexpr odd_series() : c()
    {
        for (int k = 0; k < atanh_terms; ++k) c[k] = 1.0 / (2 * k + 1);
    }
};
constexpr odd_series atanh_series;

template <typename K> ALWAYS_INLINE void decimal_log(typename K::F &out, const typename K::F &m)
{
    using F = typename K::F;
    using I = typename K::I;
    using D = typename K::D;
    const auto subnormal = m < FLT_MIN;
    const F lifted = subnormal ? m * subnormal_lift : m;
    I bits;
    read_bits(bits, lifted);
    I e = (bits >> float_mantissa_bits) - float_exponent_bias;
    e = subnormal ? e - subnormal_lift_exponent : e;
    const I mantissa_bits = (bits & float_mantissa_mask) | float_one_bits;
    F f;
    read_bits(f, mantissa_bits);
    const auto high = f > sqrt_2;
    f = high ? f * 0.5f : f;
    e = high ? e + 1 : e;
    D fd, ed;
    convert(fd, f);
    convert(ed, e);
    const D s = (fd - 1.0) / (fd + 1.0);
    const D s2 = s * s;
    D sum = D{} + atanh_series.c[atanh_terms - 1];
    for (int k = atanh_terms - 2; k >= 0; --k) sum = sum * s2 + atanh_series.c[k];
    const D ln_f = 2.0 * s * sum;
    F log;
    convert(log, ed * log10_of_2 + ln_f * log10_of_e);
    const F not_a_number = F{} + NAN;
    const F edge = m == 0.0f ? F{} - INFINITY : (m == INFINITY ? m : not_a_number);
    out = (m > 0.0f) & (m < INFINITY) ? log : edge;
}

// sin(x) and cos(x) from the remainder r of x after the nearest multiple n
// of pi/2 (pi/2 in four parts, the first three short enough that n times
// each is exact for |x| below 2^24), and the Taylor series of sin(r) and
// cos(r) for |r| <= pi/4 to the 17th and 16th powers, whose remainders are
// below 2^-53; n mod 4 picks the series and the sign.
constexpr double two_over_pi = 0.63661977236758134308;
// Each part cut short downwards, so that all are positive: subtracting a
// positive +0 keeps the sign of a zero, adding a negative one would not.
constexpr double half_pi_parts[4] = {0x1.921fb54000000p+0, 0x1.10b4611000000p-30,
                                     0x1.4c4c662000000p-59, 0x1.1701b839a2520p-88};
constexpr int trig_terms = 9;

struct trig_series {
    double sine[trig_terms];   // (-1)^k / (2k + 1)!
    double cosine[trig_terms]; // (-1)^k / (2k)!
    constexpr trig_series() : sine(), cosine()
    {
        double factorial = 1.0; // of 2k
        for (int k = 0; k < trig_terms; ++k) {
            if (k > 0) factorial *= (2.0 * k - 1.0) * (2.0 * k);
            const double sign = k % 2 ? -1.0 : 1.0;
            cosine[k] = sign / factorial;
            sine[k] = sign / (factorial * (2.0 * k + 1.0));
        }
    }
};
constexpr trig_series trig;

template <typename K, bool Cosine> ALWAYS_INLINE void sine(typename K::F &out, const typename K::F &x)
{
    using D = typename K::D;
    using U = typename K::U;
    D xd;
    convert(xd, x);
    const D shifted = xd * two_over_pi + integer_shift;
    const D n = shifted - integer_shift;
    D r = xd - n * half_pi_parts[0];
    r = r - n * half_pi_parts[1];
    r = r - n * half_pi_parts[2];
    r = r - n * half_pi_parts[3];
    U quadrant;
    read_bits(quadrant, shifted);
    if constexpr (Cosine) quadrant = quadrant + 1;
    const D r2 = r * r;
    D s = D{} + trig.sine[trig_terms - 1], c = D{} + trig.cosine[trig_terms - 1];
    for (int k = trig_terms - 2; k >= 0; --k) {
        s = s * r2 + trig.sine[k];
        c = c * r2 + trig.cosine[k];
    }
    s = s * r;
    const D picked = (quadrant & 1) != 0 ? c : s;
    const D value = (quadrant & 2) != 0 ? -picked : picked;
    convert(out, value);
}

enum class operation { cube_root, power_of_ten, decimal_log, sine, cosine };

template <typename K, operation O> ALWAYS_INLINE void apply(typename K::F &out, const typename K::F &v)
{
    if constexpr (O == operation::cube_root)
        cube_root<K>(out, v);
    else if constexpr (O == operation::power_of_ten)
        power_of_ten<K>(out, v);
    else if constexpr (O == operation::decimal_log)
        decimal_log<K>(out, v);
    else
        sine<K, O == operation::cosine>(out, v);
}

// Four values at a time from x to out, the rest one by one; out may be x.
// Four in either lane width: a vector of doubles holds four with AVX, and
// wider generic vectors compile to slower code. Inlined into its caller, it
// takes the caller's instruction set.
template <operation O> ALWAYS_INLINE void in_lanes(const float *x, float *out, int32_t n)
{
    using K = lane_kind;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        typename K::F v, r;
        load_lanes(v, x + k);
        apply<K, O>(r, v);
        store_lanes(out + k, r);
    }
    for (; k < n; ++k) apply<scalar_kind, O>(out[k], x[k]);
}

} // namespace rounded_math

// x^(1/3) for x >= 0 (and -0); not a number for a negative x.
inline float cube_root(float x)
{
    float out;
    rounded_math::cube_root<rounded_math::scalar_kind>(out, x);
    return out;
}
// 10^p.
inline float power_of_ten(float p)
{
    float out;
    rounded_math::power_of_ten<rounded_math::scalar_kind>(out, p);
    return out;
}
// log10(m): -inf at 0, not a number below it.
inline float decimal_log(float m)
{
    float out;
    rounded_math::decimal_log<rounded_math::scalar_kind>(out, m);
    return out;
}

// sin(x) and cos(x), the nearest float for |x| below 2^24; further out less
// close.
inline float sine(float x)
{
    float out;
    rounded_math::sine<rounded_math::scalar_kind, false>(out, x);
    return out;
}
inline float cosine(float x)
{
    float out;
    rounded_math::sine<rounded_math::scalar_kind, true>(out, x);
    return out;
}

ALWAYS_INLINE void sines_in_lanes(const float *x, float *out, int32_t n)
{
    rounded_math::in_lanes<rounded_math::operation::sine>(x, out, n);
}

ALWAYS_INLINE void cosines_in_lanes(const float *x, float *out, int32_t n)
{
    rounded_math::in_lanes<rounded_math::operation::cosine>(x, out, n);
}

ALWAYS_INLINE void cube_roots_in_lanes(const float *x, float *out, int32_t n)
{
    rounded_math::in_lanes<rounded_math::operation::cube_root>(x, out, n);
}

ALWAYS_INLINE void powers_of_ten_in_lanes(const float *x, float *out, int32_t n)
{
    rounded_math::in_lanes<rounded_math::operation::power_of_ten>(x, out, n);
}

ALWAYS_INLINE void decimal_logs_in_lanes(const float *x, float *out, int32_t n)
{
    rounded_math::in_lanes<rounded_math::operation::decimal_log>(x, out, n);
}

// The lane forms for callers outside a loop of their own: eight lanes when
// wide (a processor with AVX), else four.
void cube_roots(const float *x, float *out, int32_t n, bool wide);
void powers_of_ten(const float *x, float *out, int32_t n, bool wide);
void decimal_logs(const float *x, float *out, int32_t n, bool wide);
void sines(const float *x, float *out, int32_t n, bool wide);
void cosines(const float *x, float *out, int32_t n, bool wide);
