/*
 * Supplies default colours from the palette, the pointing-hand cursor on alert buttons, and
 * typefaces to the components that use this look and feel. The constructor fills the colour table
 * once, and JUCE reads it back by colour id when a component draws. The two overrides run later,
 * on demand: each leans on LookAndFeel_V4, one adjusting the window it builds, the other asking it
 * only when the shared typefaces have no match.
 */
#include "editor/LookAndFeels.h"

#include "editor/Palette.h"
#include "editor/SharedTypefaces.h"

// These colours are defaults: a component that sets its own colour for the same id keeps that one.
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

    // Takes effect through the fallback in getTypefaceForFont, where the base class uses it for
    // fonts that ask for the default sans-serif name.
    setDefaultSansSerifTypeface (firaSansBookTypeface);
}

juce::AlertWindow* CustomDefaultLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                                const juce::String& button1,
                                                                const juce::String& button2,
                                                                const juce::String& button3,
                                                                juce::MessageBoxIconType iconType, int numButtons,
                                                                juce::Component* associatedComponent)
{
    auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                           numButtons, associatedComponent);
    // Buttons are found by their text, since the base class returns only the finished window.
    // Empty texts stand for unused buttons and are skipped. A button added to the window after
    // this call keeps its normal cursor.
    for (const auto& text : { button1, button2, button3 })
        if (text.isNotEmpty())
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                    button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    return alert;
}

juce::Typeface::Ptr CustomDefaultLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Name and style must both be passed, as they pick the face together; a null result falls
    // through to the base class.
    if (auto face = findSharedTypeface (font.getTypefaceName(), font.getTypefaceStyle()))
        return face;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
