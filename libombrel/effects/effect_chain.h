// The input-conditioning modules of one analysis instance, held together so
// the instance opens, resets, prints, switches and feeds them in one place.
#pragma once

#include "effects/amplifier.h"
#include "effects/compressor.h"
#include "effects/crossover.h"
#include "effects/equalizer.h"
#include "effects/leveler.h"
#include "effects/limiter.h"
#include "effects/loudness_meter.h"
#include "effects/low_cut_filter.h"
#include "effects/noise_gate.h"
#include "ombrel.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct effect_chain {
    struct amplifier *amplifier;
    struct loudness_meter *loudness_meter;
    struct leveler *leveler;
    struct low_cut_filter *low_cut_filter;
    struct noise_gate *noise_gate;
    struct crossover *crossover;
    struct equalizer *equalizer;
    struct compressor *compressor;
    struct limiter *limiter;
} effect_chain;

// Opens all nine modules at 16000 Hz (target level and noise floor in dBFS).
void effect_chain_open(effect_chain *chain, float target_level, float noise_floor);
// Closes every module that is open and nulls its pointer.
void effect_chain_close(effect_chain *chain);
// Every module back to its default parameters.
void effect_chain_load_defaults(effect_chain *chain);
// Clears the running signal state of every module.
void effect_chain_clear(effect_chain *chain);
// The nine print-outs, each followed by an empty line of its own.
void effect_chain_print(const effect_chain *chain);

// Return true when the key belongs to the effect modules; *result then holds
// what the instance's set or get returns. get writes into a slot of at least
// 8 bytes (an int32, a float or a pointer); for the response-curve keys the
// first 4 bytes of the slot select the band on entry.
bool effect_chain_set_key(effect_chain *chain, int32_t key, ombrel_value value, bool *result);
bool effect_chain_get_key(effect_chain *chain, int32_t key, void *out, bool *result);

// One hop in place: low-cut filter, amplifier, noise gate, crossover split,
// band limiters and sum, equalizer, compressor, limiter. band_buffers are
// three arrays of at least `frames` floats (hop x channels each). No
// allocation.
void effect_chain_feed(effect_chain *chain, float *hop, int32_t frames, int32_t channels,
                       float *band_buffers[3]);

// The chain's share of the algorithmic delay, in samples at 16000 Hz.
float effect_chain_delay(const effect_chain *chain);
