/*
 * Scales a block of samples by one constant factor. The gain enters and leaves in dB but is kept
 * as a linear factor, so amplifier_feed needs just one multiplication per sample. There is no
 * sample history, so a signal may be cut into blocks at any point. Null pointers are reported and
 * the call then does nothing, except in amplifier_print, which returns silently.
 */
#include "effects/amplifier.h"

#include "base/allocate.h"
#include "base/numeric.h"
#include "effects/effect_common.h"

amplifier *amplifier_open(float gain_db, bool bypass)
{
    amplifier *p = allocate_or_exit<amplifier>(1, "amplifier_open");
    p->gain_factor = db_to_amplitude(gain_db);
    p->bypass = bypass;
    return p;
}

// Takes the address of the caller's pointer so that it can be set to null; a second call then
// reports a null pointer instead of freeing twice.
void amplifier_close(amplifier **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    free(*p);
    *p = nullptr;
}

// Leaves unity gain with bypass on.
void amplifier_reset(amplifier *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->gain_factor = 1.0f;
    p->bypass = true;
}

void amplifier_clear(amplifier *p)
{
    if (!p) effect_null_pointer(__func__);
}

bool amplifier_set(amplifier *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case AMPLIFIER_GAIN:
        // A non-finite gain would carry inf/NaN into the whole analysis.
        if (!isfinite(value.f)) return false;
        p->gain_factor = db_to_amplitude(value.f);
        return true;
    case AMPLIFIER_BYPASS: p->bypass = effect_value_bool(value); return true;
    default: effect_bad_key(); return false;
    }
}

bool amplifier_get(const amplifier *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case AMPLIFIER_GAIN: effect_write_float(out, amplitude_to_db(p->gain_factor)); return true;
    case AMPLIFIER_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    default: effect_bad_key(); return false;
    }
}

void amplifier_feed(amplifier *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    // Bypass leaves out untouched; nothing is copied from in.
    if (p->bypass) return;
    const float g = p->gain_factor;
    for (int32_t i = 0; i < n; ++i) out[i] = in[i] * g;
}

void amplifier_print(const amplifier *p)
{
    if (!p) return;
    printf("Amplifier:\n");
    printf("  Gain                     = %.1f dB\n", amplitude_to_db(p->gain_factor));
    effect_print_bypass(p->bypass);
}
