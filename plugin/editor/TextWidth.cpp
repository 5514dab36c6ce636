/*
 * Lays the text out with no width limit and returns the first line's horizontal extent, or zero
 * without lines.
 */
#include "editor/LookAndFeels.h"

#include <limits>

float getTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::AttributedString attributed;
    attributed.append (text, font);
    juce::TextLayout layout;
    layout.createLayout (attributed, std::numeric_limits<float>::max());
    return layout.getNumLines() > 0 ? layout.getLine (0).getLineBoundsX().getLength() : 0.0f;
}
