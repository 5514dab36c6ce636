#pragma once

#include <ombrel.h>

// Typed access to an analysis instance's numbered settings and results; a
// read of a key the instance refuses leaves the fallback.
namespace analysis_values
{
inline void setInt (ombrel_instance* instance, int32_t key, int32_t value) { ombrel_set (instance, key, ombrel_int (value)); }
inline void setFloat (ombrel_instance* instance, int32_t key, float value) { ombrel_set (instance, key, ombrel_float (value)); }

inline bool read (ombrel_instance* instance, int32_t key, ombrel_value& slot)
{
    slot.bits = 0;
    return ombrel_get (instance, key, &slot);
}

inline float getFloat (ombrel_instance* instance, int32_t key, float fallback)
{
    ombrel_value slot;
    return read (instance, key, slot) ? slot.f : fallback;
}

inline int32_t getInt (ombrel_instance* instance, int32_t key, int32_t fallback)
{
    ombrel_value slot;
    return read (instance, key, slot) ? slot.i : fallback;
}

inline const void* getPointer (ombrel_instance* instance, int32_t key)
{
    ombrel_value slot;
    return read (instance, key, slot) ? slot.p : nullptr;
}
} // namespace analysis_values
