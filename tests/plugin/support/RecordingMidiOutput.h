#pragma once

#include "MidiOutputPort.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// What the recording devices saw, shared by the system and its ports so that
// it outlives the processor that owns them.
struct MidiRecording
{
    struct Block
    {
        juce::String device;
        std::vector<std::pair<juce::MidiMessage, int>> messages; // message, sample position
        std::thread::id thread;
        long sequence = 0;
    };

    std::vector<Block> blocksOf (const juce::String& device) const;
    // "open A", "send A 53" (the message count), "close A", in order.
    std::vector<juce::String> lifecycle() const;
    int clearsOf (const juce::String& device) const;
    long nextSequence() { return ++sequence; }

    void addBlock (Block block);
    void addLifecycle (const juce::String& entry);
    void addClear (const juce::String& device);

private:
    mutable std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<juce::String> events;
    std::map<juce::String, int> clears;
    std::atomic<long> sequence { 0 };
};

class RecordingMidiOutputPort final : public MidiOutputPort
{
public:
    RecordingMidiOutputPort (juce::String name, std::shared_ptr<MidiRecording> recording, bool owned);
    ~RecordingMidiOutputPort() override;

    void sendBlockNow (const juce::MidiBuffer& buffer) override;
    void clearAllPendingMessages() override;
    juce::String getIdentifier() const override { return "id-" + name; }

private:
    const juce::String name;
    const std::shared_ptr<MidiRecording> recording;
    const bool owned;
};

class RecordingMidiOutputSystem final : public MidiOutputSystem
{
public:
    explicit RecordingMidiOutputSystem (std::shared_ptr<MidiRecording> recording);

    std::vector<MidiOutputDeviceEntry> getAvailableDevices() override;
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) override;
    MidiOutputPort* standaloneDefaultOutput() override;

    // Devices by name; the identifier is "id-" + name.
    void setDevices (const juce::StringArray& names);
    void refuse (const juce::String& name);
    void provideStandaloneDefault (const juce::String& name);

    // Runs on every open, before the device is handed out.
    std::function<void (const juce::String& name)> onOpen;

private:
    const std::shared_ptr<MidiRecording> recording;
    std::mutex mutex;
    juce::StringArray devices;
    std::set<juce::String> refused;
    std::unique_ptr<RecordingMidiOutputPort> standaloneDefault;
};
