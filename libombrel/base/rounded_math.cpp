#include "base/rounded_math.h"

namespace {

__attribute__((target("avx"))) void roots_wide(const float *x, float *out, int32_t n)
{
    cube_roots_in_lanes(x, out, n);
}

__attribute__((target("avx"))) void powers_wide(const float *x, float *out, int32_t n)
{
    powers_of_ten_in_lanes(x, out, n);
}

__attribute__((target("avx"))) void logs_wide(const float *x, float *out, int32_t n)
{
    decimal_logs_in_lanes(x, out, n);
}

__attribute__((target("avx"))) void sines_wide(const float *x, float *out, int32_t n)
{
    sines_in_lanes(x, out, n);
}

__attribute__((target("avx"))) void cosines_wide(const float *x, float *out, int32_t n)
{
    cosines_in_lanes(x, out, n);
}

} // namespace

void cube_roots(const float *x, float *out, int32_t n, bool wide)
{
    if (wide)
        roots_wide(x, out, n);
    else
        cube_roots_in_lanes(x, out, n);
}

void powers_of_ten(const float *x, float *out, int32_t n, bool wide)
{
    if (wide)
        powers_wide(x, out, n);
    else
        powers_of_ten_in_lanes(x, out, n);
}

void decimal_logs(const float *x, float *out, int32_t n, bool wide)
{
    if (wide)
        logs_wide(x, out, n);
    else
        decimal_logs_in_lanes(x, out, n);
}

void sines(const float *x, float *out, int32_t n, bool wide)
{
    if (wide)
        sines_wide(x, out, n);
    else
        sines_in_lanes(x, out, n);
}

void cosines(const float *x, float *out, int32_t n, bool wide)
{
    if (wide)
        cosines_wide(x, out, n);
    else
        cosines_in_lanes(x, out, n);
}
