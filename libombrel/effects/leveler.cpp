/*
 * Scales each block towards a target level, using a level that the caller has measured. The gain
 * moves linearly from the value kept from the previous block to the new one, and the new one is
 * then kept for the next call. Blocks therefore have to be fed in signal order.
 */
#include "effects/leveler.h"

#include "base/allocate.h"
#include "base/numeric.h"
#include "effects/effect_common.h"

leveler *leveler_open(float target_level_db, bool bypass)
{
    leveler *p = allocate_or_exit<leveler>(1, "leveler_open");
    p->target_level = target_level_db;
    p->gain_factor = 1.0f;
    p->bypass = bypass;
    return p;
}

void leveler_close(leveler **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    free(*p);
    *p = nullptr;
}

void leveler_reset(leveler *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    // The kept gain is not touched here; leveler_clear sets it back to 1.
    p->target_level = -20.0f;
    p->bypass = true;
}

void leveler_clear(leveler *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->gain_factor = 1.0f;
}

bool leveler_set(leveler *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case LEVELER_TARGET_LEVEL:
        if (!isfinite(value.f)) return false;
        p->target_level = value.f;
        return true;
    case LEVELER_BYPASS: p->bypass = effect_value_bool(value); return true;
    default: effect_bad_key(); return false;
    }
}

bool leveler_get(const leveler *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case LEVELER_TARGET_LEVEL: effect_write_float(out, p->target_level); return true;
    case LEVELER_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    default: effect_bad_key(); return false;
    }
}

void leveler_feed(leveler *p, const float *in, int32_t n, float level_db, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    // Returns before the gain is updated, so after bypass ends the ramp starts from the last gain
    // used.
    if (p->bypass) return;
    // fmaxf/fminf turn a NaN level into the lower bound instead of NaN gain.
    float g1 = db_to_amplitude(p->target_level - level_db);
    // Limits the gain to about 6 dB either way: a block 10 dB under the target asks for about 3.16
    // and gets 2.
    g1 = fminf(fmaxf(g1, 0.5f), 2.0f);
    const float g0 = p->gain_factor;
    // One sample takes g0 alone; 1/(n - 1) would divide by zero.
    const float c = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    float w0 = 1.0f;
    float w1 = 0.0f;
    // With n = 5, g0 = 1 and g1 = 2, c is 0.25 and the gains are 1, 1.25, 1.5, 1.75 and 2.
    for (int32_t i = 0; i < n; ++i) {
        out[i] = (g0 * w0 + g1 * w1) * in[i];
        w0 -= c;
        w1 += c;
    }
    p->gain_factor = g1;
}

void leveler_print(const leveler *p)
{
    if (!p) return;
    printf("Leveler:\n");
    printf("  Target level             = %.1f dB\n", p->target_level);
    effect_print_bypass(p->bypass);
}
