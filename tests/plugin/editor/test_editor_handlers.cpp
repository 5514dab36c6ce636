// The editor's control handlers: which controls a state leaves usable, the
// listen switch against the processor (its echoes included), the MIDI
// output and its alert, and the icon buttons' links.
#include "Alerts.h"
#include "EditorTestSupport.h"
#include "StubOpener.h"

#include "support/signals.h"

#include <thread>

using namespace editor_test;

namespace
{
// Holds the enabled state of the six controls that depend on scale, mode and listening. Tests fill
// one by position, read another from the editor with enabledOf() and compare the two through
// describe(), since the struct has no operator== and text makes a failure name the control that
// differs.
struct Enabled
{
    // The order here fixes the meaning of every braced list below: { true, true, true, false,
    // true, true } says that only the seventh is off. Moving a field means changing enabledOf()
    // and each of those lists with it.
    bool notation, scale, harmonise, seventh, mode, tonic;
};

// Component::isEnabled() also takes the parents into account, so a disabled editor would read as
// six disabled controls.
Enabled enabledOf (const OmbrelAudioProcessorEditor& e)
{
    return { e.notationMenu.isEnabled(),    e.scaleMenu.isEnabled(), e.harmoniseButton.isEnabled(),
             e.seventhButton.isEnabled(), e.modeMenu.isEnabled(),  e.tonicMenu.isEnabled() };
}

// Gives one word per control, with + for enabled and - for disabled; custom minor reads "notation+
// scale+ harmonise+ seventh- mode+ tonic+ ".
std::string describe (const Enabled& e)
{
    std::string text;
    for (const auto& [name, on] : { std::pair ("notation", e.notation), std::pair ("scale", e.scale),
                                    std::pair ("harmonise", e.harmonise), std::pair ("seventh", e.seventh),
                                    std::pair ("mode", e.mode), std::pair ("tonic", e.tonic) })
        text += std::string (name) + (on ? "+ " : "- ");
    return text;
}

constexpr Enabled allEnabled { true, true, true, true, true, true };
// Listening is the one state here that also locks notation and scale, which every scale setting
// leaves usable.
constexpr Enabled listeningLocks { false, false, false, false, false, false };

// The controls that stay usable whatever the state.
void expectAlwaysUsable (const OmbrelAudioProcessorEditor& e)
{
    // The list type is spelled out because the addresses have different pointer types, from which
    // no common element type could be deduced.
    for (const auto* control : std::initializer_list<const juce::Component*> {
             &e.lineInputMenu, &e.midiOutputMenu, &e.midiChannelMenu, &e.gainKnob, &e.dynamicsKnob,
             &e.passthroughButton, &e.pitchBendButton, &e.listenButton })
        EXPECT_TRUE (control->isEnabled()) << control->getName();
}

// A sung E4 long enough for the analysis to hold a note.
juce::AudioBuffer<float> toneBlock (int blockSize, size_t& position)
{
    // Built once and shared by every call; the caller keeps the position, so successive blocks
    // join without a jump in the wave.
    static const auto tone = signals::harmonic (signals::note_frequency (64.0f), 1.0f, 44100, 6, 0.3f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // A new AudioBuffer is not initialised, and the loop below writes channel 0 only, so without
    // this channel 1 would carry garbage.
    buffer.clear();
    for (int i = 0; i < blockSize; ++i, position = (position + 1) % tone.size())
        buffer.setSample (0, i, tone[position]);
    return buffer;
}
} // namespace

// Walks one editor through a chain of states, so each step starts from what the last one left.
// Both the buttons and the raw parameters are checked, as one could change without the other.
TEST (EditorHandlers, EnableStatesFollowScaleModeAndListening)
{
    ProcessorHarness h;
    // Needed for the listening part further down: on a processor that was not prepared, the listen
    // switch falls back to off.
    h.processor->prepareToPlay (44100.0, 512);
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;
    const auto expect = [&e] (const Enabled& wanted, const char* state)
    {
        EXPECT_EQ (describe (enabledOf (e)), describe (wanted)) << state;
        expectAlwaysUsable (e);
    };

    expect ({ true, true, false, false, false, false }, "chromatic, as a new editor opens");
    // Scale 0 is chromatic, 1 automatic and 2 the custom key, the one that makes harmonise, mode
    // and tonic available.
    h.set ("scale", 2);
    expect (allEnabled, "custom major");

    // Minor switches the seventh off; major brings the switch back, not the seventh.
    h.set ("harmonise", 1);
    // Switched on so that the change to minor has something to clear; with the seventh already
    // off, the checks below would pass without any handler at work.
    h.set ("seventh", 1);
    h.set ("mode", 1);
    expect ({ true, true, true, false, true, true }, "custom minor");
    EXPECT_FALSE (e.seventhButton.getToggleState());
    EXPECT_EQ (h.raw ("seventh"), 0.0f);
    h.set ("mode", 0);
    expect (allEnabled, "custom major again");
    EXPECT_FALSE (e.seventhButton.getToggleState());

    // Leaving the custom key switches harmony off; the seventh keeps its state.
    h.set ("seventh", 1);
    // Each pass returns to the custom key first, because harmony can only be seen to go off if it
    // was on when the key was left.
    for (const int scale : { 0, 1 })
    {
        h.set ("scale", 2);
        h.set ("harmonise", 1);
        h.set ("scale", (float) scale);
        expect ({ true, true, false, false, false, false }, scale == 0 ? "chromatic" : "automatic");
        EXPECT_FALSE (e.harmoniseButton.getToggleState());
        EXPECT_EQ (h.raw ("harmonise"), 0.0f);
        // Unlike minor, which clears the seventh, leaving the custom key only locks its button.
        EXPECT_TRUE (e.seventhButton.getToggleState());
    }
    // Without a custom key, major does not bring the seventh back.
    h.set ("mode", 1);
    h.set ("mode", 0);
    expect ({ true, true, false, false, false, false }, "automatic, major again");

    e.listenButton.triggerClick();
    // triggerClick() just posts a message, so the click is not handled until the message loop
    // runs.
    pump (20);
    ASSERT_TRUE (h.processor->active.load());
    expect (listeningLocks, "listening");
    EXPECT_EQ (e.listenButton.getTooltip(), "Busy");

    // Automation of the scale while listening unlocks nothing; harmony still
    // goes off with the custom key.
    h.set ("scale", 2);
    expect (listeningLocks, "listening, scale automated to custom");
    // The harmonise button is locked here, but a parameter can still be written from outside, as a
    // host's automation does.
    h.set ("harmonise", 1);
    h.set ("scale", 0);
    expect (listeningLocks, "listening, scale automated to chromatic");
    EXPECT_EQ (h.raw ("harmonise"), 0.0f);
    // Back to the custom key, so that stopping has all six controls to unlock; from chromatic only
    // notation and scale would come back.
    h.set ("scale", 2);

    e.listenButton.triggerClick();
    pump (20);
    ASSERT_FALSE (h.processor->active.load());
    expect (allEnabled, "stopped with a custom major key");
    EXPECT_EQ (e.listenButton.getTooltip(), "Click or drag and drop a file here");

    // Closes the editor before the processor releases its resources, so no editor is attached
    // during that step.
    editor.reset();
    h.processor->releaseResources();
}

// Harmony belongs to a custom key: an editor opened on harmony saved or
// automated without one switches it off, so it is not left on behind a
// switch the user cannot reach.
TEST (EditorHandlers, OpeningWithHarmonyButNoCustomKeySwitchesHarmonyOff)
{
    // The two scales without a custom key; each pass has its own harness, so nothing carries over
    // from the pass before.
    for (const int scale : { 0, 1 })
    {
        SCOPED_TRACE (scale == 0 ? "chromatic" : "automatic");
        ProcessorHarness h;
        // Both parameters are set before an editor exists, so it is the opening itself that has to
        // correct harmonise.
        h.set ("scale", (float) scale);
        h.set ("harmonise", 1);
        auto editor = openEditor (*h.processor);
        ASSERT_NE (editor, nullptr);
        pump (20);
        EXPECT_EQ (h.raw ("harmonise"), 0.0f);
        EXPECT_FALSE (editor->harmoniseButton.getToggleState());
        EXPECT_FALSE (editor->harmoniseButton.isEnabled());
    }

    // With a custom key the saved harmony stays on.
    ProcessorHarness h;
    // The same steps with only the scale changed, which shows that opening does not simply clear
    // harmonise every time.
    h.set ("scale", 2);
    h.set ("harmonise", 1);
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    pump (20);
    EXPECT_EQ (h.raw ("harmonise"), 1.0f);
    EXPECT_TRUE (editor->harmoniseButton.getToggleState());
    EXPECT_TRUE (editor->harmoniseButton.isEnabled());
}

// Every way the listen switch moves (a click, a host, the processor writing
// "listen" back) ends with the switch, the parameter and the processor agreeing.
TEST (EditorHandlers, ListenSwitchAndProcessorAgree)
{
    {
        SCOPED_TRACE ("an editor opened while listening");
        ProcessorHarness h;
        auto& p = *h.processor;
        p.prepareToPlay (44100.0, 512);
        // The processor is already running before the editor exists, so the opening editor has to
        // adopt this state and not start or stop anything.
        p.setActive (true);
        h.set ("listen", 1);
        ASSERT_TRUE (p.active.load());
        // Kept to compare addresses after opening: the same pointer means the editor did not
        // replace the running analysis with a new one.
        auto* analysis = p.analysis;
        auto editor = openEditor (p);
        ASSERT_NE (editor, nullptr);
        pump (20);
        EXPECT_TRUE (p.active.load());
        EXPECT_EQ (p.analysis, analysis);
        EXPECT_EQ (h.raw ("listen"), 1.0f);
        EXPECT_TRUE (editor->listenButton.getToggleState());
        EXPECT_EQ (describe (enabledOf (*editor)), describe (listeningLocks));
        editor.reset();
        p.releaseResources();
    }
    {
        SCOPED_TRACE ("clicks, then the host");
        ProcessorHarness h;
        auto& p = *h.processor;
        p.prepareToPlay (44100.0, 512);
        auto editor = openEditor (p);
        ASSERT_NE (editor, nullptr);
        auto& listen = editor->listenButton;
        listen.triggerClick();
        pump (20);
        EXPECT_TRUE (p.active.load());
        EXPECT_EQ (h.raw ("listen"), 1.0f);
        listen.triggerClick();
        pump (20);
        EXPECT_FALSE (p.active.load());
        EXPECT_EQ (h.raw ("listen"), 0.0f);
        // The switch is checked apart from the parameter, since a handler could update one and
        // leave the other behind.
        EXPECT_FALSE (listen.getToggleState());

        // No pump follows these host writes, so processor and switch must already agree when set()
        // returns.
        h.set ("listen", 1);
        EXPECT_TRUE (p.active.load());
        EXPECT_TRUE (listen.getToggleState());
        h.set ("listen", 0);
        EXPECT_FALSE (p.active.load());

        // The host stopping the audio writes "listen" from its own thread;
        // the switch follows on the message thread and unlocks the controls.
        listen.triggerClick();
        pump (20);
        ASSERT_TRUE (p.active.load());
        // The lambda holds p by reference, so the thread is joined before p can go away. After the
        // join the parameter write is complete, but the switch moves only once the message thread
        // has been pumped.
        std::thread host ([&p] { p.releaseResources(); });
        host.join();
        pump (50);
        EXPECT_FALSE (p.active.load());
        EXPECT_FALSE (listen.getToggleState());
        EXPECT_TRUE (editor->scaleMenu.isEnabled());
        EXPECT_EQ (listen.getTooltip(), "Click or drag and drop a file here");
    }
    {
        SCOPED_TRACE ("no prepared processor");
        // prepareToPlay() is left out on purpose: a click must then end with switch, parameter and
        // processor all off again.
        ProcessorHarness h;
        auto& p = *h.processor;
        auto editor = openEditor (p);
        ASSERT_NE (editor, nullptr);
        auto& e = *editor;
        // Old readings are planted so that the "---" and empty texts checked below must come from
        // a reset and not from the labels' initial state.
        for (auto* label : { &e.levelValueLabel, &e.keyValueLabel, &e.noteValueLabel, &e.chordLabel })
            label->setText ("stale", juce::dontSendNotification);
        // A value away from 0 for the same reason: a bar that had never moved would pass the check
        // for 0.0 unaided.
        e.intonationBar.setValue (40.0, juce::dontSendNotification);

        e.listenButton.triggerClick();
        pump (20);
        EXPECT_FALSE (p.active.load());
        EXPECT_FALSE (e.listenButton.getToggleState());
        EXPECT_EQ (h.raw ("listen"), 0.0f);
        for (auto* label : { &e.levelValueLabel, &e.keyValueLabel, &e.noteValueLabel })
            EXPECT_EQ (label->getText(), "---") << label->getName();
        EXPECT_EQ (e.chordLabel.getText(), "");
        EXPECT_EQ (e.intonationBar.getValue(), 0.0);
        EXPECT_TRUE (e.scaleMenu.isEnabled());
    }
}

// Menu index 0 is "Default", 1 is device A and 2 is device B, which refuses to open. The test
// picks A, then B, dismisses the alert, and repeats B with the editor closed before the alert is
// answered.
TEST (EditorHandlers, ABusyMidiOutputIsReportedOnceAndFallsBack)
{
    ProcessorHarness h ({ "A", "B" });
    h.system->refuse ("B");
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    pump (20);
    // Opening alone must raise no alert, otherwise the counts below would include one left over
    // from here.
    ASSERT_EQ (modalCount(), 0);

    // Sends the change synchronously, so the menu's handler has run by the time this call returns.
    editor->midiOutputMenu.setSelectedItemIndex (1, juce::sendNotificationSync);
    pump (50);
    EXPECT_EQ (modalCount(), 0);
    ASSERT_NE (h.processor->midiOutputDevice, nullptr);
    EXPECT_EQ (h.processor->midiOutputDevice->getIdentifier(), "id-A");

    editor->midiOutputMenu.setSelectedItemIndex (2, juce::sendNotificationSync);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (modalCount(), 1);
    // Device A was open until now; a failed change to B leaves no device open and does not keep A.
    EXPECT_EQ (h.processor->midiOutputDevice, nullptr);
    EXPECT_EQ (alert->getName(), "MIDI Output");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert->getDescription(), "MIDI Output. The selected bus is already in use. To enable MIDI output, free "
                                        "the selected bus or select a different bus.");
    EXPECT_EQ (buttonTexts (*alert), juce::StringArray ("Alright, got it."));

    alert->triggerButtonClick ("Alright, got it.");
    pump (200);
    // Menu, parameter and applied index must all return to 0. If one stayed at 2, the next update
    // could try B again and raise another alert.
    EXPECT_EQ (editor->midiOutputMenu.getText(), "Default");
    EXPECT_EQ (h.raw ("midiOutput"), 0.0f);
    EXPECT_EQ (h.processor->appliedMidiOutput.load(), 0);
    EXPECT_EQ (modalCount(), 0) << "a second alert";

    // Dismissed after its editor closed, the alert does nothing.
    editor->midiOutputMenu.setSelectedItemIndex (2, juce::sendNotificationSync);
    // Fetched anew, because the first alert was dismissed and its pointer must not be used again.
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    editor.reset();
    alert->triggerButtonClick ("Alright, got it.");
    pump (200);
    // The parameter stays at 2, where the first round ended at 0: the fall back to "Default"
    // depends on the editor still being there when the alert is dismissed.
    EXPECT_EQ (h.raw ("midiOutput"), 2.0f);
    EXPECT_EQ (modalCount(), 0);
}

// The menu's first update at every opening applies nothing that is already
// applied, so a note sung while a host reopens the window keeps sounding.
TEST (EditorHandlers, OpeningTheEditorLeavesASoundingNoteAlone)
{
    // Runs once with notes going into the host's MIDI buffer and once with device A open, as a
    // needless update on opening could cut a note on either path.
    for (const bool ownDevice : { false, true })
    {
        SCOPED_TRACE (ownDevice ? "own device" : "host's buffer");
        ProcessorHarness h ({ "A" });
        auto& p = *h.processor;
        p.prepareToPlay (44100.0, 512);
        if (ownDevice)
        {
            h.set ("midiOutput", 1);
            // No editor is open yet to apply the parameter, so the test applies it directly.
            p.updateMidiOutput();
        }
        p.setActive (true);
        h.set ("listen", 1);
        ASSERT_TRUE (p.active.load());

        size_t position = 0;
        int sounding = -1;
        // Stops at the first block that leaves a note on, and gives up after 200 blocks of 512
        // samples, about 2.3 seconds at 44100 Hz.
        for (int block = 0; block < 200 && sounding < 0; ++block)
        {
            auto buffer = toneBlock (512, position);
            h.run (buffer);
            for (int note = 0; note < 128; ++note)
                if (p.soundingNotes.isOn (1, note))
                    sounding = note;
        }
        ASSERT_GE (sounding, 0) << "no note sounded";
        // Taken before the editor opens, so that anything sent to A because of the opening shows
        // up as a larger count.
        const auto sentBefore = h.recording->blocksOf ("A").size();

        auto editor = openEditor (p);
        ASSERT_NE (editor, nullptr);
        pump (50);
        std::vector<std::string> heard;
        // Continues the tone from the same position for about 0.23 seconds; a restarted wave could
        // itself disturb the held note.
        for (int block = 0; block < 20; ++block)
        {
            auto buffer = toneBlock (512, position);
            for (const auto& message : describe (h.run (buffer)))
                heard.push_back (message);
        }
        // front() would be invalid on an empty list, but the streamed message is evaluated only
        // when the check fails, and then the list has an entry.
        EXPECT_TRUE (heard.empty()) << heard.front();
        EXPECT_EQ (h.recording->blocksOf ("A").size(), sentBefore);
        EXPECT_TRUE (p.soundingNotes.isOn (1, sounding));
        EXPECT_EQ (p.appliedMidiOutput.load(), ownDevice ? 1 : 0);

        editor.reset();
        p.releaseResources();
    }
}

TEST (EditorHandlers, IconButtonsOpenTheGuideAndTheBugReport)
{
    // Declared before the harness and the editor, so it outlives both and is in place for each
    // click.
    StubOpener opener;
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);

    editor->helpButton.triggerClick();
    auto calls = opener.waitForCalls (1);
    // A fatal check, because calls[0] below would be out of range on an empty list.
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], juce::StringArray ("https://melodrix.com/guide"));

    // Without this, the wait for one call would be met at once by the guide's link from the first
    // click.
    opener.forget();
    editor->reportBugButton.triggerClick();
    calls = opener.waitForCalls (1);
    ASSERT_EQ (calls.size(), 1u);
    // A mailto link needs its subject and body percent-encoded, so each space in the text appears
    // as %20.
    EXPECT_EQ (calls[0], juce::StringArray ("mailto:bugs@melodrix.com?subject=Bug&body=What%20did%20you%20do%20and%20what%20"
                                            "happened?%20Can%20you%20provide%20a%20screen%20capture?"));
}
