#pragma once

#include "OmbrelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Bars of the analysis' log-frequency spectrum. The view takes its own
// reference to the processor's buffer before it paints, so a buffer released
// meanwhile is never read after it is freed.
class SpectrumAnalyser : public juce::Component
{
public:
    using Source = std::function<std::shared_ptr<const SpectrumBuffer>()>;

    SpectrumAnalyser (Source source, float gainDecibels, bool logScale, float rangeDecibels);

    void paint (juce::Graphics& g) override;

private:
    const Source source;
    const float scale;
    const bool logScale;
    const float range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};
