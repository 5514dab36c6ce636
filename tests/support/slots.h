// Values read back from the byte slots that the `_get` functions fill.
#pragma once

#include <cstdint>
#include <cstring>

namespace slots {

inline float read_float(const char *slot)
{
    float v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

inline int32_t read_int(const char *slot)
{
    int32_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

} // namespace slots
