// Melody recognizer: the note sounding now from synthetic activation frames
// (level threshold, peak test, line split, ties) and the shared row
// operations of the recognizers. The history's growth, ring and resize are
// checked over the family.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/history.h"
#include "recognizers/melody.h"

namespace {

const float floor_level = 1.1920929e-7f; // 2^-23, the floor of activations
const float frame_ms = 32.0f;

// Owns one open recognizer from construction to destruction, so each test can return early on a
// failed ASSERT and still close it.
struct Recognizer {
    melody_recognizer *r = nullptr;
    int32_t lowest = 36;
    int32_t highest = 86;

    // Brings the handle through open, reset, initialize and clear, in that order, so a test can
    // feed at once. The checks are EXPECT because googletest's ASSERT macros return from the
    // function and cannot be used in a constructor. The default growth step of 1875 frames at 32
    // ms comes to 60 seconds.
    Recognizer(int32_t lowest_note, int32_t highest_note, int32_t lines, bool peak_test = true,
               bool offline = false, int32_t growth_step = 1875)
        : lowest(lowest_note), highest(highest_note)
    {
        ombrel_scale chromatic = {12, 0, -1};
        r = melody_recognizer_open(frame_ms, (int8_t)lowest, (int8_t)highest, lines, &chromatic,
                                   nullptr, growth_step, peak_test, offline, false, false);
        EXPECT_NE(r, nullptr);
        EXPECT_TRUE(melody_recognizer_reset(r));
        EXPECT_TRUE(melody_recognizer_initialize(r));
        EXPECT_TRUE(melody_recognizer_clear(r));
    }
    ~Recognizer() { melody_recognizer_close(&r); }

    // A frame with the given notes at their levels, every other note at the floor.
    std::vector<float> frame(std::initializer_list<std::pair<int32_t, float>> notes) const
    {
        std::vector<float> a((size_t)(highest - lowest + 1), floor_level);
        // A note's place in the frame is its distance from the lowest note: 69 in a range from 36
        // lands at index 33. The notes passed in must lie within lowest..highest, since nothing
        // here checks the index.
        for (auto &n : notes) a[(size_t)(n.first - lowest)] = n.second;
        return a;
    }

    bool feed(const std::vector<float> &a, float residual)
    {
        return melody_recognizer_feed(r, a.data(), (int32_t)a.size(), residual);
    }

    // The reported note of a line, 255 when it rests; checks the result flag.
    int32_t note(int32_t line = 0)
    {
        uint8_t out = 0;
        bool reported = melody_recognizer_note(r, line, &out);
        // The return value and the written note have to agree: true comes with a real note, false
        // with 255. Every test that asks through this helper checks that as well.
        EXPECT_EQ(reported, out != 255);
        return out;
    }
};

} // namespace

// Row -1 has to wrap to the last row, 1874, where the plain C++ remainder would give -1. With the
// last argument false the frames held are capped at the capacity, so 3000 frames leave 1875; with
// true all 3000 are held within 3750.
TEST(RecognizerRows, RingRowsNeverNegative)
{
    EXPECT_EQ(history_row(0, 1875), 0);
    EXPECT_EQ(history_row(1874, 1875), 1874);
    EXPECT_EQ(history_row(1875, 1875), 0);
    EXPECT_EQ(history_row(3000, 1875), 1125);
    EXPECT_EQ(history_row(-1, 1875), 1874);
    EXPECT_EQ(history_row(-1, 1), 0);
    EXPECT_EQ(history_frames_held(3000, 1875, false), 1875);
    EXPECT_EQ(history_frames_held(3000, 3750, true), 3000);
    EXPECT_EQ(history_frames_held(10, 1875, false), 10);
    int32_t grown = 0;
    EXPECT_TRUE(history_grown_capacity(1875, 1875, &grown));
    EXPECT_EQ(grown, 3750);
    // 2147483000 + 1875 passes the int32_t maximum of 2147483647, so growth must be refused
    // instead of wrapping. The next call would end at 10 - 20 = -10 rows and is refused too.
    EXPECT_FALSE(history_grown_capacity(2147483000, 1875, &grown));
    EXPECT_FALSE(history_grown_capacity(10, -20, &grown));
}

TEST(RecognizerRows, BestStateTakesFirstMaximumAboveTheFloor)
{
    const float tie[] = {-3.0f, -1.0f, -1.0f, -2.0f};
    // Indices 1 and 2 both hold -1, and the first one wins. Tie handling in the whole recognizer
    // rests on this order.
    EXPECT_EQ(best_state(tie, 4), 1);
    const float low[] = {-90.0f, -100.0f, -INFINITY};
    EXPECT_EQ(best_state(low, 3), 0);
    // Comparisons with NaN are false, so a search that took element 0 as its starting best would
    // stay stuck there. The result 2 shows that the NaN is passed over.
    const float nan_first[] = {NAN, -5.0f, -4.0f};
    EXPECT_EQ(best_state(nan_first, 3), 2);
    int32_t indices[5] = {9, 9, 9, 9, 9};
    fill_indices(indices, 5);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(indices[k], k);
}

TEST(RecognizerRows, LogNormalizeGivesLogProbabilities)
{
    // Two equal scores of 0 have the log sum ln(1 + 1) = ln 2, which is taken from each and leaves
    // two halves.
    float pair[] = {0.0f, 0.0f};
    log_normalize(pair, 2);
    EXPECT_FLOAT_EQ(pair[0], -logf(2.0f));
    EXPECT_FLOAT_EQ(pair[1], -logf(2.0f));

    // These probabilities already add up to 1, so normalising must leave them as they are, and a
    // probability of zero must stay at minus infinity without turning into NaN.
    float row[] = {logf(0.2f), logf(0.5f), logf(0.3f), -INFINITY};
    log_normalize(row, 4);
    EXPECT_NEAR(row[0], logf(0.2f), 1e-6f);
    EXPECT_NEAR(row[1], logf(0.5f), 1e-6f);
    EXPECT_NEAR(row[2], logf(0.3f), 1e-6f);
    EXPECT_EQ(row[3], -INFINITY);

    float unscaled[] = {3.0f, 5.0f, 4.0f};
    log_normalize(unscaled, 3);
    float sum = 0.0f;
    for (float v : unscaled) sum += expf(v);
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // Normalising subtracts one amount from the whole row, so the distance 5 - 3 = 2 survives. The
    // forward step test below relies on this when it compares differences of scores.
    EXPECT_NEAR(unscaled[1] - unscaled[0], 2.0f, 1e-6f);
}

TEST(MelodyRecognizer, LinesFollowTheRangeAndTheSplit)
{
    struct Case {
        int32_t lowest, highest, lines;
        int32_t states0, offset0, lowest0, highest0;
        int32_t states1, lowest1, highest1;
    } cases[] = {
        {36, 86, 1, 52, 0, 36, 86, 0, 255, 255},
        {36, 86, 2, 28, 24, 60, 86, 25, 36, 59},
        {36, 86, 3, 52, 0, 36, 86, 0, 255, 255},
        {36, 59, 2, 0, 0, 255, 255, 25, 36, 59},
        {60, 86, 2, 28, 0, 60, 86, 0, 255, 255},
        {62, 70, 2, 10, 0, 62, 70, 0, 255, 255},
        {59, 60, 2, 2, 1, 60, 60, 2, 59, 59},
    };
    for (const Case &c : cases) {
        melody_recognizer *r = melody_recognizer_open(frame_ms, (int8_t)c.lowest, (int8_t)c.highest,
                                                      c.lines, nullptr, nullptr, 1875, true, false,
                                                      false, false);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->note_count, c.highest - c.lowest + 1);
        const melody_line &a = r->lines[0], &b = r->lines[1];
        EXPECT_EQ(a.state_count, c.states0) << c.lowest << ".." << c.highest << " x" << c.lines;
        EXPECT_EQ(a.activation_offset, c.offset0);
        EXPECT_EQ(a.line_lowest, c.lowest0);
        EXPECT_EQ(a.line_highest, c.highest0);
        EXPECT_EQ(b.state_count, c.states1);
        EXPECT_EQ(b.line_lowest, c.lowest1);
        EXPECT_EQ(b.line_highest, c.highest1);
        EXPECT_EQ(b.activation_offset, 0);
        for (const melody_line *line : {&a, &b}) {
            if (line->state_count == 0) {
                EXPECT_FLOAT_EQ(line->log_prior, -87.3365f);
            } else {
                // The prior is the same for each state and shrinks with their number: for 52
                // states 0.00995 - ln 52 = 0.00995 - 3.95124 = -3.94129, the value checked again
                // further down.
                EXPECT_FLOAT_EQ(line->log_prior, 0.009950321f - logf((float)line->state_count));
            }
            EXPECT_FLOAT_EQ(line->shortest_beats, 0.25f);
            EXPECT_FLOAT_EQ(line->longest_beats, 4.0f);
        }
        // The per-state arrays are looked at only after initialize; a line without states still
        // has null scores then, so code that walks the lines must test state_count first.
        ASSERT_TRUE(melody_recognizer_initialize(r));
        for (const melody_line *line : {&a, &b}) {
            if (line->state_count == 0) {
                EXPECT_EQ(line->scores, nullptr);
                continue;
            }
            // State 0 is the rest and carries 255; state k stands for note line_lowest + k - 1.
            // The other tests turn notes into states with the same rule, for example 69 - 36 + 1 =
            // 34.
            EXPECT_EQ(line->state_notes[0], 255);
            for (int32_t k = 1; k < line->state_count; ++k) {
                EXPECT_EQ(line->state_notes[k], line->line_lowest + k - 1);
            }
        }
        // Close takes the address of the handle and sets it to null.
        EXPECT_TRUE(melody_recognizer_close(&r));
        EXPECT_EQ(r, nullptr);
    }
    melody_recognizer *voice = melody_recognizer_open(frame_ms, 36, 86, 1, nullptr, nullptr, 1875,
                                                      true, false, false, false);
    EXPECT_NEAR(voice->lines[0].log_prior, -3.94129f, 1e-5f);
    EXPECT_EQ(voice->reportable, 1);
    EXPECT_FLOAT_EQ(voice->off_threshold, 0.01f);
    EXPECT_FLOAT_EQ(voice->on_threshold, 0.01f);
    // A null scale is accepted at open and ends up with kind 12, the kind the fixture passes
    // explicitly.
    EXPECT_EQ(voice->scale.kind, 12);
    melody_recognizer_close(&voice);

    // An inverted range and a negative lowest note are both refused at open, with null as the
    // result.
    EXPECT_EQ(melody_recognizer_open(frame_ms, 70, 60, 1, nullptr, nullptr, 1875, true, false,
                                     false, false),
              nullptr);
    EXPECT_EQ(melody_recognizer_open(frame_ms, -1, 60, 1, nullptr, nullptr, 1875, true, false,
                                     false, false),
              nullptr);
}

TEST(MelodyRecognizer, ClearSetsTheFirstRow)
{
    Recognizer m(36, 86, 2);
    melody_line &line = m.r->lines[1];
    line.scores[3] = 1.0f;
    line.emissions[3] = 0.5f;
    line.back_pointers[3] = 0;
    line.reported[3] = 1;
    line.current_state = 3;
    // Clear leaves the frame count alone: the 7 is still there afterwards although the row has
    // been set anew.
    m.r->frames = 7;
    ASSERT_TRUE(melody_recognizer_clear(m.r));
    EXPECT_EQ(m.r->frames, 7);
    for (const melody_line *l : {&m.r->lines[0], &m.r->lines[1]}) {
        EXPECT_EQ(l->current_state, 0);
        for (int32_t k = 0; k < l->state_count; ++k) {
            EXPECT_EQ(l->scores[k], l->log_prior);
            EXPECT_EQ(l->emissions[k], 0.0f);
            // Each state starts out pointing back to itself, and all scores equal the prior, so no
            // state is favoured before the first frame.
            EXPECT_EQ(l->back_pointers[k], k);
            EXPECT_EQ(l->reported[k], 0);
        }
    }
}

// The calls every recognizer refuses are checked over the family; these are
// the melody recognizer's own: a refused note request writes no note.
TEST(MelodyRecognizer, RefusesWrongCalls)
{
    // The variable starts at 0, which differs from the no-note value, so finding OMBREL_NO_NOTE
    // later proves that the refused call wrote it.
    uint8_t note = 0;
    std::vector<float> a(51, 0.5f);
    EXPECT_FALSE(melody_recognizer_note(nullptr, 0, &note));
    EXPECT_EQ(note, OMBREL_NO_NOTE);

    melody_recognizer *r = melody_recognizer_open(frame_ms, 36, 86, 1, nullptr, nullptr, 1875, true,
                                                  false, false, false);
    note = 0;
    // The handle is open but not yet initialized, so the request is refused while the output is
    // still set.
    EXPECT_FALSE(melody_recognizer_note(r, 0, &note));
    EXPECT_EQ(note, OMBREL_NO_NOTE);
    ASSERT_TRUE(melody_recognizer_initialize(r));
    // Nothing fed yet: no row to read.
    note = 0;
    EXPECT_FALSE(melody_recognizer_note(r, 0, &note));
    EXPECT_EQ(note, OMBREL_NO_NOTE);
    EXPECT_FALSE(melody_recognizer_feed(r, nullptr, 51, 0.001f));
    // The frame length must equal the note count, 86 - 36 + 1 = 51. Neither this frame of 50 nor
    // the null pointer may advance the frame count.
    EXPECT_FALSE(melody_recognizer_feed(r, a.data(), 50, 0.001f));
    EXPECT_EQ(r->frames, 0);
    ASSERT_TRUE(melody_recognizer_feed(r, a.data(), 51, 0.001f));
    EXPECT_FALSE(melody_recognizer_note(r, 2, &note));
    EXPECT_FALSE(melody_recognizer_note(r, -1, &note));
    EXPECT_FALSE(melody_recognizer_note(r, 1, &note)); // one line only
    EXPECT_EQ(note, OMBREL_NO_NOTE);
    EXPECT_TRUE(melody_recognizer_close(&r));

    // Opened with the last argument true, the recognizer still initializes, yet a note request is
    // refused and gives no note.
    melody_recognizer *bypassed = melody_recognizer_open(frame_ms, 36, 86, 1, nullptr, nullptr,
                                                         1875, true, false, false, true);
    ASSERT_TRUE(melody_recognizer_initialize(bypassed));
    note = 0;
    EXPECT_FALSE(melody_recognizer_note(bypassed, 0, &note));
    EXPECT_EQ(note, OMBREL_NO_NOTE);
    EXPECT_TRUE(melody_recognizer_close(&bypassed));
}

TEST(MelodyRecognizer, NoteRisingAboveTheOnLevelIsReported)
{
    Recognizer m(36, 86, 1);
    // The residual of 0.0001 is 20 times below even the first level, about 26 dB, so the peak test
    // passes throughout and only the level threshold of 0.01 decides between rest and note.
    const float levels[] = {0.002f, 0.005f, 0.008f, 0.0099f, 0.0101f, 0.02f, 0.2f, 0.6f};
    for (float level : levels) {
        ASSERT_TRUE(m.feed(m.frame({{69, level}}), 0.0001f));
        EXPECT_EQ(m.note(), level > 0.01f ? 69 : 255) << level;
        // The note is the best state even while it is too quiet to report.
        const melody_line &line = m.r->lines[0];
        // Frames are counted from one and rows from zero, so the newest row is frames - 1, wrapped
        // at the capacity.
        int32_t row = (m.r->frames - 1) % m.r->capacity;
        EXPECT_EQ(best_state(line.scores + (size_t)row * line.state_count, line.state_count),
                  69 - 36 + 1);
    }
    EXPECT_EQ(m.r->lines[0].current_state, 69 - 36 + 1);
}

TEST(MelodyRecognizer, FollowsASequenceOfNotes)
{
    Recognizer m(36, 86, 1);
    // Steps of a few semitones switch at once; a leap costs more than a pass
    // through the rest, so its first frame may rest, but never shows a wrong note.
    const int32_t melody[] = {60, 62, 64, 65, 67, 72, 71, 48, 86, 36};
    int32_t previous = -1;
    for (int32_t note : melody) {
        // Among these notes 67 to 72 is a step of exactly 5 and must still switch in its first
        // frame; 71 to 48, 48 to 86 and 86 to 36 are the leaps.
        bool leap = previous >= 0 && abs(note - previous) > 5;
        for (int32_t k = 0; k < 8; ++k) {
            ASSERT_TRUE(m.feed(m.frame({{note, 0.4f}}), 0.002f));
            int32_t got = m.note();
            if (k == 0 && leap) {
                EXPECT_TRUE(got == note || got == 255) << note << " gave " << got;
            } else {
                EXPECT_EQ(got, note) << "frame " << k << " of " << note;
            }
        }
        previous = note;
    }
}

TEST(MelodyRecognizer, LevelHoldsAboveAndReleasesAtTheOffLevel)
{
    Recognizer m(36, 86, 1);
    // The note has to be strictly above 0.01: exactly 0.01 releases it and 0.0101 brings it back.
    // The residual lies 40 dB under the quietest step, so the peak test plays no part.
    struct Step {
        float level;
        int32_t expected;
    } steps[] = {{0.3f, 64},     {0.05f, 64}, {0.0101f, 64}, {0.01f, 255},
                 {0.0101f, 64},  {0.009f, 255}, {0.001f, 255}, {0.5f, 64}};
    for (const Step &s : steps) {
        ASSERT_TRUE(m.feed(m.frame({{64, s.level}}), 0.00001f));
        EXPECT_EQ(m.note(), s.expected) << s.level;
        // current_state follows what is reported, not the best score: it drops to 0, the rest, as
        // soon as the note is too quiet, and is 64 - 36 + 1 = 29 otherwise.
        EXPECT_EQ(m.r->lines[0].current_state, s.expected == 255 ? 0 : 64 - 36 + 1);
    }
}

TEST(MelodyRecognizer, QuietFramesReportNothing)
{
    Recognizer m(36, 86, 1);
    std::vector<float> a(51, 0.009f);
    // Index 20 is note 56, slightly above its neighbours. It clears the residual by a factor of
    // 95, so it is the level threshold that keeps the frame silent.
    a[20] = 0.0095f;
    for (int32_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(m.feed(a, 0.0001f));
        EXPECT_EQ(m.note(), 255);
    }
}

TEST(MelodyRecognizer, LinesSplitAtMiddleC)
{
    Recognizer m(36, 86, 2);
    struct Case {
        std::vector<float> frame;
        int32_t melody, bass;
    } cases[] = {
        {m.frame({{55, 0.4f}}), 255, 55},
        {m.frame({{64, 0.4f}}), 64, 255},
        {m.frame({{64, 0.3f}, {48, 0.5f}}), 64, 48},
        {m.frame({{60, 0.3f}, {59, 0.3f}}), 60, 59},
        {m.frame({{86, 0.2f}, {36, 0.2f}}), 86, 36},
    };
    for (const Case &c : cases) {
        // The recognizer carries its scores from case to case, and a leap may rest for its first
        // frame, so three frames are fed before the notes are read.
        for (int32_t k = 0; k < 3; ++k) ASSERT_TRUE(m.feed(c.frame, 0.001f));
        EXPECT_EQ(m.note(0), c.melody);
        EXPECT_EQ(m.note(1), c.bass);
    }
    // A range wholly below the split has no melody line to ask.
    Recognizer low(36, 59, 2);
    ASSERT_TRUE(low.feed(low.frame({{50, 0.5f}}), 0.001f));
    EXPECT_EQ(low.note(0), 255);
    EXPECT_EQ(low.note(1), 50);
}

TEST(MelodyRecognizer, PeakTestNeedsTwentyDecibelsOverTheResidual)
{
    // Decibels here are 20 log10(level / residual), so 20 dB is a factor of 10: a factor of 9.9
    // gives 19.9 dB and fails, 10.1 gives 20.1 dB and passes. Every level is above 0.01, which
    // leaves the decision to the peak test alone.
    struct Case {
        bool peak_test;
        float level, residual;
        int32_t expected;
    } cases[] = {
        {true, 0.011f, 0.001f, 69},                       // 20.8 dB
        {true, 0.011f, 0.011f / 5.6234133f, 255},         // 15 dB
        {true, 0.5f, 0.5f / 9.9f, 255},                   // just under 20 dB
        {true, 0.5f, 0.5f / 10.1f, 69},                   // just over
        {true, 0.011f, 0.0f, 69},                         // no residual at all
        {false, 0.011f, 0.011f / 5.6234133f, 69},         // test off
    };
    for (const Case &c : cases) {
        Recognizer m(36, 86, 1, c.peak_test);
        for (int32_t k = 0; k < 3; ++k) ASSERT_TRUE(m.feed(m.frame({{69, c.level}}), c.residual));
        EXPECT_EQ(m.note(), c.expected) << c.level << " over " << c.residual;
        EXPECT_EQ(m.r->reportable, c.expected == 69 ? 1 : 0);
    }
    // The strongest note anywhere in the range decides, even on another line.
    Recognizer split(36, 86, 2);
    // Note 48 is 50 times the residual, about 34 dB, and carries the frame for both lines. In the
    // next frame it is only 5 times, about 14 dB, and note 70 goes silent although its own level
    // has not changed.
    ASSERT_TRUE(split.feed(split.frame({{48, 0.5f}, {70, 0.03f}}), 0.01f));
    EXPECT_EQ(split.note(0), 70); // 0.03 alone would be under 20 dB
    ASSERT_TRUE(split.feed(split.frame({{48, 0.05f}, {70, 0.03f}}), 0.01f));
    EXPECT_EQ(split.note(0), 255);
}

TEST(MelodyRecognizer, TiesGoToTheLowerState)
{
    // The peak test is off because notes as strong as the residual sit at 0 dB and would be
    // silenced by it, hiding the tie between the rest and the notes.
    Recognizer m(36, 86, 1, false);
    ASSERT_TRUE(m.feed(std::vector<float>(51, 0.3f), 0.3f));
    EXPECT_EQ(m.note(), 255); // the rest comes first
    ASSERT_TRUE(m.feed(std::vector<float>(51, 0.3f), 0.3f));
    EXPECT_EQ(m.note(), 255);

    Recognizer pair(36, 86, 1, false);
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(pair.feed(pair.frame({{64, 0.3f}, {67, 0.3f}}), 0.001f));
        EXPECT_EQ(pair.note(), 64);
    }
}

TEST(MelodyRecognizer, ForwardStepWeighsMovesAndFloorsScores)
{
    // Notes 60..62: states rest, 60, 61, 62.
    Recognizer m(60, 62, 1, false, true);
    ASSERT_TRUE(m.feed({0.5f, floor_level, floor_level}, 0.01f));
    const melody_line &line = m.r->lines[0];
    const float *row0 = line.scores;
    float sum = 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        // The first frame has no predecessor: its scores are the equal priors plus the log
        // emissions, normalised, and the back pointers name the state itself. The priors cancel in
        // differences, leaving ln(0.5 / 0.01) = 3.91 between note 60 and the rest.
        sum += expf(row0[k]);
        EXPECT_EQ(line.back_pointers[k], k);
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_NEAR(row0[1] - row0[0], logf(0.5f / 0.01f), 1e-5f);
    // The residual serves as the emission of the rest; the notes' own activations follow from
    // state 1.
    EXPECT_FLOAT_EQ(line.emissions[0], 0.01f);
    EXPECT_FLOAT_EQ(line.emissions[1], 0.5f);

    ASSERT_TRUE(m.feed({floor_level, floor_level, 0.5f}, 0.01f));
    // Rows lie one after another with state_count entries each, so the second frame starts at 4.
    const float *row1 = line.scores + 4;
    const int32_t *back1 = line.back_pointers + 4;
    // Two semitones up from the strong 60 costs 0.5, far less than the rest.
    EXPECT_EQ(back1[3], 1);
    EXPECT_EQ(back1[1], 1);
    EXPECT_EQ(back1[0], 1); // into the rest nothing is charged
    // State 61 falls below ln 2^-23 before normalising and is held there.
    float unnormalised3 = row0[1] - 0.5f + logf(0.5f);
    EXPECT_NEAR(row1[2] - row1[3], -15.9424f - unnormalised3, 1e-4f);
    EXPECT_NEAR(row1[0] - row1[3], (row0[1] + logf(0.01f)) - unnormalised3, 1e-4f);
    EXPECT_EQ(m.note(), 62);
}

// The forward step in vector lanes against the plain one, predecessor after
// predecessor: the same scores and back pointers, bit for bit, over line
// sizes below, at and past a vector, two lines, ties between whole runs of
// notes, NaN and floored activations, in both lane widths.
TEST(MelodyRecognizer, ForwardStepInLanesMatchesThePlainStep)
{
    struct range {
        int32_t lowest, highest, lines;
    };
    // These ranges give 4, 9, 52 and 129 states, and 28 and 25 for the two lines, so full vectors
    // and leftovers of different lengths are both met.
    const range ranges[] = {{60, 62, 1}, {60, 67, 1}, {36, 86, 1}, {0, 127, 1}, {36, 86, 2}};
    for (bool wide : {false, true}) {
        for (const range &g : ranges) {
            Recognizer m(g.lowest, g.highest, g.lines, false, true);
            // Where eight lanes are not available, both passes run with four, and the failure
            // message names the width really used.
            m.r->wide = wide && m.r->wide; // eight lanes only where the processor has them
            const int32_t notes = g.highest - g.lowest + 1;
            uint32_t seed = 77u + (uint32_t)notes;
            int32_t compared = 0, different = 0;
            for (int32_t frame = 0; frame < 40; ++frame) {
                std::vector<float> a((size_t)notes, floor_level);
                for (float &v : a) {
                    // A fixed generator in unsigned arithmetic, which wraps by definition, gives
                    // the same frames on each run.
                    seed = seed * 1664525u + 1013904223u;
                    // The top four bits choose the kind of activation: 0 to 5 a level, 6 a NaN,
                    // the rest the floor. The level comes from two lower bits and is 0.05, 0.1,
                    // 0.15 or 0.2. Frames 4, 13, 22 and 31 then overwrite everything with 0.2.
                    const uint32_t pick = seed >> 28;
                    // Quantised levels make ties among notes; some frames tie everything.
                    if (pick < 6) v = 0.05f * (float)(1 + (seed >> 24) % 4);
                    if (pick == 6) v = NAN;
                    if (frame % 9 == 4) v = 0.2f;
                }
                // The plain step from the rows before this frame.
                std::vector<std::vector<float>> before(2);
                for (int32_t l = 0; l < 2; ++l) {
                    const melody_line &line = m.r->lines[l];
                    if (line.state_count == 0 || frame == 0) continue;
                    const int32_t row = history_row(frame - 1, m.r->capacity);
                    // The previous row is copied before the feed, so the plain step works from the
                    // scores the fed step started with, whatever the feed does to the history.
                    before[(size_t)l].assign(line.scores + (size_t)row * (size_t)line.state_count,
                                             line.scores + (size_t)(row + 1) * (size_t)line.state_count);
                }
                ASSERT_TRUE(m.feed(a, 0.02f));
                if (frame == 0) continue;
                for (int32_t l = 0; l < 2; ++l) {
                    const melody_line &line = m.r->lines[l];
                    const int32_t n = line.state_count;
                    if (n == 0) continue;
                    const size_t row = (size_t)history_row(frame, m.r->capacity) * (size_t)n;
                    // Emissions are read back from the recognizer, so this comparison covers the
                    // forward step alone and not how activations become emissions.
                    const float *emissions = line.emissions + row;
                    std::vector<float> next((size_t)n);
                    std::vector<int32_t> from((size_t)n);
                    for (int32_t i = 0; i < n; ++i) {
                        const float e = logf(emissions[i]);
                        // If no predecessor rises above this floor, or all candidates are NaN, the
                        // back pointer stays at 0, the rest.
                        float best = recognizer_log_floor;
                        int32_t winner = 0;
                        for (int32_t j = 0; j < n; ++j) {
                            // Moves between notes are charged by their distance in semitones;
                            // moves into or out of the rest cost nothing.
                            const float t = i != 0 && j != 0 ? line.transitions[abs(i - j)] : 0.0f;
                            // The order of the additions matters: float sums round differently
                            // when regrouped, and the results are compared bit for bit.
                            const float v = before[(size_t)l][(size_t)j] + t + e;
                            // The strict comparison keeps the lowest predecessor on a tie, so the
                            // lanes must settle ties the same way across vector borders.
                            if (v > best) best = v, winner = j;
                        }
                        // The floor is applied before normalising, as in the recognizer; the other
                        // way round would change the sum and with it the whole row.
                        next[(size_t)i] = best < -15.9424f ? -15.9424f : best;
                        from[(size_t)i] = winner;
                    }
                    log_normalize(next.data(), n);
                    for (int32_t i = 0; i < n; ++i, ++compared) {
                        const float got = line.scores[row + (size_t)i];
                        // Comparing bytes tells +0 from -0 and accepts identical NaNs, which ==
                        // would not. Differences are counted, so each range and width gives one
                        // message instead of one per state.
                        different += memcmp(&got, &next[(size_t)i], sizeof(float)) != 0 ||
                                     line.back_pointers[row + (size_t)i] != from[(size_t)i];
                    }
                }
            }
            // Guards against passing with nothing compared; for 60..62 the count is 39 frames
            // times 4 states, 156.
            EXPECT_GT(compared, 0);
            EXPECT_EQ(different, 0) << g.lowest << ".." << g.highest << ", " << g.lines << " lines, "
                                    << (m.r->wide ? "eight" : "four") << " lanes";
        }
    }
}
