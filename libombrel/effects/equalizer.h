// Three-band equalizer (peaking / low-shelving / high-shelving sections)
// with magnitude response curves for display.
#pragma once

#include "effects/biquad.h"
#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

enum { EQUALIZER_BANDS = 3, EQUALIZER_CURVE_POINTS = 200 };

enum { EQ_PEAKING = 0, EQ_LOW_SHELVING = 1, EQ_HIGH_SHELVING = 2 };

enum {
    EQ_BYPASS = 0,
    EQ_FILTER_TYPE = 1,
    EQ_FREQUENCY = 2,
    EQ_Q_FACTOR = 3,
    EQ_GAIN = 4,
    EQ_CURVE_POINTS = 5,
    EQ_RESPONSE_CURVE = 6
};

typedef struct equalizer {
    int32_t sample_rate;
    int32_t curve_points; // 200
    int32_t band_count;   // 3
    int32_t band_type[EQUALIZER_BANDS];
    float band_frequency[EQUALIZER_BANDS]; // Hz
    float band_q[EQUALIZER_BANDS];
    float band_gain[EQUALIZER_BANDS]; // dB
    biquad bands[EQUALIZER_BANDS];
    float *curve_omega;
    float *band_response[EQUALIZER_BANDS]; // dB per curve point
    float *total_response;
    bool bypass;
} equalizer;

equalizer *equalizer_open(int32_t rate);
void equalizer_initialize(equalizer *p);
void equalizer_close(equalizer **p);
void equalizer_reset(equalizer *p);
void equalizer_clear(equalizer *p);
// band is ignored by the bypass and the curve size; -1 selects the total
// curve for parameter 6. Frequencies 20..8000 Hz, gains -18..18 dB and Q
// 0.01..100 are accepted; anything else (NaN included) returns false.
bool equalizer_set(equalizer *p, int32_t parameter, int32_t band, ombrel_value value);
// out points to at least 8 bytes: curves are written as pointers.
bool equalizer_get(const equalizer *p, int32_t parameter, int32_t band, void *out);
void equalizer_feed(equalizer *p, const float *in, int32_t n, float *out);
int32_t equalizer_delay(const equalizer *p);
float equalizer_latency(const equalizer *p);
void equalizer_design_band(equalizer *p, int32_t band);
void equalizer_sum_responses(equalizer *p);
void equalizer_print(const equalizer *p);
