/*
 * Connects the MidiOutputPort and MidiOutputSystem interfaces to JUCE's MIDI devices. A port from
 * openDevice() owns its device and closes it when destroyed, while standaloneDefaultOutput()
 * returns one shared port that merely points at the standalone holder's device. Callers send
 * through the same interface in both cases, and a null port stands for no output.
 */
#include "MidiOutputPort.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class JuceMidiOutputPort final : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> deviceToOwn)
        : device (std::move (deviceToOwn)) {}

    void sendBlockNow (const juce::MidiBuffer& buffer) override { device->sendBlockOfMessagesNow (buffer); }
    void clearAllPendingMessages() override { device->clearAllPendingMessages(); }
    juce::String getIdentifier() const override { return device->getIdentifier(); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

// Borrows the standalone holder's default output for the moment of a send.
class BorrowedMidiOutputPort final : public MidiOutputPort
{
public:
    // Null until standaloneDefaultOutput() finds a device. While null, sending and clearing do
    // nothing and getIdentifier() gives an empty string.
    juce::MidiOutput* device = nullptr;

    void sendBlockNow (const juce::MidiBuffer& buffer) override
    {
        if (device != nullptr)
            device->sendBlockOfMessagesNow (buffer);
    }
    void clearAllPendingMessages() override
    {
        if (device != nullptr)
            device->clearAllPendingMessages();
    }
    juce::String getIdentifier() const override { return device != nullptr ? device->getIdentifier() : juce::String(); }
};

class JuceMidiOutputSystem final : public MidiOutputSystem
{
public:
    std::vector<MidiOutputDeviceEntry> getAvailableDevices() override
    {
        std::vector<MidiOutputDeviceEntry> entries;
        // The order must stay as JUCE lists it, since updateMidiOutput() uses the parameter's
        // choice minus one as index: choice 3 opens entry 2.
        for (const auto& info : juce::MidiOutput::getAvailableDevices())
            entries.push_back ({ info.name, info.identifier });
        return entries;
    }

    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) override
    {
        if (identifier.isEmpty())
            return nullptr;
        auto device = juce::MidiOutput::openDevice (identifier);
        // No port may wrap a null device, because JuceMidiOutputPort calls its device unchecked.
        if (device == nullptr)
            return nullptr;
        return std::make_unique<JuceMidiOutputPort> (std::move (device));
    }

    MidiOutputPort* standaloneDefaultOutput() override
    {
        // The holder is found by walking the desktop's windows, which only
        // the message thread may do.
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return nullptr;
        auto* holder = juce::StandalonePluginHolder::getInstance();
        if (holder == nullptr)
            return nullptr;
        // Fetched afresh on each call, since the default output can change between sends.
        // Successive calls share one port object, so use the returned pointer at once and do not
        // keep it.
        borrowed.device = holder->deviceManager.getDefaultMidiOutput();
        return borrowed.device != nullptr ? &borrowed : nullptr;
    }

private:
    BorrowedMidiOutputPort borrowed;
};
} // namespace

std::unique_ptr<MidiOutputSystem> createJuceMidiOutputSystem()
{
    return std::make_unique<JuceMidiOutputSystem>();
}
