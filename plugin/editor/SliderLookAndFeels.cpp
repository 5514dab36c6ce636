/*
 * Draws linear sliders and knobs and sets the colours they use. The constructors fill in defaults
 * through setColours; the drawing methods ask the slider with findColour, so a colour set on one
 * slider takes precedence over the look's. Both drawing methods derive a line width from the space
 * they get, capped at a fixed size, then stroke rounded lines or arcs from back to front, the
 * value marker last. Label text uses the shared light typeface, at the label's height or a fixed
 * one.
 */
#include "editor/LookAndFeels.h"

#include "editor/Palette.h"
#include "editor/SharedTypefaces.h"

namespace
{
constexpr float linearLabelHeight = 16.0f;

constexpr float linearTrackShare = 0.4f;
constexpr float maximumTrackWidth = 8.0f;
constexpr float disabledThumbAlpha = 0.5f;

constexpr float knobMargin = 10.0f;
constexpr float knobLineShare = 0.4f;
constexpr float maximumKnobLineWidth = 8.0f;
constexpr float pointerWidthFactor = 1.2f;
constexpr float pointerHalfAngle = juce::MathConstants<float>::pi / 20.0f;

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
{
    juce::Path arc;
    // Angles are in radians, clockwise from the top. The last argument starts a new sub-path;
    // without it a line would run from the origin to the arc's start. The radius is that of the
    // stroke's middle, so half the width falls outside it.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, roundStroke (width));
}
} // namespace

CustomSliderLookAndFeel::CustomSliderLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::textBoxTextColourId, palette::valueText },
                  { Slider::textBoxBackgroundColourId, palette::transparent },
                  { Slider::textBoxHighlightColourId, palette::caption },
                  { Slider::textBoxOutlineColourId, palette::transparent } });
}

// Setting an id again replaces its colour, so on one look the constructor that runs last wins.
void CustomSliderLookAndFeel::setColours (std::initializer_list<std::pair<int, juce::uint32>> idsAndColours)
{
    for (const auto& [id, argb] : idsAndColours)
        setColour (id, juce::Colour (argb));
}

juce::Font CustomSliderLookAndFeel::getLabelFont (juce::Label& label)
{
    return juce::Font (dinProLightTypeface).withHeight ((float) label.getHeight());
}

juce::Font CustomSliderLookAndFeel::fixedHeightLabelFont()
{
    return juce::Font (dinProLightTypeface).withHeight (linearLabelHeight);
}

//==============================================================================
CustomLinearSliderLookAndFeel::CustomLinearSliderLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::backgroundColourId, palette::meterBackground },
                  { Slider::trackColourId, palette::transparent },
                  { Slider::thumbColourId, palette::highlight } });
}

juce::Font CustomLinearSliderLookAndFeel::getLabelFont (juce::Label&) { return fixedHeightLabelFont(); }

void CustomLinearSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPos, float, float, juce::Slider::SliderStyle,
                                                      juce::Slider& slider)
{
    const bool horizontal = slider.isHorizontal();
    const auto left = (float) x, top = (float) y, w = (float) width, h = (float) height;
    // The cap of 8 is reached at a thickness of 20: a slider 10 thick gets a track 4 wide, one 30
    // thick gets 8.
    const float trackWidth = juce::jmin (linearTrackShare * (horizontal ? h : w), maximumTrackWidth);

    const juce::Point<float> start = horizontal ? juce::Point<float> (left, top + h / 2) : juce::Point<float> (left + w / 2, top + h);
    const juce::Point<float> end = horizontal ? juce::Point<float> (left + w, top + h / 2) : juce::Point<float> (left + w / 2, top);
    // sliderPos is already a pixel coordinate along the slider's axis, not a proportion, so it is
    // used as it comes.
    const juce::Point<float> value = horizontal ? juce::Point<float> (sliderPos, top + h / 2)
                                                : juce::Point<float> (left + w / 2, sliderPos);

    const auto strokeLine = [&] (juce::Point<float> to, int colourId)
    {
        juce::Path line;
        line.startNewSubPath (start);
        line.lineTo (to);
        g.setColour (slider.findColour (colourId));
        g.strokePath (line, roundStroke (trackWidth));
    };
    strokeLine (end, juce::Slider::backgroundColourId);
    // Laid over the groove, from the start to the value. The look's own track colour is
    // transparent, so the fill shows only on a slider given another colour.
    strokeLine (value, juce::Slider::trackColourId);

    auto thumb = slider.findColour (juce::Slider::thumbColourId);
    if (! slider.isEnabled())
        thumb = thumb.withAlpha (disabledThumbAlpha);
    g.setColour (thumb);
    g.fillEllipse (juce::Rectangle<float> (trackWidth, trackWidth).withCentre (value));
}

//==============================================================================
CustomRotarySliderLookAndFeel::CustomRotarySliderLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::thumbColourId, palette::transparent },
                  { Slider::rotarySliderFillColourId, palette::highlight },
                  { Slider::rotarySliderOutlineColourId, palette::meterBackground } });
}

//==============================================================================
Type1KnobLookAndFeel::Type1KnobLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::rotarySliderOutlineColourId, palette::meterBackground },
                  { Slider::rotarySliderFillColourId, palette::highlight },
                  { Slider::thumbColourId, palette::windowBackground } });
}

void Type1KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (knobMargin);
    const auto centre = area.getCentre();
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) / 2;
    const float lineWidth = juce::jmin (knobLineShare * radius, maximumKnobLineWidth);
    // Here sliderPos is a proportion from 0 to 1. With angles from 1.2 pi to 2.8 pi, 0.5 gives 2
    // pi, which points straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // The whole ring takes one colour whatever the value, which the pointer alone shows.
    g.setColour (slider.findColour (slider.isEnabled() ? juce::Slider::rotarySliderFillColourId
                                                       : juce::Slider::rotarySliderOutlineColourId));
    strokeArc (g, centre, radius - lineWidth / 2, rotaryStartAngle, rotaryEndAngle, lineWidth);

    const float pointerWidth = pointerWidthFactor * lineWidth;
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    strokeArc (g, centre, radius - pointerWidth, angle - pointerHalfAngle, angle + pointerHalfAngle, pointerWidth);
}
