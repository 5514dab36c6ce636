#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// A piano keyboard lit for the notes that sound, tinted by their intonation.
// It reads the processor's per-note arrays through the editor's pointers
// whenever it paints. Both arrays are indexed by note number and hold at
// least (last note + 1) values: the processor's twelve pitch classes in
// one-octave mode, 109 values for the full piano.
class Keyboard : public juce::Component
{
public:
    using NoteValues = const std::atomic<float>*;

    Keyboard (const NoteValues* activitySource, const NoteValues* intonationSource, bool oneOctave);

    void paint (juce::Graphics& g) override;

private:
    juce::Colour keyColour (int note, bool black) const;

    const bool oneOctave;
    const int firstNote;
    const int lastNote;
    const int numWhiteKeys;
    const int sizeUnit;
    const NoteValues* activitySource;
    const NoteValues* intonationSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard)
};
