// The meters: read-only bars whose value the editor's timer sets.
#include "editor/LookAndFeels.h"

#include "editor/Palette.h"

namespace
{
// The gap on one side, in pixels; a width or height loses it twice, 4 pixels in all.
constexpr float barInset = 2.0f;
// Where the VU bar's fade-in reaches the full colour, as a share of the width.
constexpr float vuFadeEnd = 0.8f;
// Position along the gradient, from 0 at its first end to 1 at its last. Being the middle, it
// serves the fade in both directions.
constexpr float intonationFadeStop = 0.5f;

using Rect = juce::Rectangle<float>;

Rect drawingArea (int x, int y, int width, int height) { return Rect ((float) x, (float) y, (float) width, (float) height); }

// The part of the area from its minimum end to the value.
Rect valueBar (Rect area, float sliderPos, bool horizontal)
{
    // sliderPos is a pixel coordinate, not the slider's value, and y grows downward, so a vertical
    // bar stands between sliderPos and the bottom edge. A position beyond the minimum end is
    // pulled back to it and gives an empty bar.
    return horizontal ? area.withRight (juce::jmax (area.getX(), sliderPos))
                      : area.withTop (juce::jmin (area.getBottom(), sliderPos));
}

// The value bar inset by 2 pixels on every side, never of negative size.
Rect insetValueBar (Rect area, float sliderPos, bool horizontal)
{
    // With an area from x 0 to 100 and sliderPos 60 the bar runs from 2 to 58; with sliderPos 3
    // the width would be -1 and becomes 0.
    if (horizontal)
        return { area.getX() + barInset, area.getY() + barInset,
                 juce::jmax (0.0f, sliderPos - area.getX() - 2 * barInset), area.getHeight() - 2 * barInset };
    // With the bottom at 100 and sliderPos 40 the bar runs from y 42 down to 98.
    return { area.getX() + barInset, sliderPos + barInset, area.getWidth() - 2 * barInset,
             juce::jmax (0.0f, area.getBottom() - sliderPos - 2 * barInset) };
}

// Half the short side: of the drawing area, or of the slider itself.
float roundedCorner (Rect area, bool horizontal) { return (horizontal ? area.getHeight() : area.getWidth()) / 2; }
// For shapes drawn around the whole meter; the other overload serves bars that must follow the
// area handed to the drawing call.
float roundedCorner (const juce::Slider& slider, bool horizontal)
{
    return roundedCorner (slider.getLocalBounds().toFloat(), horizontal);
}

// Shared by the channel and level meters, which differ in their colours and in the frame the level
// meter adds.
void fillChannelBar (juce::Graphics& g, Rect area, float sliderPos, juce::Slider& slider)
{
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    // The background fills the whole area, so it has to go down before the bar.
    g.fillRect (area);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillRect (valueBar (area, sliderPos, slider.isHorizontal()));
}
} // namespace

//==============================================================================
ChannelMeterLookAndFeel::ChannelMeterLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::backgroundColourId, palette::transparent },
                  { Slider::trackColourId, palette::caption },
                  { Slider::textBoxOutlineColourId, palette::transparent } });
}

// Replaces the base look's font, which grows with the label, by one of fixed height, so the text
// keeps its size when a meter is made taller.
juce::Font ChannelMeterLookAndFeel::getLabelFont (juce::Label&) { return fixedHeightLabelFont(); }

void ChannelMeterLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float, float, juce::Slider::SliderStyle,
                                                juce::Slider& slider)
{
    fillChannelBar (g, drawingArea (x, y, width, height), sliderPos, slider);
}

//==============================================================================
LevelMeterLookAndFeel::LevelMeterLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::backgroundColourId, palette::meterBackground },
                  { Slider::trackColourId, palette::accent },
                  { Slider::textBoxOutlineColourId, palette::transparent } });
}

juce::Font LevelMeterLookAndFeel::getLabelFont (juce::Label&) { return fixedHeightLabelFont(); }

void LevelMeterLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    fillChannelBar (g, drawingArea (x, y, width, height), sliderPos, slider);
    // The text box's outline colour doubles as the frame's. This look sets it to
    // palette::transparent, so a slider that wants another frame has to set the colour itself.
    g.setColour (slider.findColour (juce::Slider::textBoxOutlineColourId));
    // Drawn last and on the slider's own bounds, so the frame lies over the bar wherever the two
    // meet.
    g.drawRect (slider.getLocalBounds(), 1);
}

//==============================================================================
VolumeMeterLookAndFeel::VolumeMeterLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::backgroundColourId, palette::meterBackground },
                  { Slider::trackColourId, palette::caption },
                  { Slider::textBoxOutlineColourId, palette::transparent } });
}

juce::Font VolumeMeterLookAndFeel::getLabelFont (juce::Label&) { return fixedHeightLabelFont(); }

void VolumeMeterLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float, float, juce::Slider::SliderStyle,
                                               juce::Slider& slider)
{
    const bool horizontal = slider.isHorizontal();
    const auto area = drawingArea (x, y, width, height);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // The radius is half the area's short side, more than half that of the inset bar. JUCE limits
    // a corner to half the shape's size: in an area 10 high the bar is 6 high and its radius of 5
    // becomes 3, which rounds the ends fully.
    g.fillRoundedRectangle (insetValueBar (area, sliderPos, horizontal), roundedCorner (area, horizontal));
    // Here the background colour paints only the outline; the part of the meter beyond the bar is
    // left unpainted.
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.drawRoundedRectangle (area, roundedCorner (slider, horizontal), 1.0f);
}

//==============================================================================
VUMeterLookAndFeel::VUMeterLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::backgroundColourId, palette::barBackground },
                  { Slider::trackColourId, palette::accent },
                  { Slider::textBoxOutlineColourId, palette::transparent } });
}

juce::Font VUMeterLookAndFeel::getLabelFont (juce::Label&) { return fixedHeightLabelFont(); }

void VUMeterLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const bool horizontal = slider.isHorizontal();
    const auto area = drawingArea (x, y, width, height);
    // The background takes its corners from the slider's bounds, the bar further down from the
    // drawing area.
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (area, roundedCorner (slider, horizontal));

    const auto track = slider.findColour (juce::Slider::trackColourId);
    // The gradient is tied to the area and not to the bar, so a given pixel has the same colour at
    // any value and a low reading stays faint. Its clear end is the track colour at alpha 0, which
    // keeps the hue constant through the fade. In an area from x 0 to 200 the full colour is
    // reached at 160.
    g.setGradientFill (juce::ColourGradient (track.withAlpha (0.0f), area.getX(), 0.0f, track,
                                             vuFadeEnd * area.getWidth(), 0.0f, false));
    g.fillRoundedRectangle (insetValueBar (area, sliderPos, horizontal), roundedCorner (area, horizontal));
}

//==============================================================================
IntonationBarLookAndFeel::IntonationBarLookAndFeel()
{
    using juce::Slider;
    setColours ({ { Slider::backgroundColourId, palette::meterBackground },
                  { Slider::trackColourId, palette::accent },
                  { Slider::textBoxOutlineColourId, palette::barBackground } });
}

juce::Font IntonationBarLookAndFeel::getLabelFont (juce::Label&) { return fixedHeightLabelFont(); }

void IntonationBarLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float, float, juce::Slider::SliderStyle,
                                                 juce::Slider& slider)
{
    // Only the horizontal form is drawn; a vertical slider with this look stays blank, without
    // even a background.
    if (! slider.isHorizontal())
        return;

    const auto area = drawingArea (x, y, width, height);
    const auto background = slider.findColour (juce::Slider::backgroundColourId);
    const auto track = slider.findColour (juce::Slider::trackColourId);
    g.setColour (background);
    g.fillRect (area);

    // The value 0 of the symmetric range, in float: with an odd width an
    // integer centre would leave a sliver at 0 cents.
    const float centre = area.getCentreX();
    // A position exactly on the centre counts as not flat and gives a bar of zero width.
    const bool flat = sliderPos < centre;
    juce::ColourGradient fade = flat ? juce::ColourGradient (track, area.getX(), 0.0f, background, centre, 0.0f, false)
                                     : juce::ColourGradient (background, centre, 0.0f, track, area.getRight(), 0.0f, false);
    // Each gradient spans one half of the area, and this stop keeps its outer part solid. In an
    // area from x 0 to 200 the sharp side fades in from 100 to 150 and is solid from there to 200;
    // the flat side mirrors it, solid from 0 to 50.
    fade.addColour (intonationFadeStop, track);
    g.setGradientFill (fade);
    // The bar is cut out of that fixed gradient: in the same area sliderPos 70 fills 70 to 100 and
    // sliderPos 150 fills 100 to 150.
    g.fillRect (flat ? area.withLeft (sliderPos).withRight (centre) : area.withLeft (centre).withRight (sliderPos));
}

juce::Label* IntonationBarLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The stock label is kept and only its alignment changed; the slider that asked for it takes
    // ownership.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::right);
    return label;
}
