/*
 * Checks the linked lists, the sort orders of their records and the conversions between notes,
 * events, melodies, beats and sections. The helpers put heap copies of plain structs into nodes
 * and read them back as vectors, so results can be compared by index. Tests on the fixture share
 * its one list, made anew for each test, while the others make and free their own. After changes
 * to a list, expect_consistent walks it to verify the links, the tail and the count together.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lists/lists.h"

namespace {

// Gives the value a malloc block of its own, which the node then refers to. T has to be a plain C
// struct, because the assignment writes into raw memory where no constructor has run.
template <typename T> T *record(const T &value)
{
    T *p = static_cast<T *>(std::malloc(sizeof(T)));
    *p = value;
    return p;
}

template <typename T> void push(ombrel_list *list, const T &value)
{
    append_node(list, new_node(nullptr, nullptr, record(value)));
}

// Node data is an untyped pointer, so the cast goes unchecked: T must be the type that was pushed.
template <typename T> std::vector<T> items(const ombrel_list *list)
{
    std::vector<T> out;
    for (const ombrel_node *n = list->head; n; n = n->next) out.push_back(*static_cast<T *>(n->data));
    return out;
}

// head, tail, count and both directions of links agree.
void expect_consistent(const ombrel_list *list)
{
    uint64_t count = 0;
    const ombrel_node *previous = nullptr;
    for (const ombrel_node *n = list->head; n; n = n->next) {
        EXPECT_EQ(previous, n->prev);
        previous = n;
        ++count;
    }
    // After the walk, previous is the last node reached, or null for an empty list, so an empty
    // list must have a null tail too.
    EXPECT_EQ(previous, list->tail);
    EXPECT_EQ(count, list->count);
    EXPECT_EQ(list->count == 0, list->head == nullptr);
}

// gtest builds a new fixture object for each test, so every test starts with an empty list.
// TearDown frees whatever it still holds.
struct ListTest : testing::Test {
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    void TearDown() override { free_list(list); }
};

TEST_F(ListTest, AppendRemoveAndClearKeepTheLinks)
{
    for (int i = 0; i < 3; ++i) push(list, ombrel_note{float(i), 1, 60, 1});
    expect_consistent(list);
    EXPECT_EQ(list->tail, last_node(list));
    // Appending null adds no node and gives back the head.
    EXPECT_EQ(list->head, append_node(list, nullptr));

    ombrel_node *middle = list->head->next;
    remove_node(list, middle);
    // Removing a node only unlinks it. Its own links are cleared and it now belongs to the caller,
    // who frees it.
    EXPECT_EQ(nullptr, middle->prev);
    EXPECT_EQ(nullptr, middle->next);
    free_node(middle);
    expect_consistent(list);
    // The second round removes the only node left, so head and tail must both become null.
    for (int i = 0; i < 2; ++i) {
        ombrel_node *head = list->head;
        remove_node(list, head);
        free_node(head);
    }
    EXPECT_EQ(0u, list->count);
    expect_consistent(list);

    push(list, ombrel_note{0, 1, 60, 1});
    clear_list(list);
    expect_consistent(list);
    // Null lists and nodes are accepted throughout: append returns null, sort returns false, and
    // the free functions do nothing.
    EXPECT_EQ(nullptr, append_node(nullptr, nullptr));
    EXPECT_FALSE(sort_list(nullptr, compare_notes));
    free_list(nullptr);
    free_node(nullptr);
}

// At an equal time of 100 the OFF goes before the ON, although it was pushed after it. A note that
// ends where another begins is thus released first.
TEST_F(ListTest, EventsSortByTimeThenOffBeforeOn)
{
    push(list, ombrel_note_event{OMBREL_NOTE_ON, 100, 60, 1});
    push(list, ombrel_note_event{OMBREL_NOTE_OFF, 100, 61, 1});
    push(list, ombrel_note_event{OMBREL_NOTE_ON, 50, 62, 1});
    ASSERT_TRUE(sort_list(list, compare_events));
    expect_consistent(list);
    const auto sorted = items<ombrel_note_event>(list);
    EXPECT_EQ(50.0f, sorted[0].time);
    EXPECT_EQ(OMBREL_NOTE_OFF, sorted[1].type);
    EXPECT_EQ(OMBREL_NOTE_ON, sorted[2].type);
    EXPECT_EQ(100.0f, sorted[2].time);
}

// Duration ranks above pitch: 60 is the lowest note at onset 10 but comes last, as it lasts 100
// against 300. Between the two 61s the level decides, 0.9 before 0.2.
TEST_F(ListTest, NotesSortByOnsetLongestFirstThenNoteThenLoudestFirst)
{
    push(list, ombrel_note{10, 100, 60, 0.5f});
    push(list, ombrel_note{10, 300, 62, 0.5f});
    push(list, ombrel_note{10, 300, 61, 0.2f});
    push(list, ombrel_note{10, 300, 61, 0.9f});
    push(list, ombrel_note{5, 1, 70, 0.5f});
    sort_list(list, compare_notes);
    expect_consistent(list);
    const auto n = items<ombrel_note>(list);
    EXPECT_EQ(70, n[0].note);
    EXPECT_EQ(61, n[1].note);
    EXPECT_EQ(0.9f, n[1].level);
    EXPECT_EQ(61, n[2].note);
    EXPECT_EQ(62, n[3].note);
    EXPECT_EQ(60, n[4].note);
}

TEST_F(ListTest, RecognizedNotesCompareTheNoteByteAlone)
{
    // Padding bytes after the note must not take part in the order.
    ombrel_recognized_note a, b;
    // Opposite fill bytes make the padding differ as much as it can, so a comparison that read
    // beyond the note byte would take in different garbage for a and b.
    std::memset(&a, 0xFF, sizeof a);
    std::memset(&b, 0x00, sizeof b);
    a.onset = b.onset = 0;
    a.duration = b.duration = 10;
    a.note = 64;
    b.note = 65;
    a.level = b.level = 1;
    a.line = b.line = 0;
    // The higher note goes in first, so the sort has to swap them.
    push(list, b);
    push(list, a);
    sort_list(list, compare_recognized_notes);
    const auto n = items<ombrel_recognized_note>(list);
    EXPECT_EQ(64, n[0].note);
    EXPECT_EQ(65, n[1].note);
}

// A sort that recursed once per node would need a million stack frames here.
TEST_F(ListTest, SortingAMillionNodesDoesNotExhaustTheStack)
{
    const int n = 1000000;
    // 7919 and 1000000 share no factor, so each time from 0 to 999999 occurs once, in scattered
    // order: i = 127 gives 5713. The product reaches about 7.9 billion and needs 64 bits, while
    // the times themselves are exact as floats.
    for (int i = 0; i < n; ++i) push(list, ombrel_note_event{OMBREL_NOTE_ON, float((int64_t(i) * 7919) % n), i, 1});
    sort_list(list, compare_events);
    EXPECT_EQ(uint64_t(n), list->count);
    float previous = -1;
    bool ordered = true;
    for (const ombrel_node *node = list->head; node; node = node->next) {
        const float t = static_cast<ombrel_note_event *>(node->data)->time;
        // Collected in a flag, so that a broken sort reports one failure rather than up to a
        // million.
        ordered = ordered && t >= previous;
        previous = t;
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(list->tail, last_node(list));
}

TEST_F(ListTest, AppendCopiesLeavesTheSourceAlone)
{
    ombrel_list *source = new_list(nullptr, nullptr, 0);
    push(source, ombrel_note{1, 1, 60, 1});
    push(source, ombrel_note{2, 1, 61, 1});
    // Null is no sign of failure here: the destination was empty, and the count shows that both
    // records were copied.
    EXPECT_EQ(nullptr, append_copies(list, source, sizeof(ombrel_note)));
    EXPECT_EQ(2u, list->count);
    ombrel_node *first_new = append_copies(list, source, sizeof(ombrel_note));
    ASSERT_NE(nullptr, first_new);
    EXPECT_EQ(60, static_cast<ombrel_note *>(first_new->data)->note);
    EXPECT_EQ(4u, list->count);
    expect_consistent(list);
    expect_consistent(source);
    EXPECT_EQ(2u, source->count);
    // The copies have data blocks of their own, so the two lists can be freed independently.
    EXPECT_NE(source->head->data, list->head->data);
    EXPECT_EQ(nullptr, append_copies(nullptr, source, sizeof(ombrel_note)));
    free_list(source);
}

TEST(NotesToEvents, WindowAndEdges)
{
    ombrel_list *notes = new_list(nullptr, nullptr, 0);
    push(notes, ombrel_note{1500, 1000, 60, 0.5f}); // clipped at the end
    push(notes, ombrel_note{999, 100, 61, 0.5f});   // before the start
    push(notes, ombrel_note{1200, 100, 62, 0.0f});  // silent
    push(notes, ombrel_note{2000, 100, 63, 0.5f});  // starts at the end: would hang
    push(notes, ombrel_note{1300, 0, 64, 0.5f});    // no duration: would hang
    // Notes are chosen by onset, so the one at 999 is left out although it sounds until 1099.
    // Times count from the window's start: 1500 becomes 500, and the end at 2500 is cut to 2000
    // and becomes 1000.
    ombrel_list *events = notes_to_events(notes, 1000, 2000);
    const auto e = items<ombrel_note_event>(events);
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ(OMBREL_NOTE_ON, e[0].type);
    EXPECT_EQ(500.0f, e[0].time);
    EXPECT_EQ(OMBREL_NOTE_OFF, e[1].type);
    EXPECT_EQ(1000.0f, e[1].time);
    free_list(events);

    // A negative start and end lift the window, but the silent note and the one without duration
    // are still dropped. Three notes give an ON and an OFF each.
    events = notes_to_events(notes, -5, -1);
    EXPECT_EQ(6u, events->count); // 1500, 999 and 2000 with no end
    free_list(events);
    free_list(notes);
}

TEST(MelodyTranspose, DropsRestsAndNotesOutsideThePianoRange)
{
    ombrel_list *melody = new_list(nullptr, nullptr, 0);
    push(melody, ombrel_recognized_note{0, 100, 90, 0.5f, 0});
    push(melody, ombrel_recognized_note{100, 100, 255, 0.0f, -1});
    push(melody, ombrel_recognized_note{200, 100, 60, 0.7f, 0});
    // Up 24, the 90 becomes 114, above the piano's top note 108, and is dropped. The 255 marks a
    // rest. Just the 60 remains, as 84, with its onset and level unchanged.
    ombrel_list *notes = melody_transpose_notes(melody, 24);
    const auto n = items<ombrel_note>(notes);
    ASSERT_EQ(1u, n.size());
    EXPECT_EQ(84, n[0].note);
    EXPECT_EQ(200.0f, n[0].onset);
    EXPECT_EQ(0.7f, n[0].level);
    free_list(notes);
    free_list(melody);
}

TEST(BeatsToNotes, DurationUntilTheNextBeat)
{
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    push(beats, ombrel_beat{1000, 120, 2, 24, 80});
    push(beats, ombrel_beat{1250, 120, 5, 24, 1}); // too fine to end a beat
    push(beats, ombrel_beat{1500, 120, 3, 24, 33});
    push(beats, ombrel_beat{2000, 120, 0, 24, 112});
    // Onsets are shifted by 1000, so the first is 0. Its note lasts until 1500, passing over the
    // level 5 beat at 1250. The last beat has no successor and gets the default of 50.
    ombrel_list *notes = beats_to_notes(beats, 50, 1000, true);
    const auto n = items<ombrel_note>(notes);
    ASSERT_EQ(4u, n.size());
    EXPECT_EQ(0.0f, n[0].onset);
    EXPECT_EQ(500.0f, n[0].duration);
    EXPECT_EQ(80.0f, n[0].level);
    EXPECT_EQ(24, n[0].note);
    EXPECT_EQ(500.0f, n[2].duration);
    EXPECT_EQ(50.0f, n[3].duration);
    free_list(notes);
    // With the flag off, the note lasts the default 50 instead of reaching to the next beat.
    notes = beats_to_notes(beats, 50, 0, false);
    EXPECT_EQ(50.0f, items<ombrel_note>(notes)[0].duration);
    free_list(notes);
    free_list(beats);
}

TEST(Sections, MainKeyIsTheLongestLastingKey)
{
    ombrel_list *sections = new_list(nullptr, nullptr, 0);
    push(sections, ombrel_section{0, 20000, 0, {0, 5}});
    push(sections, ombrel_section{20000, 80000, 0, {1, 5}});
    push(sections, ombrel_section{80000, 100000, 0, {0, 5}});
    // Durations add up per key, not per section: {0, 5} gets 20000 twice, 40000 in all, and loses
    // to the 60000 of {1, 5}.
    ombrel_key k = main_key(sections);
    EXPECT_EQ(1, k.mode);
    EXPECT_EQ(5, k.tonic_index);
    free_list(sections);

    // Equal totals: the major key, then the lower index.
    sections = new_list(nullptr, nullptr, 0);
    push(sections, ombrel_section{0, 1000, 0, {1, 2}});
    push(sections, ombrel_section{1000, 2000, 0, {0, 7}});
    push(sections, ombrel_section{2000, 3000, 0, {0, 3}});
    // All three keys last 1000. {1, 2} has the lowest index but is minor, so it drops out first,
    // and then 3 beats 7.
    k = main_key(sections);
    EXPECT_EQ(0, k.mode);
    EXPECT_EQ(3, k.tonic_index);
    free_list(sections);

    // Sections without a usable key count for nothing.
    sections = new_list(nullptr, nullptr, 0);
    push(sections, ombrel_section{0, 1000, 0, {-1, -1}});
    // Mode 2 and index 40 lie outside the 24 keys, so this section must be skipped rather than
    // counted under some other key.
    push(sections, ombrel_section{0, 1000, 0, {2, 40}});
    k = main_key(sections);
    EXPECT_EQ(-1, k.mode);
    EXPECT_EQ(-1, k.tonic_index);
    free_list(sections);
    EXPECT_EQ(-1, main_key(nullptr).mode);
}

TEST(Sections, SingleSection)
{
    ombrel_list *sections = create_single_section(0, 3168, 0, ombrel_key{1, 4});
    ASSERT_EQ(1u, sections->count);
    const ombrel_section *s = static_cast<ombrel_section *>(sections->head->data);
    EXPECT_EQ(3168.0f, s->end);
    EXPECT_EQ(1, s->key.mode);
    EXPECT_EQ(4, s->key.tonic_index);
    free_list(sections);
}

// Note order holds across the whole 32-bit note field.
TEST(NoteOrder, ExtremeNoteNumbersCompareByTheirDifference)
{
    // Onset, duration and level are equal, so the note alone decides. A plain subtraction would
    // overflow: INT_MIN - 1 doesn't fit in 32 bits and could come out positive, which would
    // reverse the order.
    struct Case { int32_t a, b; int expected; };
    const Case cases[] = {
        {INT_MIN, 1, -1}, {1, INT_MIN, 1}, {INT_MAX, -1, 1}, {-1, INT_MAX, -1},
        {INT_MIN, INT_MAX, -1}, {INT_MAX, INT_MIN, 1}, {60, 60, 0}, {59, 60, -1},
    };
    for (const Case &c : cases) {
        const ombrel_note x = {100.0f, 50.0f, c.a, 0.5f};
        const ombrel_note y = {100.0f, 50.0f, c.b, 0.5f};
        EXPECT_EQ(c.expected, compare_notes(&x, &y)) << c.a << " against " << c.b;
    }
}

} // namespace
