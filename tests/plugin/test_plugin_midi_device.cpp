// The processor's own MIDI output device, through recording devices: opening
// by position, where the block's MIDI goes, the notes-off hand-over before a
// device change, release and destruction.
#include "support/AudioThread.h"
#include "support/ProcessorHarness.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
using Messages = std::vector<std::string>;

// Builds the full notes-off sequence for a channel: 51 note-offs for 36 to 86, all notes off
// (controller 123), then a centred wheel, 53 messages in total. That total is the 53 in the "send
// A 53" entries looked up below.
Messages notesOff (int channel)
{
    Messages expected;
    for (int n = 36; n <= 86; ++n)
        expected.push_back ("off " + std::to_string (channel) + " " + std::to_string (n));
    expected.push_back ("cc " + std::to_string (channel) + " 123 0");
    expected.push_back ("wheel " + std::to_string (channel) + " 8192");
    return expected;
}

// Returns the position of the first matching entry, or -1 when there is none. As -1 sorts before
// any real position, an order check proves something only if the earlier entry is known to exist.
int indexOf (const std::vector<juce::String>& events, const juce::String& entry)
{
    const auto found = std::find (events.begin(), events.end(), entry);
    return found == events.end() ? -1 : (int) (found - events.begin());
}

struct MidiDevice : ::testing::Test
{
    ProcessorHarness h { { "A", "B" } };
    // Refers into the harness, so it dangles once h.processor is reset; the destruction test must
    // not touch it after that.
    OmbrelAudioProcessor& p = *h.processor;

    // Position 0 means no own device, 1 is A and 2 is B. updateMidiOutput is called directly, so
    // the whole change, including any wait for a block, happens on the calling thread before this
    // returns.
    void choose (int k)
    {
        h.set ("midiOutput", (float) k);
        p.updateMidiOutput();
    }

    void listen()
    {
        p.prepareToPlay (44100, 512);
        p.setActive (true);
        // A failed ASSERT leaves just this helper; the calling test would carry on.
        ASSERT_TRUE (p.active.load());
    }
};
} // namespace

TEST_F (MidiDevice, ChoiceOpensTheDeviceAtThatPositionAndTheBlockMidiGoesThere)
{
    p.prepareToPlay (44100, 512);
    // Chosen before listening starts, so no notes-off sequence is owed to the host and the next
    // block carries nothing but the wheel message.
    choose (1);
    p.setActive (true);
    ASSERT_NE (p.midiOutputDevice, nullptr);
    EXPECT_EQ (p.midiOutputDevice->getIdentifier(), "id-A");

    // A wheel reset is a convenient probe: it yields one known message from a silent block, which
    // shows where the block's MIDI goes.
    p.requestPitchWheelReset();
    const auto midi = h.runSilence (512);
    EXPECT_TRUE (midi.isEmpty());
    const auto blocks = h.recording->blocksOf ("A");
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (describe (blocks.back().messages), (Messages { "wheel 1 8192" }));

    choose (2);
    EXPECT_EQ (p.midiOutputDevice->getIdentifier(), "id-B");
    choose (0);
    EXPECT_EQ (p.midiOutputDevice, nullptr);
    // With the device closed the same probe comes back in the host's buffer.
    p.requestPitchWheelReset();
    EXPECT_EQ (describe (h.runSilence (512)), (Messages { "wheel 1 8192" }));

    const auto events = h.recording->lifecycle();
    // The new device is opened before the old one is closed, so A closes after B opens; B itself
    // closes when position 0 is chosen.
    EXPECT_LT (indexOf (events, "open A"), indexOf (events, "open B"));
    EXPECT_LT (indexOf (events, "open B"), indexOf (events, "close A"));
    EXPECT_LT (indexOf (events, "close A"), indexOf (events, "close B"));
}

// Opening a device while listening leaves the host owed a notes-off sequence, because earlier
// notes went there. The next block splits its output: the sequence goes to the host, the block's
// own MIDI to A.
TEST_F (MidiDevice, SequenceOwedToTheHostReachesTheHostAfterADeviceOpens)
{
    listen();
    choose (1); // no block runs during the wait
    ASSERT_NE (p.midiOutputDevice, nullptr);
    EXPECT_TRUE (h.recording->blocksOf ("A").empty());
    p.requestPitchWheelReset();
    const auto midi = h.runSilence (512);
    EXPECT_EQ (describe (midi), notesOff (1));
    ASSERT_EQ (h.recording->blocksOf ("A").size(), 1u);
    EXPECT_EQ (describe (h.recording->blocksOf ("A")[0].messages), (Messages { "wheel 1 8192" }));
    EXPECT_FALSE (p.flushRequested.load());
    // The debt is paid once; the following block is empty again.
    EXPECT_TRUE (h.runSilence (512).isEmpty());
}

TEST_F (MidiDevice, GoneOrRefusingDevicesLeaveMidiWithTheHost)
{
    p.prepareToPlay (44100, 512);
    h.system->setDevices ({ "A" }); // B unplugged since construction
    choose (2);
    EXPECT_EQ (p.midiOutputDevice, nullptr);

    // A refused open leaves the pointer null and no "open A" entry in the recording.
    h.system->refuse ("A");
    choose (1);
    EXPECT_EQ (p.midiOutputDevice, nullptr);

    // Choosing a device with none open and nothing pending sends nothing.
    EXPECT_TRUE (h.recording->blocksOf ("A").empty());
    EXPECT_EQ (indexOf (h.recording->lifecycle(), "open A"), -1);

    // Starting and stopping with no block in between still leaves a flush pending, and with no own
    // device the next block gives it to the host.
    p.setActive (true);
    p.setActive (false);
    EXPECT_EQ (describe (h.runSilence (512)), notesOff (1));
}

TEST_F (MidiDevice, DeviceChangeWhileListeningFlushesTheOldDeviceFromTheAudioThread)
{
    listen();
    choose (1);
    ASSERT_NE (p.midiOutputDevice, nullptr);
    // Paying the host here, before the audio thread starts, is what lets the last check expect no
    // host block with MIDI.
    EXPECT_EQ (describe (h.runSilence (512)), notesOff (1)); // owed to the host
    AudioThread audio (p);
    audio.waitForBlocks (3);

    bool suspendedAtOpen = false;
    // Samples the suspended state at the moment B is opened. The callback captures a local by
    // reference, so it is removed as soon as the change is done.
    h.system->onOpen = [&] (const juce::String&) { suspendedAtOpen = p.isSuspended(); };
    choose (2);
    h.system->onOpen = nullptr;
    EXPECT_TRUE (suspendedAtOpen);
    EXPECT_FALSE (p.isSuspended());
    EXPECT_FALSE (p.flushRequested.load());
    ASSERT_NE (p.midiOutputDevice, nullptr);
    EXPECT_EQ (p.midiOutputDevice->getIdentifier(), "id-B");

    const auto blocks = h.recording->blocksOf ("A");
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (describe (blocks.back().messages), notesOff (1));
    // The sequence was sent by the thread that runs the blocks, not by the one that called choose.
    EXPECT_NE (blocks.back().thread, std::this_thread::get_id());

    const auto events = h.recording->lifecycle();
    const int sequence = indexOf (events, "send A 53");
    // Presence is asserted first, since -1 would satisfy the order check below.
    ASSERT_GE (sequence, 0);
    EXPECT_LT (sequence, indexOf (events, "open B"));
    EXPECT_LT (indexOf (events, "open B"), indexOf (events, "close A"));

    // Later notes go to B, none to the host.
    p.requestPitchWheelReset();
    audio.waitForBlocks (3);
    audio.stop();
    ASSERT_FALSE (h.recording->blocksOf ("B").empty());
    EXPECT_EQ (describe (h.recording->blocksOf ("B").back().messages), (Messages { "wheel 1 8192" }));
    EXPECT_EQ (audio.hostBlocksWithMidi.load(), 0);
}

// With no block to send the flush, choose sends it itself once the wait ends: A gets one sequence
// from this thread, before B is opened, and B gets nothing.
TEST_F (MidiDevice, DeviceChangeWithNoAudioRunningFlushesFromTheMessageThreadAfterTheWait)
{
    listen();
    choose (1);
    choose (2);
    EXPECT_FALSE (p.flushRequested.load());
    const auto blocks = h.recording->blocksOf ("A");
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (describe (blocks[0].messages), notesOff (1));
    EXPECT_EQ (blocks[0].thread, std::this_thread::get_id());
    const auto events = h.recording->lifecycle();
    EXPECT_LT (indexOf (events, "send A 53"), indexOf (events, "open B"));
    EXPECT_TRUE (h.recording->blocksOf ("B").empty());
}

TEST_F (MidiDevice, LaterFlushesReachTheDeviceOpenAfterTwoChangesWithoutAudio)
{
    listen();
    choose (1); // no block: the sequence is owed to the host
    choose (2); // still no block: A gets the sequence after the wait
    ASSERT_NE (p.midiOutputDevice, nullptr);
    ASSERT_EQ (p.midiOutputDevice->getIdentifier(), "id-B");
    // The sequence sent to A also settled what the host was owed, so nothing arrives here.
    EXPECT_TRUE (h.runSilence (512).isEmpty());

    // Listening ends while B is the destination: B gets the sequence.
    p.setActive (false);
    EXPECT_TRUE (h.runSilence (512).isEmpty());
    const auto blocks = h.recording->blocksOf ("B");
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (describe (blocks.back().messages), notesOff (1));
}

TEST_F (MidiDevice, NoteStartedOnTheNewDeviceInTheBlockThatPaysTheHostEndsThere)
{
    listen();
    choose (1); // no block: the sequence is owed to the host

    // One long block, analysed in chunks, ends on a note: its note-on goes
    // to A in the block that hands the host its sequence.
    const auto tone = signals::sine (261.63f, 2.0f, 44100, 0.1f);
    juce::AudioBuffer<float> toneBlock (2, (int) tone.size());
    for (int c = 0; c < 2; ++c)
        toneBlock.copyFrom (c, 0, tone.data(), (int) tone.size());
    // The host must see the sequence alone; a note-on in this buffer would have no matching
    // note-off, as later MIDI goes to A.
    EXPECT_EQ (describe (h.run (toneBlock)), notesOff (1));
    ASSERT_EQ (p.currentNote.load(), 60);

    // Bounded at 200 blocks, about 2.3 seconds of silence, so a note that never ends fails the
    // assertion below instead of hanging the test.
    for (int i = 0; i < 200 && p.currentNote.load() != OMBREL_NO_NOTE; ++i)
        EXPECT_TRUE (h.runSilence (512).isEmpty());
    ASSERT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);

    int onA = 0, offA = 0;
    for (const auto& block : h.recording->blocksOf ("A"))
        for (const auto& entry : block.messages)
        {
            const auto& m = entry.first;
            // JUCE's isNoteOn ignores velocity 0 by default and isNoteOff counts it, so a silent
            // note-on would be tallied as an end.
            if (m.isNoteOn() && m.getNoteNumber() == 60)
                ++onA;
            else if (m.isNoteOff() && m.getNoteNumber() == 60)
                ++offA;
        }
    EXPECT_EQ (onA, 1);
    // At least one, because a repeated note-off does no harm while a missing one leaves the note
    // sounding.
    EXPECT_GE (offA, 1);
}

TEST_F (MidiDevice, APendingStopFlushGoesToTheOldDevice)
{
    listen();
    choose (1);
    h.runSilence (512);
    // Stopping merely raises flushRequested; a block or a device change has to carry it out. Here
    // the change does, so the sequence reaches A, where the notes sounded, and is not repeated on
    // B.
    p.setActive (false); // no block runs after the stop
    ASSERT_TRUE (p.flushRequested.load());
    choose (2);
    EXPECT_FALSE (p.flushRequested.load());
    const auto blocks = h.recording->blocksOf ("A");
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (describe (blocks.back().messages), notesOff (1));
    EXPECT_TRUE (h.recording->blocksOf ("B").empty());
    h.runSilence (512);
    EXPECT_TRUE (h.recording->blocksOf ("B").empty());
}

TEST_F (MidiDevice, ReleaseSendsTheSequenceToTheOwnDeviceAtOnce)
{
    listen();
    choose (1);
    // Changed after A was opened, so the sequence must use the channel in force at release.
    h.set ("midiChannel", 9);
    p.releaseResources();
    EXPECT_FALSE (p.active.load());
    EXPECT_FALSE (p.flushRequested.load());
    const auto blocks = h.recording->blocksOf ("A");
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (describe (blocks.back().messages), notesOff (9));
    EXPECT_EQ (blocks.back().thread, std::this_thread::get_id());
}

// With no own device open, release sends the sequence through the standalone default output and
// clears the request, so a later block does not give it to the host as well.
TEST_F (MidiDevice, ReleaseWithoutAnOwnDeviceUsesTheStandaloneDefaultOutput)
{
    h.system->provideStandaloneDefault ("Standalone");
    listen();
    p.releaseResources();
    const auto blocks = h.recording->blocksOf ("Standalone");
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (describe (blocks[0].messages), notesOff (1));
    EXPECT_FALSE (p.flushRequested.load());
    EXPECT_TRUE (h.runSilence (512).isEmpty());
}

TEST_F (MidiDevice, DestroyingTheProcessorClearsThePendingMessagesOnce)
{
    choose (1);
    ASSERT_NE (p.midiOutputDevice, nullptr);
    // Ends the life of p and its device; from here just the harness's recording may be read.
    h.processor.reset();
    EXPECT_EQ (h.recording->clearsOf ("A"), 1);
    EXPECT_GE (indexOf (h.recording->lifecycle(), "close A"), 0);
}

TEST (MidiDeviceJuce, DummyChoiceOpensNothingOnAMachineWithoutDevices)
{
    std::unique_ptr<juce::AudioProcessor> base (createPluginFilter());
    auto& p = dynamic_cast<OmbrelAudioProcessor&> (*base);
    // One choice is the entry for no device, so more than one means real hardware that this test
    // must not open.
    if (p.numMidiOutputChoices.load() > 1)
        GTEST_SKIP() << "this machine lists MIDI output devices";
    auto* choice = p.parameters.getParameter ("midiOutput");
    // The host-facing setter takes a normalised value, hence the conversion of position 1.
    choice->setValueNotifyingHost (choice->convertTo0to1 (1.0f));
    p.prepareToPlay (44100, 512);
    p.updateMidiOutput();
    EXPECT_EQ (p.midiOutputDevice, nullptr);
    p.releaseResources();
}
