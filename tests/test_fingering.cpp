// Guitar fingering on a standard-tuned 24-fret guitar: single notes, chords,
// span rules, hand movement, release on note-off, and the refusals; last, the
// fingering driven by the multi-pitch recognizer's own note states.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "recognizers/guitar_fingering.h"
#include "recognizers/multi_pitch.h"

namespace {

const uint8_t standard[6] = {40, 45, 50, 55, 59, 64};
const int lowest = 40;
const int highest = 88;
using Frets = std::array<int32_t, 6>;

struct Guitar {
    std::vector<multi_pitch_note_state> states =
        std::vector<multi_pitch_note_state>(highest - lowest + 1);
    guitar_fingering *f = nullptr;

    Guitar(bool bypass = false)
    {
        f = guitar_fingering_open(standard, 6, 24, lowest, highest, states.data(), bypass);
    }
    ~Guitar() { guitar_fingering_close(&f); }

    // Exactly these notes sound (onsets in the order given).
    void sound(std::vector<int> notes, float onset = 0.0f)
    {
        for (auto &s : states) s = multi_pitch_note_state{};
        for (int n : notes) {
            states[(size_t)(n - lowest)].sounding = 1;
            states[(size_t)(n - lowest)].onset_ms = onset;
        }
    }
    // A frame with one note-on, as the road would pass it.
    bool play(std::vector<int> notes, float now_ms = 0.0f)
    {
        sound(notes, now_ms);
        ombrel_event on = {2, now_ms, (uint8_t)notes.back(), 0.5f, -1, 0};
        return guitar_fingering_assign(f, &on, 1, now_ms);
    }
    Frets frets() const
    {
        Frets out;
        const int32_t *p = guitar_fingering_frets(f);
        for (int i = 0; i < 6; ++i) out[(size_t)i] = p[i];
        return out;
    }
};

TEST(GuitarFingering, OpensClearedWithItsSizes)
{
    Guitar g;
    ASSERT_NE(g.f, nullptr);
    EXPECT_EQ(g.f->position_count, 150);
    EXPECT_EQ(g.f->max_total_span, 8);
    EXPECT_EQ(g.f->max_fret_span, 3);
    EXPECT_TRUE(g.f->allocated);
    EXPECT_EQ(g.frets(), (Frets{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(guitar_fingering_position(g.f), -1);
    EXPECT_EQ(guitar_fingering_status(g.f), 0);
}

TEST(GuitarFingering, SingleNotesTakeTheCheapestPosition)
{
    struct Case {
        int note;
        Frets frets;
        int32_t position;
    };
    const Case cases[] = {
        {64, {0, -1, -1, -1, -1, -1}, -1}, // E4: the open first string
        {65, {1, -1, -1, -1, -1, -1}, 1},  // F4: first fret, not the sixth of string 2
        {40, {-1, -1, -1, -1, -1, 0}, -1}, // E2: only the open sixth string reaches it
        {59, {-1, 0, -1, -1, -1, -1}, -1}, // B3: the open second string
        {88, {24, -1, -1, -1, -1, -1}, 24}, // the top of the neck
    };
    for (const Case &c : cases) {
        Guitar g;
        EXPECT_TRUE(g.play({c.note})) << c.note;
        EXPECT_EQ(g.frets(), c.frets) << c.note;
        EXPECT_EQ(guitar_fingering_position(g.f), c.position) << c.note;
        EXPECT_EQ(guitar_fingering_status(g.f), 0);
    }
}

TEST(GuitarFingering, OpenChordOfCMajor)
{
    Guitar g;
    EXPECT_TRUE(g.play({48, 52, 55, 60, 64}));
    EXPECT_EQ(g.frets(), (Frets{0, 1, 0, 2, 3, -1}));
    EXPECT_EQ(guitar_fingering_position(g.f), 1);
}

TEST(GuitarFingering, SixNoteOpenChordOfGMajor)
{
    Guitar g;
    EXPECT_TRUE(g.play({43, 47, 50, 55, 59, 67}));
    EXPECT_EQ(g.frets(), (Frets{3, 0, 0, 0, 2, 3}));
    EXPECT_EQ(guitar_fingering_position(g.f), 2);
}

TEST(GuitarFingering, PowerChordOnTwoStrings)
{
    Guitar g;
    // A2 and E3: the open fifth string and the second fret of the fourth.
    EXPECT_TRUE(g.play({45, 52}));
    EXPECT_EQ(g.frets(), (Frets{-1, -1, -1, 2, 0, -1}));
    EXPECT_EQ(guitar_fingering_position(g.f), 2);
}

TEST(GuitarFingering, ChordWiderThanTheHandIsRefused)
{
    Guitar g;
    ASSERT_TRUE(g.play({65}));
    const Frets before = g.frets();
    EXPECT_FALSE(g.play({41, 70}));
    EXPECT_EQ(guitar_fingering_status(g.f), 1);
    EXPECT_EQ(g.frets(), before);
    EXPECT_EQ(guitar_fingering_position(g.f), 1);
    // The next playable frame clears the status.
    EXPECT_TRUE(g.play({64}));
    EXPECT_EQ(guitar_fingering_status(g.f), 0);
}

TEST(GuitarFingering, MoreNotesThanStringsLeaveTheFingering)
{
    Guitar g;
    ASSERT_TRUE(g.play({65}));
    ASSERT_FALSE(g.play({41, 70}));
    ASSERT_EQ(guitar_fingering_status(g.f), 1);
    EXPECT_FALSE(g.play({40, 45, 50, 55, 59, 64, 67}));
    EXPECT_EQ(g.frets(), (Frets{1, -1, -1, -1, -1, -1}));
    // The attempt itself resets the status.
    EXPECT_EQ(guitar_fingering_status(g.f), 0);
}

TEST(GuitarFingering, HandMovementFadesWithTime)
{
    struct Case {
        float now_ms;
        Frets frets;
    };
    // After D5 at the tenth fret, G4 stays near the hand (string 2, fret 8)
    // at once, but long afterwards the cheaper third fret of string 1 wins.
    for (Case c : {Case{0.0f, {-1, 8, -1, -1, -1, -1}}, Case{20000.0f, {3, -1, -1, -1, -1, -1}}}) {
        Guitar g;
        ASSERT_TRUE(g.play({74}));
        ASSERT_EQ(g.frets(), (Frets{10, -1, -1, -1, -1, -1}));
        EXPECT_TRUE(g.play({67}, c.now_ms)) << c.now_ms;
        EXPECT_EQ(g.frets(), c.frets) << c.now_ms;
        EXPECT_FLOAT_EQ(g.f->last_time_ms, c.now_ms);
    }
}

TEST(GuitarFingering, NoteOffReleasesOnlyItsString)
{
    Guitar g;
    ASSERT_TRUE(g.play({48, 52, 55, 60, 64}));
    ombrel_event off[2] = {{1, 32.0f, 60, 0.01f, -1, 0}, {1, 32.0f, 61, 0.01f, -1, 0}};
    EXPECT_FALSE(guitar_fingering_assign(g.f, off, 2, 32.0f));
    EXPECT_EQ(g.frets(), (Frets{0, -1, 0, 2, 3, -1}));
    EXPECT_EQ(guitar_fingering_status(g.f), 0);
    // The position follows what is still fretted: the first fret went with
    // the released string.
    EXPECT_EQ(guitar_fingering_position(g.f), 2);
}

TEST(GuitarFingering, SilentAndDroppedNoteOnsDoNotFinger)
{
    Guitar g;
    ASSERT_TRUE(g.play({64}));
    // A note-on of level 0 (a removed one, or the first frames' prediction).
    g.sound({65});
    ombrel_event quiet[2] = {{2, 0.0f, 65, 0.0f, -1, 0}, {0, 0.0f, 66, 0.0f, -1, 0}};
    EXPECT_FALSE(guitar_fingering_assign(g.f, quiet, 2, 0.0f));
    EXPECT_EQ(g.frets(), (Frets{0, -1, -1, -1, -1, -1}));
    // A note dropped by the polyphony limit is not among the sounding notes.
    g.sound({64, 65});
    g.states[65 - lowest].dropped = 1;
    ombrel_event on = {2, 0.0f, 64, 0.5f, -1, 0};
    EXPECT_TRUE(guitar_fingering_assign(g.f, &on, 1, 0.0f));
    EXPECT_EQ(g.frets(), (Frets{0, -1, -1, -1, -1, -1}));
    // No sounding note at all.
    g.sound({});
    EXPECT_FALSE(guitar_fingering_assign(g.f, &on, 1, 0.0f));
}

TEST(GuitarFingering, TwoNotesMayShareAStringAndTheLaterOneHoldsIt)
{
    Guitar g;
    // E2 and F#2 exist only on the sixth string.
    g.sound({40});
    g.states[42 - lowest].sounding = 1;
    g.states[42 - lowest].onset_ms = 64.0f;
    ombrel_event on = {2, 64.0f, 42, 0.5f, -1, 0};
    EXPECT_TRUE(guitar_fingering_assign(g.f, &on, 1, 64.0f));
    EXPECT_EQ(g.frets(), (Frets{-1, -1, -1, -1, -1, 2}));
    EXPECT_EQ(guitar_fingering_position(g.f), 2);
    // With a third note the shared string is no longer allowed.
    g.states[45 - lowest].sounding = 1;
    EXPECT_FALSE(guitar_fingering_assign(g.f, &on, 1, 96.0f));
    EXPECT_EQ(guitar_fingering_status(g.f), 1);
    EXPECT_EQ(g.frets(), (Frets{-1, -1, -1, -1, -1, 2}));
}

TEST(GuitarFingering, RefusalsAndMissingRecords)
{
    std::vector<multi_pitch_note_state> states(49);
    const uint8_t falling[6] = {64, 59, 55, 50, 45, 40};
    EXPECT_EQ(guitar_fingering_open(nullptr, 6, 24, 40, 88, states.data(), false), nullptr);
    EXPECT_EQ(guitar_fingering_open(standard, 7, 24, 40, 88, states.data(), false), nullptr);
    EXPECT_EQ(guitar_fingering_open(standard, 6, -1, 40, 88, states.data(), false), nullptr);
    EXPECT_EQ(guitar_fingering_open(falling, 6, 24, 64, 88, states.data(), false), nullptr);
    EXPECT_FALSE(guitar_fingering_close(nullptr));
    guitar_fingering *none = nullptr;
    EXPECT_FALSE(guitar_fingering_close(&none));
    EXPECT_FALSE(guitar_fingering_clear(nullptr));
    EXPECT_EQ(guitar_fingering_frets(nullptr), nullptr);
    EXPECT_EQ(guitar_fingering_position(nullptr), -1);
    EXPECT_EQ(guitar_fingering_status(nullptr), 0);
    ombrel_event on = {2, 0.0f, 64, 0.5f, -1, 0};
    EXPECT_FALSE(guitar_fingering_assign(nullptr, &on, 1, 0.0f));

    Guitar g;
    g.sound({64});
    EXPECT_FALSE(guitar_fingering_assign(g.f, nullptr, 1, 0.0f));
    EXPECT_FALSE(guitar_fingering_assign(g.f, &on, 0, 0.0f));
    EXPECT_EQ(g.frets(), (Frets{-1, -1, -1, -1, -1, -1}));

    Guitar bypassed(true);
    bypassed.sound({64});
    EXPECT_FALSE(guitar_fingering_assign(bypassed.f, &on, 1, 0.0f));
    EXPECT_EQ(bypassed.frets(), (Frets{-1, -1, -1, -1, -1, -1}));
}

TEST(GuitarFingering, ClearForgetsTheHand)
{
    Guitar g;
    ASSERT_TRUE(g.play({48, 52, 55, 60, 64}, 500.0f));
    ASSERT_FALSE(g.play({41, 70}, 600.0f));
    EXPECT_TRUE(guitar_fingering_clear(g.f));
    EXPECT_EQ(g.frets(), (Frets{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(guitar_fingering_position(g.f), -1);
    EXPECT_EQ(guitar_fingering_status(g.f), 0);
    EXPECT_EQ(g.f->last_time_ms, 0.0f);
}

TEST(GuitarFingering, FretlessNeckStillFitsItsPaths)
{
    std::vector<multi_pitch_note_state> states(6);
    const uint8_t tuning[6] = {40, 41, 42, 43, 44, 45};
    guitar_fingering *f = guitar_fingering_open(tuning, 6, 0, 40, 45, states.data(), false);
    ASSERT_NE(f, nullptr);
    for (auto &s : states) s.sounding = 1;
    ombrel_event on = {2, 0.0f, 45, 0.5f, -1, 0};
    EXPECT_TRUE(guitar_fingering_assign(f, &on, 1, 0.0f));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f->string_frets[i], 0);
    guitar_fingering_close(&f);
}

TEST(GuitarFingering, FollowsTheRecognizersNoteStates)
{
    multi_pitch_recognizer *r =
        multi_pitch_recognizer_open(32.0f, 40, 88, 0, 6, 1875, false, false, false, stderr);
    ASSERT_TRUE(multi_pitch_recognizer_initialize(r));
    ASSERT_TRUE(multi_pitch_recognizer_clear(r));
    guitar_fingering *f = guitar_fingering_open(standard, 6, 24, 40, 88, r->note_states, false);
    ASSERT_NE(f, nullptr);
    std::vector<ombrel_event> events((size_t)multi_pitch_recognizer_event_capacity(r));
    bool assigned = false;
    for (int frame = 0; frame < 8; ++frame) {
        std::vector<float> a(49, 1.1920929e-7f);
        if (frame >= 3)
            for (int n : {48, 52, 55, 60, 64}) a[(size_t)(n - 40)] = 0.4f;
        ASSERT_TRUE(multi_pitch_recognizer_feed(r, a.data(), 49, 0.01f));
        int32_t count = 0;
        ASSERT_TRUE(multi_pitch_recognizer_get_events(r, events.data(), &count));
        if (count > 0) assigned = guitar_fingering_assign(f, events.data(), count, frame * 32.0f);
        if (frame == 3) EXPECT_TRUE(assigned);
    }
    EXPECT_EQ(f->string_frets[0], 0);
    EXPECT_EQ(f->string_frets[1], 1);
    EXPECT_EQ(f->string_frets[2], 0);
    EXPECT_EQ(f->string_frets[3], 2);
    EXPECT_EQ(f->string_frets[4], 3);
    EXPECT_EQ(f->string_frets[5], -1);
    // The events themselves keep string -1.
    EXPECT_EQ(events[0].string, -1);
    guitar_fingering_close(&f);
    multi_pitch_recognizer_close(&r);
}

} // namespace
