// Compressor with a smoothed power detector; the detector level is also the
// instance's input level.
#pragma once

#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct compressor {
    int32_t sample_rate;
    float sample_period_ms;
    float target_level; // dBFS; reset restores the threshold to it
    float noise_level;  // power: the detector's floor
    float data_attack_ms, data_attack_coefficient;
    float data_release_ms, data_release_coefficient;
    float detector;  // smoothed signal power
    float threshold; // dBFS
    float ratio;
    float slope; // 1 / ratio - 1
    float attack_ms, attack_coefficient;
    float release_ms, release_coefficient;
    float makeup;  // dB
    float gain_db; // current gain change without the makeup
    bool bypass;
    bool first_sample; // the next sample seeds the detector
} compressor;

enum {
    COMPRESSOR_BYPASS = 0,
    COMPRESSOR_NOISE_LEVEL = 1,
    COMPRESSOR_DATA_ATTACK = 2,
    COMPRESSOR_DATA_RELEASE = 3,
    COMPRESSOR_THRESHOLD = 4,
    COMPRESSOR_RATIO = 5,
    COMPRESSOR_ATTACK = 6,
    COMPRESSOR_RELEASE = 7,
    COMPRESSOR_MAKEUP = 8,
    COMPRESSOR_DETECTOR_LEVEL = 9
};

compressor *compressor_open(int32_t rate, float target_level, float noise_level_db);
void compressor_close(compressor **p);
// Silent on a null record.
void compressor_reset(compressor *p);
void compressor_clear(compressor *p);
// Ratios below 1, negative times and non-finite values return false.
bool compressor_set(compressor *p, int32_t parameter, ombrel_value value);
bool compressor_get(const compressor *p, int32_t parameter, void *out);
// Returns the detector level in dB after the block; -100 when bypassed or
// given a null pointer.
float compressor_feed(compressor *p, const float *in, int32_t n, float *out);
void compressor_print(const compressor *p);
