// Melody flush and collect: a recognizer fed synthetic activation frames
// offline, then its history turned into note and rest records (path trace,
// smoothing at the tempo, scale snapping, key sections, two lines).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <utility>
#include <vector>

#include "base/scale.h"
#include "lists/lists.h"
#include "recognizers/melody.h"
#include "recognizers/melody_flush.h"
#include "theory/theory.h"

namespace {

const float floor_level = 1.1920929e-7f; // 2^-23, the floor of activations
const float frame_ms = 32.0f;
const int32_t lowest = 36;
const int32_t highest = 86;
const int32_t note_count = highest - lowest + 1;

const ombrel_scale chromatic = {OMBREL_SCALE_CHROMATIC, 0, -1};
const ombrel_scale c_major = {OMBREL_SCALE_FIXED, 1, 0};
const ombrel_scale automatic = {OMBREL_SCALE_AUTOMATIC, 0, -1};

struct Record {
    float onset;
    float duration;
    int32_t note;
    float level;
    int32_t line;
};

std::vector<Record> records(const ombrel_list *list)
{
    std::vector<Record> out;
    if (!list) return out;
    for (const ombrel_node *n = list->head; n; n = n->next) {
        const ombrel_recognized_note *r = (const ombrel_recognized_note *)n->data;
        out.push_back({r->onset, r->duration, r->note, r->level, r->line});
    }
    return out;
}

void expect_records(const ombrel_list *list, const std::vector<Record> &expected)
{
    ASSERT_NE(list, nullptr);
    std::vector<Record> got = records(list);
    EXPECT_EQ(list->count, (uint64_t)got.size());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].onset, expected[i].onset);
        EXPECT_EQ(got[i].duration, expected[i].duration);
        EXPECT_EQ(got[i].note, expected[i].note);
        EXPECT_EQ(got[i].level, expected[i].level);
        EXPECT_EQ(got[i].line, expected[i].line);
    }
}

typedef std::vector<std::pair<int32_t, float>> Notes;

// A voice-range recognizer over its own scale mask, fed frame by frame.
struct Melody {
    ombrel_scale scale;
    uint8_t mask[note_count];
    melody_recognizer *r = nullptr;

    explicit Melody(const ombrel_scale &s, int32_t lines = 1, bool offline = true,
                    int32_t growth_step = 1875, bool beat_synchronous = false)
        : scale(s)
    {
        build_scale_mask(&scale, note_count, lowest, highest, mask);
        r = melody_recognizer_open(frame_ms, lowest, highest, lines, &scale, mask, growth_step,
                                   true, offline, beat_synchronous, false);
        EXPECT_NE(r, nullptr);
        EXPECT_TRUE(melody_recognizer_reset(r));
        EXPECT_TRUE(melody_recognizer_initialize(r));
        EXPECT_TRUE(melody_recognizer_clear(r));
    }
    ~Melody() { melody_recognizer_close(&r); }

    // `frames` frames with the given notes at their levels, all other notes at
    // the floor.
    void feed(int32_t frames, const Notes &notes, float residual = 0.1f)
    {
        std::vector<float> a((size_t)note_count, floor_level);
        for (const auto &n : notes) a[(size_t)(n.first - lowest)] = n.second;
        for (int32_t i = 0; i < frames; ++i)
            ASSERT_TRUE(melody_recognizer_feed(r, a.data(), note_count, residual));
    }

    // 100 frames: note 60 at 0.5 on frames 10..59, rests around it.
    void feed_single_note()
    {
        feed(10, {});
        feed(50, {{60, 0.5f}});
        feed(40, {});
    }
};

// A list of sections; each {start, end, key}.
struct Sections {
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    Sections(std::initializer_list<ombrel_section> sections)
    {
        for (const ombrel_section &s : sections) {
            ombrel_section *copy = (ombrel_section *)malloc(sizeof(ombrel_section));
            *copy = s;
            append_node(list, new_node(nullptr, nullptr, copy));
        }
    }
    ~Sections() { free_list(list); }
};

const ombrel_key c_major_key = {0, 5};

struct ListGuard {
    ombrel_list *list;
    ~ListGuard() { free_list(list); }
};

TEST(MelodyCollect, SingleNoteGivesTheLeadingRestAndTheNote)
{
    // The history grows many times with a small step; the result must not
    // depend on it.
    for (int32_t step : {1875, 7}) {
        SCOPED_TRACE(step);
        Melody m(chromatic, 1, true, step);
        m.feed_single_note();
        Sections sections({{0.0f, 3168.0f, 0.0f, c_major_key}});
        ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, 120)};
        expect_records(melody.list, {{0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 1568.0f, 60, 0.5f, 0}});
    }
}

struct TempoCase {
    int32_t tempo;
    std::vector<Record> expected;
};

// The smoothing window is a sixteenth note at the tempo, padded with rests,
// so the note ends one frame early at 120 BPM (window 3) and six frames early
// at 40 BPM (window 11). Tempos too slow to use count as 120.
TEST(MelodyFlush, SmoothingWindowFollowsTheTempo)
{
    const std::vector<Record> at_120 = {
        {0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 1568.0f, 60, 0.5f, 0}, {1888.0f, 0.0f, 255, 0.1f, -1}};
    const TempoCase cases[] = {
        {120, at_120},
        {200, at_120},
        {3, at_120},
        {0, at_120},
        {-5, at_120},
        {40, {{0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 1440.0f, 60, 0.5f, 0}, {1760.0f, 128.0f, 255, 0.1f, -1}}},
        // Too fast for a sixteenth of one frame: the path stays as traced.
        {1000000, {{0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 1568.0f, 60, 0.5f, 0}}},
        // 117 frames of window over a 60-frame path: the padding wins everywhere.
        {4, {{0.0f, 1888.0f, 255, 0.1f, -1}}},
    };
    Melody m(chromatic);
    m.feed_single_note();
    for (const TempoCase &c : cases) {
        SCOPED_TRACE(c.tempo);
        ListGuard notes{melody_recognizer_flush_notes(m.r, 0, 99, 0, c.tempo)};
        expect_records(notes.list, c.expected);
    }
}

TEST(MelodyCollect, DegenerateTemposUseTheDefault)
{
    Melody m(chromatic);
    m.feed_single_note();
    Sections sections({{0.0f, 3168.0f, 0.0f, c_major_key}});
    for (int32_t tempo : {0, -1, -120, 1, 3}) {
        SCOPED_TRACE(tempo);
        ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, tempo)};
        expect_records(melody.list, {{0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 1568.0f, 60, 0.5f, 0}});
    }
    // At 40 BPM the short leading rest goes and the trailing one merges.
    ListGuard slow{melody_recognizer_collect(m.r, sections.list, nullptr, 40)};
    expect_records(slow.list, {{320.0f, 1568.0f, 60, 0.5f, 0}});
}

TEST(MelodyFlush, FramesAreClampedToTheHistory)
{
    Melody m(chromatic);
    m.feed_single_note();
    ListGuard whole{melody_recognizer_flush_notes(m.r, 0, 99, 0, 120)};
    ListGuard wide{melody_recognizer_flush_notes(m.r, -50, 5000, 0, 120)};
    expect_records(wide.list, records(whole.list));

    // A span that starts inside the note traces from there.
    ListGuard inside{melody_recognizer_flush_notes(m.r, 20, 99, 0, 120)};
    expect_records(inside.list, {{640.0f, 1248.0f, 60, 0.5f, 0}, {1888.0f, 0.0f, 255, 0.1f, -1}});
}

TEST(MelodyFlush, EmptyResults)
{
    Melody m(chromatic);
    {
        // Nothing fed yet.
        ListGuard none{melody_recognizer_flush_notes(m.r, 0, 99, 0, 120)};
        ASSERT_NE(none.list, nullptr);
        EXPECT_EQ(none.list->count, 0u);
        Sections sections({{0.0f, 3168.0f, 0.0f, c_major_key}});
        ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, 120)};
        ASSERT_NE(melody.list, nullptr);
        EXPECT_EQ(melody.list->count, 0u);
    }
    m.feed_single_note();
    struct Case {
        int32_t first, last, line;
    } cases[] = {
        {60, 59, 0},   // first after last
        {100, 200, 0}, // wholly after the frames fed
        {-10, -1, 0},  // wholly before them
        {0, 99, 1},    // the bass line is absent with one line
        {0, 99, 2},
        {0, 99, -1},
        {70, 99, 0},   // only rests: no note to trace back from
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " line " << c.line);
        ListGuard notes{melody_recognizer_flush_notes(m.r, c.first, c.last, c.line, 120)};
        ASSERT_NE(notes.list, nullptr);
        EXPECT_EQ(notes.list->count, 0u);
    }
    EXPECT_EQ(melody_recognizer_flush_notes(nullptr, 0, 99, 0, 120), nullptr);
    EXPECT_EQ(melody_recognizer_collect(nullptr, nullptr, nullptr, 120), nullptr);
    ListGuard no_sections{melody_recognizer_collect(m.r, nullptr, nullptr, 120)};
    ASSERT_NE(no_sections.list, nullptr);
    EXPECT_EQ(no_sections.list->count, 0u);
}

TEST(MelodyFlush, RealTimeHistoryFlushesNothing)
{
    Melody m(chromatic, 1, false);
    m.feed_single_note();
    ListGuard notes{melody_recognizer_flush_notes(m.r, 0, 99, 0, 120)};
    ASSERT_NE(notes.list, nullptr);
    EXPECT_EQ(notes.list->count, 0u);
    Sections sections({{0.0f, 3168.0f, 0.0f, c_major_key}});
    ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, 120)};
    ASSERT_NE(melody.list, nullptr);
    EXPECT_EQ(melody.list->count, 0u);
}

TEST(MelodyFlush, PassingNoteSnapsTowardThePreviousNote)
{
    struct Case {
        ombrel_scale scale;
        int32_t before; // the note before D# (0: a rest)
        std::vector<int32_t> expected;
        float second_onset, second_duration;
    } cases[] = {
        // D, D#, E: D# joins the D.
        {c_major, 62, {255, 62, 64, 255}, 5 * frame_ms, 40 * frame_ms},
        // E, D#, D: D# joins the E.
        {c_major, 64, {255, 64, 62, 255}, 5 * frame_ms, 40 * frame_ms},
        // Rest, D#, E: no previous note, so the lower neighbour.
        {c_major, 0, {255, 62, 64, 255}, 25 * frame_ms, 20 * frame_ms},
        // Nothing to snap.
        {chromatic, 62, {255, 62, 63, 64, 255}, 5 * frame_ms, 20 * frame_ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale.kind << " after " << c.before);
        Melody m(c.scale);
        m.feed(5, {});
        if (c.before)
            m.feed(20, {{c.before, 0.5f}});
        else
            m.feed(20, {});
        m.feed(20, {{63, 0.5f}});
        m.feed(20, {{c.before == 64 ? 62 : 64, 0.5f}});
        m.feed(15, {});
        ListGuard notes{melody_recognizer_flush_notes(m.r, 0, 79, 0, 120)};
        std::vector<Record> got = records(notes.list);
        std::vector<int32_t> got_notes;
        for (const Record &r : got) got_notes.push_back(r.note);
        EXPECT_EQ(got_notes, c.expected);
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[1].onset, c.second_onset);
        EXPECT_EQ(got[1].duration, c.second_duration);
    }
}

TEST(MelodyPathToNotes, LevelThresholdAndStateNotes)
{
    Melody m(chromatic);
    m.feed(2, {});
    m.feed(2, {{60, 0.5f}});
    m.feed(2, {{60, 0.005f}});
    m.feed(2, {{60, 0.7f}, {61, 0.2f}});
    // States: 0 the rest, 25 note 60, 26 note 61; 999 is no state at all.
    const int32_t path[] = {0, 0, 25, 25, 25, 25, 26, 999};
    ListGuard notes{melody_path_to_notes(m.r, 0, path, 8, 0)};
    expect_records(notes.list, {
                                   {0.0f, 64.0f, 255, 0.1f, -1},
                                   {64.0f, 64.0f, 60, 0.5f, 0},
                                   // 0.005 is no louder than the threshold: a rest.
                                   {128.0f, 64.0f, 255, 0.005f, -1},
                                   {192.0f, 32.0f, 61, 0.2f, 0},
                                   {224.0f, 0.0f, 255, 0.1f, -1},
                               });
    // The same path placed at frame 1 reads the emissions of frames 1..
    ListGuard shifted{melody_path_to_notes(m.r, 0, path, 7, 1)};
    std::vector<int32_t> shifted_notes;
    for (const Record &r : records(shifted.list)) shifted_notes.push_back(r.note);
    EXPECT_EQ(shifted_notes, (std::vector<int32_t>{255, 60, 255, 60, 61}));
    ASSERT_EQ(shifted.list->count, 5u);
    EXPECT_EQ(records(shifted.list)[1].onset, 96.0f);
    EXPECT_EQ(records(shifted.list)[1].level, 0.5f);
    EXPECT_EQ(records(shifted.list)[3].level, 0.7f);

    // Paths that reach past the frames fed read nothing.
    ListGuard past{melody_path_to_notes(m.r, 0, path, 8, 1)};
    EXPECT_EQ(past.list->count, 0u);
    ListGuard negative{melody_path_to_notes(m.r, 0, path, 8, -1)};
    EXPECT_EQ(negative.list->count, 0u);
    ListGuard no_path{melody_path_to_notes(m.r, 0, nullptr, 8, 0)};
    EXPECT_EQ(no_path.list->count, 0u);
}

// A 3-frame note (96 ms) a whole tone above a long note is shorter than a
// quarter beat at 120 BPM and joins the note before it; a 4-frame one
// (128 ms) stays.
TEST(MelodyCollect, ShortNotesMergeAtTheTempo)
{
    struct Case {
        int32_t blip_frames;
        std::vector<Record> expected;
    } cases[] = {
        {3, {{0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 640.0f + 96.0f, 60, 0.5f, 0},
             {1056.0f, 800.0f, 60, 0.5f, 0}}},
        {4, {{0.0f, 320.0f, 255, 0.1f, -1}, {320.0f, 640.0f, 60, 0.5f, 0},
             {960.0f, 128.0f, 62, 0.6f, 0}, {1088.0f, 800.0f, 60, 0.5f, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blip_frames);
        Melody m(chromatic);
        m.feed(10, {});
        m.feed(20, {{60, 0.5f}});
        m.feed(c.blip_frames, {{62, 0.6f}});
        m.feed(26, {{60, 0.5f}});
        m.feed(10, {});
        const float end = (float)(66 + c.blip_frames) * frame_ms;
        Sections sections({{0.0f, end, 0.0f, c_major_key}});
        ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, 120)};
        expect_records(melody.list, c.expected);
    }
}

// With an automatic scale each section snaps with the scale of its own key; a
// fixed scale ignores the keys.
TEST(MelodyCollect, AutomaticScaleFollowsEachSectionKey)
{
    const ombrel_key e_flat_major = {0, 2};
    const ombrel_key none = {-1, -1};
    struct Case {
        ombrel_scale scale;
        ombrel_key second_key;
        int32_t second_note;
    } cases[] = {
        {automatic, e_flat_major, 63},
        {automatic, c_major_key, 62},
        {automatic, none, 63}, // no key: every note allowed
        {c_major, e_flat_major, 62},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale.kind << " key " << c.second_key.mode << "/"
                                        << c.second_key.tonic_index);
        Melody m(c.scale);
        for (int section = 0; section < 2; ++section) {
            m.feed(10, {});
            m.feed(30, {{63, 0.5f}});
            m.feed(10, {});
        }
        Sections sections({{0.0f, 49 * frame_ms, 0.0f, c_major_key},
                           {50 * frame_ms, 99 * frame_ms, 50 * frame_ms, c.second_key}});
        ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, 120)};
        expect_records(melody.list, {{0.0f, 320.0f, 255, 0.1f, -1},
                                     {320.0f, 928.0f, 62, 0.5f, 0},
                                     {1600.0f, 320.0f, 255, 0.1f, -1},
                                     {1920.0f, 928.0f, c.second_note, 0.5f, 0}});
        if (c.scale.kind == OMBREL_SCALE_AUTOMATIC) {
            // The scale and the shared mask are left at the last section's key.
            const ombrel_tonality t = key_to_scale(&c.second_key);
            EXPECT_EQ(m.r->scale.kind, OMBREL_SCALE_AUTOMATIC);
            EXPECT_EQ(m.r->scale.scale_type, t.scale_type);
            EXPECT_EQ(m.r->scale.tonic_pc, t.tonic_pc);
            EXPECT_EQ(m.mask[63 - lowest], c.second_note == 63 ? 1 : 0);
        } else {
            EXPECT_EQ(m.r->scale.scale_type, 1);
            EXPECT_EQ(m.r->scale.tonic_pc, 0);
        }
    }
}

// Two lines: a 60 in the melody line and a 59 in the bass line at the same
// onset leave only the louder; equally loud, the 60 stays.
TEST(MelodyCollect, TwoLinesKeepOneNoteAtTheSplit)
{
    struct Case {
        float level_60, level_59;
        int32_t kept;
    } cases[] = {
        {0.6f, 0.4f, 60},
        {0.4f, 0.6f, 59},
        {0.5f, 0.5f, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kept);
        Melody m(chromatic, 2);
        m.feed(10, {});
        m.feed(50, {{60, c.level_60}, {59, c.level_59}});
        m.feed(40, {});
        Sections sections({{0.0f, 3168.0f, 0.0f, c_major_key}});
        ListGuard melody{melody_recognizer_collect(m.r, sections.list, nullptr, 120)};
        const float level = c.kept == 60 ? c.level_60 : c.level_59;
        // Line 0's records first, then line 1's; both rests stay.
        std::vector<Record> expected = {{0.0f, 320.0f, 255, 0.1f, -1}};
        if (c.kept == 60) expected.push_back({320.0f, 1568.0f, 60, level, 0});
        expected.push_back({0.0f, 320.0f, 255, 0.1f, -1});
        if (c.kept == 59) expected.push_back({320.0f, 1568.0f, 59, level, 1});
        expect_records(melody.list, expected);
    }
}

TEST(MelodyFlush, TwoLinesFlushSeparately)
{
    Melody m(chromatic, 2);
    m.feed(10, {});
    m.feed(50, {{48, 0.3f}, {72, 0.6f}});
    m.feed(40, {});
    ListGuard melody{melody_recognizer_flush_notes(m.r, 0, 99, 0, 120)};
    ListGuard bass{melody_recognizer_flush_notes(m.r, 0, 99, 1, 120)};
    expect_records(melody.list, {{0.0f, 320.0f, 255, 0.1f, -1},
                                 {320.0f, 1568.0f, 72, 0.6f, 0},
                                 {1888.0f, 0.0f, 255, 0.1f, -1}});
    expect_records(bass.list, {{0.0f, 320.0f, 255, 0.1f, -1},
                               {320.0f, 1568.0f, 48, 0.3f, 1},
                               {1888.0f, 0.0f, 255, 0.1f, -1}});
}

// A beat-synchronous recognizer moves onsets and ends onto the beat grid.
TEST(MelodyCollect, BeatSynchronousRecognizerAlignsToBeats)
{
    Melody m(chromatic, 1, true, 1875, true);
    m.feed_single_note();
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    for (float t : {0.0f, 500.0f, 1000.0f, 1500.0f, 2000.0f}) {
        ombrel_beat *b = (ombrel_beat *)calloc(1, sizeof(ombrel_beat));
        b->time = t;
        b->tempo = 120;
        b->level = 2;
        append_node(beats, new_node(nullptr, nullptr, b));
    }
    Sections sections({{0.0f, 3168.0f, 0.0f, c_major_key}});
    ListGuard melody{melody_recognizer_collect(m.r, sections.list, beats, 120)};
    // Rest 0..320 -> 0..500; note 320..1888 -> 500..2000.
    expect_records(melody.list, {{0.0f, 500.0f, 255, 0.1f, -1}, {500.0f, 1500.0f, 60, 0.5f, 0}});
    free_list(beats);
}

} // namespace
