/*
 * Removes slow drift and DC with a cascade of first-order recursive stages, each keeping its last
 * input and last output between calls. Opening, resetting or changing the order gives the stages
 * new memories, whose length follows the order, so the order must be set before they are
 * allocated. Feeding reads the precomputed alpha rather than the cutoff, which is why the two are
 * updated together.
 */
#include "effects/low_cut_filter.h"

#include "base/allocate.h"
#include "effects/effect_common.h"

namespace {

float stage_alpha(float cutoff, int32_t rate)
{
    // At 20 Hz and 16000 Hz this is 1 / (0.00785 + 1) = 0.9922. A higher cutoff gives a smaller
    // alpha and a faster decay; any positive cutoff keeps it below 1.
    return 1.0f / (6.2831855f * cutoff / static_cast<float>(rate) + 1.0f);
}

} // namespace

low_cut_filter *low_cut_filter_open(int32_t rate)
{
    low_cut_filter *p = allocate_or_exit<low_cut_filter>(1, "low_cut_filter_open");
    p->sample_rate = rate;
    p->cutoff = 20.0f;
    p->alpha = stage_alpha(p->cutoff, rate);
    p->order = 2;
    p->bypass = false;
    low_cut_filter_alloc(p);
    return p;
}

// Overwrites both pointers without freeing them, so memories already held must go through
// low_cut_filter_free first, as the reset and the order change do.
void low_cut_filter_alloc(low_cut_filter *p)
{
    p->previous_inputs = allocate_or_exit<float>(p->order, "low_cut_filter_alloc");
    p->previous_outputs = allocate_or_exit<float>(p->order, "low_cut_filter_alloc");
    p->allocated = true;
}

// Leaves the order and cutoff alone. Null pointers and the cleared flag make a second call
// harmless and turn the feed into a no-op until the next allocation.
void low_cut_filter_free(low_cut_filter *p)
{
    free(p->previous_inputs);
    free(p->previous_outputs);
    p->previous_inputs = nullptr;
    p->previous_outputs = nullptr;
    p->allocated = false;
}

void low_cut_filter_close(low_cut_filter **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    low_cut_filter_free(*p);
    free(*p);
    *p = nullptr;
}

void low_cut_filter_reset(low_cut_filter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->cutoff = 20.0f;
    p->alpha = stage_alpha(p->cutoff, p->sample_rate);
    low_cut_filter_free(p);
    p->order = 2;
    low_cut_filter_alloc(p);
    p->bypass = false;
}

void low_cut_filter_clear(low_cut_filter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    // After low_cut_filter_free the memory pointers are null, so the loop below must not run.
    if (!p->allocated) {
        printf("%s: %s\n", __func__, "Memory not allocated.");
        return;
    }
    for (int32_t k = 0; k < p->order; ++k) {
        p->previous_inputs[k] = 0.0f;
        p->previous_outputs[k] = 0.0f;
    }
}

bool low_cut_filter_set(low_cut_filter *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case LOW_CUT_BYPASS: p->bypass = effect_value_bool(value); return true;
    case LOW_CUT_CUTOFF:
        // A cutoff at or below 0 Hz makes alpha >= 1: an unstable stage.
        if (!(isfinite(value.f) && value.f > 0.0f)) return false;
        p->cutoff = value.f;
        // The memories are kept, so a cutoff change in mid-signal carries on from the last
        // samples.
        p->alpha = stage_alpha(p->cutoff, p->sample_rate);
        return true;
    case LOW_CUT_ORDER:
        if (value.i != 1 && value.i != 2) return false;
        // Setting the order already in use keeps the memories; a real change discards them, since
        // their length depends on it.
        if (value.i != p->order) {
            low_cut_filter_free(p);
            p->order = value.i;
            low_cut_filter_alloc(p);
        }
        return true;
    default: effect_bad_key(); return false;
    }
}

bool low_cut_filter_get(const low_cut_filter *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case LOW_CUT_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    case LOW_CUT_CUTOFF: effect_write_float(out, p->cutoff); return true;
    case LOW_CUT_ORDER: effect_write_int(out, p->order); return true;
    default: effect_bad_key(); return false;
    }
}

void low_cut_filter_feed(low_cut_filter *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    // Nothing is written to out here, so in bypass the output equals the input only when both are
    // the same buffer.
    if (p->bypass || !p->allocated) return;
    const float alpha = p->alpha;
    if (p->order == 2) {
        // The usual order with the memories in registers.
        float i0 = p->previous_inputs[0], o0 = p->previous_outputs[0];
        float i1 = p->previous_inputs[1], o1 = p->previous_outputs[1];
        for (int32_t i = 0; i < n; ++i) {
            // Read before out[i] is written, which lets in and out be the same buffer.
            const float x = in[i];
            // Only the change in input enters: with a constant input x - i0 is 0 and the output
            // shrinks by alpha per sample. From zeroed memories, a step to 1 with alpha 0.9 gives
            // 0.9, 0.81, 0.729.
            const float y0 = alpha * (o0 + x - i0);
            i0 = x;
            o0 = y0;
            // The second stage filters the first one's output, so its previous input is y0 and not
            // x.
            const float y1 = alpha * (o1 + y0 - i1);
            i1 = y0;
            o1 = y1;
            out[i] = y1;
        }
        // The next call continues from these values; without the write-back each block would start
        // from stale memories and could click at the seam.
        p->previous_inputs[0] = i0;
        p->previous_outputs[0] = o0;
        p->previous_inputs[1] = i1;
        p->previous_outputs[1] = o1;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        float x = in[i];
        for (int32_t k = 0; k < p->order; ++k) {
            const float y = alpha * (p->previous_outputs[k] + x - p->previous_inputs[k]);
            p->previous_inputs[k] = x;
            p->previous_outputs[k] = y;
            // Each stage's output is the next one's input; after the last stage x holds the
            // result.
            x = y;
        }
        out[i] = x;
    }
}

int32_t low_cut_filter_delay(const low_cut_filter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0;
    }
    // Counts one sample per stage.
    return p->order;
}

float low_cut_filter_latency(const low_cut_filter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0.0f;
    }
    // Two stages at 16000 Hz give 2 / 16000 * 1000 = 0.125 ms.
    return static_cast<float>(p->order) / static_cast<float>(p->sample_rate) * 1000.0f;
}

void low_cut_filter_print(const low_cut_filter *p)
{
    if (!p) return;
    printf("Low-cut filter:\n");
    printf("  Cutoff frequency         = %.1f Hz\n", p->cutoff);
    printf("  Latency                  = %.1f ms\n",
           static_cast<float>(p->order) / static_cast<float>(p->sample_rate) * 1000.0f);
    effect_print_bypass(p->bypass);
}
