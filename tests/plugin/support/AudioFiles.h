#pragma once

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <vector>

// Audio files written by a test and the melody of a MIDI file read back,
// for the conversion tests of the processor and of the editor.
namespace audio_files
{
using Folder = ScratchFolder;

// A 16-bit WAVE file of the given channels.
inline void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    ASSERT_NE (stream, nullptr) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct MelodyNote
{
    int note, velocity;
    double on, off;
};

// The note-ons of every track in time order, each with its note-off's time
// (-1 without one); empty when the file is not a MIDI file.
inline std::vector<MelodyNote> melodyOf (const juce::File& midiFile)
{
    juce::MidiFile midi;
    juce::FileInputStream in (midiFile);
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    midi.convertTimestampTicksToSeconds();
    std::vector<MelodyNote> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*midi.getTrack (t));
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            auto* event = track.getEventPointer (i);
            if (! event->message.isNoteOn())
                continue;
            const double off = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : -1.0;
            notes.push_back ({ event->message.getNoteNumber(), event->message.getVelocity(),
                               event->message.getTimeStamp(), off });
        }
    }
    std::sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.on < b.on; });
    return notes;
}
} // namespace audio_files
