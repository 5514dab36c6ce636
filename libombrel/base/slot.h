// Results go into a caller's slot of at least 8 bytes: a 32-bit integer or
// float, or a pointer. memcpy keeps the writes free of alignment and
// aliasing assumptions.
#pragma once

#include <stdint.h>
#include <string.h>

inline void write_slot_int(void *out, int32_t v) { memcpy(out, &v, sizeof v); }
inline void write_slot_float(void *out, float v) { memcpy(out, &v, sizeof v); }
inline void write_slot_pointer(void *out, const void *p) { memcpy(out, &p, sizeof p); }
