#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The processor's own MIDI output, behind an interface so that the path
// through an opened device (send, flush hand-over, swap) runs without
// hardware: juce::MidiOutput is final and cannot be stood in for.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    // Sends every message of the buffer at once, from the calling thread.
    virtual void sendBlockNow (const juce::MidiBuffer& buffer) = 0;
    virtual void clearAllPendingMessages() = 0;
    virtual juce::String getIdentifier() const = 0;
};

struct MidiOutputDeviceEntry
{
    juce::String name;
    juce::String identifier;
};

class MidiOutputSystem
{
public:
    virtual ~MidiOutputSystem() = default;

    // The system's MIDI output devices, in the order the system lists them.
    virtual std::vector<MidiOutputDeviceEntry> getAvailableDevices() = 0;
    // Null when the identifier is empty, the device is gone or in use.
    virtual std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) = 0;
    // The standalone program's default MIDI output (not owned), null in a
    // plug-in host or when none is chosen.
    virtual MidiOutputPort* standaloneDefaultOutput() = 0;
};

// The real devices, through juce::MidiOutput.
std::unique_ptr<MidiOutputSystem> createJuceMidiOutputSystem();
