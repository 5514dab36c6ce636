#include "editor/LookAndFeels.h"

#include "editor/Palette.h"

void setPopupMenuColours (juce::LookAndFeel& look)
{
    using juce::Colour;
    look.setColour (juce::PopupMenu::backgroundColourId, Colour (palette::caption));
    look.setColour (juce::PopupMenu::headerTextColourId, Colour (palette::headerBand));
    look.setColour (juce::PopupMenu::textColourId, Colour (palette::meterBackground));
    look.setColour (juce::PopupMenu::highlightedBackgroundColourId, Colour (palette::headerBand));
    look.setColour (juce::PopupMenu::highlightedTextColourId, Colour (palette::valueText));
}

CustomPopupMenuLookAndFeel::CustomPopupMenuLookAndFeel()
{
    setPopupMenuColours (*this);
}

juce::MouseCursor CustomPopupMenuLookAndFeel::getMouseCursorFor (juce::Component&)
{
    return juce::MouseCursor::PointingHandCursor;
}

CustomComboBoxLookAndFeel::CustomComboBoxLookAndFeel()
{
    using juce::Colour;
    setColour (juce::ComboBox::arrowColourId, Colour (palette::caption));
    setColour (juce::ComboBox::backgroundColourId, Colour (palette::transparent));
    setColour (juce::ComboBox::focusedOutlineColourId, Colour (palette::accent));
    setColour (juce::ComboBox::outlineColourId, Colour (palette::caption));
    setColour (juce::ComboBox::textColourId, Colour (palette::caption));
}
