#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>

// The output notes that are on, exactly as they were sent (channel and note
// number, chord tones and transposition included), so that switching them
// off never depends on settings that changed since.
class SoundingNotes
{
public:
    // Follows every note-on and note-off of the buffer.
    void track (const juce::MidiBuffer& buffer);
    // A note-off for every sounding note, in channel and note order.
    void appendNoteOffs (juce::MidiBuffer& buffer, int samplePosition) const;
    // The same, leaving out channel's notes from lowest to highest.
    void appendNoteOffsOutside (juce::MidiBuffer& buffer, int channel, int lowest, int highest,
                                int samplePosition) const;
    void clear();

    bool isOn (int channel, int note) const;
    bool isEmpty() const;

private:
    std::array<std::bitset<128>, 16> on {};
};
