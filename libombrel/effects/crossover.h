// Three-band crossover around one centre frequency, with a limiter on each
// band; the bands sum to an all-pass while the limiters are idle.
#pragma once

#include "effects/biquad.h"
#include "effects/limiter.h"
#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

enum { CROSSOVER_BANDS = 3, CROSSOVER_SECTIONS = 2, CROSSOVER_CURVE_POINTS = 200 };

enum {
    CROSSOVER_BYPASS = 0,
    CROSSOVER_CUTOFF = 1,
    CROSSOVER_QUALITY = 2,
    CROSSOVER_LEVELS_IN = 3,
    CROSSOVER_LEVELS_OUT = 4,
    CROSSOVER_CURVE_POINTS_PARAMETER = 5,
    CROSSOVER_RESPONSE_CURVE = 6,
    CROSSOVER_BAND_BYPASS = 7,
    CROSSOVER_BAND_THRESHOLD = 8,
    CROSSOVER_BAND_RATIO = 9,
    CROSSOVER_BAND_ATTACK = 10,
    CROSSOVER_BAND_RELEASE = 11,
    CROSSOVER_BAND_MAKEUP = 12
};

typedef struct crossover {
    int32_t sample_rate;
    int32_t band_count;        // 3
    int32_t sections_per_band; // 2
    int32_t order;             // 4: delay, latency and print-out only
    int32_t curve_points;      // 200
    float target_level;        // dBFS; band thresholds and makeup follow it
    float cutoff;              // Hz
    float quality;
    biquad sections[CROSSOVER_BANDS][CROSSOVER_SECTIONS];
    float band_level_in[CROSSOVER_BANDS];  // RMS after the split
    float band_level_out[CROSSOVER_BANDS]; // RMS after the band limiters
    float *curve_omega;
    float *band_response[CROSSOVER_BANDS]; // dB per curve point
    limiter *band_limiters[CROSSOVER_BANDS];
    bool bypass;
} crossover;

crossover *crossover_open(int32_t rate, float target_level);
void crossover_close(crossover **p);
void crossover_reset(crossover *p);
void crossover_clear(crossover *p);
// Cutoff 20..8000 Hz; quality from sqrt(2) (compared in double) to 100;
// band limiter ratios from 1, times from 0 ms; NaN is refused everywhere.
bool crossover_set(crossover *p, int32_t parameter, int32_t band, ombrel_value value);
// out points to at least 8 bytes: level arrays and curves come as pointers.
bool crossover_get(const crossover *p, int32_t parameter, int32_t band, void *out);
// bands: three caller arrays of at least n floats.
void crossover_split(crossover *p, const float *in, int32_t n, float *const bands[3]);
void crossover_effects(crossover *p, float *const bands[3], int32_t n);
void crossover_sum(crossover *p, float *const bands[3], int32_t n, float *out);
int32_t crossover_delay(const crossover *p);
float crossover_latency(const crossover *p);
void crossover_design(crossover *p);
void low_pass_design(int32_t rate, float frequency, float q, float gain, biquad *s);
void high_pass_design(int32_t rate, float frequency, float q, float gain, biquad *s);
void crossover_print(const crossover *p);
