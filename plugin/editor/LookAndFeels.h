#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>

// The product's looks. The default look is shared by every editor of the
// process and installed as the desktop's default; the others belong to one
// editor each, which gives them to its controls. Each look carries its own
// colours; drawings read them from the control being drawn, so a control's
// own colour wins.

class CustomDefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomDefaultLookAndFeel();

    // The stock alert, with the pointing hand over each named button. Every
    // alert and progress window of the program is made here.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    // Fonts that name a product face by family and style resolve to the
    // embedded typeface; everything else goes the stock way.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

class CustomPopupMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomPopupMenuLookAndFeel();

    juce::MouseCursor getMouseCursorFor (juce::Component& component) override;

    // The stock item, but for an icon: drawn in the item's text colour
    // wherever the icon is pure black.
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
};

class CustomComboBoxLookAndFeel : public CustomPopupMenuLookAndFeel
{
public:
    CustomComboBoxLookAndFeel();
};

class CustomSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomSliderLookAndFeel();

    // The light face, as tall as the label itself: the knob's text box.
    juce::Font getLabelFont (juce::Label& label) override;

protected:
    // The light face at one height for every label: the linear looks' text.
    static juce::Font fixedHeightLabelFont();

    void setColours (std::initializer_list<std::pair<int, juce::uint32>> idsAndColours);
};

// A thin line with a round thumb (given to no control).
class CustomLinearSliderLookAndFeel : public CustomSliderLookAndFeel
{
public:
    CustomLinearSliderLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};

// The gain knob: the stock arc in the product's colours.
class CustomRotarySliderLookAndFeel : public CustomSliderLookAndFeel
{
public:
    CustomRotarySliderLookAndFeel();
};

// The dynamics knob: a full ring with a notch cut into its inner edge.
class Type1KnobLookAndFeel : public CustomSliderLookAndFeel
{
public:
    Type1KnobLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

// A plain bar on its background.
class ChannelMeterLookAndFeel : public CustomSliderLookAndFeel
{
public:
    ChannelMeterLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};

// A rounded bar inside a rounded outline.
class VolumeMeterLookAndFeel : public CustomSliderLookAndFeel
{
public:
    VolumeMeterLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};

// The channel meter's bar, framed (given to no control).
class LevelMeterLookAndFeel : public CustomSliderLookAndFeel
{
public:
    LevelMeterLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};

// A rounded bar fading in from the left on a rounded background.
class VUMeterLookAndFeel : public CustomSliderLookAndFeel
{
public:
    VUMeterLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};

// A bar growing from the centre of a symmetric range toward the value,
// faded near the centre; its value text sits at the right.
class IntonationBarLookAndFeel : public CustomSliderLookAndFeel
{
public:
    IntonationBarLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
};

// The pop-up menu colours that the default look and the menus' looks share.
void setPopupMenuColours (juce::LookAndFeel& look);

// Width of the first line of text laid out in one line in font, unbounded;
// 0 when the layout has no line.
float getTextWidth (const juce::Font& font, const juce::String& text);
