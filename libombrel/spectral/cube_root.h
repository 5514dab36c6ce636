// x^(1/3) of the decomposition, for x >= 0; not a number otherwise, as
// x^(-1/3) and x^(2/3) of a negative base are.
#pragma once

#include <math.h>
#include <stdint.h>

static inline float cube_root(float x) { return x >= 0.0f ? cbrtf(x) : NAN; }

static inline void cube_roots(const float *x, float *out, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) out[k] = cube_root(x[k]);
}
