// Harmony flush: the best path of every section, its smoothing, the chords it
// makes and the clean-up of the flushed list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lists/lists.h"
#include "postprocess/chords.h"
#include "postprocess/harmony_flush.h"
#include "recognizers/harmony.h"
#include "recognizers/harmony_path.h"
#include "spectral/mode_filter.h"
#include "support/chroma_profiles.h"
#include "support/record_lists.h"

namespace {

// Frame k starts at k * 32 ms, which is how the tests turn frame numbers into times: 100 frames
// run from 0 to 99 * 32 = 3168 ms.
const float frame_ms = 32.0f;

// Takes a new recognizer through reset, initialize and clear, in that order, so that the first
// feed finds a start row. A failed open gives null, but the result of initialize is not looked at
// here, so callers assert both r and r->initialized. The caller closes the record.
harmony_recognizer *open_ready(const char *vocabulary = "", bool offline = true,
                               bool beat_synchronous = false, bool reduced = false)
{
    harmony_recognizer *r = harmony_recognizer_open(frame_ms, vocabulary, true, false, reduced,
                                                    1875, offline, beat_synchronous, false);
    if (!r) return nullptr;
    harmony_recognizer_reset(r);
    harmony_recognizer_initialize(r);
    harmony_recognizer_clear(r);
    return r;
}

using chroma_profiles::equal_chroma;

// The residual becomes the emission of state 0, the no-chord state. ASSERT_TRUE returns from this
// helper alone, so after a refused frame the calling test is marked as failed but still runs on.
void feed(harmony_recognizer *r, const pitch_class_profile &chroma, int frames,
          float residual = 0.001f)
{
    for (int k = 0; k < frames; ++k) ASSERT_TRUE(harmony_recognizer_feed(r, &chroma, residual));
}

ombrel_list *sections_of(std::initializer_list<ombrel_section> sections) { return record_lists::list_of(sections); }

// Value initialisation zeroes the fields that are not set here. Times are in milliseconds. The
// mode and tonic index turn up again in the flushed chords, which is how the tests tell the
// section a chord took its key from.
ombrel_section section(float start, float end, int mode, int tonic_index)
{
    ombrel_section s{};
    s.start = start;
    s.end = end;
    s.anchor = start;
    s.key.mode = mode;
    s.key.tonic_index = tonic_index;
    return s;
}

std::vector<ombrel_chord> chords_of(const ombrel_list *list) { return record_lists::records<ombrel_chord>(list); }

void free_sections(ombrel_list *list) { free_list(list); }

} // namespace

TEST(HarmonyFlush, OneSustainedTriadBecomesOneCappedChord)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7}), 100);
    ombrel_list *sections = sections_of({section(0.0f, 3168.0f, 0, 5)});

    // The path behind it: t* is the last frame, and smoothing over 15 frames
    // turns the last seven into no chord.
    int32_t count = 0;
    // The range 0 to 99 includes both ends, hence the count of 100. States number the chords as 1
    // + 12 * type + root, with 0 for no chord, so the C major triad (type 0, root 0) is state 1.
    // The caller frees the returned array.
    int32_t *path = chord_path(r->scores, r->back_pointers, r->state_count, r->capacity, 0, 99,
                               r->log_prior, "test", &count);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(count, 100);
    for (int k = 0; k < count; ++k) EXPECT_EQ(path[k], 1) << k;
    free(path);

    // At 120 BPM a beat lasts 500 ms, or 15 whole frames of 32 ms, which is the smoothing window.
    // The chord is left on frames 0 to 92, and the no chord behind it does not reach the flushed
    // list.
    ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    std::vector<ombrel_chord> got = chords_of(chords);
    ASSERT_EQ(got.size(), 1u);
    const ombrel_chord &c = got[0];
    EXPECT_EQ(c.time, 0.0f);
    // Frames 0 to 92 would last 93 * 32 = 2976 ms; the flush cuts that to 2000 ms, four beats at
    // this tempo.
    EXPECT_EQ(c.duration, 2000.0f);
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.root, 0);
    EXPECT_EQ(c.tone_count, 3);
    // Bit n stands for pitch class n, so classes 0, 4 and 7 give 1 + 16 + 128 = 0x91.
    EXPECT_EQ(c.tone_mask, 0x91u);
    EXPECT_EQ(c.quality, 0);
    EXPECT_NEAR(c.level, 0.5333333f, 1e-6f);
    // Without beats the chord keeps -1 here and a degree of 0; the beat-synchronous test further
    // down gets 2 and 1 for the same chroma.
    EXPECT_EQ(c.metrical_level, -1);
    EXPECT_EQ(c.key.mode, 0);
    EXPECT_EQ(c.key.tonic_index, 5);
    EXPECT_EQ(c.degree, 0);

    // What the "Chords" track plays of it at the default octave 4.
    ombrel_list *notes = chords_to_notes(chords, false, 4);
    std::vector<int> played;
    for (const ombrel_node *n = notes->head; n; n = n->next) {
        const ombrel_note *note = (const ombrel_note *)n->data;
        played.push_back(note->note);
        EXPECT_EQ(note->onset, 0.0f);
        EXPECT_EQ(note->duration, 2000.0f);
        EXPECT_NEAR(note->level, 0.5333333f, 1e-6f);
    }
    // Octave 4 puts pitch class 0 at MIDI note 60, so classes 0, 4 and 7 become 60, 64 and 67.
    // Each note carries the onset, duration and level of the whole chord.
    EXPECT_EQ(played, (std::vector<int>{60, 64, 67}));
    free_list(notes);
    free_list(chords);
    free_sections(sections);
    harmony_recognizer_close(&r);
}

// Runs the smoothing and add_chord by hand, to show the records as they are before the flush caps
// and cleans them.
TEST(HarmonyFlush, SmoothedPathMakesAChordAndATrailingNoChord)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7}), 100);
    // The path is written out rather than traced, so a change in chord_path cannot upset this
    // test. The frames are still fed because add_chord reads its levels from the recognizer's
    // history.
    std::vector<int32_t> path(100, 1);
    // What the flush does between the path and the chords, at 120 BPM.
    mode_filter_both_ways(path.data(), 100, 15);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(path[(size_t)k], k < 93 ? 1 : 0) << k;
    ombrel_list *made = add_chord(r, path.data(), 100, 0);
    std::vector<ombrel_chord> got = chords_of(made);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 0);
    EXPECT_EQ(got[0].time, 0.0f);
    // A chord lasts until the next one starts: frame 93 begins at 93 * 32 = 2976 ms.
    EXPECT_EQ(got[0].duration, 2976.0f);
    EXPECT_EQ(got[1].type, -1);
    EXPECT_EQ(got[1].root, -1);
    EXPECT_EQ(got[1].time, 2976.0f);
    // The last record ends where the last frame starts, at 3168 ms, so seven frames count for 3168
    // - 2976 = 192 ms and not 224.
    EXPECT_EQ(got[1].duration, 192.0f);
    EXPECT_EQ(got[1].tone_count, 0);
    EXPECT_EQ(got[1].tone_mask, 0u);
    EXPECT_EQ(got[1].quality, -1);
    // The level of a no chord is the emission of state 0, here the residual that feed passes by
    // default.
    EXPECT_FLOAT_EQ(got[1].level, 0.001f);
    free_list(made);
    harmony_recognizer_close(&r);
}

// The path names one state throughout, so the splits come from the levels alone. Frames 0 to 2
// sound, 3 and 4 are faint and 5 sounds again, which makes three records.
TEST(HarmonyFlush, AddChordTurnsWeakChordsIntoNoChordAndKeepsTheLoudestLevel)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile loud = equal_chroma({0, 4, 7});
    pitch_class_profile louder = loud;
    for (float &v : louder.values) v *= 1.5f;
    pitch_class_profile faint = loud;
    // Scales the triad's emission from 0.5333 to about 0.0053, too low for the chord to be
    // switched on.
    for (float &v : faint.values) v *= 0.01f;
    feed(r, loud, 2);
    feed(r, louder, 1);
    feed(r, faint, 2);
    feed(r, loud, 1);
    const int32_t path[] = {1, 1, 1, 1, 1, 1};
    ombrel_list *made = add_chord(r, path, 6, 0);
    std::vector<ombrel_chord> got = chords_of(made);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, 0);
    EXPECT_NEAR(got[0].level, 0.8f, 1e-6f); // the loudest frame raised it
    // Frames 0 to 2 last 3 * 32 = 96 ms. The level above is 1.5 * 0.5333 = 0.8, taken from frame
    // 2, so the louder frame raises the running chord instead of starting a new one.
    EXPECT_EQ(got[0].duration, 96.0f);
    EXPECT_EQ(got[1].type, -1); // too faint to switch on
    EXPECT_EQ(got[1].time, 96.0f);
    EXPECT_EQ(got[2].type, 0);
    EXPECT_EQ(got[2].time, 160.0f);
    EXPECT_EQ(got[2].duration, 0.0f); // the last chord ends at the last frame
    free_list(made);
    // A path of no frames gives an empty list, not null, so callers can free the result without a
    // special case.
    ombrel_list *none = add_chord(r, path, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0u);
    free_list(none);
    harmony_recognizer_close(&r);
}

TEST(HarmonyFlush, ReducedVoicingShapesTheFlushedMasks)
{
    harmony_recognizer *r = open_ready("Cmaj7", true, false, true);
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7, 11}), 40);
    ombrel_list *sections = sections_of({section(0.0f, 39 * 32.0f, 0, 5)});
    ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    std::vector<ombrel_chord> got = chords_of(chords);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, 8);
    EXPECT_EQ(got[0].tone_count, 4);
    // Bits 0, 4 and 11 are set: 1 + 16 + 2048 = 0x811. The reduced voicing leaves out the fifth,
    // pitch class 7, whose bit would make it 0x891, while tone_count still says 4.
    EXPECT_EQ(got[0].tone_mask, 0x811u);
    free_list(chords);
    free_sections(sections);
    harmony_recognizer_close(&r);
}

// The second section starts at 1920 ms, which is frame 60, just where the chroma changes to A
// minor. C therefore takes mode 0 from the first section, and both later chords take mode 1 from
// the second.
TEST(HarmonyFlush, ProgressionAcrossTwoSectionsTakesTheirKeys)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7}), 60);     // C for 1920 ms
    feed(r, equal_chroma({9, 0, 4}), 60);     // Am
    feed(r, equal_chroma({7, 11, 2, 5}), 60); // G7
    ombrel_list *sections =
        sections_of({section(0.0f, 1920.0f, 0, 5), section(1920.0f, 179 * 32.0f, 1, 5)});
    ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    std::vector<ombrel_chord> got = chords_of(chords);
    // Smoothing can leave no-chord records between the chords, so these are filtered out before
    // the chords are counted.
    std::vector<ombrel_chord> sounding;
    for (const ombrel_chord &c : got)
        if (c.type >= 0) sounding.push_back(c);
    ASSERT_EQ(sounding.size(), 3u);
    EXPECT_EQ(sounding[0].type * 12 + sounding[0].root, 0);
    // type * 12 + root gives 12 + 9 = 21 for A minor and 24 + 7 = 31 for G7.
    EXPECT_EQ(sounding[1].type * 12 + sounding[1].root, 21);
    EXPECT_EQ(sounding[2].type * 12 + sounding[2].root, 31);
    EXPECT_EQ(sounding[0].key.mode, 0);
    EXPECT_EQ(sounding[1].key.mode, 1);
    EXPECT_EQ(sounding[2].key.mode, 1);
    for (const ombrel_chord &c : got) {
        EXPECT_LE(c.duration, 2000.0f);
        // The lower bound sits 5 ms under the 500 ms beat: the clean-up leaves no shorter record
        // in this list, no chords included.
        EXPECT_GE(c.duration, 495.0f);
    }
    // Every chord starts where the kept one before it ends, or later.
    for (size_t k = 1; k < got.size(); ++k) EXPECT_GE(got[k].time, got[k - 1].time);
    free_list(chords);
    free_sections(sections);
    harmony_recognizer_close(&r);
}

// This vocabulary matches no chord, so the chord states have empty templates and an emission of 0.
// No frame can then end a path, and the section adds nothing to a list that is still returned.
TEST(HarmonyFlush, SectionWithoutAChordAboveThePriorGivesNothing)
{
    harmony_recognizer *r = open_ready("Am,F,C,G");
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7}), 50);
    ombrel_list *sections = sections_of({section(0.0f, 49 * 32.0f, 0, 5)});
    ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(chords->count, 0u);
    free_list(chords);
    free_sections(sections);
    harmony_recognizer_close(&r);
}

TEST(HarmonyFlush, DegenerateInputs)
{
    ombrel_list *sections = sections_of({section(0.0f, 3168.0f, 0, 5)});
    // A null recognizer is the one case here that answers null; the other inputs below get a list,
    // if an empty one.
    EXPECT_EQ(harmony_recognizer_flush_chords(nullptr, sections, nullptr, 120), nullptr);

    // After no frames: empty.
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(chords->count, 0u);
    free_list(chords);

    // A 100-frame section over 10 frames reads only those 10.
    feed(r, equal_chroma({0, 4, 7}), 10);
    chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    ASSERT_NE(chords, nullptr);
    // The last of the ten frames starts at 9 * 32 = 288 ms, so no chord may reach beyond that,
    // although the section runs to 3168 ms.
    for (const ombrel_chord &c : chords_of(chords)) EXPECT_LE(c.time + c.duration, 9 * 32.0f);
    free_list(chords);

    // A section starting before the first frame starts at it.
    ombrel_list *early = sections_of({section(-500.0f, 9 * 32.0f, 0, 5)});
    // A tempo of 0 turns smoothing and clean-up off. Ten frames are fewer than a 15-frame window
    // at 120 BPM, so this keeps the whole chord for the check of its start.
    chords = harmony_recognizer_flush_chords(r, early, nullptr, 0);
    std::vector<ombrel_chord> from_early = chords_of(chords);
    ASSERT_EQ(from_early.size(), 1u);
    EXPECT_EQ(from_early[0].time, 0.0f);
    EXPECT_EQ(from_early[0].type, 0);
    free_list(chords);
    free_sections(early);

    // Sections wholly after the frames fed, or backwards, give nothing.
    ombrel_list *late = sections_of({section(5000.0f, 9000.0f, 0, 5), section(200.0f, 100.0f, 0, 5),
                                     section(NAN, NAN, 0, 5)});
    // 5000 ms would be frame 156 when the frames end at 9. NaN compares false with everything, so
    // a bound that is NaN would slip through a check that rejects only on a true comparison.
    chords = harmony_recognizer_flush_chords(r, late, nullptr, 120);
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(chords->count, 0u);
    free_list(chords);
    free_sections(late);

    // No section list: nothing to trace.
    chords = harmony_recognizer_flush_chords(r, nullptr, nullptr, 120);
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(chords->count, 0u);
    free_list(chords);

    // Tempos that cannot be divided by: no smoothing, no clean-up, no crash.
    // At 1 BPM the window of one beat (1875 frames) swamps the ten frames.
    const std::pair<int32_t, int32_t> tempos[] = {{0, 0}, {-120, 0}, {1, -1}};
    // Each pair holds a tempo and the chord type expected from it. Tempos 0 and -120 leave the
    // path as traced, so the triad stays; 1 BPM smooths all ten frames into one no chord.
    for (const auto &[tempo, type] : tempos) {
        chords = harmony_recognizer_flush_chords(r, sections, nullptr, tempo);
        std::vector<ombrel_chord> got = chords_of(chords);
        ASSERT_EQ(got.size(), 1u) << tempo;
        EXPECT_EQ(got[0].type, type) << tempo;
        EXPECT_EQ(got[0].duration, 9 * 32.0f) << tempo;
        for (const ombrel_chord &c : got) {
            EXPECT_TRUE(std::isfinite(c.duration)) << tempo;
            EXPECT_GE(c.duration, 0.0f) << tempo;
        }
        free_list(chords);
    }
    harmony_recognizer_close(&r);

    // Real time: the ring gives no list.
    r = open_ready("", false);
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7}), 50);
    chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    ASSERT_NE(chords, nullptr);
    EXPECT_EQ(chords->count, 0u);
    free_list(chords);
    harmony_recognizer_close(&r);
    // The section list served both recognizers of this test and is freed last; the flush does not
    // take it over.
    free_sections(sections);
}

TEST(HarmonyFlush, ChordPathLeavesOutFramesAfterTheLastChord)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    // Frames 0 to 29 carry the triad and frames 30 to 39 only the residual, so the last frame with
    // a chord is 29.
    feed(r, equal_chroma({0, 4, 7}), 30);
    pitch_class_profile silence{};
    // Value initialisation leaves the size at 0, so the twelve classes have to be declared even
    // for a silent profile.
    silence.size = 12;
    feed(r, silence, 10, 0.5f); // only the residual sounds
    int32_t count = 0;
    int32_t *path = chord_path(r->scores, r->back_pointers, r->state_count, r->capacity, 5, 39,
                               r->log_prior, "test", &count);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(count, 25); // frames 5..29
    for (int k = 0; k < count; ++k) EXPECT_EQ(path[k], 1);
    free(path);
    // Frames 31 to 39 hold no chord to trace back from, so there is no path, and the count of 25
    // from the call before is reset to 0.
    path = chord_path(r->scores, r->back_pointers, r->state_count, r->capacity, 31, 39,
                      r->log_prior, "test", &count);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(count, 0);
    // An end before the start is an empty range and gives null as well, so nothing has to be
    // freed.
    path = chord_path(r->scores, r->back_pointers, r->state_count, r->capacity, 10, 9,
                      r->log_prior, "test", &count);
    EXPECT_EQ(path, nullptr);
    harmony_recognizer_close(&r);
}

TEST(HarmonyFlush, BeatSynchronousRoadGivesOneChordPerBeatSegment)
{
    harmony_recognizer *r = open_ready("", true, true);
    ASSERT_TRUE(r && r->initialized);
    feed(r, equal_chroma({0, 4, 7}), 100);
    ombrel_list *sections = sections_of({section(0.0f, 3168.0f, 0, 5)});
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    // Seven beats from 0 to 3000 ms bound six segments of 500 ms. The level of 2 set here is the
    // one the merged chord reports as its metrical level.
    for (int k = 0; k <= 6; ++k) {
        ombrel_beat *b = (ombrel_beat *)calloc(1, sizeof(ombrel_beat));
        b->time = 500.0f * (float)k;
        b->tempo = 120;
        b->level = 2;
        b->note = 24;
        b->velocity = 80;
        append_node(beats, new_node(nullptr, nullptr, b));
    }
    // Without a beat list the flushed chords stay, keyed by their sections.
    ombrel_list *unaligned = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
    std::vector<ombrel_chord> plain = chords_of(unaligned);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].metrical_level, -1);
    EXPECT_EQ(plain[0].key.tonic_index, 5);
    free_list(unaligned);

    // This is the second flush of the same history: the first one left the scores and back
    // pointers in place, so both start from the same path.
    ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, beats, 120);
    std::vector<ombrel_chord> got = chords_of(chords);
    // The 2000 ms chord covers four segments of level 2; a beat level of 2 is
    // not below the merge level, so the repeats merge into one.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0);
    EXPECT_EQ(got[0].time, 0.0f);
    EXPECT_EQ(got[0].duration, 2000.0f);
    EXPECT_EQ(got[0].metrical_level, 2);
    EXPECT_EQ(got[0].key.tonic_index, 5);
    // The degree is filled in on the beat-aligned road; in the first test, without beats, it stays
    // 0.
    EXPECT_EQ(got[0].degree, 1);
    free_list(chords);
    free_list(beats);
    free_sections(sections);
    harmony_recognizer_close(&r);
}

TEST(HarmonyFlush, UninitializedOrBypassedRecordsGiveEmptyLists)
{
    ombrel_list *sections = sections_of({section(0.0f, 3168.0f, 0, 5)});
    harmony_recognizer *opened =
        harmony_recognizer_open(frame_ms, "", true, false, false, 1875, true, false, false);
    harmony_recognizer *bypassed =
        harmony_recognizer_open(frame_ms, "", true, false, false, 1875, true, false, true);
    ASSERT_TRUE(opened && bypassed);
    // Initialize succeeds on a bypassed record too, so its return value does not tell whether a
    // flush will give chords. The other record is left uninitialized on purpose of the test.
    ASSERT_TRUE(harmony_recognizer_initialize(bypassed));
    for (harmony_recognizer *r : {opened, bypassed}) {
        ombrel_list *chords = harmony_recognizer_flush_chords(r, sections, nullptr, 120);
        ASSERT_NE(chords, nullptr);
        EXPECT_EQ(chords->count, 0u);
        free_list(chords);
        const int32_t path[] = {1, 1};
        ombrel_list *made = add_chord(opened, path, 2, 0); // no history to read levels from
        EXPECT_EQ(made->count, 0u);
        free_list(made);
    }
    harmony_recognizer_close(&opened);
    harmony_recognizer_close(&bypassed);
    free_sections(sections);
}
