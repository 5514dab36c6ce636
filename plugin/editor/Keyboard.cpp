#include "editor/Keyboard.h"

#include "editor/Palette.h"

namespace
{
constexpr int pianoFirstNote = 21;
constexpr int pianoLastNote = 108;
constexpr int pianoWhiteKeys = 52;
constexpr int pianoBlackKeys = 36;
constexpr int octaveWhiteKeys = 7;
constexpr int octaveBlackKeys = 5;
} // namespace

Keyboard::Keyboard (const NoteValues* activity, const NoteValues* intonation, bool shouldShowOneOctave)
    : oneOctave (shouldShowOneOctave),
      firstNote (oneOctave ? 0 : pianoFirstNote),
      lastNote (oneOctave ? 11 : pianoLastNote),
      numKeys (lastNote - firstNote + 1),
      numWhiteKeys (oneOctave ? octaveWhiteKeys : pianoWhiteKeys),
      numBlackKeys (oneOctave ? octaveBlackKeys : pianoBlackKeys),
      activitySource (activity),
      intonationSource (intonation)
{
}

void Keyboard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::headerBand));
}
