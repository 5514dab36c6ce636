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

static inline float cube_root_of_normal(float x)
{
    // cbrt(2)^k for the exponent's remainder k = -2..2 after division by 3.
    static const double remainder_factor[5] = {0.6299605249474365, 0.7937005259840997, 1.0,
                                               1.2599210498948732, 1.5874010519681996};
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    // x = m 2^e with m in [0.5, 1).
    const int32_t e = (int32_t)((bits >> 23) & 0xffu) - 126;
    const uint32_t mantissa_bits = (bits & 0x007fffffu) | (126u << 23);
    float m;
    memcpy(&m, &mantissa_bits, sizeof m);
    const double md = (double)m;
    const float guess = (float)(0.49265962052896956 + (0.6975704602079228 - 0.19150216167871906 * md) * md);
    const float cube = guess * guess * guess;
    const double cd = (double)cube;
    const float root = (float)((double)guess * (cd + 2.0 * md) / (2.0 * cd + md) * remainder_factor[2 + e % 3]);
    // Times 2^(e / 3), exact: the root of a normal float is a normal float.
    const uint32_t scale_bits = (uint32_t)(127 + e / 3) << 23;
    float scale;
    memcpy(&scale, &scale_bits, sizeof scale);
    return root * scale;
}

// x^(1/3) for x >= 0; not a number otherwise, as x^(-1/3) and x^(2/3) of a
// negative base are.
static inline float cube_root(float x)
{
    if (x >= FLT_MIN && x <= FLT_MAX) return cube_root_of_normal(x);
    return x >= 0.0f ? cbrtf(x) : NAN;
}
