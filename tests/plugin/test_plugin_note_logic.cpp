// The monophonic note logic fed with chosen analysed notes, cents and levels:
// note-on/off, pitch bend, the hold within a semitone, harmonisation,
// velocity and the octave shift.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using Messages = std::vector<std::string>;

struct NoteLogic : ::testing::Test
{
    ProcessorHarness h;
    OmbrelAudioProcessor& p = *h.processor;

    void SetUp() override
    {
        p.referenceLevel = -20.0f;
        p.inputLevel = 0.0f; // loud: velocity 127 at any dynamics
    }

    // One block of the note logic for an analysed note (OMBREL_NO_NOTE for none).
    Messages render (int note, float cents, bool bend = false, bool harmonise = false, int channel = 1)
    {
        // renderNoteMidi reads the cents from the processor, not from an argument. The buffer is
        // new for each call but the held and sounding notes live in p, so successive calls behave
        // like successive blocks.
        p.centsDeviation = cents;
        juce::MidiBuffer midi;
        p.renderNoteMidi (midi, channel, (uint8_t) note, bend, harmonise);
        return describe (midi);
    }

    // Mode 0 is major and 1 is minor. Tonic index 5 stands for C in major and A in minor, index 6
    // for G and E. renderNoteMidi takes no key, so tests that harmonise through it set these
    // parameters first.
    void key (int mode, int tonic, bool seventh)
    {
        h.set ("mode", (float) mode);
        h.set ("tonic", (float) tonic);
        h.set ("seventh", seventh ? 1.0f : 0.0f);
    }
};
} // namespace

TEST_F (NoteLogic, BendsAStartedNoteAndHoldsItWithinASemitone)
{
    // The wheel spans 200 cents each way around 8192, with 8191 steps up and 8192 down, cut to a
    // whole number. 30 cents gives 8192 + 30 / 200 * 8191 = 9420.65, sent as 9420. A new note's
    // note-on precedes its wheel message.
    EXPECT_EQ (render (60, 30, true), (Messages { "on 1 60 127", "wheel 1 9420" }));
    // 61 at -60 cents is 40 cents above the held 60.
    EXPECT_EQ (render (61, -60, true), (Messages { "wheel 1 9830" }));
    EXPECT_EQ (p.currentNote.load(), 60);
    // The held note again: the bend follows its own cents.
    EXPECT_EQ (render (60, -50, true), (Messages { "wheel 1 6144" }));
}

// The distance from the held note is the semitone difference times 100 plus the cents. Exactly 100
// still holds and 101 moves on: 61 at 0 cents keeps 60, 61 at 1 cent starts 61, and 62 at -99 is
// 101 away and starts 62. After a move the bend is measured from the new note, so -99 gives 4136.
TEST_F (NoteLogic, MovesOnOnlyBeyondOneHundredCents)
{
    struct Case
    {
        int next;
        float cents;
        bool bend;
        Messages expected;
        int heldAfter;
    };
    const std::vector<Case> cases {
        { 61, 1, false, { "off 1 60", "on 1 61 127" }, 61 },
        { 61, 0, false, {}, 60 },
        { 61, 0, true, { "wheel 1 12287" }, 60 },
        { 59, 0, true, { "wheel 1 4096" }, 60 },
        { 59, -1, false, { "off 1 60", "on 1 59 127" }, 59 },
        { 61, -200, true, { "wheel 1 4096" }, 60 },
        { 62, -99, true, { "off 1 60", "on 1 62 127", "wheel 1 4136" }, 62 },
        { 72, 0, false, { "off 1 60", "on 1 72 127" }, 72 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.next) + " at " + std::to_string (c.cents));
        // A fresh processor for each case, since a note held from the case before would change the
        // outcome. SetUp covers just the fixture's own processor, so the levels are repeated here.
        ProcessorHarness fresh;
        auto& q = *fresh.processor;
        q.referenceLevel = -20.0f;
        q.inputLevel = 0.0f;
        juce::MidiBuffer first;
        q.centsDeviation = 0.0f;
        q.renderNoteMidi (first, 1, 60, false, false);
        ASSERT_EQ (describe (first), (Messages { "on 1 60 127" }));

        juce::MidiBuffer second;
        q.centsDeviation = c.cents;
        q.renderNoteMidi (second, 1, (uint8_t) c.next, c.bend, false);
        EXPECT_EQ (describe (second), c.expected);
        EXPECT_EQ (q.currentNote.load(), c.heldAfter);
    }
}

TEST_F (NoteLogic, SilenceEndsTheNoteAndCentresTheWheel)
{
    // Silence with nothing held sends nothing, not even a wheel message.
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, true), Messages {});
    EXPECT_EQ (render (64, 10, true), (Messages { "on 1 64 127", "wheel 1 8601" }));
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, true), (Messages { "off 1 64", "wheel 1 8192" }));
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, true), Messages {});
    EXPECT_EQ (render (64, 0, false), (Messages { "on 1 64 127" }));
    // With bend off a change of cents on the held note is silent, and its end below needs no wheel
    // message.
    EXPECT_EQ (render (64, 40, false), Messages {});
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false), (Messages { "off 1 64" }));
}

TEST_F (NoteLogic, BendIsClampedToTwoSemitones)
{
    render (60, 0, false);
    // 250 cents is limited to 200, the end of the wheel, so the value stays within 0 to 16383
    // instead of wrapping.
    EXPECT_EQ (render (60, 250, true), (Messages { "wheel 1 16383" }));
    EXPECT_EQ (render (60, -250, true), (Messages { "wheel 1 0" }));
}

TEST_F (NoteLogic, OctaveShiftMovesEveryOutputNote)
{
    // 86 is the top of the notes-off range; shifted by 24 it becomes 110, still a valid MIDI note.
    const std::vector<std::pair<int, int>> shifts { { 0, 86 }, { 12, 98 }, { -12, 74 }, { 24, 110 }, { -24, 62 } };
    for (const auto& [shift, expected] : shifts)
    {
        SCOPED_TRACE (shift);
        p.transposition = shift;
        EXPECT_EQ (render (86, 0), (Messages { "on 1 " + std::to_string (expected) + " 127" }));
        // Ends the note before the next shift, so each pass begins with nothing held.
        EXPECT_EQ (render (OMBREL_NO_NOTE, 0), (Messages { "off 1 " + std::to_string (expected) }));
    }
}

TEST_F (NoteLogic, NoteOutsideTheMidiRangeIsNotSentButHeld)
{
    // 120 + 24 = 144 lies above 127, so no note-on goes out. currentNote keeps the analysed 120,
    // not the shifted value, and silence then clears it without a note-off, as nothing was
    // started.
    p.transposition = 24;
    EXPECT_EQ (render (120, 0), Messages {});
    EXPECT_EQ (p.currentNote.load(), 120);
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0), Messages {});
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
}

// harmoniseNotes gets its key as arguments here, so the parameters play no part. It stacks scale
// thirds on the note: in C major 62 becomes 62, 65, 69. With the seventh on, 67 in C major becomes
// 67, 71, 77, where 77 replaces the fifth, 74; the minor fifth degree keeps its triad.
TEST_F (NoteLogic, HarmonyInMajorAndMinorKeys)
{
    struct Case
    {
        int mode, tonic;
        bool seventh;
        int note;
        std::vector<int> chord;
    };
    const std::vector<Case> cases {
        // C major: I ii iii IV V vi vii°, the note as root.
        { 0, 5, false, 60, { 60, 64, 67 } }, { 0, 5, false, 62, { 62, 65, 69 } },
        { 0, 5, false, 64, { 64, 67, 71 } }, { 0, 5, false, 65, { 65, 69, 72 } },
        { 0, 5, false, 67, { 67, 71, 74 } }, { 0, 5, false, 69, { 69, 72, 76 } },
        { 0, 5, false, 71, { 71, 74, 77 } },
        // The dominant seventh without its fifth.
        { 0, 5, true, 67, { 67, 71, 77 } },
        // Only the fifth degree changes with the seventh.
        { 0, 5, true, 60, { 60, 64, 67 } },
        // A note outside the scale sounds alone.
        { 0, 5, false, 61, { 61 } },
        // A minor: i ii° III iv v VI VII.
        { 1, 5, false, 57, { 57, 60, 64 } }, { 1, 5, false, 59, { 59, 62, 65 } },
        { 1, 5, false, 60, { 60, 64, 67 } }, { 1, 5, false, 62, { 62, 65, 69 } },
        { 1, 5, false, 64, { 64, 67, 71 } }, { 1, 5, false, 65, { 65, 69, 72 } },
        { 1, 5, false, 67, { 67, 71, 74 } },
        { 1, 5, true, 64, { 64, 67, 71 } },
        // G major (tonic index 6): F# is the seventh degree, F is outside.
        { 0, 6, false, 66, { 66, 69, 72 } }, { 0, 6, false, 65, { 65 } },
        // E minor (mode 1, index 6).
        { 1, 6, false, 64, { 64, 67, 71 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " tonic " + std::to_string (c.tonic) + " note "
                      + std::to_string (c.note) + (c.seventh ? " 7" : ""));
        juce::MidiBuffer midi;
        // An unusual channel and velocity show that the added chord tones copy both from the
        // original note-on.
        midi.addEvent (juce::MidiMessage::noteOn (3, c.note, (juce::uint8) 90), 0);
        p.harmoniseNotes (midi, c.mode, c.tonic, c.seventh);
        Messages expected;
        for (int n : c.chord)
            expected.push_back ("on 3 " + std::to_string (n) + " 90");
        EXPECT_EQ (describe (midi), expected);
    }
}

// The wheel message passes and the controller is dropped. A note-on at velocity 0 means a note-off
// and is expanded to the whole chord, while a true note-off passes as it is: 50 does not become
// 50, 53, 57.
TEST_F (NoteLogic, HarmonyKeepsWheelDropsOtherMessagesAndExpandsSilentNoteOns)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 50), 0);
    p.harmoniseNotes (midi, 0, 5, false);
    EXPECT_EQ (describe (midi), (Messages { "wheel 1 9000", "off 1 60", "off 1 64", "off 1 67", "off 1 50" }));

    juce::MidiBuffer empty;
    p.harmoniseNotes (empty, 0, 5, false);
    EXPECT_TRUE (empty.isEmpty());
}

TEST_F (NoteLogic, HarmonisedBlocksEndWithTheChordThatSounds)
{
    key (0, 5, true);
    h.set ("harmonise", 1);
    EXPECT_EQ (render (67, 0, false, true), (Messages { "on 1 67 127", "on 1 71 127", "on 1 77 127" }));
    // G to A: the held chord's tones go off before the new chord's come on.
    EXPECT_EQ (render (69, 0, false, true),
               (Messages { "off 1 67", "off 1 71", "off 1 77", "on 1 69 127", "on 1 72 127", "on 1 76 127" }));
    // Silence ends all three tones of the chord now sounding, not just its root.
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, true), (Messages { "off 1 69", "off 1 72", "off 1 76" }));
}

TEST_F (NoteLogic, BypassEndsTheSoundingChordOnceAndTheNextNoteStartsAfresh)
{
    p.prepareToPlay (48000, 512);
    // Set again after prepareToPlay so that the notes start at velocity 127 whatever preparation
    // does to the level.
    p.inputLevel = 0.0f;
    key (0, 5, false);
    // processBlockBypassed takes no harmony or bend flags, so the parameters are set to match what
    // render is given.
    h.set ("harmonise", 1);
    h.set ("pitchBend", 1);
    EXPECT_EQ (render (64, 0, true, true), (Messages { "on 1 64 127", "on 1 67 127", "on 1 71 127", "wheel 1 8192" }));

    const auto bypassed = [&]
    {
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlockBypassed (block, midi);
        return describe (midi);
    };
    EXPECT_EQ (bypassed(), (Messages { "off 1 64", "off 1 67", "off 1 71", "wheel 1 8192" }));
    // The second bypassed block finds nothing sounding and sends nothing, so a long bypass does
    // not repeat the note-offs.
    EXPECT_EQ (bypassed(), Messages {});
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
    // Out of bypass the same analysed note is a new note, not a held one.
    EXPECT_EQ (render (64, 0, true, true), (Messages { "on 1 64 127", "on 1 67 127", "on 1 71 127", "wheel 1 8192" }));
}

// Note-offs must come from the record of what was sent, not be worked out again from the current
// settings. Otherwise a setting changed in mid-note would end the wrong notes and leave the real
// ones hanging.
TEST_F (NoteLogic, SettingsChangedWhileANoteSoundsLeaveNothingHanging)
{
    // Channel.
    EXPECT_EQ (render (60, 0, false, false, 1), (Messages { "on 1 60 127" }));
    // Rendered for channel 2, but the note-off goes to channel 1, where the note began.
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, false, 2), (Messages { "off 1 60" }));

    // Seventh switched off under a sounding dominant seventh.
    key (0, 5, true);
    render (67, 0, false, true);
    h.set ("seventh", 0);
    // 77 belongs to the chord only while the seventh is on, yet it still gets its note-off.
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, true), (Messages { "off 1 67", "off 1 71", "off 1 77" }));

    // Harmony switched off under a sounding chord.
    render (60, 0, false, true);
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, false), (Messages { "off 1 60", "off 1 64", "off 1 67" }));

    // Harmony switched on under a single note.
    render (60, 0, false, false);
    // The single note was sent without 64 and 67, so no note-offs for them may appear.
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, true), (Messages { "off 1 60" }));

    // Key changed under a sounding chord.
    key (1, 5, false);
    render (64, 0, false, true);
    key (0, 5, false);
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, true), (Messages { "off 1 64", "off 1 67", "off 1 71" }));

    // Notation changed under a sounding note.
    p.transposition = 12;
    render (60, 0);
    p.transposition = -24;
    // The old note ends at 60 + 12 = 72, as it was sent, and the new one starts at 62 - 24 = 38.
    EXPECT_EQ (render (62, 0), (Messages { "off 1 72", "on 1 38 127" }));
    p.transposition = 0;
    EXPECT_EQ (render (OMBREL_NO_NOTE, 0), (Messages { "off 1 38" }));
    EXPECT_TRUE (p.soundingNotes.isEmpty());
}

// Velocity is 127 * 10^(dynamics * (level - top) / 20), cut to a whole number and kept within 1 to
// 127. At 20 dB below top, full dynamics gives 12.7, so 12, and half dynamics 40.2, so 40. Zero
// dynamics gives 127 even at minus infinity, where the plain product would not be a number.
TEST_F (NoteLogic, VelocityFromLevelAndDynamics)
{
    struct Case
    {
        float level, dynamics;
        int velocity;
    };
    // Full velocity is reached at -16.99 dB; louder input stays at 127.
    const float top = -20.0f + 3.01f; // the reference plus 3.01 dB
    const std::vector<Case> cases {
        { -90.0f, 0.0f, 127 }, { -std::numeric_limits<float>::infinity(), 0.0f, 127 },
        { top - 20.0f, 1.0f, 12 }, { top - 20.0f, 0.5f, 40 },
        { top, 1.0f, 127 }, { top, 0.5f, 127 }, { -10.0f, 1.0f, 127 },
        { top - 6.0206f, 1.0f, 63 },
        // Never 0, which would make the note-on a note-off.
        { -std::numeric_limits<float>::infinity(), 0.5f, 1 }, { top - 100.0f, 1.0f, 1 },
        { top - 60.0f, 1.0f, 1 }, { std::numeric_limits<float>::quiet_NaN(), 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.level) + " dB, dynamics " + std::to_string (c.dynamics));
        p.inputLevel = c.level;
        h.set ("dynamics", c.dynamics);
        EXPECT_EQ ((int) p.velocityFromLevel(), c.velocity);
    }
}

// The quietest input still starts an audible note, alone or as a chord, and
// its end is a real note-off.
TEST_F (NoteLogic, QuietestNoteOnIsStillANoteOn)
{
    p.inputLevel = -200.0f;
    h.set ("dynamics", 1.0f);
    for (const bool harmonise : { false, true })
    {
        SCOPED_TRACE (harmonise ? "harmonised" : "single note");
        key (0, 5, false);
        juce::MidiBuffer midi;
        p.renderNoteMidi (midi, 1, 60, false, harmonise);
        ASSERT_EQ (midi.getNumEvents(), harmonise ? 3 : 1);
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            // Checks the raw bytes: 0x90 is a note-on for channel 1, and a data byte of 0 instead
            // of 1 would turn it into a note-off.
            EXPECT_EQ (message.getRawData()[0], 0x90);
            EXPECT_EQ (message.getRawData()[2], 1);
        }
        // Notes 60 is pitch class 0, and velocity 1 is still enough to show some activity.
        EXPECT_GT (p.noteActivity[0].load(), 0.0f);
        EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, harmonise), harmonise ? (Messages { "off 1 60", "off 1 64", "off 1 67" })
                                                                : (Messages { "off 1 60" }));
    }
}

TEST_F (NoteLogic, NoteActivityFollowsOutputNotesByPitchClass)
{
    // 20 dB below full velocity, which gives velocity 12 at full dynamics.
    p.inputLevel = -20.0f + 3.01f - 20.0f;
    h.set ("dynamics", 1.0f);
    p.transposition = 12;
    render (62, 0);
    // 62 + 12 = 74 and 74 mod 12 = 2, so the entry for pitch class 2 holds the velocity as a
    // fraction of 127. The note's end sets it back to 0.
    EXPECT_NEAR (p.noteActivity[2].load(), 12.0f / 127.0f, 1e-6f);
    for (int pc : { 0, 1, 3, 11 })
        EXPECT_EQ (p.noteActivity[pc].load(), 0.0f);
    render (OMBREL_NO_NOTE, 0);
    EXPECT_EQ (p.noteActivity[2].load(), 0.0f);
}

// The request is honoured even with bend off, and its message comes before the note-on so that the
// note does not start on a bent wheel. It is used up by one block.
TEST_F (NoteLogic, PitchWheelResetRequestCentresTheWheelFirst)
{
    p.requestPitchWheelReset();
    EXPECT_EQ (render (60, 0, false), (Messages { "wheel 1 8192", "on 1 60 127" }));
    EXPECT_FALSE (p.pitchWheelResetRequested.load());
    EXPECT_EQ (render (60, 0, false), Messages {});
}

TEST_F (NoteLogic, NotesOffSequenceCoversTheRangeShifted)
{
    for (const auto& [shift, low, high] : std::vector<std::tuple<int, int, int>> {
             { 0, 36, 86 }, { 24, 60, 110 }, { -24, 12, 62 }, { 12, 48, 98 } })
    {
        SCOPED_TRACE (shift);
        p.transposition = shift;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0); // replaced
        // A pending wheel reset is absorbed by the sequence, which already ends with a centred
        // wheel; leaving it set would send a second one in a later block.
        p.requestPitchWheelReset();
        p.appendNotesOff (midi, 5, 0);

        Messages expected;
        // The swept range moves with the octave shift: 36 to 86 becomes 60 to 110 at +24 and 12 to
        // 62 at -24.
        for (int n = low; n <= high; ++n)
            expected.push_back ("off 5 " + std::to_string (n));
        expected.push_back ("cc 5 123 0");
        expected.push_back ("wheel 5 8192");
        EXPECT_EQ (describe (midi), expected);
        EXPECT_FALSE (p.pitchWheelResetRequested.load());
        for (const auto metadata : midi)
            EXPECT_EQ (metadata.samplePosition, 0);
    }
}

// The sweep covers one channel and the current shift, so notes sent otherwise need their own
// note-offs. Here 60 went out on channel 3 while the sweep is on channel 1, and 70 went out as 94,
// above the unshifted top of 86.
TEST_F (NoteLogic, NotesOffSequenceAlsoReachesNotesSentElsewhere)
{
    struct Case
    {
        int channel, shift, note;
        const char* extra;
    };
    const std::vector<Case> cases { { 3, 0, 60, "off 3 60" }, { 1, 24, 70, "off 1 94" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extra);
        p.transposition = c.shift;
        render (c.note, 0, false, false, c.channel);
        // The shift goes back to 0 while the note sounds, so the sweep is 36 to 86 again in both
        // cases.
        p.transposition = 0;
        juce::MidiBuffer midi;
        p.appendNotesOff (midi, 1, 0);
        const auto messages = describe (midi);
        // 51 swept notes, one extra note-off, then the controller and the wheel. The extra sits at
        // index 51, ahead of the controller; the size is asserted first to keep the indexing in
        // range.
        ASSERT_EQ (messages.size(), 51u + 1u + 2u);
        EXPECT_EQ (messages[51], c.extra);
        EXPECT_EQ (messages[52], "cc 1 123 0");
        EXPECT_TRUE (p.soundingNotes.isEmpty());
        for (int pc = 0; pc < 12; ++pc)
            EXPECT_EQ (p.noteActivity[pc].load(), 0.0f);
        // The flush does not forget the held note: it stays silent.
        EXPECT_EQ (render (c.note, 0, false, false, c.channel), Messages {});
        // The note-off already went out with the flush, so the end of the held note adds nothing,
        // and the next case starts with no note held.
        EXPECT_EQ (render (OMBREL_NO_NOTE, 0, false, false, c.channel), Messages {});
    }
}

TEST (NoteLogicClip, ClampsToFullScale)
{
    float samples[] = { -2.0f, -1.0f, -0.5f, 0.0f, 0.99999988f, 1.0f, 1.5f };
    OmbrelAudioProcessor::clipBlock (samples, 7);
    // The limits are not symmetric: -1.0 is allowed, but the top is 1 - 2^-23, just under 1.0.
    // Values within the limits must come back unchanged, so exact equality is right here.
    const float expected[] = { -1.0f, -1.0f, -0.5f, 0.0f, 0.99999988f, 0.99999988f, 0.99999988f };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (samples[i], expected[i]) << i;
    // Guards the limit itself: if the literal above rounded to 1.0f, the equality checks would
    // still pass but this one would not.
    EXPECT_LT (samples[6], 1.0f);
}
