#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The product's looks. The default look is shared by every editor of the
// process and installed as the desktop's default; the others belong to one
// editor each, which gives them to its controls.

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
};

// The slider looks below get their colours from the editor that owns them.
class CustomLinearSliderLookAndFeel : public CustomSliderLookAndFeel {};
class CustomRotarySliderLookAndFeel : public CustomSliderLookAndFeel {};
class Type1KnobLookAndFeel : public CustomSliderLookAndFeel {};
class ChannelMeterLookAndFeel : public CustomSliderLookAndFeel {};
class VolumeMeterLookAndFeel : public CustomSliderLookAndFeel {};
class LevelMeterLookAndFeel : public CustomSliderLookAndFeel {};
class VUMeterLookAndFeel : public CustomSliderLookAndFeel {};
class IntonationBarLookAndFeel : public CustomSliderLookAndFeel {};

// The pop-up menu colours that the default look and the menus' looks share.
void setPopupMenuColours (juce::LookAndFeel& look);

// Width of the first line of text laid out in one line in font, unbounded;
// 0 when the layout has no line.
float getTextWidth (const juce::Font& font, const juce::String& text);
