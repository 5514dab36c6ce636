#include "editor/SpectrumAnalyser.h"

#include "editor/Palette.h"

#include <cmath>

namespace
{
// At or below this reference level every bar is the minimum.
constexpr float silentReferenceDecibels = -100.0f;
// The bright share of a bar's length, from the top; the dark rest lies below.
constexpr float brightShare = 0.8f;
constexpr float barGap = 0.5f;
constexpr float minimumBarLength = 1.0f;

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

float SpectrumAnalyser::barLength (float value, float height) const
{
    const float v = value * scale;
    if (! logScale)
        return height * v;
    if (v <= 0.0f)
        return 0.0f;
    return (juce::jmax (20.0f * std::log10 (v), -range) / range + 1.0f) * height;
}

void SpectrumAnalyser::paint (juce::Graphics& g)
{
    // One record for the whole paint, whatever the processor does meanwhile;
    // none while not listening, and an empty one draws nothing either.
    const auto record = source ? source() : nullptr;
    if (record == nullptr || record->size == 0)
        return;

    const float pitch = (float) getWidth() / (float) record->size;
    const float height = (float) getHeight();
    for (size_t i = 0; i < record->size; ++i)
    {
        const float x = (float) i * pitch + barGap;
        const float length = barLength (record->values[i].load (std::memory_order_relaxed), height);
        g.setColour (juce::Colour (palette::barBackground));
        g.fillRect (x, brightShare * length, pitch - barGap, (1.0f - brightShare) * length);
        g.setColour (juce::Colour (palette::accent));
        g.fillRect (x, 0.0f, pitch - barGap, juce::jmax (minimumBarLength, brightShare * length));
    }
}
