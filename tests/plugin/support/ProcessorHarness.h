#pragma once

#include "OmbrelAudioProcessor.h"
#include "support/RecordingMidiOutput.h"

#include <string>
#include <vector>

// A processor whose MIDI devices are recording ones, with helpers to set
// parameters by raw value and to read MIDI back as text.
struct ProcessorHarness
{
    explicit ProcessorHarness (const juce::StringArray& devices = {});

    // Sets a parameter to a raw (unnormalised) value, as a host would.
    void set (const juce::String& id, float rawValue);
    float raw (const juce::String& id) const;
    juce::RangedAudioParameter& parameter (const juce::String& id) const;

    // Runs one block of the given samples per channel; returns its MIDI.
    juce::MidiBuffer run (juce::AudioBuffer<float>& buffer);
    juce::MidiBuffer runSilence (int numSamples, int numChannels = 2);

    std::shared_ptr<MidiRecording> recording;
    RecordingMidiOutputSystem* system = nullptr;
    std::unique_ptr<OmbrelAudioProcessor> processor;
};

// "on 1 60 127", "off 1 60" (status 0x80 with velocity 0), "wheel 1 9420",
// "cc 1 123 0", one per message.
std::string describe (const juce::MidiMessage& message);
std::vector<std::string> describe (const juce::MidiBuffer& buffer);
std::vector<std::string> describe (const std::vector<std::pair<juce::MidiMessage, int>>& messages);

// The notes of the "on" messages, in order.
std::vector<int> noteOns (const juce::MidiBuffer& buffer);
