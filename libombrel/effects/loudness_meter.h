// Gated loudness after ITU-R BS.1770 at 16000 Hz: K-weighting, 400 ms blocks
// every 100 ms, an absolute gate at -70 LKFS and a relative gate 10 dB below
// the absolutely gated loudness, judged in one pass.
#pragma once

#include "effects/biquad.h"
#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

enum {
    LOUDNESS_BYPASS = 0,
    LOUDNESS_ABSOLUTE_THRESHOLD = 1,
    LOUDNESS_RELATIVE_THRESHOLD = 2,
    LOUDNESS_GATING_INTERVAL = 3,
    LOUDNESS_GATING_OVERLAP = 4,
    LOUDNESS_RESULT = 5
};

typedef struct loudness_meter {
    int32_t sample_rate; // always 16000
    float absolute_gate; // LKFS
    float relative_gate; // dB
    int32_t gating_interval_ms;
    int32_t gating_overlap_ms;
    bool bypass;
    int32_t block_length;   // 6400 samples
    int32_t overlap_length; // 4800
    int32_t hop_length;     // 1600
    float *block_powers;    // squared weighted samples of the block, oldest first
    float *hop_samples;     // weighted samples of the hop being collected
    int32_t hop_fill;
    int32_t section_count; // 2
    biquad k_weighting[2];
    // Running means over a whole file stay exact in double precision.
    double absolute_mean, relative_mean;
    uint64_t absolute_count, relative_count;
    float absolute_loudness; // LKFS
    float loudness;          // LKFS: the result
} loudness_meter;

// Rates other than 16000 print a message on standard error and return null.
loudness_meter *loudness_meter_open(int32_t rate, bool bypass);
void loudness_meter_close(loudness_meter **p);
void loudness_meter_reset(loudness_meter *p);
void loudness_meter_clear(loudness_meter *p);
bool loudness_meter_set(loudness_meter *p, int32_t parameter, ombrel_value value);
bool loudness_meter_get(const loudness_meter *p, int32_t parameter, void *out);
// Returns the current loudness; -100 on a null pointer.
float loudness_meter_feed(loudness_meter *p, const float *in, int32_t n);
void loudness_meter_print(const loudness_meter *p);
