// Multi-pitch recognizer, real-time side: its own refusals, the history rows,
// and the note-on / note-off events of synthetic activation frames. The
// history's growth, ring and resize are checked over the family.
#include <gtest/gtest.h>

#include <math.h>

#include <map>
#include <vector>

#include "recognizers/multi_pitch.h"

namespace {

const float tiny = 1.1920929e-7f; // 2^-23, the activation floor
// Event times are the frame index times this duration, so a chord that starts at frame 3 is
// expected at 3 * 32 = 96 ms.
const float frame_ms = 32.0f;

// Opens, resets, initializes and clears a recognizer, in that order; the caller closes it. The
// checks are EXPECT because ASSERT only works in functions returning void, so a failed open is
// reported here but does not stop the helper.
multi_pitch_recognizer *ready(int8_t lowest, int8_t highest, int32_t polyphony = 16,
                              bool offline = true, int32_t growth = 1875,
                              int32_t transposition = 0)
{
    // The open call takes transposition before polyphony, the reverse of this helper's own
    // parameters. Both are int32_t, so swapping them would compile without a warning.
    multi_pitch_recognizer *r = multi_pitch_recognizer_open(
        frame_ms, lowest, highest, transposition, polyphony, growth, offline, false, false, stderr);
    EXPECT_NE(r, nullptr);
    EXPECT_TRUE(multi_pitch_recognizer_reset(r));
    EXPECT_TRUE(multi_pitch_recognizer_initialize(r));
    EXPECT_TRUE(multi_pitch_recognizer_clear(r));
    return r;
}

// The fields of ombrel_event that vary between the tests. In type, 2 is a note-on, 1 a note-off
// and 0 a note-on removed by the polyphony limit. A note-off's level is the activation of its
// frame, while a note-on's level is the tracker's prediction and may exceed 1.
struct Event {
    int32_t type;
    float time;
    int32_t note;
    float level;
};

// Feeds one frame and returns its events; the event array is exactly as
// large as the recognizer asks for, so a write past it shows under ASan.
std::vector<Event> step(multi_pitch_recognizer *r, const std::vector<float> &activations,
                        float residual)
{
    EXPECT_TRUE(multi_pitch_recognizer_feed(r, activations.data(), (int32_t)activations.size(),
                                            residual));
    std::vector<ombrel_event> buffer((size_t)multi_pitch_recognizer_event_capacity(r));
    // A negative start value makes a call that returns true without writing the count fail the
    // check below.
    int32_t count = -5;
    EXPECT_TRUE(multi_pitch_recognizer_get_events(r, buffer.data(), &count));
    EXPECT_GE(count, 0);
    EXPECT_LE(count, (int32_t)buffer.size());
    std::vector<Event> events;
    for (int32_t i = 0; i < count; ++i) {
        const ombrel_event &e = buffer[(size_t)i];
        // Checking these two fields here covers them for each event of the tests that use step, so
        // Event need not carry them.
        EXPECT_EQ(e.string, -1);
        EXPECT_EQ(e.value, r->transposition);
        events.push_back({e.type, e.time, e.note, e.level});
    }
    return events;
}

// Activations over the range with the given notes set, the floor elsewhere.
std::vector<float> frame(const multi_pitch_recognizer *r, std::map<int, float> notes)
{
    std::vector<float> a((size_t)r->note_count, tiny);
    // Activations are indexed from the lowest note: with a range from 36, note 60 is element 24.
    // The notes must lie within the recognizer's range, since the index is not checked.
    for (auto &kv : notes) a[(size_t)(kv.first - r->lowest_note)] = kv.second;
    return a;
}

// Runs a script of frames; returns the events of every frame.
std::vector<std::vector<Event>> run(multi_pitch_recognizer *r,
                                    const std::vector<std::map<int, float>> &frames,
                                    float residual)
{
    // One entry per frame, empty when the frame gave no events. On a freshly cleared recognizer
    // the index is also the frame number, which the tests multiply by 32 to get the expected time.
    std::vector<std::vector<Event>> all;
    for (auto &notes : frames) all.push_back(step(r, frame(r, notes), residual));
    return all;
}

TEST(MultiPitchRecognizer, CoefficientsAndFixedFields)
{
    multi_pitch_recognizer *r = ready(36, 86);
    EXPECT_NEAR(r->alpha, 0.99833846f, 1e-7f);
    EXPECT_EQ(r->beta, 1.0f);
    // Both ends of the range count: 86 - 36 + 1 = 51.
    EXPECT_EQ(r->note_count, 51);
    EXPECT_EQ(r->state_count, 2);
    EXPECT_EQ(r->capacity, 1875);
    // This is ln 0.505, the same value that clear writes as the score of both states in the first
    // row.
    EXPECT_FLOAT_EQ(r->confidence, -0.68319684f);
    EXPECT_FLOAT_EQ(r->shortest_beats, 0.25f);
    EXPECT_FLOAT_EQ(r->longest_beats, 4.0f);
    EXPECT_EQ(r->prediction_frames, 1);
    // Two events for each of the 51 notes, because a repeated attack gives a note-off and a
    // note-on in the same frame.
    EXPECT_EQ(multi_pitch_recognizer_event_capacity(r), 102);
    // The cleared first row: both states at ln 0.505, own back-pointers.
    EXPECT_FLOAT_EQ(r->scores[multi_pitch_index(r, 0, 7, 1)], logf(0.505f));
    // The index arguments are row, note offset from the lowest note, and state, where state 1 is
    // sounding and 0 silent. Offset 7 is note 43 here.
    EXPECT_EQ(r->back_pointers[multi_pitch_index(r, 0, 7, 1)], 1);
    EXPECT_EQ(r->back_pointers[multi_pitch_index(r, 0, 7, 0)], 0);
    multi_pitch_recognizer_close(&r);
    EXPECT_EQ(r, nullptr);
}

// The calls every recognizer refuses are checked over the family; these are
// the multi-pitch recognizer's own.
TEST(MultiPitchRecognizer, RefusesWrongCalls)
{
    // The highest note lies one below the lowest, so the range would hold 59 - 60 + 1 = 0 notes.
    EXPECT_EQ(multi_pitch_recognizer_open(32.0f, 60, 59, 0, 16, 1875, true, false, false, stderr),
              nullptr);
    EXPECT_EQ(multi_pitch_recognizer_open(0.0f, 36, 86, 0, 16, 1875, true, false, false, stderr),
              nullptr);
    // NaN needs its own case: it compares false with everything, so a test for "zero or less"
    // alone would let it through.
    EXPECT_EQ(multi_pitch_recognizer_open(NAN, 36, 86, 0, 16, 1875, true, false, false, stderr),
              nullptr);
    // -1 means no answer and differs from 0, which an initialized recognizer gives when nothing
    // sounds.
    EXPECT_EQ(multi_pitch_recognizer_count_active(nullptr), -1);
    EXPECT_EQ(multi_pitch_recognizer_flush_notes(nullptr, nullptr, nullptr, 120), nullptr);

    multi_pitch_recognizer *r =
        multi_pitch_recognizer_open(32.0f, 36, 86, 0, 16, 1875, true, false, false, stderr);
    std::vector<float> a(51, 0.5f);
    ombrel_event events[102];
    int32_t count = 7;
    // Not initialised yet: the count is left alone.
    EXPECT_FALSE(multi_pitch_recognizer_get_events(r, events, &count));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), -1);
    EXPECT_FALSE(multi_pitch_recognizer_resize(r, 4000));

    EXPECT_TRUE(multi_pitch_recognizer_initialize(r));
    // A refused feed must not use up a row, so the frame counter still stands at 0 afterwards.
    EXPECT_FALSE(multi_pitch_recognizer_feed(r, nullptr, 51, 0.1f));
    EXPECT_EQ(r->frame_count, 0);
    EXPECT_FALSE(multi_pitch_recognizer_get_events(r, events, nullptr));
    // No frame fed: no events, but a valid answer.
    EXPECT_TRUE(multi_pitch_recognizer_get_events(r, events, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 0);
    // Finalize releases the note states but keeps the record, which close must still accept
    // afterwards.
    EXPECT_TRUE(multi_pitch_recognizer_finalize(r));
    EXPECT_EQ(r->note_states, nullptr);
    EXPECT_TRUE(multi_pitch_recognizer_close(&r));
}

// The last flag before the stream bypasses the recognizer. Initialize still succeeds then, but the
// queries refuse as they do before initialization.
TEST(MultiPitchRecognizer, BypassedRecordLeavesTheCountAlone)
{
    multi_pitch_recognizer *r =
        multi_pitch_recognizer_open(32.0f, 36, 86, 0, 16, 1875, true, false, true, stderr);
    ASSERT_TRUE(multi_pitch_recognizer_initialize(r));
    ombrel_event events[102];
    int32_t count = 3;
    EXPECT_FALSE(multi_pitch_recognizer_get_events(r, events, &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), -1);
    multi_pitch_recognizer_close(&r);
}

// A state's score is the log of its share of activation plus residual. Note 60 gives 0.3 / (0.3 +
// 0.1) = 0.75 for sounding and 0.25 for silent; note 61 gives 0.05 / 0.15 = 1/3 for sounding. The
// three equal frames show that the score does not build up from row to row.
TEST(MultiPitchRecognizer, ScoresAreTheShareOfTheNote)
{
    multi_pitch_recognizer *r = ready(60, 61);
    for (int i = 0; i < 3; ++i) {
        std::vector<float> a = {0.3f, 0.05f};
        ASSERT_TRUE(multi_pitch_recognizer_feed(r, a.data(), 2, 0.1f));
        EXPECT_NEAR(expf(r->scores[multi_pitch_index(r, i, 0, 1)]), 0.75f, 1e-5f);
        EXPECT_NEAR(expf(r->scores[multi_pitch_index(r, i, 0, 0)]), 0.25f, 1e-5f);
        EXPECT_NEAR(expf(r->scores[multi_pitch_index(r, i, 1, 1)]), 1.0f / 3.0f, 1e-5f);
        EXPECT_FLOAT_EQ(r->emissions[multi_pitch_index(r, i, 0, 1)], 0.3f);
        EXPECT_FLOAT_EQ(r->emissions[multi_pitch_index(r, i, 0, 0)], 0.1f);
    }
    // Both states of a note follow the better predecessor: state 0 of note 60.
    EXPECT_EQ(r->back_pointers[multi_pitch_index(r, 2, 0, 0)], 1);
    EXPECT_EQ(r->back_pointers[multi_pitch_index(r, 2, 0, 1)], 1);
    // Note 61 is more likely silent, 2/3 against 1/3, so even its sounding state points back to
    // state 0.
    EXPECT_EQ(r->back_pointers[multi_pitch_index(r, 2, 1, 1)], 0);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, TwoNoteChordStartsAndEndsTogether)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(12);
    // The chord covers frames 3 to 8. The other frames hold the floor, which is below the residual
    // of 0.002, so the notes must end at frame 9, or 288 ms.
    for (int f = 3; f < 9; ++f) script[(size_t)f] = {{60, 0.5f}, {64, 0.4f}};
    auto events = run(r, script, 0.002f);
    for (int f = 0; f < 12; ++f) {
        if (f == 3 || f == 9) continue;
        EXPECT_TRUE(events[(size_t)f].empty()) << "frame " << f;
    }
    ASSERT_EQ(events[3].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[3][i].type, 2);
        EXPECT_FLOAT_EQ(events[3][i].time, 96.0f);
    }
    EXPECT_EQ(events[3][0].note, 60);
    EXPECT_EQ(events[3][1].note, 64);
    // The tracker predicts one frame on from a jump: about twice the activation.
    EXPECT_NEAR(events[3][0].level, 2.0f * r->alpha * 0.5f, 1e-4f);
    EXPECT_NEAR(events[3][1].level, 2.0f * r->alpha * 0.4f, 1e-4f);
    ASSERT_EQ(events[9].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[9][i].type, 1);
        EXPECT_FLOAT_EQ(events[9][i].time, 288.0f);
        EXPECT_FLOAT_EQ(events[9][i].level, tiny);
    }
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 0);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, ThreeNoteChordCountsThreeActiveNotes)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(6);
    // The chord enters on the third frame, the first one for which the tracker has a prediction;
    // any earlier and the note-on levels would be 0.
    for (int f = 2; f < 6; ++f) script[(size_t)f] = {{48, 0.3f}, {52, 0.3f}, {55, 0.3f}};
    auto events = run(r, script, 0.01f);
    ASSERT_EQ(events[2].size(), 3u);
    const int notes[3] = {48, 52, 55};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[2][i].type, 2);
        EXPECT_EQ(events[2][i].note, notes[i]);
        EXPECT_FLOAT_EQ(events[2][i].time, 64.0f);
        EXPECT_GT(events[2][i].level, 0.0f);
    }
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 3);
    for (int n : notes) {
        EXPECT_TRUE(r->note_states[n - 36].sounding);
        EXPECT_FLOAT_EQ(r->note_states[n - 36].onset_ms, 64.0f);
    }
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, OverlappingNotesKeepTheirOwnTimes)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(24);
    // The two notes end by different rules. At frame 13 note 60 still exceeds the residual, 0.005
    // against 0.002, and ends only because it is under the off level. At frame 21 note 67 drops
    // below the residual as well.
    for (int f = 2; f <= 12; ++f) script[(size_t)f][60] = 0.6f;
    for (int f = 8; f <= 20; ++f) script[(size_t)f][67] = 0.3f;
    // Note 60 fades to 0.005 (at or below the off level) at frame 13; 67
    // falls under the residual at frame 21.
    script[13][60] = 0.005f;
    script[21][67] = 0.001f;
    auto events = run(r, script, 0.002f);
    std::vector<std::pair<int, Event>> seen;
    // Each event is paired with the index of the frame that returned it, so the frame can be
    // checked separately from the time the event reports.
    for (size_t f = 0; f < events.size(); ++f)
        for (auto &e : events[f]) seen.push_back({(int)f, e});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, 2);
    EXPECT_EQ(seen[0].second.type, 2);
    EXPECT_EQ(seen[0].second.note, 60);
    EXPECT_EQ(seen[1].first, 8);
    EXPECT_EQ(seen[1].second.type, 2);
    EXPECT_EQ(seen[1].second.note, 67);
    EXPECT_EQ(seen[2].first, 13);
    EXPECT_EQ(seen[2].second.type, 1);
    EXPECT_EQ(seen[2].second.note, 60);
    EXPECT_FLOAT_EQ(seen[2].second.level, 0.005f);
    EXPECT_FLOAT_EQ(seen[2].second.time, 13 * 32.0f);
    EXPECT_EQ(seen[3].first, 21);
    EXPECT_EQ(seen[3].second.type, 1);
    EXPECT_EQ(seen[3].second.note, 67);
    EXPECT_FLOAT_EQ(seen[3].second.level, 0.001f);
    multi_pitch_recognizer_close(&r);
}

// The activation exceeds the residual of 0.01 from the first frame, so a better score alone does
// not start a note; it must also pass 0.1. The value is 0.05 + 0.01 * f, which first does so at f
// = 6 with 0.11.
TEST(MultiPitchRecognizer, RisingNoteStartsWhereItPassesTheOnLevel)
{
    multi_pitch_recognizer *r = ready(36, 86);
    int started = -1;
    int f = 0;
    // The bound lies slightly above 0.2 so that rounding in the repeated additions does not cost
    // the last step.
    for (float a = 0.05f; a <= 0.2001f; a += 0.01f, ++f) {
        auto events = step(r, frame(r, {{62, a}}), 0.01f);
        if (!events.empty()) {
            // A second frame with events would fail here: the slow rise after the start must not
            // count as a new attack.
            ASSERT_EQ(started, -1);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].type, 2);
            started = f;
            EXPECT_GT(a, 0.1f);
            EXPECT_LE(a - 0.01f, 0.1f);
        }
    }
    EXPECT_EQ(started, 6);
    // Hysteresis: it stays on until 0.01, not below 0.1.
    EXPECT_TRUE(step(r, frame(r, {{62, 0.05f}}), 0.001f).empty());
    EXPECT_TRUE(step(r, frame(r, {{62, 0.011f}}), 0.001f).empty());
    // Exactly 0.01 already ends the note. The residual was lowered to 0.001 for these steps so
    // that the off level, not the score, decides.
    auto off = step(r, frame(r, {{62, 0.01f}}), 0.001f);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].type, 1);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, LargerResidualEndsASoundingNote)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(8, {{50, 0.4f}});
    run(r, script, 0.05f);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 1);
    // The activation stays at 0.4, far above the off level. Only the residual changes, which gives
    // silence the larger share, 0.6 against 0.4.
    auto off = step(r, frame(r, {{50, 0.4f}}), 0.6f);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].type, 1);
    EXPECT_FLOAT_EQ(off[0].level, 0.4f);
    EXPECT_EQ(r->note_states[50 - 36].on, 0);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, ReattackGivesOffThenOnInOneFrame)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(8, {{57, 0.3f}});
    // The jump comes at frame 8 while the note is still sounding. The off event comes first, so
    // that the old note is ended before the new one begins, and the onset time moves to 256 ms.
    script.push_back({{57, 0.7f}});
    auto events = run(r, script, 0.01f);
    ASSERT_EQ(events.back().size(), 2u);
    EXPECT_EQ(events.back()[0].type, 1);
    EXPECT_EQ(events.back()[0].note, 57);
    EXPECT_FLOAT_EQ(events.back()[0].level, 0.7f);
    EXPECT_EQ(events.back()[1].type, 2);
    EXPECT_EQ(events.back()[1].note, 57);
    EXPECT_GT(events.back()[1].level, 0.7f);
    EXPECT_FLOAT_EQ(r->note_states[57 - 36].onset_ms, 8 * 32.0f);
    // Holding the new level: no further attack.
    EXPECT_TRUE(step(r, frame(r, {{57, 0.7f}}), 0.01f).empty());
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, EqualScoresCountAsSilent)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(6, {{60, 0.4f}});
    // Activation and residual are both 0.4, so each state has a share of one half. The activation
    // is above the on level, which leaves the tie as the only reason for silence.
    auto events = run(r, script, 0.4f);
    for (auto &e : events) EXPECT_TRUE(e.empty());
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 0);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, PolyphonyLimitRemovesTheWeakestNoteOns)
{
    multi_pitch_recognizer *r = ready(36, 86, 4);
    // Three quiet frames come first so that the prediction exists when the chord arrives. On the
    // very first frame the levels would all be 0 and could not be ranked.
    std::vector<std::map<int, float>> script(3);
    std::map<int, float> chord = {{48, 0.3f}, {50, 0.4f}, {52, 0.5f},
                                  {53, 0.6f}, {55, 0.7f}, {57, 0.8f}};
    script.push_back(chord);
    auto events = run(r, script, 0.01f);
    ASSERT_EQ(events[3].size(), 6u);
    int kept = 0;
    for (auto &e : events[3]) {
        // Removed note-ons keep their place in the array with type 0 and level 0, so the count
        // stays 6 and a reader has to skip them by type.
        if (e.note == 48 || e.note == 50) {
            EXPECT_EQ(e.type, 0);
            EXPECT_EQ(e.level, 0.0f);
        } else {
            EXPECT_EQ(e.type, 2);
            ++kept;
        }
    }
    EXPECT_EQ(kept, 4);
    // A removed note is still tracked as sounding and only marked as dropped; the active count
    // leaves it out.
    EXPECT_TRUE(r->note_states[48 - 36].dropped);
    EXPECT_TRUE(r->note_states[48 - 36].sounding);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 4);
    // The removed notes still end with a note-off.
    auto off = step(r, frame(r, {}), 0.01f);
    ASSERT_EQ(off.size(), 6u);
    for (auto &e : off) EXPECT_EQ(e.type, 1);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 0);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, NoteOnsEqualToTheThresholdStay)
{
    // The limit is a level threshold, not a strict maximum. With three equal notes and room for
    // two, none is weaker than the second strongest, so all three stay and the active count
    // exceeds the limit.
    multi_pitch_recognizer *r = ready(36, 86, 2);
    std::vector<std::map<int, float>> script(3);
    script.push_back({{60, 0.5f}, {62, 0.5f}, {64, 0.5f}});
    auto events = run(r, script, 0.01f);
    ASSERT_EQ(events[3].size(), 3u);
    for (auto &e : events[3]) EXPECT_EQ(e.type, 2);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 3);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, NoPolyphonyLetsNoNoteOnThrough)
{
    multi_pitch_recognizer *r = ready(36, 86, 0);
    std::vector<std::map<int, float>> script(3);
    script.push_back({{60, 0.5f}});
    auto events = run(r, script, 0.01f);
    ASSERT_EQ(events[3].size(), 1u);
    // Even with no voices allowed, the note-on is reported as a removed event and not left out.
    EXPECT_EQ(events[3][0].type, 0);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 0);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, WidestRangeFillsTwoEventsPerNote)
{
    // The limit of 10 removes nothing here, because the 105 note-ons of a frame have equal levels.
    // That lets the third frame fill the whole array of 2 * 105 = 210 events.
    multi_pitch_recognizer *r = ready(15, 119, 10);
    ASSERT_EQ(r->note_count, 105);
    ASSERT_EQ(multi_pitch_recognizer_event_capacity(r), 210);
    std::vector<float> half(105, 0.5f), loud(105, 0.9f);
    auto first = step(r, half, 0.1f);
    ASSERT_EQ(first.size(), 105u);
    for (auto &e : first) {
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.level, 0.0f); // the prediction exists only from the third frame
    }
    EXPECT_TRUE(step(r, half, 0.1f).empty());
    auto third = step(r, loud, 0.1f);
    ASSERT_EQ(third.size(), 210u);
    for (size_t n = 0; n < 105; ++n) {
        // Events are grouped by note, not by type: note 15 + n has its note-off at 2n and its
        // note-on at 2n + 1.
        const Event &off = third[2 * n];
        const Event &on = third[2 * n + 1];
        EXPECT_EQ(off.type, 1);
        EXPECT_EQ(off.note, 15 + (int)n);
        EXPECT_FLOAT_EQ(off.level, 0.9f);
        EXPECT_EQ(on.type, 2);
        EXPECT_EQ(on.note, 15 + (int)n);
        // The prediction carries the last rise one frame on: 0.9 + (0.9 - 0.5) = 1.3, which an
        // alpha just under 1 brings down to about 1.2987.
        EXPECT_NEAR(on.level, 1.2987f, 1e-4f);
        EXPECT_FLOAT_EQ(on.time, 64.0f);
    }
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, EventsCarryTheTranspositionButNotTheShift)
{
    // The arguments before the 5 repeat the defaults. The note must stay 60 and not become 65;
    // step checks that the 5 arrives in the event's value field.
    multi_pitch_recognizer *r = ready(36, 86, 16, true, 1875, 5);
    std::vector<std::map<int, float>> script(3, {{60, 0.5f}});
    auto events = run(r, script, 0.01f);
    ASSERT_EQ(events[0].size(), 1u);
    EXPECT_EQ(events[0][0].note, 60);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, ResetThenClearRestartsTheClock)
{
    multi_pitch_recognizer *r = ready(36, 86);
    std::vector<std::map<int, float>> script(5, {{60, 0.5f}});
    run(r, script, 0.01f);
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 1);
    EXPECT_TRUE(multi_pitch_recognizer_reset(r));
    EXPECT_TRUE(multi_pitch_recognizer_clear(r));
    EXPECT_EQ(multi_pitch_recognizer_count_active(r), 0);
    // A different note shows that the old state is gone: if note 60 were still sounding, its fall
    // to the floor would add a note-off to this frame. The time of 0 shows that the frame counter
    // restarted.
    auto events = step(r, frame(r, {{62, 0.5f}}), 0.01f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].note, 62);
    EXPECT_FLOAT_EQ(events[0].time, 0.0f);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchRecognizer, NonFiniteActivationsStayInBounds)
{
    multi_pitch_recognizer *r = ready(36, 86);
    // Mixes NaN with a negative, a zero and an infinite activation, and the residual is NaN too.
    // Besides the checks below, step confirms in each frame that the event count fits the array.
    std::vector<float> a(51, NAN);
    a[3] = -1.0f;
    a[4] = 0.0f;
    a[5] = INFINITY;
    for (int f = 0; f < 4; ++f) step(r, a, NAN);
    for (int32_t n = 0; n < r->note_count; ++n) {
        const float s0 = r->scores[multi_pitch_index(r, 3, n, 0)];
        // Scores are logs of shares, so minus infinity is a valid result for a share of 0 and NaN
        // is tolerated; only plus infinity is ruled out.
        EXPECT_FALSE(isinf(s0) && s0 > 0) << n;
    }
    EXPECT_GE(multi_pitch_recognizer_count_active(r), 0);
    multi_pitch_recognizer_close(&r);
}

} // namespace
