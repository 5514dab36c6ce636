// x^(1/3) of the decomposition, computed inline: the C library's cbrtf
// (frexpf, a quadratic first guess, one Halley step, the cube roots of 2 for
// the exponent's remainder, ldexpf) is a call with two more calls inside,
// and the decomposition takes a root of every point in every pass. For
// every positive normal float this gives exactly the floats the C library
// gives; zero, subnormals, infinities and NaN go to cbrtf itself.
#pragma once

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

// x^(1/3) of n values, for x >= 0; not a number otherwise, as x^(-1/3) and
// x^(2/3) of a negative base are. Written without a branch or a table so
// that the compiler takes several values at once; the values that are not
// positive normal floats are then done again through cbrtf.
static inline __attribute__((always_inline)) void cube_roots(const float *x, float *out, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        uint32_t bits;
        memcpy(&bits, &x[k], sizeof bits);
        // x = m 2^e with m in [0.5, 1).
        const int32_t e = (int32_t)((bits >> 23) & 0xffu) - 126;
        const uint32_t mantissa_bits = (bits & 0x007fffffu) | (126u << 23);
        float m;
        memcpy(&m, &mantissa_bits, sizeof m);
        const double md = (double)m;
        const float guess = (float)(0.49265962052896956 + (0.6975704602079228 - 0.19150216167871906 * md) * md);
        const float cube = guess * guess * guess;
        const double cd = (double)cube;
        // cbrt(2)^r for the exponent's remainder r = -2..2 after division by
        // 3, as a sum of one constant and four zeros.
        const int32_t remainder = e % 3;
        const double factor = (double)(remainder == -2) * 0.6299605249474365 +
                              (double)(remainder == -1) * 0.7937005259840997 + (double)(remainder == 0) +
                              (double)(remainder == 1) * 1.2599210498948732 +
                              (double)(remainder == 2) * 1.5874010519681996;
        const float root = (float)((double)guess * (cd + 2.0 * md) / (2.0 * cd + md) * factor);
        // Times 2^(e / 3), exact: the root of a normal float is a normal float.
        const uint32_t scale_bits = (uint32_t)(127 + e / 3) << 23;
        float scale;
        memcpy(&scale, &scale_bits, sizeof scale);
        out[k] = root * scale;
    }
    // Whether any value needs redoing, found without a branch per value.
    int32_t unusual = 0;
    for (int32_t k = 0; k < n; ++k) unusual |= !(x[k] >= FLT_MIN && x[k] <= FLT_MAX);
    if (!unusual) return;
    for (int32_t k = 0; k < n; ++k)
        if (!(x[k] >= FLT_MIN && x[k] <= FLT_MAX)) out[k] = x[k] >= 0.0f ? cbrtf(x[k]) : NAN;
}

static inline float cube_root(float x)
{
    float root;
    cube_roots(&x, &root, 1);
    return root;
}
