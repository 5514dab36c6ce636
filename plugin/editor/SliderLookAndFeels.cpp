#include "editor/LookAndFeels.h"

#include "editor/Palette.h"

CustomSliderLookAndFeel::CustomSliderLookAndFeel()
{
    using juce::Colour;
    setColour (juce::Slider::textBoxTextColourId, Colour (palette::valueText));
    setColour (juce::Slider::textBoxBackgroundColourId, Colour (palette::transparent));
    setColour (juce::Slider::textBoxHighlightColourId, Colour (palette::caption));
    setColour (juce::Slider::textBoxOutlineColourId, Colour (palette::transparent));
}
