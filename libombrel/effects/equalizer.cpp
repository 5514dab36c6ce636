/*
 * Runs a signal through three filter sections in series and keeps a magnitude curve for each
 * section plus one for their total. Opening sets the sizes, allocates the curves, loads the
 * default bands and clears the filter state, in that order. An accepted change to a band's type,
 * frequency, Q or gain redesigns that section at once and refreshes its curve and the total, so
 * the display follows the filter. Feeding carries the state of the sections from one block to the
 * next.
 */
#include "effects/equalizer.h"

#include "base/allocate.h"
#include "effects/effect_common.h"

namespace {

struct band_default {
    int32_t type;
    float frequency, q, gain;
};

// Indexed by band number. A larger EQUALIZER_BANDS needs a new row here: a missing one would be
// zero-filled, which reads as a peaking band at 0 Hz with Q 0.
const band_default defaults[EQUALIZER_BANDS] = {
    {EQ_LOW_SHELVING, 261.63f, 0.5f, 0.0f},
    {EQ_PEAKING, 698.46f, 0.5f, 0.0f},
    {EQ_HIGH_SHELVING, 2093.0f, 0.5f, 0.0f},
};

// Any type other than the two shelving ones falls back to peaking, so the result is never null.
biquad_design_function design_for(int32_t type)
{
    switch (type) {
    case EQ_LOW_SHELVING: return low_shelving_design;
    case EQ_HIGH_SHELVING: return high_shelving_design;
    default: return peaking_design;
    }
}

// Guards the per-band arrays: 0 to 2 pass, while -1 and 3 fail.
bool band_ok(int32_t band) { return band >= 0 && band < EQUALIZER_BANDS; }

// Redesign one band and refresh its curve and the total.
void update_band(equalizer *p, int32_t band)
{
    // The order matters: the curve is computed from the section just designed, and the total from
    // the curve just computed.
    equalizer_design_band(p, band);
    biquad_response(&p->bands[band], p->curve_omega, p->curve_points, p->band_response[band]);
    equalizer_sum_responses(p);
}

// Needs the curve arrays and curve_omega in place, so it can only run after equalizer_initialize.
void load_band_defaults(equalizer *p)
{
    for (int32_t b = 0; b < p->band_count; ++b) {
        p->band_type[b] = defaults[b].type;
        p->band_frequency[b] = defaults[b].frequency;
        p->band_q[b] = defaults[b].q;
        p->band_gain[b] = defaults[b].gain;
        // Set before equalizer_design_band, which calls through this pointer.
        p->bands[b].design = design_for(p->band_type[b]);
        p->bands[b].process = biquad_process;
        equalizer_design_band(p, b);
    }
    for (int32_t b = 0; b < p->band_count; ++b)
        biquad_response(&p->bands[b], p->curve_omega, p->curve_points, p->band_response[b]);
    equalizer_sum_responses(p);
}

const char *type_name(int32_t type)
{
    switch (type) {
    case EQ_PEAKING: return "Peaking";
    case EQ_LOW_SHELVING: return "Low-shelving";
    case EQ_HIGH_SHELVING: return "High-shelving";
    default: return "";
    }
}

} // namespace

equalizer *equalizer_open(int32_t rate)
{
    equalizer *p = allocate_or_exit<equalizer>(1, "equalizer_open");
    // equalizer_initialize reads the rate, the point count and the band count, so they are stored
    // before it runs.
    p->sample_rate = rate;
    p->curve_points = EQUALIZER_CURVE_POINTS;
    p->band_count = EQUALIZER_BANDS;
    p->bypass = false;
    equalizer_initialize(p);
    load_band_defaults(p);
    equalizer_clear(p);
    return p;
}

// Allocates without releasing earlier arrays, so it must run once per instance; a second call
// would lose the first set of pointers.
void equalizer_initialize(equalizer *p)
{
    const size_t n = static_cast<size_t>(p->curve_points);
    p->curve_omega = allocate_or_exit<float>(n, "equalizer_initialize");
    for (int32_t b = 0; b < p->band_count; ++b)
        p->band_response[b] = allocate_or_exit<float>(n, "equalizer_initialize");
    p->total_response = allocate_or_exit<float>(n, "equalizer_initialize");
    response_curve_omega(p->sample_rate, p->curve_points, p->curve_omega);
}

void equalizer_close(equalizer **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    // The arrays are freed before the struct, because their pointers and the band count are read
    // from it.
    equalizer *e = *p;
    for (int32_t b = 0; b < e->band_count; ++b) free(e->band_response[b]);
    free(e->total_response);
    free(e->curve_omega);
    free(e);
    *p = nullptr;
}

void equalizer_reset(equalizer *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    load_band_defaults(p);
}

void equalizer_clear(equalizer *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    for (int32_t b = 0; b < p->band_count; ++b) biquad_clear(&p->bands[b]);
}

// Leaves the curves alone; a caller must follow with biquad_response and equalizer_sum_responses,
// as update_band does.
void equalizer_design_band(equalizer *p, int32_t band)
{
    biquad *s = &p->bands[band];
    s->design(p->sample_rate, p->band_frequency[band], p->band_q[band], p->band_gain[band], s);
}

void equalizer_sum_responses(equalizer *p)
{
    // Sections in series multiply their magnitudes, so their dB values add: 3, -2 and 0 dB at one
    // point give a total of 1 dB.
    for (int32_t j = 0; j < p->curve_points; ++j) {
        float sum = 0.0f;
        for (int32_t b = 0; b < p->band_count; ++b) sum += p->band_response[b][j];
        p->total_response[j] = sum;
    }
}

bool equalizer_set(equalizer *p, int32_t parameter, int32_t band, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    // Each false return comes before anything is stored, so the old filter and curves stay in
    // force. The curve size and the response curves can be read but not set, so they end in the
    // default case.
    switch (parameter) {
    case EQ_BYPASS: p->bypass = effect_value_bool(value); return true;
    case EQ_FILTER_TYPE:
        if (!band_ok(band)) return false;
        // An unknown type keeps the current one; the band is still redesigned.
        if (value.i >= EQ_PEAKING && value.i <= EQ_HIGH_SHELVING) {
            p->band_type[band] = value.i;
            p->bands[band].design = design_for(value.i);
        }
        update_band(p, band);
        return true;
    case EQ_FREQUENCY:
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well.
        if (!band_ok(band) || !(value.f >= 20.0f && value.f <= 8000.0f)) return false;
        p->band_frequency[band] = value.f;
        update_band(p, band);
        return true;
    case EQ_Q_FACTOR:
        // Q <= 0 is unstable or undefined; the window keeps every pole inside
        // the unit circle in single-precision coefficients.
        if (!band_ok(band) || !(value.f >= 0.01f && value.f <= 100.0f)) return false;
        p->band_q[band] = value.f;
        update_band(p, band);
        return true;
    case EQ_GAIN:
        if (!band_ok(band) || !(value.f >= -18.0f && value.f <= 18.0f)) return false;
        p->band_gain[band] = value.f;
        update_band(p, band);
        return true;
    default: effect_bad_key(); return false;
    }
}

bool equalizer_get(const equalizer *p, int32_t parameter, int32_t band, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case EQ_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    case EQ_CURVE_POINTS: effect_write_int(out, p->curve_points); return true;
    // Hands out the equalizer's own array, not a copy: later band changes overwrite its values,
    // and equalizer_close frees it.
    case EQ_RESPONSE_CURVE:
        if (band == -1) {
            effect_write_pointer(out, p->total_response);
            return true;
        }
        if (!band_ok(band)) return false;
        effect_write_pointer(out, p->band_response[band]);
        return true;
    case EQ_FILTER_TYPE:
    case EQ_FREQUENCY:
    case EQ_Q_FACTOR:
    case EQ_GAIN:
        if (!band_ok(band)) return false;
        if (parameter == EQ_FILTER_TYPE) effect_write_int(out, p->band_type[band]);
        if (parameter == EQ_FREQUENCY) effect_write_float(out, p->band_frequency[band]);
        if (parameter == EQ_Q_FACTOR) effect_write_float(out, p->band_q[band]);
        if (parameter == EQ_GAIN) effect_write_float(out, p->band_gain[band]);
        return true;
    default: effect_bad_key(); return false;
    }
}

void equalizer_feed(equalizer *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    // Bypass writes nothing to out, so the signal passes through only when in and out are the same
    // buffer.
    if (p->bypass) return;
    biquad *b = p->bands;
    // When all three sections use biquad_process, the loop can work on local registers instead of
    // calling through a pointer for each sample. The registers must be stored back afterwards, or
    // the next block would start from old state. This path names bands 0 to 2 explicitly, so it
    // has to change along with EQUALIZER_BANDS.
    if (b[0].process == biquad_process && b[1].process == biquad_process &&
        b[2].process == biquad_process) {
        biquad_regs r0 = biquad_load(&b[0]), r1 = biquad_load(&b[1]), r2 = biquad_load(&b[2]);
        for (int32_t i = 0; i < n; ++i)
            out[i] = biquad_step(&r2, biquad_step(&r1, biquad_step(&r0, in[i])));
        biquad_store(&r0, &b[0]);
        biquad_store(&r1, &b[1]);
        biquad_store(&r2, &b[2]);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        float x = in[i];
        // Each section's output is the next one's input, in the same order as the nested calls
        // above.
        for (int32_t k = 0; k < p->band_count; ++k) x = b[k].process(x, &b[k]);
        out[i] = x;
    }
}

int32_t equalizer_delay(const equalizer *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0;
    }
    // Counts two samples per band, so three bands give 6.
    return 2 * p->band_count;
}

float equalizer_latency(const equalizer *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0.0f;
    }
    // The same count in milliseconds: at 16000 Hz, 6 / 16000 * 1000 = 0.375.
    return static_cast<float>(2 * p->band_count) / static_cast<float>(p->sample_rate) * 1000.0f;
}

void equalizer_print(const equalizer *p)
{
    if (!p) return;
    printf("Equalizer:\n");
    for (int32_t b = 0; b < p->band_count; ++b) {
        printf("  Band-%i filter type       = %s\n", b, type_name(p->band_type[b]));
        printf("  Band-%i frequency         = %.1f Hz\n", b, p->band_frequency[b]);
        printf("  Band-%i Q-factor          = %.1f\n", b, p->band_q[b]);
        printf("  Band-%i gain              = %.1f dB\n", b, p->band_gain[b]);
        printf("\n");
    }
    printf("  Latency                  = %.1f ms\n",
           static_cast<float>(2 * p->band_count) / static_cast<float>(p->sample_rate) * 1000.0f);
    effect_print_bypass(p->bypass);
}
