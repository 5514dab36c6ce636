// Noise gate with attack, hold and release; threshold and times are fixed
// when the gate is opened.
#pragma once

#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct noise_gate {
    int32_t sample_rate;
    float sample_period_ms;
    float threshold; // linear amplitude
    float attack_ms, attack_coefficient;
    float release_ms, release_coefficient;
    float hold_ms;
    int32_t hold_samples;
    int32_t hold_counter; // samples spent in hold
    float gate_gain;      // 0 .. 1
    bool bypass;
} noise_gate;

enum {
    NOISE_GATE_THRESHOLD = 0,
    NOISE_GATE_ATTACK = 1,
    NOISE_GATE_RELEASE = 2,
    NOISE_GATE_HOLD = 3,
    NOISE_GATE_BYPASS = 4
};

noise_gate *noise_gate_open(int32_t rate, float threshold_dbfs, float attack_ms, float release_ms,
                            float hold_ms, bool bypass);
void noise_gate_close(noise_gate **p);
void noise_gate_reset(noise_gate *p);
void noise_gate_clear(noise_gate *p);
// Only the bypass is settable.
bool noise_gate_set(noise_gate *p, int32_t parameter, ombrel_value value);
// The threshold reads as a linear amplitude, times in ms.
bool noise_gate_get(const noise_gate *p, int32_t parameter, void *out);
void noise_gate_feed(noise_gate *p, const float *in, int32_t n, float *out);
void noise_gate_print(const noise_gate *p);
