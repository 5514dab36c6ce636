/*
 * Splits a signal into low, middle and high bands with two cascaded second-order sections each,
 * runs a limiter on each band and adds the bands up again. A block goes through split, effects and
 * sum in that order, with the caller's three band arrays carrying the samples between the calls;
 * the bypass flag makes all three return early. Each change of cutoff or quality redesigns the six
 * sections and then recomputes the response curves. Filter memories and limiter state persist
 * between blocks until clear.
 */
#include "effects/crossover.h"

#include "base/allocate.h"
#include "base/lanes.h"
#include "base/numeric.h"
#include "effects/effect_common.h"

namespace {

struct band_limiter_default {
    float attack_ms, release_ms;
};

// Slower bands get slower limiters.
const band_limiter_default band_defaults[CROSSOVER_BANDS] = {
    {200.0f, 1000.0f},
    {20.0f, 500.0f},
    {10.0f, 200.0f},
};

const float default_cutoff = 698.46f;
// 1/q² is 8 for this value, which gives the middle band a gain of 2 - 8 = -6; the sign is part of
// the all-pass sum.
const float default_quality = 0.35355339f;
const float band_relative_threshold = -20.0f;
const float band_ratio = 20.0f;
const float makeup_cap = 12.0f;

// Guards the indexing of the per-band arrays; callers may pass -1 for parameters that have no
// band.
bool band_ok(int32_t band) { return band >= 0 && band < CROSSOVER_BANDS; }

// The terms both designs share: e is the reciprocal of the prewarped tangent, e2 its square.
struct pair_terms {
    double e, e2, q;
};

// Prewarps the frequency for the bilinear transform, so that the digital filter matches the
// analogue one exactly there. At a quarter of the sample rate the tangent is 1, hence e = 1.
// Frequencies too close to Nyquist are lowered first.
pair_terms terms(int32_t rate, float frequency, float q)
{
    const double f = biquad_design_frequency(rate, frequency);
    const double k = tan(0.5 * (1.0 / rate) * (f * 6.283185307179586));
    pair_terms t;
    t.e = 1.0 / k;
    t.e2 = t.e * t.e;
    t.q = q;
    return t;
}

// Divides in double and rounds to float once per coefficient. Only coefficients are written, so a
// section redesigned between two blocks goes on with its old memories.
void store(biquad *s, double b0, double b1, double b2, double a0, double a1, double a2)
{
    s->b0 = static_cast<float>(b0 / a0);
    s->b1 = static_cast<float>(b1 / a0);
    s->b2 = static_cast<float>(b2 / a0);
    s->a1 = static_cast<float>(a1 / a0);
    s->a2 = static_cast<float>(a2 / a0);
    s->a0 = 1.0f;
}

// Leaves the target's memories and function pointers alone. A plain struct assignment would
// overwrite the second section's signal history with that of the first.
void copy_coefficients(const biquad *from, biquad *to)
{
    to->b0 = from->b0;
    to->b1 = from->b1;
    to->b2 = from->b2;
    to->a0 = from->a0;
    to->a1 = from->a1;
    to->a2 = from->a2;
}

void compute_curves(crossover *p)
{
    for (int32_t b = 0; b < p->band_count; ++b) {
        // The first section overwrites the curve and the second adds to it: decibels of cascaded
        // filters add up. In the opposite order the second contribution would be lost.
        biquad_response(&p->sections[b][0], p->curve_omega, p->curve_points, p->band_response[b]);
        biquad_response_add(&p->sections[b][1], p->curve_omega, p->curve_points,
                            p->band_response[b]);
    }
}

// The curves are read from the finished coefficients, so the design has to come first. Calling
// crossover_design alone leaves the curves as they were.
void redesign(crossover *p)
{
    crossover_design(p);
    compute_curves(p);
}

} // namespace

// The numerator is g(1 + z⁻¹)², which is zero at Nyquist. At 0 Hz the numerator terms add up to 4g
// and the denominator terms to 4, so the gain there is exactly g.
void low_pass_design(int32_t rate, float frequency, float q, float gain, biquad *s)
{
    const pair_terms t = terms(rate, frequency, q);
    const double g = gain;
    store(s, g, 2.0 * g, g, t.e / t.q + t.e2 + 1.0, 2.0 * (1.0 - t.e2), t.e2 - t.e / t.q + 1.0);
}

// The denominator equals the low-pass one for the same frequency and q, which the band sum depends
// on. The numerator g·e2·(1 - z⁻¹)² is zero at 0 Hz and gives gain g at Nyquist.
void high_pass_design(int32_t rate, float frequency, float q, float gain, biquad *s)
{
    const pair_terms t = terms(rate, frequency, q);
    const double g = gain;
    store(s, g * t.e2, -2.0 * g * t.e2, g * t.e2, t.e / t.q + t.e2 + 1.0, 2.0 * (1.0 - t.e2),
          t.e2 - t.e / t.q + 1.0);
}

// With D(s) = s² + s/q + 1 the bands are 1/D², m·s²/D² and s⁴/D². For m = 2 - 1/q² the summed
// numerator s⁴ + m·s² + 1 equals D(s)·D(-s), so the sum reduces to D(-s)/D(s), an all-pass. This
// holds only while all six sections share one cutoff and one q. The design pointers must be set
// before the call.
void crossover_design(crossover *p)
{
    const int32_t rate = p->sample_rate;
    const float f = p->cutoff;
    const float q = p->quality;
    // The middle band's gain makes the three bands sum to unit magnitude.
    const float middle_gain =
        static_cast<float>(2.0 - 1.0 / (static_cast<double>(q) * static_cast<double>(q)));
    p->sections[0][0].design(rate, f, q, 1.0f, &p->sections[0][0]);
    copy_coefficients(&p->sections[0][0], &p->sections[0][1]);
    // The middle band is a low-pass followed by a high-pass, so its sections are designed
    // separately instead of copied. Its gain goes into the first section only; in both it would be
    // squared.
    p->sections[1][0].design(rate, f, q, middle_gain, &p->sections[1][0]);
    p->sections[1][1].design(rate, f, q, 1.0f, &p->sections[1][1]);
    p->sections[2][0].design(rate, f, q, 1.0f, &p->sections[2][0]);
    copy_coefficients(&p->sections[2][0], &p->sections[2][1]);
}

crossover *crossover_open(int32_t rate, float target_level)
{
    crossover *p = allocate_or_exit<crossover>(1, "crossover_open");
    p->sample_rate = rate;
    p->band_count = CROSSOVER_BANDS;
    p->sections_per_band = CROSSOVER_SECTIONS;
    p->order = 4;
    p->curve_points = CROSSOVER_CURVE_POINTS;
    p->target_level = target_level;
    p->bypass = false;
    p->sections[0][0].design = low_pass_design;
    p->sections[0][1].design = low_pass_design;
    p->sections[1][0].design = low_pass_design;
    p->sections[1][1].design = high_pass_design;
    p->sections[2][0].design = high_pass_design;
    p->sections[2][1].design = high_pass_design;
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
        for (int32_t s = 0; s < CROSSOVER_SECTIONS; ++s) p->sections[b][s].process = biquad_process;
        p->band_limiters[b] = limiter_open(rate);
    }
    const size_t n = static_cast<size_t>(p->curve_points);
    p->curve_omega = allocate_or_exit<float>(n, "crossover_initialize");
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b)
        p->band_response[b] = allocate_or_exit<float>(n, "crossover_initialize");
    // The curve frequencies depend only on the rate and the point count, so they are computed once
    // and survive each redesign.
    response_curve_omega(rate, p->curve_points, p->curve_omega);
    // Reset sets the band limiters and redesigns the filters, so the limiters, design pointers and
    // curve arrays must all exist by now.
    crossover_reset(p);
    crossover_clear(p);
    return p;
}

// The limiters and arrays belong to the record and are released before it. Pointers obtained from
// crossover_get become invalid here.
void crossover_close(crossover **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    crossover *c = *p;
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
        limiter_close(&c->band_limiters[b]);
        free(c->band_response[b]);
    }
    free(c->curve_omega);
    free(c);
    *p = nullptr;
}

// Restores the band limiters, cutoff and quality. The crossover's own bypass flag and the filter
// memories stay as they are.
void crossover_reset(crossover *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    const float r = band_relative_threshold;
    // The makeup for a signal at the target level: -20/20 + 20 = 19 dB, which the cap reduces to
    // 12.
    const float makeup = fminf(r / band_ratio - r, makeup_cap);
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
        limiter *l = p->band_limiters[b];
        limiter_set(l, LIMITER_BYPASS, ombrel_bool(false));
        limiter_set(l, LIMITER_THRESHOLD, ombrel_float(p->target_level + r));
        limiter_set(l, LIMITER_RATIO, ombrel_float(band_ratio));
        limiter_set(l, LIMITER_ATTACK, ombrel_float(band_defaults[b].attack_ms));
        limiter_set(l, LIMITER_RELEASE, ombrel_float(band_defaults[b].release_ms));
        limiter_set(l, LIMITER_MAKEUP, ombrel_float(makeup));
    }
    p->cutoff = default_cutoff;
    p->quality = default_quality;
    redesign(p);
}

// Clears the signal history only: coefficients, curves and limiter settings stay valid, so no
// redesign is needed.
void crossover_clear(crossover *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
        for (int32_t s = 0; s < CROSSOVER_SECTIONS; ++s) biquad_clear(&p->sections[b][s]);
        p->band_level_in[b] = 0.0f;
        p->band_level_out[b] = 0.0f;
    }
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) limiter_clear(p->band_limiters[b]);
}

bool crossover_set(crossover *p, int32_t parameter, int32_t band, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    const float v = value.f;
    switch (parameter) {
    case CROSSOVER_BYPASS: p->bypass = effect_value_bool(value); return true;
    case CROSSOVER_CUTOFF:
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(v >= 20.0f && v <= 8000.0f)) return false;
        p->cutoff = v;
        redesign(p);
        return true;
    case CROSSOVER_QUALITY:
        // Infinite quality would put the poles on the unit circle.
        if (!(static_cast<double>(v) >= 1.4142135623730951 && v <= 100.0f)) return false;
        p->quality = v;
        redesign(p);
        return true;
    case CROSSOVER_BAND_BYPASS:
    case CROSSOVER_BAND_THRESHOLD:
    case CROSSOVER_BAND_ATTACK:
    case CROSSOVER_BAND_RELEASE:
        if (!band_ok(band)) return false;
        // The subtraction turns a crossover code into a limiter code, for example attack 10 - 7 =
        // 3. It requires the limiter's parameters to keep the same order, starting with bypass at
        // 0.
        return limiter_set(p->band_limiters[band], parameter - CROSSOVER_BAND_BYPASS, value);
    case CROSSOVER_BAND_RATIO: {
        if (!band_ok(band)) return false;
        limiter *l = p->band_limiters[band];
        // The ratio must be stored first because the makeup below reads it back. With the
        // threshold 20 dB under the target, ratio 2 gives -20 × -0.5 = 10 dB; ratio 4 gives 15,
        // capped to 12.
        if (!limiter_set(l, LIMITER_RATIO, value)) return false;
        const float makeup =
            fminf((l->threshold - p->target_level) * (1.0f / l->ratio - 1.0f), makeup_cap);
        return limiter_set(l, LIMITER_MAKEUP, ombrel_float(makeup));
    }
    // The makeup is derived from the ratio, so callers can read it but not set it.
    case CROSSOVER_BAND_MAKEUP: return false;
    default: effect_bad_key(); return false;
    }
}

// Levels and curves are handed out as pointers into the record, not as copies: the caller must not
// free them, and their contents change with later blocks or redesigns.
bool crossover_get(const crossover *p, int32_t parameter, int32_t band, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case CROSSOVER_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    case CROSSOVER_CUTOFF: effect_write_float(out, p->cutoff); return true;
    case CROSSOVER_QUALITY: effect_write_float(out, p->quality); return true;
    case CROSSOVER_LEVELS_IN: effect_write_pointer(out, p->band_level_in); return true;
    case CROSSOVER_LEVELS_OUT: effect_write_pointer(out, p->band_level_out); return true;
    case CROSSOVER_CURVE_POINTS_PARAMETER: effect_write_int(out, p->curve_points); return true;
    case CROSSOVER_RESPONSE_CURVE:
        if (!band_ok(band)) return false;
        effect_write_pointer(out, p->band_response[band]);
        return true;
    case CROSSOVER_BAND_BYPASS:
    case CROSSOVER_BAND_THRESHOLD:
    case CROSSOVER_BAND_RATIO:
    case CROSSOVER_BAND_ATTACK:
    case CROSSOVER_BAND_RELEASE:
    case CROSSOVER_BAND_MAKEUP:
        if (!band_ok(band)) return false;
        return limiter_get(p->band_limiters[band], parameter - CROSSOVER_BAND_BYPASS, out);
    default: effect_bad_key(); return false;
    }
}

namespace {

// rms of each band: the three sums, each in sample order, side by side so
// that their additions overlap.
void band_levels(const float *const bands[CROSSOVER_BANDS], int32_t n, float levels[CROSSOVER_BANDS])
{
    float sums[CROSSOVER_BANDS] = {};
    for (int32_t i = 0; i < n; ++i)
        for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) sums[b] += bands[b][i] * bands[b][i];
    // An empty block gives level 0 instead of a division by zero.
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b)
        levels[b] = n > 0 ? sqrtf(sums[b] / static_cast<float>(n)) : 0.0f;
}

} // namespace

// The input must not be one of the band arrays: the section-by-section path reads it again for
// each band after the earlier bands have been written.
void crossover_split(crossover *p, const float *in, int32_t n, float *const bands[3])
{
    if (!p || !in || !bands || !bands[0] || !bands[1] || !bands[2]) {
        effect_null_pointer(__func__);
        return;
    }
    if (p->bypass) return;
    float *low = bands[0], *middle = bands[1], *high = bands[2];
    // The vector loop has the arithmetic of biquad_process built in, so one section with another
    // process function sends the whole block down the scalar path.
    bool plain = true;
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b)
        for (int32_t k = 0; k < CROSSOVER_SECTIONS; ++k)
            plain = plain && p->sections[b][k].process == biquad_process;
    if (plain) {
        // The three bands are independent: one vector lane each (the fourth
        // idle), so that one vector operation steps all three and their
        // recursions overlap. Lane-wise operations round as the scalar
        // ones of biquad_step.
        using V = lanes<4>;
        struct section_lanes {
            V b0, b1, b2, a1, a2, x1, x2, y1, y2;
        } sec[CROSSOVER_SECTIONS];
        for (int32_t k = 0; k < CROSSOVER_SECTIONS; ++k) {
            section_lanes &q = sec[k];
            // Zeroing first gives the unused fourth lane defined contents; the loop below fills
            // only three. a0 is not loaded because normalised coefficients have it at 1.
            q = section_lanes{};
            for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
                const biquad &t = p->sections[b][k];
                q.b0[b] = t.b0, q.b1[b] = t.b1, q.b2[b] = t.b2, q.a1[b] = t.a1, q.a2[b] = t.a2;
                q.x1[b] = t.x1, q.x2[b] = t.x2, q.y1[b] = t.y1, q.y2[b] = t.y2;
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            // Adding the scalar to a zero vector copies the sample into each lane, so all three
            // bands start from the same input.
            V x = V{} + in[i];
            for (int32_t k = 0; k < CROSSOVER_SECTIONS; ++k) {
                section_lanes &q = sec[k];
                const V y = q.b0 * x + q.b1 * q.x1 + q.b2 * q.x2 - q.a1 * q.y1 - q.a2 * q.y2;
                // The older memory has to be overwritten first; moving x1 or y1 earlier would lose
                // the value that x2 or y2 needs.
                q.x2 = q.x1;
                q.x1 = x;
                q.y2 = q.y1;
                q.y1 = y;
                // The output of the first section becomes the input of the second, which makes the
                // pair a cascade.
                x = y;
            }
            low[i] = x[0];
            middle[i] = x[1];
            high[i] = x[2];
        }
        // Only the memories changed during the block, so only they go back to the record for the
        // next one.
        for (int32_t k = 0; k < CROSSOVER_SECTIONS; ++k) {
            for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
                biquad &t = p->sections[b][k];
                t.x1 = sec[k].x1[b], t.x2 = sec[k].x2[b], t.y1 = sec[k].y1[b], t.y2 = sec[k].y2[b];
            }
        }
    } else {
        for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
            biquad *s0 = &p->sections[b][0];
            biquad *s1 = &p->sections[b][1];
            // Each process call updates the memories in the record itself, so this path needs no
            // write-back.
            for (int32_t i = 0; i < n; ++i) bands[b][i] = s1->process(s0->process(in[i], s0), s1);
        }
    }
    // Must be measured here, because crossover_effects overwrites the bands in place.
    band_levels(bands, n, p->band_level_in);
}

void crossover_effects(crossover *p, float *const bands[3], int32_t n)
{
    if (!p || !bands || !bands[0] || !bands[1] || !bands[2]) {
        effect_null_pointer(__func__);
        return;
    }
    if (p->bypass) return;
    static_assert(static_cast<int>(CROSSOVER_BANDS) == static_cast<int>(LIMITER_BANDS), "the limiters go side by side band for band");
    bool any_bypassed = false;
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) any_bypassed = any_bypassed || p->band_limiters[b]->bypass;
    // The joint call is used only when all three limiters are active; a single bypassed one makes
    // the bands go one by one.
    if (!any_bypassed) {
        limiter_feed_bands(p->band_limiters, bands, n);
        return;
    }
    for (int32_t b = 0; b < CROSSOVER_BANDS; ++b) {
        limiter *l = p->band_limiters[b];
        // A band whose limiter is off still takes the look-ahead delay, so
        // the three bands stay aligned when they are summed.
        if (l->bypass)
            limiter_feed_delay(l, bands[b], n, bands[b]);
        else
            limiter_feed(l, bands[b], n, bands[b]);
    }
}

void crossover_sum(crossover *p, float *const bands[3], int32_t n, float *out)
{
    if (!p || !bands || !bands[0] || !bands[1] || !bands[2] || !out) {
        effect_null_pointer(__func__);
        return;
    }
    if (p->bypass) return;
    // Measures what the limiters left in the bands, so crossover_effects has to run before this
    // call.
    band_levels(bands, n, p->band_level_out);
    const float *b0 = bands[0];
    const float *b1 = bands[1];
    const float *b2 = bands[2];
    for (int32_t i = 0; i < n; ++i) out[i] = b0[i] + b1[i] + b2[i];
}

int32_t crossover_delay(const crossover *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0;
    }
    return p->order;
}

// The cast comes before the division, since 4 / 48000 in integers would be 0; at 48000 Hz the
// result is about 0.083 ms.
float crossover_latency(const crossover *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0.0f;
    }
    return static_cast<float>(p->order) / static_cast<float>(p->sample_rate) * 1000.0f;
}

void crossover_print(const crossover *p)
{
    if (!p) return;
    printf("Crossover:\n");
    printf("  Frequency ranges         = %d\n", p->band_count);
    printf("  Filter order             = %d\n", p->order);
    printf("  Cutoff                   = %.1f Hz\n", p->cutoff);
    printf("  Quality factor           = %.2f\n", p->quality);
    effect_print_bypass(p->bypass);
}
