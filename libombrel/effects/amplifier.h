// Fixed gain stage.
#pragma once

#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct amplifier {
    float gain_factor; // linear amplitude factor
    bool bypass;
} amplifier;

enum { AMPLIFIER_GAIN = 0, AMPLIFIER_BYPASS = 1 };

amplifier *amplifier_open(float gain_db, bool bypass);
void amplifier_close(amplifier **p);
void amplifier_reset(amplifier *p);
void amplifier_clear(amplifier *p);
// Gain in dB (finite values only), bypass as a boolean.
bool amplifier_set(amplifier *p, int32_t parameter, ombrel_value value);
// out points to at least 8 bytes.
bool amplifier_get(const amplifier *p, int32_t parameter, void *out);
// in and out may be the same array.
void amplifier_feed(amplifier *p, const float *in, int32_t n, float *out);
void amplifier_print(const amplifier *p);
