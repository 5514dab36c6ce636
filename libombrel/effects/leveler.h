// Block-wise gain towards a target level, ramped across each block.
#pragma once

#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct leveler {
    float target_level; // dB
    float gain_factor;  // gain reached at the end of the previous block
    bool bypass;
} leveler;

enum { LEVELER_TARGET_LEVEL = 0, LEVELER_BYPASS = 1 };

leveler *leveler_open(float target_level_db, bool bypass);
void leveler_close(leveler **p);
void leveler_reset(leveler *p);
void leveler_clear(leveler *p);
bool leveler_set(leveler *p, int32_t parameter, ombrel_value value);
bool leveler_get(const leveler *p, int32_t parameter, void *out);
// level_db is the measured level of this block; in and out may coincide.
void leveler_feed(leveler *p, const float *in, int32_t n, float level_db, float *out);
void leveler_print(const leveler *p);
