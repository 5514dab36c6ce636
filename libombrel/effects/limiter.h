// Look-ahead limiter: the gain computed from each sample is applied to the
// sample `lookahead` samples older, so reduction arrives before the peak.
#pragma once

#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct limiter {
    int32_t sample_rate;
    float sample_period_ms;
    float threshold; // dBFS
    float ratio;
    float slope; // 1 / ratio - 1
    float attack_ms, attack_coefficient;
    float release_ms, release_coefficient;
    float makeup;      // dB
    int32_t lookahead; // delay in samples
    float *delay_line; // lookahead floats, null when the look-ahead is 0
    int32_t position;  // next slot of the delay line
    float gain_db;     // current gain change
    bool bypass;
    bool wide; // AVX loops rather than SSE; the same floats
} limiter;

enum {
    LIMITER_BYPASS = 0,
    LIMITER_THRESHOLD = 1,
    LIMITER_RATIO = 2,
    LIMITER_ATTACK = 3,
    LIMITER_RELEASE = 4,
    LIMITER_MAKEUP = 5
};

limiter *limiter_open(int32_t rate);
void limiter_close(limiter **p);
void limiter_reset(limiter *p);
void limiter_clear(limiter *p);
// Ratios below 1, negative times and non-finite values return false.
bool limiter_set(limiter *p, int32_t parameter, ombrel_value value);
bool limiter_get(const limiter *p, int32_t parameter, void *out);
void limiter_feed(limiter *p, const float *in, int32_t n, float *out);
// limiter_feed of each of the crossover's bands in place, none bypassed: the
// same floats, the recursions side by side.
enum { LIMITER_BANDS = 3 };
void limiter_feed_bands(limiter *const limiters[LIMITER_BANDS], float *const bands[LIMITER_BANDS],
                        int32_t n);
// Passes the block through the delay line at unit gain, whatever the bypass:
// a band whose limiter is off keeps the same delay as the limited bands.
void limiter_feed_delay(limiter *p, const float *in, int32_t n, float *out);
int32_t limiter_delay(const limiter *p);
float limiter_latency(const limiter *p);
void limiter_print(const limiter *p);
