#include "editor/SpectrumAnalyser.h"

#include <cmath>

namespace
{
// At or below this reference level every bar is the minimum.
constexpr float silentReferenceDecibels = -100.0f;

float scaleForGain (float gainDecibels)
{
    return -gainDecibels > silentReferenceDecibels ? std::pow (10.0f, -gainDecibels / 20.0f) : 0.0f;
}
} // namespace

SpectrumAnalyser::SpectrumAnalyser (Source spectrumSource, float gainDecibels, bool shouldUseLogScale,
                                    float rangeDecibels)
    : source (std::move (spectrumSource)),
      scale (scaleForGain (gainDecibels)),
      logScale (shouldUseLogScale),
      range (rangeDecibels)
{
}

void SpectrumAnalyser::paint (juce::Graphics&) {}
