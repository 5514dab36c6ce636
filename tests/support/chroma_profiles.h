// Pitch-class profiles made by hand for the chord and key recognizers.
#pragma once

#include <initializer_list>

#include "lists/lists.h"

namespace chroma_profiles {

// The pitch classes sharing the profile's energy equally.
inline pitch_class_profile equal_chroma(std::initializer_list<int> pitch_classes)
{
    pitch_class_profile c{};
    c.size = 12;
    for (int p : pitch_classes) c.values[p] = 1.0f / (float)pitch_classes.size();
    return c;
}

} // namespace chroma_profiles
