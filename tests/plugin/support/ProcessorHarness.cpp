/*
 * Wraps a processor around a recording MIDI output system, runs audio blocks through it and turns
 * the MIDI that results into strings or note numbers a test can compare. The constructor hands the
 * system to the processor but shares the recording with it, so the recording can still be read
 * after the processor is gone. Each run starts with an empty MIDI buffer, so what it returns comes
 * from that block alone.
 */
#include "support/ProcessorHarness.h"

ProcessorHarness::ProcessorHarness (const juce::StringArray& devices)
    : recording (std::make_shared<MidiRecording>())
{
    auto owned = std::make_unique<RecordingMidiOutputSystem> (recording);
    owned->setDevices (devices);
    // Taken before the move below empties owned; the pointer is valid only as long as the
    // processor lives.
    system = owned.get();
    processor = std::make_unique<OmbrelAudioProcessor> (std::move (owned));
}

juce::RangedAudioParameter& ProcessorHarness::parameter (const juce::String& id) const
{
    auto* p = processor->parameters.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

void ProcessorHarness::set (const juce::String& id, float rawValue)
{
    auto& p = parameter (id);
    // The host-side setter expects 0 to 1, so the parameter's own range converts the raw value
    // first.
    p.setValueNotifyingHost (p.convertTo0to1 (rawValue));
}

float ProcessorHarness::raw (const juce::String& id) const
{
    return processor->parameters.getRawParameterValue (id)->load();
}

juce::MidiBuffer ProcessorHarness::run (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    return midi;
}

juce::MidiBuffer ProcessorHarness::runSilence (int numSamples, int numChannels)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    return run (buffer);
}

std::string describe (const juce::MidiMessage& m)
{
    const auto ch = std::to_string (m.getChannel());
    // A note-on of velocity 0 stays a note-on here, so "off" means status 0x8n.
    if (m.isNoteOn (true))
        return "on " + ch + " " + std::to_string (m.getNoteNumber()) + " " + std::to_string (m.getVelocity());
    // Passing false keeps note-ons of velocity 0 out; a release velocity other than 0 adds " v",
    // so it cannot pass for a plain "off 1 60".
    if (m.isNoteOff (false))
        return "off " + ch + " " + std::to_string (m.getNoteNumber()) + (m.getVelocity() != 0 ? " v" : "");
    if (m.isPitchWheel())
        return "wheel " + ch + " " + std::to_string (m.getPitchWheelValue());
    if (m.isController())
        return "cc " + ch + " " + std::to_string (m.getControllerNumber()) + " " + std::to_string (m.getControllerValue());
    return "other";
}

std::vector<std::string> describe (const juce::MidiBuffer& buffer)
{
    std::vector<std::string> result;
    for (const auto metadata : buffer)
        result.push_back (describe (metadata.getMessage()));
    return result;
}

std::vector<std::string> describe (const std::vector<std::pair<juce::MidiMessage, int>>& messages)
{
    std::vector<std::string> result;
    for (const auto& entry : messages)
        result.push_back (describe (entry.first));
    return result;
}

std::vector<int> noteOns (const juce::MidiBuffer& buffer)
{
    std::vector<int> result;
    // Without an argument isNoteOn skips velocity 0, which describe would list as "on".
    for (const auto metadata : buffer)
        if (metadata.getMessage().isNoteOn())
            result.push_back (metadata.getMessage().getNoteNumber());
    return result;
}
