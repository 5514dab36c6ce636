#include "editor/SharedTypefaces.h"

#include "BinaryData.h"

namespace
{
// The faces keep the glyphs they load until static destruction. JUCE's leak
// detector counts glyphs and paths in statics made when the first one is
// made; loading a glyph here makes those counters before this face's
// variable, so they are destroyed after it and see every glyph released.
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    juce::Path outline;
    typeface->getOutlineForGlyph ('M', outline);
    return typeface;
}
} // namespace

// Defined together and in this order, so that static destruction releases
// them in the reverse order. The blocks they read are constant-initialised.
const juce::Typeface::Ptr dinProLightTypeface  = makeTypeface (BinaryData::DINProLight_otf, BinaryData::DINProLight_otfSize);
const juce::Typeface::Ptr firaSansBookTypeface = makeTypeface (BinaryData::FiraSansBook_otf, BinaryData::FiraSansBook_otfSize);
const juce::Typeface::Ptr norseTypeface        = makeTypeface (BinaryData::Norse_otf, BinaryData::Norse_otfSize);
const juce::Typeface::Ptr norseBoldTypeface    = makeTypeface (BinaryData::Norsebold_otf, BinaryData::Norsebold_otfSize);

juce::Typeface::Ptr findSharedTypeface (const juce::String& family, const juce::String& style)
{
    struct Entry
    {
        const char* family;
        const char* style;
        const juce::Typeface::Ptr& typeface;
    };

    static const Entry mapping[] = {
        { "DIN Pro",        "Light",   dinProLightTypeface },
        { "Cantarell",      "Light",   dinProLightTypeface },
        { "Fira Sans",      "Book",    firaSansBookTypeface },
        { "Cabin",          "Regular", firaSansBookTypeface },
        { "Norse",          "Regular", norseTypeface },
        { "League Spartan", "Regular", norseTypeface },
        { "Norse",          "Bold",    norseBoldTypeface },
        { "League Spartan", "Bold",    norseBoldTypeface },
    };

    for (const auto& entry : mapping)
        if (family == entry.family && style == entry.style)
            return entry.typeface;

    return nullptr;
}
