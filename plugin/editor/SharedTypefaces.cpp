#include "editor/SharedTypefaces.h"

#include "BinaryData.h"

namespace
{
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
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
