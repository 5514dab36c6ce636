// Low-cut filter: one or two first-order RC high-pass stages, the first
// effect of the input chain (removes rumble and DC).
#pragma once

#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct low_cut_filter {
    int32_t sample_rate;
    float cutoff;  // Hz
    float alpha;   // 1 / (2 pi cutoff / rate + 1)
    int32_t order; // stages, 1 or 2
    float *previous_inputs;
    float *previous_outputs;
    bool bypass;
    bool allocated;
} low_cut_filter;

enum { LOW_CUT_BYPASS = 0, LOW_CUT_CUTOFF = 1, LOW_CUT_ORDER = 2 };

low_cut_filter *low_cut_filter_open(int32_t rate);
void low_cut_filter_close(low_cut_filter **p);
void low_cut_filter_reset(low_cut_filter *p);
void low_cut_filter_clear(low_cut_filter *p);
// Cutoff must be finite and above 0 Hz; order 1 or 2.
bool low_cut_filter_set(low_cut_filter *p, int32_t parameter, ombrel_value value);
bool low_cut_filter_get(const low_cut_filter *p, int32_t parameter, void *out);
void low_cut_filter_feed(low_cut_filter *p, const float *in, int32_t n, float *out);
int32_t low_cut_filter_delay(const low_cut_filter *p);
float low_cut_filter_latency(const low_cut_filter *p);
void low_cut_filter_alloc(low_cut_filter *p);
void low_cut_filter_free(low_cut_filter *p);
void low_cut_filter_print(const low_cut_filter *p);
