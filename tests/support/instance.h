// Opening and initialising instances the way the product does.
#pragma once

#include <cstdint>
#include <cstring>

#include "analysis_setup.h"
#include "ombrel.h"

namespace instance {

// The processor's voice: notes 36 to 86.
inline ombrel_instrument voice() { return analysis_setup::voice(); }

// Initialised with the processor's analysis geometry (1 channel, hop 512,
// window 2048, FFT 4096, 440 Hz) for a voice of the given range.
inline bool initialize_like_processor(ombrel_instance *in, ombrel_instrument *instrument)
{
    return analysis_setup::initialize(in, OMBREL_INSTRUMENT_VOICE, instrument);
}

inline int32_t get_int(ombrel_instance *in, int32_t key)
{
    uint64_t slot = 0;
    int32_t v = -12345;
    if (ombrel_get(in, key, &slot)) std::memcpy(&v, &slot, sizeof v);
    return v;
}

inline float get_float(ombrel_instance *in, int32_t key)
{
    uint64_t slot = 0;
    float v = -12345.0f;
    if (ombrel_get(in, key, &slot)) std::memcpy(&v, &slot, sizeof v);
    return v;
}

inline const void *get_pointer(ombrel_instance *in, int32_t key)
{
    const void *p = reinterpret_cast<const void *>(uintptr_t(0xdead));
    ombrel_get(in, key, &p);
    return p;
}

} // namespace instance
