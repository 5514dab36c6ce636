#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// A piano keyboard lit for the pitch classes that sound, tinted by their
// intonation. It reads the processor's per-note arrays through the editor's
// pointers whenever it paints.
class Keyboard : public juce::Component
{
public:
    using NoteValues = const std::atomic<float>*;

    Keyboard (const NoteValues* activitySource, const NoteValues* intonationSource, bool oneOctave);

    void paint (juce::Graphics& g) override;

private:
    const bool oneOctave;
    const int firstNote;
    const int lastNote;
    const int numKeys;
    const int numWhiteKeys;
    const int numBlackKeys;
    const NoteValues* activitySource;
    const NoteValues* intonationSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard)
};
