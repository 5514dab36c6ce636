/*
 * Measures the gated loudness of a signal fed in pieces. Each sample runs through both K-weighting
 * sections into a hop buffer; a full hop slides the window of squared samples, and the window's
 * mean power enters two running means through the absolute and then the relative gate. While
 * feeding, the reading changes only at such block ends. Filter memories, window, means and counts
 * carry over between calls, so one meter follows one signal at a time.
 */
#include "effects/loudness_meter.h"

#include "base/allocate.h"
#include "base/numeric.h"
#include "effects/effect_common.h"

namespace {

// K-weighting stored for 16000 Hz: shelving pre-filter, then high-pass.
void set_k_weighting(biquad *k)
{
    // Numerator and denominator both sum to about 0.27857, so the shelf has unit gain at DC; at
    // half the sampling rate the gain is 4.0152 / 2.5335 = 1.585, about +4 dB.
    k[0].b0 = 1.44727254f;
    k[0].b1 = -1.86832511f;
    k[0].b2 = 0.699622691f;
    k[0].a0 = 1.0f;
    k[0].a1 = -1.12745416f;
    k[0].a2 = 0.406024188f;
    // b0 + b1 + b2 is zero to within rounding, so a constant offset adds nothing to the loudness.
    k[1].b0 = 0.985200226f;
    k[1].b1 = -1.97040045f;
    k[1].b2 = 0.985200226f;
    k[1].a0 = 1.0f;
    k[1].a1 = -1.97029006f;
    k[1].a2 = 0.97051096f;
    for (int s = 0; s < 2; ++s) {
        k[s].design = nullptr;
        k[s].process = biquad_process;
    }
}

// A mean square of 0.01 gives -20 - 0.691 = -20.691 LKFS; silence gives -inf, which passes neither
// gate.
float lkfs(double mean_square) { return static_cast<float>(10.0 * log10(mean_square) - 0.691); }

void complete_block(loudness_meter *p)
{
    const int32_t keep = p->overlap_length;
    const int32_t hop = p->hop_length;
    // The ranges overlap (slots 1600..6399 move to 0..4799), which memcpy does not allow.
    memmove(p->block_powers, p->block_powers + hop, static_cast<size_t>(keep) * sizeof(float));
    for (int32_t i = 0; i < hop; ++i)
        p->block_powers[keep + i] = p->hop_samples[i] * p->hop_samples[i];
    double sum = 0.0;
    // Until four hops have come in after a clear, the older slots still hold its zeros and count
    // in the mean.
    for (int32_t i = 0; i < p->block_length; ++i) sum += p->block_powers[i];
    const double z = sum / p->block_length;
    const float block_loudness = lkfs(z);
    if (block_loudness > p->absolute_gate) {
        p->absolute_count += 1;
        // Averages powers, not decibels: a mean of 0.01 after one block and a second block of 0.03
        // give 0.01 + 0.02 / 2 = 0.02.
        p->absolute_mean += (z - p->absolute_mean) / static_cast<double>(p->absolute_count);
        p->absolute_loudness = lkfs(p->absolute_mean);
    }
    // Follows the absolute update, so the threshold already includes this block. An absolute
    // loudness of -23 puts it at -33; at -65 the sum of -75 is raised to -70. Blocks counted
    // earlier stay counted when it moves.
    const float relative = fmaxf(p->relative_gate + p->absolute_loudness, p->absolute_gate);
    if (block_loudness > relative) {
        p->relative_count += 1;
        p->relative_mean += (z - p->relative_mean) / static_cast<double>(p->relative_count);
        p->loudness = lkfs(p->relative_mean);
    }
    p->hop_fill = 0;
}

} // namespace

loudness_meter *loudness_meter_open(int32_t rate, bool bypass)
{
    if (rate != internal_rate) {
        fprintf(stderr, "%s: %s\n", __func__, "Unsupported sampling rate.");
        return nullptr;
    }
    loudness_meter *p = allocate_or_exit<loudness_meter>(1, "loudness_meter_open");
    p->sample_rate = rate;
    p->absolute_gate = -70.0f;
    p->relative_gate = -10.0f;
    p->gating_interval_ms = 400;
    p->gating_overlap_ms = 300;
    p->bypass = bypass;
    p->block_length = rate * p->gating_interval_ms / 1000;
    p->overlap_length = rate * p->gating_overlap_ms / 1000;
    p->hop_length = p->block_length - p->overlap_length;
    p->block_powers = allocate_or_exit<float>(p->block_length, "loudness_meter_initialize");
    p->hop_samples = allocate_or_exit<float>(p->hop_length, "loudness_meter_initialize");
    p->hop_fill = 0;
    p->section_count = 2;
    set_k_weighting(p->k_weighting);
    p->absolute_loudness = p->absolute_gate;
    p->loudness = p->absolute_gate;
    // Comes after the buffer, its length and the section count are set, because it uses all three;
    // it also gives the means and counts their starting zeros.
    loudness_meter_clear(p);
    return p;
}

void loudness_meter_close(loudness_meter **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    free((*p)->block_powers);
    free((*p)->hop_samples);
    free(*p);
    *p = nullptr;
}

// Restores the readings and drops a part-filled hop, but leaves the means, counts, window and
// filter memories to loudness_meter_clear; a measurement from scratch takes both calls.
void loudness_meter_reset(loudness_meter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->absolute_loudness = p->absolute_gate;
    p->loudness = p->absolute_gate;
    p->hop_fill = 0;
}

void loudness_meter_clear(loudness_meter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    for (int32_t s = 0; s < p->section_count; ++s) biquad_clear(&p->k_weighting[s]);
    memset(p->block_powers, 0, static_cast<size_t>(p->block_length) * sizeof(float));
    p->absolute_mean = 0.0;
    p->relative_mean = 0.0;
    p->absolute_count = 0;
    p->relative_count = 0;
}

bool loudness_meter_set(loudness_meter *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    if (parameter != LOUDNESS_BYPASS) {
        effect_bad_key();
        return false;
    }
    p->bypass = effect_value_bool(value);
    return true;
}

bool loudness_meter_get(const loudness_meter *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case LOUDNESS_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    case LOUDNESS_ABSOLUTE_THRESHOLD: effect_write_float(out, p->absolute_gate); return true;
    case LOUDNESS_RELATIVE_THRESHOLD: effect_write_float(out, p->relative_gate); return true;
    case LOUDNESS_GATING_INTERVAL: effect_write_int(out, p->gating_interval_ms); return true;
    case LOUDNESS_GATING_OVERLAP: effect_write_int(out, p->gating_overlap_ms); return true;
    case LOUDNESS_RESULT: effect_write_float(out, p->loudness); return true;
    default: effect_bad_key(); return false;
    }
}

float loudness_meter_feed(loudness_meter *p, const float *in, int32_t n)
{
    if (!p || !in) {
        effect_null_pointer(__func__);
        return -100.0f;
    }
    // Bypassed samples reach neither the filters nor the hop, so measuring later resumes from the
    // state kept here.
    if (p->bypass) return p->loudness;
    biquad *k0 = &p->k_weighting[0];
    biquad *k1 = &p->k_weighting[1];
    for (int32_t i = 0; i < n; ++i) {
        // complete_block sets hop_fill back to 0, which keeps this write inside the hop buffer.
        p->hop_samples[p->hop_fill++] = k1->process(k0->process(in[i], k0), k1);
        if (p->hop_fill == p->hop_length) complete_block(p);
    }
    return p->loudness;
}

void loudness_meter_print(const loudness_meter *p)
{
    if (!p) return;
    printf("Loudness meter:\n");
    effect_print_bypass(p->bypass);
    printf("  Gating interval          = %d ms\n", p->gating_interval_ms);
    printf("  Gating overlap           = %d ms\n", p->gating_overlap_ms);
    printf("  Absolute threshold       = %.1f LKFS\n", p->absolute_gate);
    printf("  Relative threshold       = %.1f dB\n", p->relative_gate);
}
