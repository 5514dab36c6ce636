// The instrument rules: validate the caller's instrument, fill in its
// defaults and derive polyphony and the default harmonic decay.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ombrel.h"

// Writes polyphony, the harmonic decay when it was 0 or NaN, and penalty mode
// 3. Returns false for an instrument the analysis cannot cover: unknown types,
// wrong string or note counts, fret counts out of range, notes outside MIDI,
// inverted ranges and tunings that do not rise.
bool instrument_setup(int32_t type, ombrel_instrument *instrument, int32_t *polyphony,
                      float *harmonic_decay, int32_t *penalty_mode);

// The lowest and highest MIDI note an accepted instrument covers.
void instrument_range(int32_t type, const ombrel_instrument *instrument, uint8_t *lowest,
                      uint8_t *highest);

// General MIDI program of the instrument, 0..127.
int32_t instrument_program(int32_t type, int32_t subtype);

int32_t ceil_log2(float x);
// Ascending, stable insertion sort; allocates nothing.
void sort_floats(float *values, int32_t n);
