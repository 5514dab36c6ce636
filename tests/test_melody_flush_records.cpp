// Clean-ups of recognized-note lists: short records merged or dropped at the
// tempo, durations capped, records moved onto beats and duplicates at the
// line split removed.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "lists/lists.h"
#include "recognizers/melody_flush.h"

namespace {

// Brace-friendly form of ombrel_recognized_note. make_list stores note in a byte, so values must
// stay within 0 to 255; in these tables 255 with line -1 is a rest.
struct Record {
    float onset;
    float duration;
    int32_t note;
    float level;
    int32_t line;
};

// Builds the list in exactly the order given, without sorting or checking, so a table can also
// hold records out of onset order.
ombrel_list *make_list(const std::vector<Record> &records)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const Record &r : records) {
        ombrel_recognized_note *n = (ombrel_recognized_note *)malloc(sizeof(ombrel_recognized_note));
        n->onset = r.onset;
        n->duration = r.duration;
        n->note = (uint8_t)r.note;
        n->level = r.level;
        n->line = r.line;
        append_node(list, new_node(nullptr, nullptr, n));
    }
    return list;
}

// The fatal checks return from this helper only, so the caller goes on with its next case; the
// caller's SCOPED_TRACE tells which case failed.
void expect_records(const ombrel_list *list, const std::vector<Record> &expected)
{
    ASSERT_NE(list, nullptr);
    std::vector<Record> got;
    for (const ombrel_node *n = list->head; n; n = n->next) {
        const ombrel_recognized_note *r = (const ombrel_recognized_note *)n->data;
        got.push_back({r->onset, r->duration, r->note, r->level, r->line});
    }
    // The links must agree with the count and run both ways.
    EXPECT_EQ(list->count, (uint64_t)got.size());
    // Counting from the tail over prev catches a removal that mended only the next links.
    size_t backwards = 0;
    for (const ombrel_node *n = list->tail; n; n = n->prev) ++backwards;
    EXPECT_EQ(backwards, got.size());
    // Must be fatal: the loop indexes both vectors by got's size and would read past the end of a
    // shorter expected.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Onsets and durations may come out of float arithmetic, so they are compared within a few
        // units in the last place. Levels are only carried over and must match exactly.
        EXPECT_FLOAT_EQ(got[i].onset, expected[i].onset);
        EXPECT_FLOAT_EQ(got[i].duration, expected[i].duration);
        EXPECT_EQ(got[i].note, expected[i].note);
        EXPECT_EQ(got[i].level, expected[i].level);
        EXPECT_EQ(got[i].line, expected[i].line);
    }
}

// Frees its list at the end of the scope. The functions under test edit records in place, so each
// case needs a new List.
struct List {
    ombrel_list *list;
    explicit List(const std::vector<Record> &records) : list(make_list(records)) {}
    ~List() { free_list(list); }
};

struct DropCase {
    const char *what;
    int32_t tempo;
    std::vector<Record> input;
    std::vector<Record> expected;
};

// A record under the threshold that starts where the last kept one ends is absorbed: the kept
// record grows and retains its own note and level. With a gap, or with nothing kept before it, the
// short record is removed. Growth counts for the next record: 0..500 absorbs 500..600, and so
// 600..650 still touches it, giving 650.
TEST(DropShortNotes, MergesOrDropsRecordsBelowAQuarterBeat)
{
    // In the threshold cases, the time one BPM makes is the difference to the next slower tempo:
    // 60000 / 119 - 60000 / 120 = 4.2 ms, and 60000 / 59 - 60000 / 60 = 16.95 ms. Each pair of
    // durations lies just above and just below the limit.
    const DropCase cases[] = {
        {"100 ms right after a kept note merges into it", 120,
         {{0, 500, 60, 0.5f, 0}, {500, 100, 62, 0.9f, 0}, {600, 400, 64, 0.5f, 0}},
         {{0, 600, 60, 0.5f, 0}, {600, 400, 64, 0.5f, 0}}},
        {"130 ms stays", 120,
         {{0, 500, 60, 0.5f, 0}, {500, 130, 62, 0.9f, 0}},
         {{0, 500, 60, 0.5f, 0}, {500, 130, 62, 0.9f, 0}}},
        {"a short record after a gap goes", 120,
         {{0, 500, 60, 0.5f, 0}, {520, 100, 62, 0.9f, 0}},
         {{0, 500, 60, 0.5f, 0}}},
        {"a short first record goes", 120,
         {{0, 100, 60, 0.5f, 0}, {100, 500, 62, 0.5f, 0}},
         {{100, 500, 62, 0.5f, 0}}},
        {"successive short records all merge", 120,
         {{0, 500, 60, 0.5f, 0}, {500, 100, 62, 0.5f, 0}, {600, 50, 64, 0.5f, 0}},
         {{0, 650, 60, 0.5f, 0}}},
        {"a short note after a kept rest vanishes into the rest", 120,
         {{0, 500, 255, 0.1f, -1}, {500, 100, 60, 0.5f, 0}},
         {{0, 600, 255, 0.1f, -1}}},
        {"a short rest lengthens the note before it", 120,
         {{0, 500, 60, 0.5f, 0}, {500, 64, 255, 0.1f, -1}, {564, 500, 62, 0.5f, 0}},
         {{0, 564, 60, 0.5f, 0}, {564, 500, 62, 0.5f, 0}}},
        // 125 ms less the 4.2 ms that one BPM makes: 120.798 ms. Whole
        // milliseconds would give 121 and drop the 120.9 ms record.
        {"threshold at 120 BPM", 120,
         {{0, 120.9f, 60, 0.5f, 0}, {200, 120.7f, 62, 0.5f, 0}},
         {{0, 120.9f, 60, 0.5f, 0}}},
        // 250 ms less the 16.95 ms that one BPM makes at 60 BPM: 233.05 ms.
        {"threshold at 60 BPM", 60,
         {{0, 233.2f, 60, 0.5f, 0}, {300, 232.9f, 62, 0.5f, 0}},
         {{0, 233.2f, 60, 0.5f, 0}}},
        {"tempo 0 counts as 120", 0,
         {{0, 120.9f, 60, 0.5f, 0}, {200, 120.7f, 62, 0.5f, 0}},
         {{0, 120.9f, 60, 0.5f, 0}}},
        {"a negative tempo counts as 120", -60,
         {{0, 120.9f, 60, 0.5f, 0}, {200, 120.7f, 62, 0.5f, 0}},
         {{0, 120.9f, 60, 0.5f, 0}}},
        {"tempo 1 counts as 120", 1,
         {{0, 120.9f, 60, 0.5f, 0}, {200, 120.7f, 62, 0.5f, 0}},
         {{0, 120.9f, 60, 0.5f, 0}}},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.what);
        List notes(c.input);
        // 0.25 is the fraction of a beat: 125 ms at 120 BPM, before the one-BPM allowance is taken
        // off.
        drop_short_notes(notes.list, c.tempo, 0.25f);
        expect_records(notes.list, c.expected);
    }
}

TEST(DropShortNotes, EmptyAndNullLists)
{
    List empty({});
    drop_short_notes(empty.list, 120, 0.25f);
    EXPECT_EQ(empty.list->count, 0u);
    EXPECT_EQ(empty.list->head, nullptr);
    drop_short_notes(nullptr, 120, 0.25f);

    // Everything short: the list empties cleanly.
    List all_short({{0, 10, 60, 0.5f, 0}, {10, 10, 62, 0.5f, 0}});
    // The first record has nothing before it to merge into and goes; that leaves the second in the
    // same position, so it goes as well. The tail must be reset along with the head, or a later
    // append would link to a removed node.
    drop_short_notes(all_short.list, 120, 0.25f);
    EXPECT_EQ(all_short.list->count, 0u);
    EXPECT_EQ(all_short.list->head, nullptr);
    EXPECT_EQ(all_short.list->tail, nullptr);
}

// The limit is 60000 / tempo * longest: 500 * 4 = 2000 ms at 120 BPM, 1000 * 4 = 4000 ms at 60.
// Tempo 3 taken literally would allow 80000 ms and leave 2500 alone, so the expected 2000 shows
// that it counts as 120.
TEST(CapNoteDurations, FourBeatsAtTheTempo)
{
    struct Case {
        int32_t tempo;
        float longest;
        float input, expected;
    } cases[] = {
        {120, 4.0f, 2500.0f, 2000.0f},
        {120, 4.0f, 1999.0f, 1999.0f},
        {120, 4.0f, 2000.0f, 2000.0f},
        {60, 4.0f, 5000.0f, 4000.0f},
        {120, 2.0f, 1500.0f, 1000.0f},
        {0, 4.0f, 2500.0f, 2000.0f},
        {-7, 4.0f, 2500.0f, 2000.0f},
        {3, 4.0f, 2500.0f, 2000.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " BPM " << c.input);
        // The second record is far below every limit here and checks that shortening one record
        // leaves the others, including their onsets, as they were.
        List notes({{100, c.input, 60, 0.5f, 0}, {5000, 10, 255, 0.1f, -1}});
        cap_note_durations(notes.list, c.tempo, c.longest);
        expect_records(notes.list, {{100, c.expected, 60, 0.5f, 0}, {5000, 10, 255, 0.1f, -1}});
    }
    cap_note_durations(nullptr, 120, 4.0f);
}

// Each pair is a time and a level, where a higher level is a finer subdivision. An empty vector
// gives an empty list, not null.
ombrel_list *make_beats(const std::vector<std::pair<float, int32_t>> &beats)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const auto &b : beats) {
        // calloc zeroes the fields that are not set below.
        ombrel_beat *beat = (ombrel_beat *)calloc(1, sizeof(ombrel_beat));
        beat->time = b.first;
        beat->tempo = 120;
        beat->level = b.second;
        beat->note = 24;
        append_node(list, new_node(nullptr, nullptr, beat));
    }
    return list;
}

// Onset and end are snapped separately, and the end is the original onset plus duration. The tie
// case shows it: 125 moves to 0, and 125 + 1250 = 1375 moves to 1500. Measured from the moved
// onset the end would be 1250, a tie that goes to 1000. A record may shrink to zero length, as the
// rest at 1900 does, and is still kept.
TEST(AlignNotesToBeats, OnsetsAndEndsMoveToTheNearestBeats)
{
    // Beats every 500 ms; a level-4 subdivision at 250 and a level-5 one at
    // 750, which is too fine to count.
    ombrel_list *beats =
        make_beats({{0, 2}, {250, 4}, {500, 2}, {750, 5}, {1000, 2}, {1500, 1}, {2000, 2}});
    struct Case {
        const char *what;
        Record input, expected;
    } cases[] = {
        {"onset to the subdivision, end past the too-fine beat",
         {240, 500, 60, 0.5f, 0}, {250, 250, 60, 0.5f, 0}},
        {"a record already on the grid stays", {500, 500, 62, 0.5f, 0}, {500, 500, 62, 0.5f, 0}},
        {"equally near beats: the earlier", {125, 1250, 64, 0.5f, 0}, {0, 1500, 64, 0.5f, 0}},
        {"a rest moves too", {1900, 300, 255, 0.1f, -1}, {2000, 0, 255, 0.1f, -1}},
        {"ends beyond the last beat end on it", {1010, 5000, 60, 0.5f, 0}, {1000, 1000, 60, 0.5f, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        List notes({c.input});
        // All cases share one beat list, so aligning must leave the beats unchanged. In the first
        // case the end at 740 is 240 from 500 and 260 from 1000, hence 500 and a duration of 250.
        align_notes_to_beats(notes.list, beats, MELODY_ALIGN_LEVEL);
        expect_records(notes.list, {c.expected});
    }
    // Counting only the beats of level 2 or less moves the first case to the
    // beat at 0 and its end to 500.
    List coarse({{240, 500, 60, 0.5f, 0}});
    // Without the beat at 250, the onset 240 is nearer to 0 than to 500, by 240 against 260.
    align_notes_to_beats(coarse.list, beats, 2);
    expect_records(coarse.list, {{0, 500, 60, 0.5f, 0}});
    free_list(beats);
}

// Null, empty and too-fine beat lists all leave no beat to move to, and the records must then keep
// both onset and duration.
TEST(AlignNotesToBeats, NoBeatsLeaveRecordsAlone)
{
    const std::vector<Record> input = {{240, 500, 60, 0.5f, 0}, {740, 100, 255, 0.1f, -1}};
    List no_list(input);
    align_notes_to_beats(no_list.list, nullptr, MELODY_ALIGN_LEVEL);
    expect_records(no_list.list, input);

    ombrel_list *empty = make_beats({});
    List no_beats(input);
    align_notes_to_beats(no_beats.list, empty, MELODY_ALIGN_LEVEL);
    expect_records(no_beats.list, input);
    free_list(empty);

    // Only beats finer than the grid.
    ombrel_list *fine = make_beats({{250, 5}, {500, 6}});
    List too_fine(input);
    align_notes_to_beats(too_fine.list, fine, MELODY_ALIGN_LEVEL);
    expect_records(too_fine.list, input);
    free_list(fine);
    align_notes_to_beats(nullptr, fine, MELODY_ALIGN_LEVEL);
}

// A pair is the split note and the semitone below it at the same onset. The members need not be
// neighbours and may come in either order, as one line's records can all precede the other's. In
// the last case onset 0 keeps the 60 (0.5 over 0.3), onset 500 the 59 (0.7 over 0.2), and the tie
// at 1000 the 60.
TEST(ResolveLineSplit, KeepsTheLouderOfTheSemitonePair)
{
    struct Case {
        const char *what;
        std::vector<Record> input, expected;
    } cases[] = {
        {"60 louder", {{0, 500, 60, 0.6f, 0}, {0, 500, 59, 0.4f, 1}}, {{0, 500, 60, 0.6f, 0}}},
        {"59 louder", {{0, 500, 60, 0.4f, 0}, {0, 500, 59, 0.6f, 1}}, {{0, 500, 59, 0.6f, 1}}},
        {"equal: the 60 stays", {{0, 500, 60, 0.5f, 0}, {0, 500, 59, 0.5f, 1}},
         {{0, 500, 60, 0.5f, 0}}},
        {"the bass record listed first", {{0, 500, 59, 0.5f, 1}, {0, 500, 60, 0.5f, 0}},
         {{0, 500, 60, 0.5f, 0}}},
        {"different onsets both stay", {{0, 500, 60, 0.5f, 0}, {10, 500, 59, 0.9f, 1}},
         {{0, 500, 60, 0.5f, 0}, {10, 500, 59, 0.9f, 1}}},
        {"other notes at the same onset stay", {{0, 500, 61, 0.5f, 0}, {0, 500, 60, 0.9f, 1},
                                                {0, 500, 58, 0.9f, 1}},
         {{0, 500, 61, 0.5f, 0}, {0, 500, 60, 0.9f, 1}, {0, 500, 58, 0.9f, 1}}},
        {"rests stay", {{0, 500, 255, 0.1f, -1}, {0, 500, 255, 0.1f, -1}, {0, 500, 60, 0.5f, 0}},
         {{0, 500, 255, 0.1f, -1}, {0, 500, 255, 0.1f, -1}, {0, 500, 60, 0.5f, 0}}},
        {"every pair of the list",
         {{0, 500, 60, 0.5f, 0}, {500, 500, 60, 0.2f, 0}, {0, 500, 59, 0.3f, 1},
          {500, 500, 59, 0.7f, 1}, {1000, 500, 60, 0.5f, 0}, {1000, 500, 59, 0.5f, 1}},
         {{0, 500, 60, 0.5f, 0}, {500, 500, 59, 0.7f, 1}, {1000, 500, 60, 0.5f, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        List notes(c.input);
        resolve_line_split(notes.list, 60);
        expect_records(notes.list, c.expected);
    }
}

TEST(ResolveLineSplit, TheSplitNoteIsAParameter)
{
    // With the split at 64 only 64 and 63 form a pair, and the louder 63 stays. The 60 and 59
    // share an onset too, but both survive because they pair only at split 60.
    List notes({{0, 500, 64, 0.5f, 0}, {0, 500, 63, 0.6f, 1}, {0, 500, 60, 0.5f, 0},
                {0, 500, 59, 0.6f, 1}});
    resolve_line_split(notes.list, 64);
    expect_records(notes.list, {{0, 500, 63, 0.6f, 1}, {0, 500, 60, 0.5f, 0}, {0, 500, 59, 0.6f, 1}});

    // No semitone below note 0, and no record holds an absent line's 255.
    List low({{0, 500, 0, 0.5f, 0}, {0, 500, 255, 0.6f, -1}, {0, 500, 254, 0.6f, -1}});
    // In a byte, 0 - 1 wraps to 255, the value of a rest. The rest here is louder than note 0, so
    // treating it as the partner would remove the note. Split 255 likewise must not pair the rest
    // with the 254.
    resolve_line_split(low.list, 0);
    resolve_line_split(low.list, 255);
    EXPECT_EQ(low.list->count, 3u);
    resolve_line_split(nullptr, 60);
}

} // namespace
