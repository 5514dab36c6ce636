// What the editor's 10 ms timer shows for given processor states: meters on
// every tick, the text read-outs only while the analysis runs.
#include "EditorTestSupport.h"

#include "support/AudioThread.h"
#include "support/signals.h"

#include <cmath>

using namespace editor_test;

namespace
{
// A JUCE slider keeps its text box as a child label, so the first Label among the children carries
// the text a user reads beside the meter.
juce::String textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();
    // A marker that no case expects: a slider without a text box then fails the comparison with a
    // telling text.
    return "(no text box)";
}

// One tick of the timer has run after this.
void tick() { pump (40); }
} // namespace

TEST (EditorReadouts, AFreshEditorShowsNothingYet)
{
    // Declared before the editor and so destroyed after it, since the editor must not outlive the
    // processor it was opened on.
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    tick();
    auto& e = *editor;
    EXPECT_EQ (e.levelValueLabel.getText(), "---");
    EXPECT_EQ (e.keyValueLabel.getText(), "---");
    EXPECT_EQ (e.noteValueLabel.getText(), "---");
    EXPECT_EQ (e.timestampLabel.getText(), "00:00.00");
    EXPECT_EQ (e.chordLabel.getText(), "");
    EXPECT_EQ (e.listenButton.getTooltip(), "Click or drag and drop a file here");
}

// Not listening, the meters follow the processor and the read-outs keep
// what they show.
TEST (EditorReadouts, MetersMoveWhileTheReadoutsRest)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    // The four meter values differ from one another, so a meter fed from the wrong field is
    // caught.
    p.inputLevels[0] = -12.0f;
    p.inputLevels[1] = -30.0f;
    p.overallLevel = -20.0f;
    p.vuLevel = -6.0f;
    // 3725120 ms are 62 min 5.12 s. Full hours are dropped from the display, which leaves the
    // 02:05.12 expected further down.
    p.elapsedTime = 3725120.0f;
    p.inputLevel = -30.0f;
    p.noiseFloor = -60.0f;
    p.currentNote = 60;
    tick();

    EXPECT_EQ (e.channelMeters[0].getValue(), -12.0);
    EXPECT_EQ (e.channelMeters[1].getValue(), -30.0);
    EXPECT_EQ (e.volumeMeter.getValue(), -20.0);
    EXPECT_EQ (e.vuMeter.getValue(), -6.0);
    // Time, level and note were set before the tick too; their placeholders stay because active is
    // still false.
    EXPECT_EQ (e.timestampLabel.getText(), "00:00.00");
    EXPECT_EQ (e.levelValueLabel.getText(), "---");
    EXPECT_EQ (e.noteValueLabel.getText(), "---");

    // Once the analysis runs they follow too.
    p.active = true;
    // Only the flag has changed since the last tick, so the new texts below are due to it alone.
    tick();
    EXPECT_EQ (e.timestampLabel.getText(), "02:05.12");
    EXPECT_EQ (e.levelValueLabel.getText(), "-30");
    // The octave number is note / 12 - 1, so 60 gives 5 - 1 = 4.
    EXPECT_EQ (e.noteValueLabel.getText(), "C4");
}

TEST (EditorReadouts, VuPercentageAndTime)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;
    // Needed for the time and level tables below, whose labels stand still while active is false.
    p.active = true;

    struct Vu
    {
        float level;
        double percent;
        const char* text;
    };
    // The percentage is the amplitude ratio 10^(dB / 20), capped at 100: -6 dB gives 0.501, shown
    // as 50, and -19 dB gives 0.112, shown as 11. The scale ends at -20, where the ratio would
    // still be 10 percent but 0 is expected, and lower levels keep the text -20. Zero carries a
    // plus sign.
    for (const auto& c : { Vu { 3.0f, 100, "+3" }, Vu { 0.0f, 100, "+0" }, Vu { -6.0f, 50, "-6" },
                           Vu { -19.0f, 11, "-19" }, Vu { -20.0f, 0, "-20" }, Vu { -25.0f, 0, "-20" } })
    {
        p.vuLevel = c.level;
        tick();
        EXPECT_EQ (e.percentMeter.getValue(), c.percent) << c.level;
        EXPECT_EQ (textBoxOf (e.vuMeter), juce::String (c.text)) << c.level;
    }

    struct Time
    {
        // The time is rounded to whole milliseconds and then cut to hundredths: 999.4 becomes 999
        // and shows .99, while 999.5 becomes 1000 and carries into the seconds. 3.0e9 ms are 50000
        // minutes, and 50000 - 833 * 60 leaves 20.
        float milliseconds;
        const char* text;
    };
    // Minutes wrap after 59; beyond 2^31 ms (24.8 days) the time still counts.
    for (const auto& c : { Time { 3725120.0f, "02:05.12" }, Time { 3600000.0f, "00:00.00" }, Time { 999.4f, "00:00.99" },
                           Time { 999.5f, "00:01.00" }, Time { 3.0e9f, "20:00.00" } })
    {
        p.elapsedTime = c.milliseconds;
        tick();
        EXPECT_EQ (e.timestampLabel.getText(), juce::String (c.text)) << c.milliseconds;
    }

    struct Level
    {
        float input, floor;
        const char* text;
    };
    // The level is rounded to the nearest integer and never shown below the noise floor: -35.6
    // gives -36, -80 gives the floor's -60. Minus infinity must end at the floor too, and -0.4
    // must read 0 without a minus sign.
    for (const auto& c : { Level { -35.6f, -60.0f, "-36" }, Level { -80.0f, -60.0f, "-60" },
                           Level { -std::numeric_limits<float>::infinity(), -60.0f, "-60" },
                           Level { -0.4f, -60.0f, "0" } })
    {
        p.inputLevel = c.input;
        p.noiseFloor = c.floor;
        tick();
        EXPECT_EQ (e.levelValueLabel.getText(), juce::String (c.text)) << c.input;
    }
}

TEST (EditorReadouts, KeyNoteChordAndIntonation)
{
    struct Case
    {
        const char* what;
        // With scale 0 no key is shown, with 1 the detected key, with 2 the one set by mode and
        // tonic. Neighbouring tonics lie a fifth apart: 4 is F, 5 is C. Mode 1 puts the relative
        // minor first, so tonic 5 reads Am/C.
        int scale, mode, tonic;
        bool harmonise, seventh;
        // Counts only with scale 1; the chromatic rows pass a valid key to show that it is
        // ignored. { -1, -1 } stands for no key.
        ombrel_key detected;
        // 255 means no note. The spelling follows the key: 61 is Db4 in F major, but carries both
        // names when there is no key.
        int note;
        // Has to lie above the noise floor for a note to show; the last row, where both are equal,
        // counts as silence.
        float input;
        const char* key;
        const char* noteText;
        // Degree, colon, chord. A note outside the scale has no degree, so its text begins with
        // the colon.
        const char* chord;
        double intonation;
    };
    constexpr float heard = -30.0f;
    constexpr float floor = -60.0f;
    const Case cases[] {
        { "custom C major", 2, 0, 5, false, false, { -1, -1 }, 255, heard, "C/Am", "---", "", 0 },
        { "custom A minor", 2, 1, 5, false, false, { -1, -1 }, 255, heard, "Am/C", "---", "", 0 },
        { "detected G major", 1, 0, 5, false, false, { 0, 6 }, 255, heard, "G/Em", "---", "", 0 },
        { "nothing detected", 1, 0, 5, false, false, { -1, -1 }, 67, heard, "---", "G4", "", 12 },
        { "chromatic sharp", 0, 0, 5, false, false, { 0, 6 }, 61, heard, "---", "C#4/Db4", "", 12 },
        { "chromatic natural", 0, 0, 5, false, false, { 0, 6 }, 60, heard, "---", "C4", "", 12 },
        { "F major spells flats", 2, 0, 4, false, false, { -1, -1 }, 61, heard, "F/Dm", "Db4", "", 12 },
        { "the lowest name", 0, 0, 5, false, false, { -1, -1 }, 1, heard, "---", "C#-1/Db-1", "", 12 },
        { "third degree", 2, 0, 5, true, false, { -1, -1 }, 64, heard, "C/Am", "E4", "III: Emin", 12 },
        { "dominant seventh", 2, 0, 5, true, true, { -1, -1 }, 67, heard, "C/Am", "G4", "V: G7", 12 },
        { "outside the scale", 2, 0, 5, true, false, { -1, -1 }, 63, heard, "C/Am", "D#4", ": D#", 12 },
        { "at the noise floor", 2, 0, 5, true, false, { -1, -1 }, 60, floor, "C/Am", "---", "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor and editor per row, because the chord label can keep its text from one
        // tick to the next and a leftover would spoil the rows that expect it empty.
        ProcessorHarness h;
        auto& p = *h.processor;
        auto editor = openEditor (p);
        ASSERT_NE (editor, nullptr);
        auto& e = *editor;

        h.set ("scale", (float) c.scale);
        h.set ("mode", (float) c.mode);
        h.set ("tonic", (float) c.tonic);
        h.set ("harmonise", c.harmonise ? 1.0f : 0.0f);
        h.set ("seventh", c.seventh ? 1.0f : 0.0f);
        pump (20);
        p.detectedKey = c.detected;
        p.currentNote = (uint8_t) c.note;
        p.inputLevel = c.input;
        p.noiseFloor = floor;
        // The same deviation in every row: the bar shows it rounded to 12 when a note is shown and
        // 0 when none is.
        p.centsDeviation = 12.4f;
        p.active = true;
        tick();

        EXPECT_EQ (e.keyValueLabel.getText(), juce::String (c.key));
        EXPECT_EQ (e.noteValueLabel.getText(), juce::String (c.noteText));
        EXPECT_EQ (e.chordLabel.getText(), juce::String (c.chord));
        EXPECT_EQ (e.intonationBar.getValue(), c.intonation);
    }
}

// Without harmony the chord read-out keeps its last text; a silent note
// clears it.
TEST (EditorReadouts, TheChordStaysUntilTheNoteGoes)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;
    // Mode and tonic stay at their defaults, which amount to C major, as the III for E below
    // shows.
    h.set ("scale", 2);
    h.set ("harmonise", 1);
    p.inputLevel = -30.0f;
    p.noiseFloor = -60.0f;
    p.currentNote = 64;
    p.active = true;
    tick();
    ASSERT_EQ (e.chordLabel.getText(), "III: Emin");

    h.set ("harmonise", 0);
    // A new note along with the switch proves that the timer still updates the note while the
    // chord text rests.
    p.currentNote = 65;
    tick();
    EXPECT_EQ (e.noteValueLabel.getText(), "F4");
    EXPECT_EQ (e.chordLabel.getText(), "III: Emin");

    p.currentNote = 255;
    tick();
    EXPECT_EQ (e.noteValueLabel.getText(), "---");
    EXPECT_EQ (e.chordLabel.getText(), "");
}

// The whole road in one process: a tone through processBlock on an audio
// thread, the analysis, the timer and the note read-out.
TEST (EditorReadouts, ASungNoteReachesTheNoteReadout)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100.0, 512);
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    const auto tone = signals::harmonic (signals::note_frequency (64.0f), 1.0f, 44100, 6, 0.3f, 20.0f, 5.0f);
    // Lives outside the callback so that the tone runs on from block to block and starts over at
    // its end. The audio thread uses it by reference, so it is declared before that thread.
    size_t position = 0;
    AudioThread audio (p, [&] (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, position = (position + 1) % tone.size())
            buffer.setSample (0, i, tone[position]);
    });

    // triggerClick only posts a message; the click takes effect while the loop is pumped.
    e.listenButton.triggerClick();
    pump (20);
    ASSERT_TRUE (p.active.load());
    // Detection takes a varying time, so this polls in steps of 50 ms for at most 10 s and leaves
    // the verdict to the check that follows.
    for (int waited = 0; e.noteValueLabel.getText() != "E4" && waited < 10000; waited += 50)
        pump (50);
    EXPECT_EQ (e.noteValueLabel.getText(), "E4");
    EXPECT_EQ (e.keyValueLabel.getText(), "---");
    EXPECT_NE (e.timestampLabel.getText(), "00:00.00");
    EXPECT_NE (e.levelValueLabel.getText(), "---");

    e.listenButton.triggerClick();
    pump (20);
    EXPECT_FALSE (p.active.load());
    EXPECT_EQ (e.noteValueLabel.getText(), "---");
    // The audio thread has to end first: releaseResources must not run while processBlock may
    // still be at work.
    audio.stop();
    editor.reset();
    p.releaseResources();
}
