#pragma once

#include <juce_core/juce_core.h>

// The one palette every view of the editor draws with (ARGB).
namespace palette
{
constexpr juce::uint32 windowBackground = 0xff182229;
constexpr juce::uint32 headerBand = 0xff141c21;
constexpr juce::uint32 barBackground = 0xff1c3644;
constexpr juce::uint32 meterBackground = 0xff202b32;
constexpr juce::uint32 caption = 0xff495d67;
constexpr juce::uint32 accent = 0xff09a3c3;
constexpr juce::uint32 highlight = 0xfff9a555;
constexpr juce::uint32 valueText = 0xffffffff;
constexpr juce::uint32 transparent = 0x00000000;
} // namespace palette
