// Multi-pitch recognizer, offline side: note records traced back over key
// sections, smoothed, with short notes dropped and long ones capped, and the
// transposition of the result for the writer.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <map>
#include <vector>

#include "recognizers/multi_pitch.h"
#include "theory/theory.h"

namespace {

// Equal to FLT_EPSILON, 2^-23. The feed helper gives it to each note that is not sounding, so a
// silent note has a tiny activation and not an exact zero.
const float tiny = 1.1920929e-7f;

// Plain copy of a recognized note's fields, so that a test can still read them after flush has
// freed the list they came from.
struct Record {
    float onset;
    float duration;
    int note;
    float level;
    int line;
};

multi_pitch_recognizer *ready(bool offline = true, bool beat_synchronous = false)
{
    // The first argument is the frame length in ms, which the expected times below rest on: frame
    // 10 starts at 10 * 32 = 320 ms, and frame 99, the last of a 100-frame feed, at 3168 ms.
    multi_pitch_recognizer *r = multi_pitch_recognizer_open(32.0f, 36, 86, 0, 16, 1875, offline,
                                                            beat_synchronous, false, stderr);
    // These steps use EXPECT because ASSERT only works in a function that returns void. The caller
    // owns the recognizer and ends it with multi_pitch_recognizer_close.
    EXPECT_TRUE(multi_pitch_recognizer_reset(r));
    EXPECT_TRUE(multi_pitch_recognizer_initialize(r));
    EXPECT_TRUE(multi_pitch_recognizer_clear(r));
    return r;
}

// Each note sounds with `level` over its frames [from, to].
struct Span {
    int note;
    // Both ends are inclusive: {60, 10, 59} sounds for 50 frames.
    int from;
    int to;
    float level;
};

void feed(multi_pitch_recognizer *r, int frames, const std::vector<Span> &spans,
          float residual = 0.1f)
{
    for (int f = 0; f < frames; ++f) {
        // Each frame starts from silence and the spans are laid over it in order, so where two
        // spans cover the same note the later one sets the level. A span's note must lie within
        // the recognizer's range, because its distance from lowest_note is used as an index.
        std::vector<float> a((size_t)r->note_count, tiny);
        for (auto &s : spans)
            if (f >= s.from && f <= s.to) a[(size_t)(s.note - r->lowest_note)] = s.level;
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(multi_pitch_recognizer_feed(r, a.data(), r->note_count, residual));
    }
}

// Builds key sections from start and end times in ms. They share one key and have their anchor at
// their start, since these tests vary only the times. The caller frees the list.
ombrel_list *sections(std::vector<std::pair<float, float>> spans)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (auto &s : spans) {
        ombrel_section *section = (ombrel_section *)calloc(1, sizeof(ombrel_section));
        section->start = s.first;
        section->end = s.second;
        section->anchor = s.first;
        section->key = ombrel_key{0, 5};
        append_node(list, new_node(list->tail, nullptr, section));
    }
    return list;
}

std::vector<Record> records(ombrel_list *list)
{
    std::vector<Record> out;
    for (ombrel_node *n = list->head; n; n = n->next) {
        const ombrel_recognized_note *x = (const ombrel_recognized_note *)n->data;
        out.push_back({x->onset, x->duration, x->note, x->level, x->line});
    }
    return out;
}

// Flushes the notes and returns them as plain records, copied before the lists are freed. The fed
// history stays in the recognizer, so a test can flush it again with another tempo or other
// sections.
std::vector<Record> flush(multi_pitch_recognizer *r, std::vector<std::pair<float, float>> spans,
                          int32_t tempo, const ombrel_list *beats = nullptr)
{
    ombrel_list *s = sections(spans);
    ombrel_list *notes = multi_pitch_recognizer_flush_notes(r, s, beats, tempo);
    EXPECT_NE(notes, nullptr);
    std::vector<Record> out = records(notes);
    EXPECT_EQ(notes->count, out.size());
    free_list(notes);
    free_list(s);
    return out;
}

class SixteenthWindow : public ::testing::TestWithParam<int> {};

// At 120 BPM the window is three frames: the backward pass silences the last
// sounding frame of the path, so the note ends there.
TEST_P(SixteenthWindow, SustainedNoteBecomesOneRecord)
{
    const int note = GetParam();
    multi_pitch_recognizer *r = ready();
    feed(r, 100, {{note, 10, 59, 0.5f}});
    // A sixteenth at 120 BPM lasts 60000 / 120 / 4 = 125 ms, which holds three whole frames of 32
    // ms.
    auto notes = flush(r, {{0.0f, 3168.0f}}, 120);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FLOAT_EQ(notes[0].onset, 320.0f);
    // The end falls on frame 59, at 59 * 32 = 1888 ms, and 1888 - 320 = 1568.
    EXPECT_FLOAT_EQ(notes[0].duration, 1568.0f);
    EXPECT_EQ(notes[0].note, note);
    EXPECT_FLOAT_EQ(notes[0].level, 0.5f);
    EXPECT_EQ(notes[0].line, note_line((int8_t)note));
    EXPECT_EQ(notes[0].line, note < 60 ? 1 : 0);
    multi_pitch_recognizer_close(&r);
}

INSTANTIATE_TEST_SUITE_P(MultiPitchFlush, SixteenthWindow, ::testing::Values(48, 60, 79));

TEST(MultiPitchFlush, WindowOfOneLeavesTheLastNoteOpenAndDropsIt)
{
    multi_pitch_recognizer *r = ready();
    feed(r, 100, {{60, 10, 59, 0.5f}});
    // A sixteenth at 240 BPM lasts 62.5 ms, less than two frames, so nothing is smoothed away and
    // the note gets no end. Unlike the case of tempo 0 further down, there is a beat length to
    // measure it by, and the open record is dropped as too short.
    EXPECT_TRUE(flush(r, {{0.0f, 3168.0f}}, 240).empty());
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, LevelIsTheLargestActivationOfTheNote)
{
    multi_pitch_recognizer *r = ready();
    // The second span raises frames 30 and 31 only. A mean over the note would stay near 0.402, so
    // 0.45 can only come from the maximum.
    feed(r, 100, {{64, 10, 59, 0.4f}, {64, 30, 31, 0.45f}});
    auto notes = flush(r, {{0.0f, 3168.0f}}, 120);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FLOAT_EQ(notes[0].level, 0.45f);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, RecordsComeBySectionThenNoteThenTime)
{
    multi_pitch_recognizer *r = ready();
    feed(r, 100, {{67, 10, 89, 0.5f}, {55, 60, 80, 0.5f}});
    // The boundary at 1600 ms is the start of frame 50, in the middle of note 67, which therefore
    // gives one record in each section.
    auto notes = flush(r, {{0.0f, 1600.0f}, {1600.0f, 3168.0f}}, 120);
    ASSERT_EQ(notes.size(), 3u);
    // First section: note 67 cut at the section's end.
    EXPECT_EQ(notes[0].note, 67);
    EXPECT_FLOAT_EQ(notes[0].onset, 320.0f);
    EXPECT_FLOAT_EQ(notes[0].duration, 1280.0f);
    // Second section: the note states start afresh, lowest note first.
    EXPECT_EQ(notes[1].note, 55);
    EXPECT_FLOAT_EQ(notes[1].onset, 60 * 32.0f);
    EXPECT_FLOAT_EQ(notes[1].duration, 20 * 32.0f);
    // Note 67 starts at 1600 ms, before note 55 at 1920 ms, and still comes second: within a
    // section the note number orders the records before time does.
    EXPECT_EQ(notes[2].note, 67);
    EXPECT_FLOAT_EQ(notes[2].onset, 1600.0f);
    EXPECT_FLOAT_EQ(notes[2].duration, 89 * 32.0f - 1600.0f);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, ShortRecordContinuingTheLastKeptOneIsMergedIntoIt)
{
    multi_pitch_recognizer *r = ready();
    // Note 60 ends at 928 ms; note 62 then sounds for three frames from 928.
    feed(r, 100, {{60, 10, 29, 0.5f}, {62, 29, 32, 0.5f}});
    auto notes = flush(r, {{0.0f, 3168.0f}}, 120);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].note, 60);
    // Note 60 lasts from 320 to 928 ms, 608 ms in all. Note 62 ends at frame 32, 1024 ms, and its
    // 96 ms are added to note 60, whose number stays.
    EXPECT_FLOAT_EQ(notes[0].duration, 608.0f + 96.0f);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, ShortRecordOnItsOwnIsDropped)
{
    multi_pitch_recognizer *r = ready();
    // Note 62 is again 96 ms long, but it starts at 1600 ms, well after note 60 ends at 928 ms.
    // With nothing to continue, it vanishes and note 60 keeps its own length.
    feed(r, 100, {{60, 10, 29, 0.5f}, {62, 50, 53, 0.5f}});
    auto notes = flush(r, {{0.0f, 3168.0f}}, 120);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].note, 60);
    EXPECT_FLOAT_EQ(notes[0].duration, 608.0f);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, LongNotesAreCappedAtFourBeats)
{
    multi_pitch_recognizer *r = ready();
    feed(r, 120, {{60, 10, 110, 0.5f}});
    auto at120 = flush(r, {{0.0f, 3808.0f}}, 120);
    ASSERT_EQ(at120.size(), 1u);
    // The note would last about 3200 ms; four beats of 500 ms cut it to 2000.
    EXPECT_FLOAT_EQ(at120[0].duration, 2000.0f);
    auto at60 = flush(r, {{0.0f, 3808.0f}}, 60);
    ASSERT_EQ(at60.size(), 1u);
    // Seven frames of smoothing at 60 BPM silence the last three of the path.
    EXPECT_FLOAT_EQ(at60[0].onset, 320.0f);
    // The cap is now 4000 ms and does not bite. Frames 108 to 110 are silenced, so the note ends
    // at 108 * 32 = 3456 ms and lasts 3136.
    EXPECT_FLOAT_EQ(at60[0].duration, 108 * 32.0f - 320.0f);
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, RealTimeHistoryGivesEmptyLists)
{
    multi_pitch_recognizer *r = ready(false);
    feed(r, 100, {{60, 10, 59, 0.5f}});
    // A recognizer opened with offline false has nothing to trace back, whatever the sections ask
    // for. The result is still a list, not null, as flush checks.
    EXPECT_TRUE(flush(r, {{0.0f, 3168.0f}, {0.0f, 1000.0f}}, 120).empty());
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, ReadsOnlyTheFramesThatWereFed)
{
    multi_pitch_recognizer *r = ready();
    EXPECT_TRUE(flush(r, {{0.0f, 3168.0f}}, 120).empty());
    feed(r, 10, {{60, 2, 9, 0.5f}});
    // The section reaches to 3168 ms but only frames 0 to 9 exist. The note sounds up to the last
    // of them and ends at frame 9, 288 ms.
    auto notes = flush(r, {{0.0f, 3168.0f}}, 120);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FLOAT_EQ(notes[0].onset, 64.0f);
    EXPECT_FLOAT_EQ(notes[0].duration, 9 * 32.0f - 64.0f);
    // A section wholly past the fed frames, an inverted one and one that is
    // not a number add nothing.
    EXPECT_TRUE(flush(r, {{2000.0f, 3168.0f}, {200.0f, 100.0f}, {NAN, 300.0f}}, 120).empty());
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, MissingSectionsOrHistoryGiveEmptyLists)
{
    multi_pitch_recognizer *r = ready();
    feed(r, 100, {{60, 10, 59, 0.5f}});
    // Called directly, because the flush helper always builds a section list.
    ombrel_list *none = multi_pitch_recognizer_flush_notes(r, nullptr, nullptr, 120);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0u);
    free_list(none);
    // Finalizing drops the history but leaves the recognizer usable: a flush gives an empty list,
    // and close must still follow.
    multi_pitch_recognizer_finalize(r);
    EXPECT_TRUE(flush(r, {{0.0f, 3168.0f}}, 120).empty());
    multi_pitch_recognizer_close(&r);
}

TEST(MultiPitchFlush, TempoWithoutABeatLeavesThePathUnsmoothed)
{
    for (int32_t tempo : {0, -20}) {
        multi_pitch_recognizer *r = ready();
        feed(r, 100, {{60, 10, 59, 0.5f}});
        // Window 1, and no beat length to drop or cap by: the note stays open.
        auto notes = flush(r, {{0.0f, 3168.0f}}, tempo);
        ASSERT_EQ(notes.size(), 1u) << tempo;
        EXPECT_FLOAT_EQ(notes[0].onset, 320.0f);
        EXPECT_EQ(notes[0].duration, 0.0f);
        multi_pitch_recognizer_close(&r);
    }
}

TEST(MultiPitchFlush, BeatSynchronousNotesSnapToTheNearestBeats)
{
    multi_pitch_recognizer *r = ready(true, true);
    feed(r, 100, {{60, 10, 59, 0.5f}});
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    const float times[] = {0.0f, 500.0f, 1000.0f, 1500.0f, 1750.0f, 2000.0f};
    const int32_t levels[] = {2, 2, 2, 2, 5, 2};
    for (int i = 0; i < 6; ++i) {
        ombrel_beat *b = (ombrel_beat *)calloc(1, sizeof(ombrel_beat));
        b->time = times[i];
        b->tempo = 120;
        b->level = levels[i];
        append_node(beats, new_node(beats->tail, nullptr, b));
    }
    auto notes = flush(r, {{0.0f, 3168.0f}}, 120, beats);
    ASSERT_EQ(notes.size(), 1u);
    // The onset at 320 ms lies 180 ms from the beat at 500 and 320 ms from the one at 0, so it
    // moves later.
    EXPECT_FLOAT_EQ(notes[0].onset, 500.0f);
    // Old end 1888 ms: the level-5 beat at 1750 does not count.
    EXPECT_FLOAT_EQ(notes[0].duration, 1500.0f);
    free_list(beats);
    multi_pitch_recognizer_close(&r);
}

ombrel_list *recognized(std::vector<int> notes)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    float onset = 0.0f;
    for (int n : notes) {
        ombrel_recognized_note *x =
            (ombrel_recognized_note *)calloc(1, sizeof(ombrel_recognized_note));
        x->onset = onset;
        x->duration = 250.0f;
        x->note = (uint8_t)n;
        // The level grows with the onset, so each record can be told apart after the
        // transposition: the second, at 100 ms, has 0.26.
        x->level = 0.25f + onset / 10000.0f;
        x->line = 0;
        append_node(list, new_node(list->tail, nullptr, x));
        onset += 100.0f;
    }
    return list;
}

TEST(MultiPitchTranspose, KeepsOnlyNotesThatStayInThePianoRange)
{
    ombrel_list *in = recognized({100, 96, 255, 60, 9});
    // The range is 21 to 108, both included: 96 becomes 108 and 9 becomes 21, while 100 would
    // become 112 and 255 would become 267. The rest keep their order.
    ombrel_list *out = multi_pitch_transpose_notes(in, 12);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->count, 3u);
    const ombrel_note *a = (const ombrel_note *)out->head->data;
    const ombrel_note *b = (const ombrel_note *)out->head->next->data;
    const ombrel_note *c = (const ombrel_note *)out->tail->data;
    EXPECT_EQ(a->note, 108);
    EXPECT_FLOAT_EQ(a->onset, 100.0f);
    EXPECT_FLOAT_EQ(a->duration, 250.0f);
    EXPECT_FLOAT_EQ(a->level, 0.26f);
    EXPECT_EQ(b->note, 72);
    EXPECT_EQ(c->note, 21);
    EXPECT_FLOAT_EQ(c->onset, 400.0f);
    free_list(out);
    ombrel_list *down = multi_pitch_transpose_notes(in, -40);
    ASSERT_EQ(down->count, 2u); // 100 -> 60 and 96 -> 56; 60 -> 20 leaves the range
    free_list(down);
    free_list(in);
    // A null list gives null here, whereas flushing with null sections gives an empty list.
    EXPECT_EQ(multi_pitch_transpose_notes(nullptr, 0), nullptr);
}

} // namespace
