/*
 * Stands in for MIDI devices and logs what is done to them. The ports write their sends and
 * clears, and if owned their opening and closing, into one shared MidiRecording, which tests can
 * query by device name. The recording guards its containers with a mutex and hands out copies, so
 * one thread can send while another reads.
 */
#include "RecordingMidiOutput.h"

std::vector<MidiRecording::Block> MidiRecording::blocksOf (const juce::String& device) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<Block> result;
    for (const auto& block : blocks)
        if (block.device == device)
            result.push_back (block);
    return result;
}

std::vector<juce::String> MidiRecording::lifecycle() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return events;
}

int MidiRecording::clearsOf (const juce::String& device) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = clears.find (device);
    return found == clears.end() ? 0 : found->second;
}

void MidiRecording::addBlock (Block block)
{
    const std::lock_guard<std::mutex> lock (mutex);
    blocks.push_back (std::move (block));
}

void MidiRecording::addLifecycle (const juce::String& entry)
{
    const std::lock_guard<std::mutex> lock (mutex);
    events.push_back (entry);
}

void MidiRecording::addClear (const juce::String& device)
{
    const std::lock_guard<std::mutex> lock (mutex);
    ++clears[device];
}

//==============================================================================
RecordingMidiOutputPort::RecordingMidiOutputPort (juce::String deviceName, std::shared_ptr<MidiRecording> log, bool isOwned)
    : name (std::move (deviceName)), recording (std::move (log)), owned (isOwned)
{
    // Only owned ports log opening and closing; the standalone default is made unowned and leaves
    // just its sends and clears.
    if (owned)
        recording->addLifecycle ("open " + name);
}

RecordingMidiOutputPort::~RecordingMidiOutputPort()
{
    if (owned)
        recording->addLifecycle ("close " + name);
}

void RecordingMidiOutputPort::sendBlockNow (const juce::MidiBuffer& buffer)
{
    MidiRecording::Block block;
    block.device = name;
    // The id of the calling thread, so a test can tell which thread sent the block.
    block.thread = std::this_thread::get_id();
    block.sequence = recording->nextSequence();
    for (const auto metadata : buffer)
        block.messages.emplace_back (metadata.getMessage(), metadata.samplePosition);
    // Must precede the move below, which takes the messages. The two calls lock separately, so a
    // reader can briefly see this entry without its block.
    recording->addLifecycle ("send " + name + " " + juce::String ((int) block.messages.size()));
    recording->addBlock (std::move (block));
}

void RecordingMidiOutputPort::clearAllPendingMessages()
{
    recording->addClear (name);
}

//==============================================================================
RecordingMidiOutputSystem::RecordingMidiOutputSystem (std::shared_ptr<MidiRecording> log)
    : recording (std::move (log)) {}

std::vector<MidiOutputDeviceEntry> RecordingMidiOutputSystem::getAvailableDevices()
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<MidiOutputDeviceEntry> entries;
    // The identifier differs from the name, so passing the name where the identifier belongs finds
    // no device. Refused devices are still listed.
    for (const auto& name : devices)
        entries.push_back ({ name, "id-" + name });
    return entries;
}

std::unique_ptr<MidiOutputPort> RecordingMidiOutputSystem::openDevice (const juce::String& identifier)
{
    juce::String found;
    {
        // The lock ends before onOpen runs, so the callback may call setDevices or refuse, which
        // take the same non-recursive mutex.
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& name : devices)
            if ("id-" + name == identifier && refused.count (name) == 0)
                found = name;
    }
    if (found.isEmpty())
        return nullptr;
    if (onOpen)
        onOpen (found);
    return std::make_unique<RecordingMidiOutputPort> (found, recording, true);
}

MidiOutputPort* RecordingMidiOutputSystem::standaloneDefaultOutput()
{
    return standaloneDefault.get();
}

void RecordingMidiOutputSystem::setDevices (const juce::StringArray& names)
{
    const std::lock_guard<std::mutex> lock (mutex);
    devices = names;
}

void RecordingMidiOutputSystem::refuse (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    refused.insert (name);
}

void RecordingMidiOutputSystem::provideStandaloneDefault (const juce::String& name)
{
    // A further call destroys the earlier port, so pointers handed out before become invalid.
    standaloneDefault = std::make_unique<RecordingMidiOutputPort> (name, recording, false);
}
