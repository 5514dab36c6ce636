// Shared plumbing of the effect modules: the messages every module prints
// the same way, reading an 8-byte setting and writing a result slot.
#pragma once

#include "base/slot.h"
#include "ombrel.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// "<function>: Null pointer." on standard output; callers pass __func__.
inline void effect_null_pointer(const char *function)
{
    printf("%s: %s\n", function, "Null pointer.");
}

inline void effect_bad_key() { printf("Bad key. Ignoring.\n"); }

// A boolean setting is true when its low word is not zero.
inline bool effect_value_bool(ombrel_value value) { return value.i != 0; }

// Results go into a caller slot of at least 8 bytes; memcpy keeps the
// writes free of aliasing and alignment assumptions.
inline void effect_write_int(void *out, int32_t v) { write_slot_int(out, v); }
inline void effect_write_float(void *out, float v) { write_slot_float(out, v); }
inline void effect_write_pointer(void *out, const void *p) { write_slot_pointer(out, p); }

// Times must give a smoothing coefficient in [0, 1]; 0 ms means "at once".
inline bool effect_time_ok(float ms) { return isfinite(ms) && ms >= 0.0f; }

// Ratios below 1 would expand without bound (and 0 divides by zero).
inline bool effect_ratio_ok(float ratio) { return isfinite(ratio) && ratio >= 1.0f; }

// The bypass line every print-out shares.
inline void effect_print_bypass(bool bypass)
{
    printf("  Bypass                   = %s\n", bypass ? "Yes" : "No");
}
