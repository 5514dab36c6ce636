// Chord-list clean-up (short, long and repeated chords) and the chords'
// notes for the MIDI writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lists/lists.h"
#include "postprocess/chords.h"
#include "support/record_lists.h"

namespace {

// The default mask 0x91 has bits 0, 4 and 7 set: root, major third and fifth in semitones above
// the root. tone_count stays 3 whatever the mask, so a test that passes another mask doesn't get a
// matching count.
ombrel_chord chord(float time, float duration, int type = 0, int root = 0, int metrical = -1,
                   uint32_t mask = 0x91, float level = 0.5f)
{
    ombrel_chord c{};
    c.time = time;
    c.duration = duration;
    c.type = type;
    c.root = root;
    c.tone_count = 3;
    c.tone_mask = mask;
    c.level = level;
    c.metrical_level = metrical;
    c.key = {-1, -1};
    return c;
}

ombrel_list *list_of(std::initializer_list<ombrel_chord> chords) { return record_lists::list_of(chords); }

std::vector<ombrel_chord> chords(const ombrel_list *list) { return record_lists::records<ombrel_chord>(list); }

// Note numbers in list order, not sorted, so the tests also check the order in which a chord's
// tones are written. A null list gives an empty vector.
std::vector<int> notes(const ombrel_list *list)
{
    std::vector<int> out;
    for (const ombrel_node *n = list ? list->head : nullptr; n; n = n->next)
        out.push_back(((const ombrel_note *)n->data)->note);
    return out;
}

} // namespace

TEST(ChordCleanup, ShortChordThresholdIsComputedInFloat)
{
    // The expected values are the nominal length less the difference to a beat one BPM slower. At
    // 120 BPM a beat is 500 ms and at 119 it is 504.202 ms, so the threshold is 500 - 4.202 =
    // 495.798 ms.
    EXPECT_NEAR(short_chord_threshold(120, 1.0f), 495.798f, 1e-3f);
    EXPECT_NEAR(short_chord_threshold(60, 2.0f), 2000.0f - (60000.0f / 59.0f - 1000.0f), 1e-3f);
}

TEST(ChordCleanup, ShortChordsAreAbsorbedOrDropped)
{
    struct short_case {
        const char *name;
        std::vector<ombrel_chord> in;
        std::vector<std::pair<float, float>> out; // time, duration
    };
    // At 120 BPM and one beat the threshold is 495.798 ms. A shorter chord lengthens the one
    // before it if it starts exactly where that one ends: 600 + 400 = 1000. With a gap (end 600,
    // start 700) or with nothing before it, it is dropped. In the chain the second short chord
    // starts at 700, where the already lengthened first one ends, giving 800; a chord without type
    // or root is absorbed just the same.
    const short_case cases[] = {
        {"absorbed", {chord(0, 600), chord(600, 400, 1, 9)}, {{0, 1000}}},
        {"leading dropped", {chord(0, 400), chord(400, 600, 1, 9)}, {{400, 600}}},
        {"just above", {chord(0, 495.9f)}, {{0, 495.9f}}},
        {"just below", {chord(0, 495.7f)}, {}},
        {"gap dropped", {chord(0, 600), chord(700, 400, 1, 9)}, {{0, 600}}},
        {"chain absorbed", {chord(0, 600), chord(600, 100, -1, -1), chord(700, 100, 2, 7)},
         {{0, 800}}},
        {"long kept", {chord(0, 600), chord(600, 500, 1, 9)}, {{0, 600}, {600, 500}}},
    };
    for (const short_case &c : cases) {
        ombrel_list *list = new_list(nullptr, nullptr, 0);
        // list_of takes an initializer list, which can't be made from a vector, so each chord goes
        // through a list of one. append_copies must leave the target with its own records, because
        // that small list is freed at once.
        for (const ombrel_chord &k : c.in) {
            ombrel_list *one = list_of({k});
            append_copies(list, one, sizeof(ombrel_chord));
            free_list(one);
        }
        ombrel_list *before = list;
        remove_short_chords(&list, 120, 1.0f);
        EXPECT_NE(list, before) << c.name; // replaced, the old one freed
        std::vector<ombrel_chord> got = chords(list);
        ASSERT_EQ(got.size(), c.out.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].time, c.out[k].first) << c.name;
            EXPECT_FLOAT_EQ(got[k].duration, c.out[k].second) << c.name;
        }
        free_list(list);
    }
}

// Only the duration grows: the absorbed chord is louder (0.9) and of another type, yet type 0 and
// level 0.3 stay.
TEST(ChordCleanup, AbsorbingKeepsTheKeptChordsLevelAndKind)
{
    ombrel_list *list = list_of({chord(0, 600, 0, 0, -1, 0x91, 0.3f),
                                 chord(600, 400, 1, 9, -1, 0x89, 0.9f)});
    remove_short_chords(&list, 120, 1.0f);
    std::vector<ombrel_chord> got = chords(list);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0);
    EXPECT_EQ(got[0].level, 0.3f);
    free_list(list);
}

TEST(ChordCleanup, TemposThatCannotBeDividedByLeaveTheListAlone)
{
    // The threshold divides by the tempo and by the tempo less one, so 1 is as unusable as 0. The
    // list pointer must stay the same too, unlike after a normal run, which replaces the list.
    for (int32_t tempo : {1, 0, -60}) {
        ombrel_list *list = list_of({chord(0, 100), chord(500, 9000)});
        ombrel_list *before = list;
        remove_short_chords(&list, tempo, 1.0f);
        EXPECT_EQ(list, before);
        // The duration limit divides by the tempo alone, so 1 BPM is a usable tempo there and is
        // left to the test of long chords.
        if (tempo < 1) {
            limit_chord_durations(list, tempo, 4.0f);
        }
        std::vector<ombrel_chord> got = chords(list);
        ASSERT_EQ(got.size(), 2u) << tempo;
        EXPECT_EQ(got[0].duration, 100.0f);
        EXPECT_EQ(got[1].duration, 9000.0f);
        free_list(list);
    }
    // Both a null list and a null pointer to the list must be accepted, and the null list must not
    // be replaced by a new one.
    ombrel_list *null_list = nullptr;
    remove_short_chords(&null_list, 120, 1.0f);
    remove_short_chords(nullptr, 120, 1.0f);
    EXPECT_EQ(null_list, nullptr);
}

TEST(ChordCleanup, LongChordsAreCutNotSplit)
{
    // Four beats at 120 BPM are 4 * 500 = 2000 ms. The 3000 and 6000 ms chords are cut to that,
    // 1999 stays, and the count stays at three: the time cut off becomes a gap, not another chord.
    ombrel_list *list = list_of({chord(0, 3000), chord(3000, 1999), chord(5000, 6000)});
    limit_chord_durations(list, 120, 4.0f);
    std::vector<ombrel_chord> got = chords(list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].duration, 2000.0f);
    EXPECT_EQ(got[1].duration, 1999.0f);
    EXPECT_EQ(got[2].duration, 2000.0f);
    EXPECT_EQ(got[2].time, 5000.0f);
    // 1 BPM is a valid if slow beat: four beats are four minutes.
    limit_chord_durations(list, 1, 4.0f);
    EXPECT_EQ(chords(list)[0].duration, 2000.0f);
    limit_chord_durations(nullptr, 120, 4.0f);
    free_list(list);
}

TEST(ChordCleanup, RepeatedChordsMergeFromTheGivenLevel)
{
    struct merge_case {
        const char *name;
        std::vector<ombrel_chord> in;
        std::vector<float> durations;
    };
    // The level passed below is 2. Neighbours of equal root and type merge when the later one's
    // level is 2 or more, even if the levels differ, as 2, 3, 2 in the last case: 500 + 250 + 250
    // = 1000. Level -1 means unknown and doesn't merge, although both chords have it.
    const merge_case cases[] = {
        {"same level", {chord(0, 500, 0, 0, 2), chord(500, 500, 0, 0, 2)}, {1000}},
        {"second faster level", {chord(0, 500, 0, 0, 2), chord(500, 500, 0, 0, 1)}, {500, 500}},
        {"unknown level", {chord(0, 500, 0, 0, -1), chord(500, 500, 0, 0, -1)}, {500, 500}},
        {"other root", {chord(0, 500, 0, 0, 2), chord(500, 500, 0, 7, 2)}, {500, 500}},
        {"other type", {chord(0, 500, 0, 0, 3), chord(500, 500, 1, 0, 3)}, {500, 500}},
        {"three", {chord(0, 500, 0, 0, 2), chord(500, 250, 0, 0, 3), chord(750, 250, 0, 0, 2)},
         {1000}},
    };
    for (const merge_case &c : cases) {
        ombrel_list *list = new_list(nullptr, nullptr, 0);
        for (const ombrel_chord &k : c.in) {
            ombrel_list *one = list_of({k});
            append_copies(list, one, sizeof(ombrel_chord));
            free_list(one);
        }
        merge_repeated_chords(&list, 2);
        std::vector<ombrel_chord> got = chords(list);
        ASSERT_EQ(got.size(), c.durations.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].duration, c.durations[k]) << c.name;
        free_list(list);
    }
}

TEST(ChordCleanup, ChordsToNotes)
{
    struct notes_case {
        const char *name;
        ombrel_chord in;
        bool close;
        int octave;
        std::vector<int> out;
    };
    // The lowest note is 12 * (octave + 1) + root, and each mask bit adds its semitones: D in
    // octave 4 is 62, and bits 0, 4, 7 and 11 give 62, 66, 69, 73. Close voicing folds tones back
    // into the octave from C to B, so 73 becomes 61 but keeps its place at the end. The mask
    // decides, not the type: 0x410 lacks bit 0, so G in octave 3 (55) sounds only 59 and 65. Notes
    // too high or too low are left out, such as 111 and 16.
    const notes_case cases[] = {
        {"maj7 on D, close", chord(0, 500, 8, 2, -1, 0x891), true, 4, {62, 66, 69, 61}},
        {"maj7 on D, open", chord(0, 500, 8, 2, -1, 0x891), false, 4, {62, 66, 69, 73}},
        {"C maj", chord(0, 2000, 0, 0), false, 4, {60, 64, 67}},
        {"octave 8, root B", chord(0, 500, 0, 11), false, 8, {}},
        {"octave 8, root B, close", chord(0, 500, 0, 11), true, 8, {}},
        {"octave 7, root B, close", chord(0, 500, 0, 11), true, 7, {107, 99, 102}},
        {"octave 9", chord(0, 500, 0, 0), true, 9, {}},
        {"octave 0", chord(0, 500, 0, 9), false, 0, {21, 25, 28}},
        {"octave -1", chord(0, 500, 0, 9), false, -1, {}},
        {"no chord", chord(0, 500, -1, -1, -1, 0), true, 4, {}},
        {"no root", chord(0, 500, 0, -1), true, 4, {}},
        {"no length", chord(0, 0, 0, 0), true, 4, {}},
        {"ninth open", chord(0, 500, 31, 0, -1, 0x4491), false, 4, {60, 64, 67, 70, 74}},
        {"reduced seventh", chord(0, 500, 2, 7, -1, 0x410), false, 3, {59, 65}},
    };
    for (const notes_case &c : cases) {
        ombrel_list *list = list_of({c.in});
        ombrel_list *made = chords_to_notes(list, c.close, c.octave);
        EXPECT_EQ(notes(made), c.out) << c.name;
        // Every note of a chord takes over the chord's time, duration and level unchanged.
        for (const ombrel_node *n = made->head; n; n = n->next) {
            const ombrel_note *note = (const ombrel_note *)n->data;
            EXPECT_EQ(note->onset, c.in.time);
            EXPECT_EQ(note->duration, c.in.duration);
            EXPECT_EQ(note->level, c.in.level);
        }
        free_list(made);
        free_list(list);
    }
    // No input still gives a list, an empty one, which the caller has to free.
    ombrel_list *empty = chords_to_notes(nullptr, true, 4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0u);
    free_list(empty);
}

TEST(ChordCleanup, ChordsToRootNotes)
{
    // Each root sounds at 60 + root, so C gives 60 and A (9) gives 69. The chord without a root
    // and the one of zero length add no note, which leaves two notes from four chords.
    ombrel_list *list = list_of({chord(0, 500, 0, 0), chord(500, 500, -1, -1, -1, 0),
                                 chord(1000, 500, 1, 9), chord(1500, 0, 0, 4)});
    ombrel_list *made = chords_to_root_notes(list);
    EXPECT_EQ(notes(made), (std::vector<int>{60, 69}));
    free_list(made);
    free_list(list);
}
