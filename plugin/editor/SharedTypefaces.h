#pragma once

#include <juce_graphics/juce_graphics.h>

// The product's four faces, made once from the embedded fonts while the module
// loads, before any editor exists, and shared by every editor of the process.
// They are named for their roles: the fonts embedded for them are freely
// licensed stand-ins (Cantarell Light, Cabin Regular, League Spartan Regular
// and Bold).
extern const juce::Typeface::Ptr dinProLightTypeface, firaSansBookTypeface,
                                 norseTypeface, norseBoldTypeface;

// JUCE on Linux never finds a face made from memory by its name, so fonts that
// name a family and style resolve through this: the shared face for an exact
// role pair ("DIN Pro" "Light", "Fira Sans" "Book", "Norse" "Regular" or
// "Bold") or for the embedded face's own pair ("Cantarell" "Light", "Cabin"
// "Regular", "League Spartan" "Regular" or "Bold"); null for anything else.
juce::Typeface::Ptr findSharedTypeface (const juce::String& family, const juce::String& style);
