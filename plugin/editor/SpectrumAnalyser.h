#pragma once

#include "OmbrelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Bars of the analysis' log-frequency spectrum, hanging from the top edge. The
// view takes its own reference to the processor's record, and so to its size,
// before it paints, so a record released meanwhile is never read after it is
// freed. In decibels, a value at the reference level fills the height and one
// the range below it or lower is the 1-pixel minimum.
class SpectrumAnalyser : public juce::Component
{
public:
    using Source = std::function<std::shared_ptr<const SpectrumBuffer>()>;

    SpectrumAnalyser (Source source, float gainDecibels, bool logScale, float rangeDecibels);

    void paint (juce::Graphics& g) override;

private:
    // The length of a value's bar, from the top edge, in a view of this height.
    float barLength (float value, float height) const;

    const Source source;
    const float scale;
    const bool logScale;
    const float range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};
