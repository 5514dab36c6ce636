// Beat segments: their making from beats, the chords and keys they take, their
// profiles and the chords made from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lists/lists.h"
#include "meter/section_snap.h"
#include "postprocess/sections.h"
#include "postprocess/segments.h"
#include "support/record_lists.h"

namespace {

// Makes a beat list from pairs of time in ms and metrical level, where a lower number is a
// stronger beat. The other fields are fixed fillers. The caller frees the list.
ombrel_list *beats_of(std::initializer_list<std::pair<float, int>> beats)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const auto &[time, level] : beats) {
        ombrel_beat *b = (ombrel_beat *)calloc(1, sizeof(ombrel_beat));
        b->time = time;
        b->tempo = 120;
        b->level = level;
        b->note = 24;
        b->velocity = 80;
        append_node(list, new_node(nullptr, nullptr, b));
    }
    return list;
}

// Makes a chord record by value. The mask holds semitones above the root, one bit each: the
// default 0x91 sets bits 0, 4 and 7, a major triad.
ombrel_chord chord(float time, float duration, int type, int root, float level = 0.5f,
                   uint32_t mask = 0x91)
{
    ombrel_chord c{};
    c.time = time;
    c.duration = duration;
    c.type = type;
    c.root = root;
    c.tone_count = 3;
    c.tone_mask = mask;
    c.level = level;
    // Minus one means not set, here and in the key, so a test can see whether the code under test
    // filled it in.
    c.metrical_level = -1;
    c.key = {-1, -1};
    return c;
}

ombrel_list *chords_of(std::initializer_list<ombrel_chord> chords) { return record_lists::list_of(chords); }

ombrel_list *sections_of(std::initializer_list<ombrel_section> sections) { return record_lists::list_of(sections); }

using record_lists::records;

// Builds segments directly, without going through beats. calloc leaves them with no chords and a
// profile of size 0. Once chords are assigned, the segments hold lists of their own, so the tests
// release them with free_segments and not free_list.
ombrel_list *segment_list(std::initializer_list<std::pair<float, float>> spans, int level = 2)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const auto &[start, end] : spans) {
        ombrel_segment *s = (ombrel_segment *)calloc(1, sizeof(ombrel_segment));
        s->start = start;
        s->end = end;
        s->level = level;
        s->key = {-1, -1};
        append_node(list, new_node(nullptr, nullptr, s));
    }
    return list;
}

} // namespace

TEST(Segments, CutAtQualifyingBeats)
{
    struct segment_case {
        std::vector<std::pair<float, int>> beats;
        std::vector<std::pair<float, float>> spans;
    };
    // With a limit of 2, a beat cuts when its level is 2 or less. In order: the level-3 beat at
    // 500 is passed over; a last beat that does not qualify leaves a segment of no length at 1000;
    // the first beat opens a segment even at level 4; two beats at the same time make no empty
    // segment between them; a single beat gives one segment of no length.
    const segment_case cases[] = {
        {{{0, 2}, {500, 3}, {1000, 2}, {1500, 2}}, {{0, 1000}, {1000, 1500}}},
        {{{0, 2}, {1000, 2}, {1500, 3}}, {{0, 1000}, {1000, 1000}}},
        {{{250, 4}, {500, 2}, {1000, 1}}, {{250, 500}, {500, 1000}}},
        {{{0, 2}, {0, 2}, {700, 2}}, {{0, 700}}},
        {{{300, 2}}, {{300, 300}}},
    };
    for (const segment_case &c : cases) {
        ombrel_list *beats = new_list(nullptr, nullptr, 0);
        for (const auto &[time, level] : c.beats) {
            // beats_of takes an initializer list, which cannot be made from the case's vector, so
            // the beats are added one at a time. append_copies copies the record, and the one-beat
            // list can be freed at once.
            ombrel_list *one = beats_of({{time, level}});
            append_copies(beats, one, sizeof(ombrel_beat));
            free_list(one);
        }
        ombrel_list *segments = create_segments_from_beats(beats, 2);
        std::vector<ombrel_segment> got = records<ombrel_segment>(segments);
        ASSERT_EQ(got.size(), c.spans.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].start, c.spans[k].first) << k;
            EXPECT_EQ(got[k].end, c.spans[k].second) << k;
            // New segments have no key, profile or chords; the assign functions fill these in
            // later.
            EXPECT_EQ(got[k].key.mode, -1);
            EXPECT_EQ(got[k].key.tonic_index, -1);
            EXPECT_EQ(got[k].profile.size, 0);
            EXPECT_EQ(got[k].chords, nullptr);
        }
        free_segments(segments);
        free_list(beats);
    }
}

TEST(Segments, FirstSegmentTakesTheFirstBeatsLevel)
{
    ombrel_list *beats = beats_of({{0, 4}, {500, 2}, {1000, 2}});
    ombrel_list *segments = create_segments_from_beats(beats, 2);
    std::vector<ombrel_segment> got = records<ombrel_segment>(segments);
    ASSERT_EQ(got.size(), 2u);
    // The opening beat at level 4 does not qualify as a cut, yet its own level is kept and not
    // replaced by the limit of 2.
    EXPECT_EQ(got[0].level, 4);
    EXPECT_EQ(got[1].level, 2);
    free_segments(segments);
    free_list(beats);
}

TEST(Segments, EmptyAndNullBeatLists)
{
    // A null beat list gives null, an empty one gives an empty list, and free_segments accepts
    // null.
    EXPECT_EQ(create_segments_from_beats(nullptr, 2), nullptr);
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    ombrel_list *segments = create_segments_from_beats(beats, 2);
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->count, 0u);
    free_segments(segments);
    free_list(beats);
    free_segments(nullptr);
}

TEST(Segments, ChordsAreClippedToTheirSegments)
{
    ombrel_list *segments = segment_list({{0, 500}, {500, 1000}, {1000, 1500}});
    // The first chord covers two segments and is split between them; the second fills only 200 of
    // the last segment's 500 ms.
    ombrel_list *chords = chords_of({chord(0, 1000, 0, 0), chord(1000, 200, 1, 9)});
    assign_chords_to_segments(segments, chords, false);
    std::vector<ombrel_segment> got = records<ombrel_segment>(segments);
    ASSERT_EQ(got.size(), 3u);
    std::vector<ombrel_chord> first = records<ombrel_chord>(got[0].chords);
    std::vector<ombrel_chord> second = records<ombrel_chord>(got[1].chords);
    std::vector<ombrel_chord> third = records<ombrel_chord>(got[2].chords);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].time, 0.0f);
    EXPECT_EQ(first[0].duration, 500.0f);
    ASSERT_EQ(second.size(), 1u);
    // The copy in the second segment starts at the segment's start and not at the chord's own
    // start of 0.
    EXPECT_EQ(second[0].time, 500.0f);
    EXPECT_EQ(second[0].duration, 500.0f);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].type, 1);
    EXPECT_EQ(third[0].duration, 200.0f);
    EXPECT_EQ(got[0].profile.size, 0); // no profiles asked for
    // The source list is untouched.
    std::vector<ombrel_chord> source = records<ombrel_chord>(chords);
    EXPECT_EQ(source[0].duration, 1000.0f);
    // Assigning again replaces each segment's list.
    assign_chords_to_segments(segments, chords, true);
    // One chord and not two, so the earlier list was replaced and not extended.
    EXPECT_EQ(records<ombrel_segment>(segments)[0].chords->count, 1u);
    free_segments(segments);
    free_list(chords);
}

TEST(Segments, ProfileHoldsTheLevelsOfTheSoundingTones)
{
    ombrel_list *segments = segment_list({{0, 500}});
    ombrel_list *chords = chords_of({chord(0, 500, 0, 0, 0.5f)});
    // Passing true fills the profiles as well, one value for each of the 12 pitch classes.
    assign_chords_to_segments(segments, chords, true);
    const ombrel_segment *s = (const ombrel_segment *)segments->head->data;
    EXPECT_EQ(s->profile.size, 12);
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(s->profile.values[p], (p == 0 || p == 4 || p == 7) ? 0.5f : 0.0f) << p;
    // The segments hold their own clipped copies, so the source chords can go before the next
    // assignment.
    free_list(chords);

    // A later chord overwrites the shared tone; a no-chord record adds nothing.
    chords = chords_of({chord(0, 200, 0, 0, 0.5f), chord(200, 100, -1, -1, 0.9f, 0),
                        chord(300, 200, 1, 9, 0.25f, 0x89)});
    assign_chords_to_segments(segments, chords, true);
    s = (const ombrel_segment *)segments->head->data;
    // Mask 0x89 sets bits 0, 3 and 7, which above root 9 are the classes 9, 0 and 4. These take
    // the later chord's 0.25, lower than the 0.5 that 0 and 4 had, so the later value wins and not
    // the larger. Class 7 sounds only in the first chord and keeps 0.5.
    EXPECT_EQ(s->profile.values[0], 0.25f);
    EXPECT_EQ(s->profile.values[4], 0.25f);
    EXPECT_EQ(s->profile.values[7], 0.5f);
    EXPECT_EQ(s->profile.values[9], 0.25f);
    EXPECT_EQ(s->profile.values[1], 0.0f);
    pitch_class_profile empty{};
    segment_chord_profile(nullptr, &empty);
    // Even with no chords the profile gets its size of 12, unlike that of a segment never
    // profiled, whose size stays 0.
    EXPECT_EQ(empty.size, 12);
    free_segments(segments);
    free_list(chords);
}

TEST(Segments, ChordsFromSegmentsTakeTheLongestChordAndTheKeysDegree)
{
    struct winner_case {
        float c_major_ms, a_minor_ms;
        int type, root, degree;
    };
    // The longer chord wins whichever comes first, and at 250 ms each the earlier one does. Under
    // key {0, 5} root 0 is degree 1 and root 9 is degree 6, so the tonic is C and tonic_index is
    // not a pitch class.
    const winner_case cases[] = {{300, 200, 0, 0, 1}, {200, 300, 1, 9, 6}, {250, 250, 0, 0, 1}};
    for (const winner_case &c : cases) {
        ombrel_list *segments = segment_list({{0, 500}}, 3);
        ((ombrel_segment *)segments->head->data)->key = {0, 5};
        ombrel_list *chords = chords_of({chord(0, c.c_major_ms, 0, 0, 0.4f),
                                         chord(c.c_major_ms, c.a_minor_ms, 1, 9, 0.7f)});
        assign_chords_to_segments(segments, chords, false);
        ombrel_list *made = create_chords_from_segments(segments, 11, false);
        std::vector<ombrel_chord> got = records<ombrel_chord>(made);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].time, 0.0f);
        // The new chord fills the whole segment, not just the 300 or 250 ms its winner sounded.
        EXPECT_EQ(got[0].duration, 500.0f);
        EXPECT_EQ(got[0].type, c.type);
        EXPECT_EQ(got[0].root, c.root);
        EXPECT_EQ(got[0].degree, c.degree);
        // The metrical level is taken from the segment, which was made with level 3.
        EXPECT_EQ(got[0].metrical_level, 3);
        EXPECT_EQ(got[0].key.mode, 0);
        EXPECT_EQ(got[0].key.tonic_index, 5);
        EXPECT_EQ(got[0].tone_count, 3);
        EXPECT_EQ(got[0].quality, c.type == 0 ? 0 : 1);
        // The level is the winner's own: when C major wins it is 0.4, although the other chord has
        // 0.7.
        EXPECT_FLOAT_EQ(got[0].level, c.type == 0 ? 0.4f : 0.7f);
        free_list(made);
        free_segments(segments);
        free_list(chords);
    }
}

TEST(Segments, SegmentsWithoutChordsGiveNone)
{
    ombrel_list *segments = segment_list({{0, 500}, {500, 1000}, {1000, 1500}});
    // Only a no-chord record in the second segment, nothing in the others.
    ombrel_list *chords = chords_of({chord(600, 300, -1, -1, 0.1f, 0), chord(1000, 500, 2, 7)});
    assign_chords_to_segments(segments, chords, false);
    ombrel_list *made = create_chords_from_segments(segments, 11, true);
    std::vector<ombrel_chord> got = records<ombrel_chord>(made);
    // The first segment is empty and the second holds only a chord of type -1, so neither gives a
    // record and the result starts at the third.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].time, 1000.0f);
    EXPECT_EQ(got[0].type, 2);
    // 0x410 sets bits 4 and 10, the third and the minor seventh. The source chord's mask, 0x91,
    // has no bit 10, so the new mask follows from the chord type.
    EXPECT_EQ(got[0].tone_mask, 0x410u); // reduced voicing
    EXPECT_EQ(got[0].key.mode, -1);
    free_list(made);
    // A type outside the vocabulary's types is not counted.
    made = create_chords_from_segments(segments, 2, false);
    EXPECT_EQ(made->count, 0u);
    free_list(made);
    EXPECT_EQ(create_chords_from_segments(nullptr, 11, false), nullptr);
    free_segments(segments);
    free_list(chords);
}

TEST(Segments, SectionKeysReachOverlappingSegments)
{
    ombrel_list *segments = segment_list({{0, 500}, {500, 1000}, {1000, 1500}, {1500, 2000}});
    // The sections meet at 1200 ms, inside the third segment, and the second one reaches only 100
    // ms into the last. That short overlap is enough to give it the key.
    ombrel_list *sections = sections_of({{0, 1200, 0, {0, 5}}, {1200, 1600, 1200, {1, 8}}});
    assign_section_keys_to_segments(sections, segments);
    std::vector<ombrel_segment> got = records<ombrel_segment>(segments);
    EXPECT_EQ(got[0].key.mode, 0);
    EXPECT_EQ(got[1].key.mode, 0);
    EXPECT_EQ(got[2].key.mode, 1); // in both: the later section wins
    EXPECT_EQ(got[2].key.tonic_index, 8);
    EXPECT_EQ(got[3].key.mode, 1);
    // Either list may be null.
    assign_section_keys_to_segments(nullptr, segments);
    assign_section_keys_to_segments(sections, nullptr);
    free_segments(segments);
    free_list(sections);
}

TEST(Segments, ChordsTakeTheKeyOfTheSectionTheyStartIn)
{
    ombrel_list *sections = sections_of({{0, 1000, 0, {0, 5}}, {1000, 2000, 1000, {1, 6}}});
    // A section includes its start but not its end. The chord at 999 belongs to the first section
    // although it sounds until 1009, and the one at exactly 1000 to the second.
    ombrel_list *chords = chords_of({chord(0, 1000, 0, 0), chord(999, 10, 0, 0),
                                     chord(1000, 500, 1, 4), chord(2000, 100, 0, 7)});
    assign_section_keys(sections, chords);
    std::vector<ombrel_chord> got = records<ombrel_chord>(chords);
    EXPECT_EQ(got[0].key.mode, 0);
    EXPECT_EQ(got[1].key.mode, 0);
    EXPECT_EQ(got[2].key.mode, 1);
    EXPECT_EQ(got[2].key.tonic_index, 6);
    EXPECT_EQ(got[3].key.mode, -1); // starts at the end of the last section
    // Only the key is assigned here; the degree stays as it was.
    for (const ombrel_chord &c : got) EXPECT_EQ(c.degree, 0);
    free_list(sections);
    free_list(chords);
}

TEST(Segments, SectionsSnapToTheNearestBeatOfLevelTwoOrLess)
{
    // 1250 lies as near 1000 as 1500: the earlier beat wins. The level-3
    // beat at 1240 is not a candidate.
    ombrel_list *beats = beats_of({{0, 2}, {500, 1}, {1000, 2}, {1240, 3}, {1500, 2}, {2000, 0}});
    ombrel_list *sections = sections_of({{10, 1250, 1250, {0, 5}}, {1250, 1900, 1760, {1, 5}}});
    snap_section_anchors_to_beats(sections, beats);
    std::vector<ombrel_section> got = records<ombrel_section>(sections);
    EXPECT_EQ(got[0].anchor, 1000.0f);
    // 1760 lies 240 ms from the beat at 2000 and 260 from the one at 1500.
    EXPECT_EQ(got[1].anchor, 2000.0f);
    EXPECT_EQ(got[0].start, 10.0f); // anchors only
    snap_sections_to_beats(sections, beats);
    // The records are copies, so they must be read again after each change to the list.
    got = records<ombrel_section>(sections);
    EXPECT_EQ(got[0].start, 0.0f);
    // The shared boundary at 1250 goes to the same beat as an end and as a start, so the two
    // sections still meet without a gap.
    EXPECT_EQ(got[0].end, 1000.0f);
    EXPECT_EQ(got[1].start, 1000.0f);
    EXPECT_EQ(got[1].end, 2000.0f);
    // Without a qualifying beat every time stays.
    ombrel_list *fast = beats_of({{300, 3}, {600, 4}});
    ombrel_list *more = sections_of({{10, 20, 15, {0, 5}}});
    snap_sections_to_beats(more, fast);
    snap_section_anchors_to_beats(more, fast);
    got = records<ombrel_section>(more);
    EXPECT_EQ(got[0].start, 10.0f);
    EXPECT_EQ(got[0].end, 20.0f);
    EXPECT_EQ(got[0].anchor, 15.0f);
    free_list(fast);
    free_list(more);
    free_list(beats);
    free_list(sections);
}
