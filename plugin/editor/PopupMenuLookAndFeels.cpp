/*
 * Paints popup menu items and gives menus and combo boxes their palette colours.
 * setPopupMenuColours stores the menu colours in whichever look it is handed, the popup look's
 * constructor applies it to itself, and drawPopupMenuItem reads colours back through findColour,
 * so the two must agree on the ids. An item is laid out by cutting pieces off one shrinking
 * rectangle: the icon column on the left, the submenu arrow on the right, then the text in what
 * remains.
 */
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
    // The component is not asked, so a cursor it has set for itself has no effect under this look.
    return juce::MouseCursor::PointingHandCursor;
}

// The stock item of LookAndFeel_V4 line by line, but for the icon.
void CustomPopupMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    bool isSeparator, bool isActive, bool isHighlighted,
                                                    bool isTicked, bool hasSubMenu, const juce::String& text,
                                                    const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                    const juce::Colour* textColourToUse)
{
    using namespace juce;

    if (isSeparator)
    {
        // The rule takes the middle row: at a height of 9 it skips 4 rows, fills the fifth and
        // leaves 4 below.
        auto r = area.reduced (5, 0);
        r.removeFromTop (roundToInt (((float) r.getHeight() * 0.5f) - 0.5f));

        g.setColour (findColour (PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto textColour = (textColourToUse == nullptr ? findColour (PopupMenu::textColourId) : *textColourToUse);
    auto r = area.reduced (1);

    // A disabled item gets no highlight under the mouse, only text at half opacity. A highlighted
    // one ignores the item's own text colour.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);

        g.setColour (findColour (PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    r.reduce (jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Limits the font and sizes the icon column. An item 28 high leaves 26 after the inset, which
    // gives 20: a taller font shrinks to 20, and the column is 20 wide.
    auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // Cut off even with no icon or tick, so the texts of plain and ticked items line up.
    auto iconArea = r.removeFromLeft (roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        // A black icon takes the item's text colour, undimmed; the menu's
        // own icon stays as it is.
        const auto iconColour = isHighlighted && isActive ? findColour (PopupMenu::highlightedTextColourId) : textColour;
        // replaceColour alters the drawable, and the icon is const and belongs to the caller, so a
        // copy is tinted.
        auto tinted = icon->createCopy();
        tinted->replaceColour (Colours::black, iconColour);
        tinted->drawWithin (g, iconArea, RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5, 0).toFloat(), true));
    }

    if (hasSubMenu)
    {
        // Measured from the menu font before any shrinking, so the arrow keeps its size in low
        // items.
        auto arrowH = 0.6f * getPopupMenuFont().getAscent();

        auto x = static_cast<float> (r.removeFromRight ((int) arrowH).getX());
        auto halfH = static_cast<float> (r.getCentreY());

        Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);

        g.strokePath (path, PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);

        g.drawText (shortcutKeyText, r, Justification::centredRight, true);
    }
}

CustomComboBoxLookAndFeel::CustomComboBoxLookAndFeel()
{
    using juce::Colour;
    setColour (juce::ComboBox::arrowColourId, Colour (palette::caption));
    // Transparent, so whatever is painted behind the box shows through.
    setColour (juce::ComboBox::backgroundColourId, Colour (palette::transparent));
    setColour (juce::ComboBox::focusedOutlineColourId, Colour (palette::accent));
    setColour (juce::ComboBox::outlineColourId, Colour (palette::caption));
    setColour (juce::ComboBox::textColourId, Colour (palette::caption));
}
