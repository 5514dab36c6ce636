/*
 * Runs each array operation through one of two builds of the same four-at-a-time loop, one with
 * AVX instructions and one for the build's own target. The caller chooses with wide and may pass
 * true only on a processor with AVX, since nothing here checks.
 */
#include "base/rounded_math.h"

namespace {

using rounded_math::operation;

// The target applies to this function alone; the loop inlined into it picks up AVX, and the other
// functions do not.
template <operation O> __attribute__((target("avx"))) void wide_form(const float *x, float *out, int32_t n)
{
    rounded_math::in_lanes<O>(x, out, n);
}

template <operation O> void either_form(const float *x, float *out, int32_t n, bool wide)
{
    if (wide)
        wide_form<O>(x, out, n);
    else
        rounded_math::in_lanes<O>(x, out, n);
}

} // namespace

void cube_roots(const float *x, float *out, int32_t n, bool wide)
{
    either_form<operation::cube_root>(x, out, n, wide);
}

void powers_of_ten(const float *x, float *out, int32_t n, bool wide)
{
    either_form<operation::power_of_ten>(x, out, n, wide);
}

void decimal_logs(const float *x, float *out, int32_t n, bool wide)
{
    either_form<operation::decimal_log>(x, out, n, wide);
}

void sines(const float *x, float *out, int32_t n, bool wide) { either_form<operation::sine>(x, out, n, wide); }

void cosines(const float *x, float *out, int32_t n, bool wide)
{
    either_form<operation::cosine>(x, out, n, wide);
}
