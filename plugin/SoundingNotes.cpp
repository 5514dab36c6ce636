/*
 * Keeps one bit per channel and note number for the notes switched on and not yet off. track has
 * to see each buffer that is sent, since the note-offs are made from these bits alone. Appending
 * note-offs clears nothing; the bits change only through track and clear.
 */
#include "SoundingNotes.h"

void SoundingNotes::track (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
    {
        const auto message = metadata.getMessage();
        const int channel = message.getChannel();
        // Messages without a channel, such as SysEx, report channel 0, which would index before
        // the array.
        if (channel < 1 || channel > 16)
            continue;
        // JUCE counts a note-on of velocity 0 as a note-off here, so it clears the bit.
        if (message.isNoteOn())
            on[(size_t) channel - 1].set ((size_t) message.getNoteNumber());
        else if (message.isNoteOff())
            on[(size_t) channel - 1].reset ((size_t) message.getNoteNumber());
    }
}

void SoundingNotes::appendNoteOffs (juce::MidiBuffer& buffer, int samplePosition) const
{
    // Channel 0 matches no c in the loop, so nothing is left out.
    appendNoteOffsOutside (buffer, 0, 1, 0, samplePosition);
}

void SoundingNotes::appendNoteOffsOutside (juce::MidiBuffer& buffer, int channel, int lowest, int highest,
                                           int samplePosition) const
{
    for (int c = 1; c <= 16; ++c)
        for (int n = 0; n < 128; ++n)
            if (on[(size_t) c - 1].test ((size_t) n) && ! (c == channel && n >= lowest && n <= highest))
                buffer.addEvent (juce::MidiMessage::noteOff (c, n), samplePosition);
}

void SoundingNotes::clear()
{
    for (auto& channel : on)
        channel.reset();
}

bool SoundingNotes::isOn (int channel, int note) const
{
    return channel >= 1 && channel <= 16 && note >= 0 && note < 128 && on[(size_t) channel - 1].test ((size_t) note);
}

bool SoundingNotes::isEmpty() const
{
    for (const auto& channel : on)
        if (channel.any())
            return false;
    return true;
}
