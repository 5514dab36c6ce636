#include "editor/LookAndFeels.h"

#include "editor/Palette.h"
#include "editor/SharedTypefaces.h"

CustomDefaultLookAndFeel::CustomDefaultLookAndFeel()
{
    using juce::Colour;
    setColour (juce::ResizableWindow::backgroundColourId, Colour (palette::windowBackground));

    setColour (juce::ComboBox::arrowColourId, Colour (palette::caption));
    setColour (juce::ComboBox::backgroundColourId, Colour (palette::transparent));
    setColour (juce::ComboBox::focusedOutlineColourId, Colour (palette::accent));
    setColour (juce::ComboBox::outlineColourId, Colour (palette::transparent));
    setColour (juce::ComboBox::textColourId, Colour (palette::valueText));

    setPopupMenuColours (*this);

    // The listen button's images carry their own on and off states.
    setColour (juce::DrawableButton::backgroundOnColourId, Colour (palette::transparent));

    setColour (juce::AlertWindow::backgroundColourId, Colour (palette::headerBand));
    setColour (juce::AlertWindow::outlineColourId, Colour (palette::meterBackground));
    setColour (juce::AlertWindow::textColourId, Colour (palette::valueText));

    setColour (juce::ProgressBar::backgroundColourId, Colour (palette::meterBackground));
    setColour (juce::ProgressBar::foregroundColourId, Colour (palette::caption));

    setColour (juce::TextButton::buttonColourId, Colour (palette::caption));
    setColour (juce::TextButton::buttonOnColourId, Colour (palette::headerBand));
    setColour (juce::TextButton::textColourOffId, Colour (palette::meterBackground));
    setColour (juce::TextButton::textColourOnId, Colour (palette::valueText));

    setColour (juce::TooltipWindow::backgroundColourId, Colour (palette::headerBand));
    setColour (juce::TooltipWindow::outlineColourId, Colour (palette::transparent));
    setColour (juce::TooltipWindow::textColourId, Colour (palette::valueText));

    setDefaultSansSerifTypeface (firaSansBookTypeface);
}

juce::Typeface::Ptr CustomDefaultLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto face = findSharedTypeface (font.getTypefaceName(), font.getTypefaceStyle()))
        return face;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
