/*
 * Builds, edits and sorts the doubly linked lists that carry notes, beats, sections and events,
 * and converts one kind of list into another. A node owns its record and a list owns its nodes, so
 * free_list releases all three levels. The converters grow their result through append_node, which
 * keeps head, tail and count in agreement, while sort_list relinks nodes in place and then looks
 * up the new tail. Converters leave their input untouched and return a new list, empty when the
 * input is null.
 */
#include "lists/lists.h"

#include "base/allocate.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Merges two sorted chains. On equal keys the second chain's node comes
// first, which keeps the historical tie order. A loop rather than recursion:
// event lists of a long file would otherwise exhaust the stack.
ombrel_node *merge(ombrel_node *a, ombrel_node *b, ombrel_comparator compare)
{
    // The dummy head spares the loop a special case for the first node. That node's prev then
    // points into this stack frame, so it must be reset to null before returning.
    ombrel_node head = {nullptr, nullptr, nullptr};
    ombrel_node *tail = &head;
    while (a && b) {
        ombrel_node **take = compare(a->data, b->data) < 0 ? &a : &b;
        ombrel_node *node = *take;
        *take = node->next;
        tail->next = node;
        node->prev = tail;
        tail = node;
    }
    tail->next = a ? a : b;
    if (tail->next) tail->next->prev = tail;
    if (head.next) head.next->prev = nullptr;
    return head.next;
}

// Splitting halves the chain at every level, so recursion is only log n deep.
ombrel_node *merge_sort(ombrel_node *first, ombrel_comparator compare)
{
    if (!first || !first->next) return first;
    ombrel_node *slow = first;
    // fast starts one node ahead so that two nodes split one and one. Starting level with slow, it
    // would leave second null and the write to second->prev would fail.
    ombrel_node *fast = first->next;
    while (fast && fast->next) {
        slow = slow->next;
        fast = fast->next->next;
    }
    ombrel_node *second = slow->next;
    slow->next = nullptr;
    second->prev = nullptr;
    return merge(merge_sort(first, compare), merge_sort(second, compare), compare);
}

int sign(float d) { return d > 0.0f ? 1 : (d < 0.0f ? -1 : 0); }

// Swapped operands make a field sort downward: at equal onsets, durations 500 and 200 give
// sign(200 - 500) = -1, so the longer note comes first. A later field counts only when the earlier
// ones tie.
int compare_note_fields(float onset_a, float duration_a, float note_a, float level_a, float onset_b,
                        float duration_b, float note_b, float level_b)
{
    if (int s = sign(onset_a - onset_b)) return s;
    if (int s = sign(duration_b - duration_a)) return s;
    if (int s = sign(note_a - note_b)) return s;
    return sign(level_b - level_a);
}

} // namespace

ombrel_node *new_node(ombrel_node *prev, ombrel_node *next, void *data)
{
    ombrel_node *node = allocate_or_exit<ombrel_node>(1, "new_node");
    node->prev = prev;
    node->next = next;
    node->data = data;
    return node;
}

// Does not unlink the node, so neighbours must be relinked first. Only the record itself is freed;
// what it points to, such as the chords of an ombrel_segment, is not followed.
void free_node(ombrel_node *node)
{
    if (!node) return;
    free(node->data);
    free(node);
}

// The record is copied byte for byte, so a pointer inside it is shared with the original.
// record_size must match the type actually stored.
ombrel_node *copy_node(const ombrel_node *node, size_t record_size)
{
    if (!node) return nullptr;
    void *data = allocate_or_exit(1, record_size, "copy_node");
    if (node->data) memcpy(data, node->data, record_size);
    ombrel_node *copy = allocate_or_exit<ombrel_node>(1, "copy_node");
    copy->prev = node->prev;
    copy->next = node->next;
    copy->data = data;
    return copy;
}

ombrel_list *new_list(ombrel_node *head, ombrel_node *tail, uint64_t count)
{
    ombrel_list *list = allocate_or_exit<ombrel_list>(1, nullptr);
    list->head = head;
    list->tail = tail;
    list->count = count;
    return list;
}

void clear_list(ombrel_list *list)
{
    if (!list) return;
    while (list->count > 0 && list->tail) {
        ombrel_node *node = list->tail;
        // The prev link has to be read before the node that holds it is freed.
        list->tail = node->prev;
        free_node(node);
        --list->count;
    }
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}

void free_list(ombrel_list *list)
{
    if (!list) return;
    clear_list(list);
    free(list);
}

// The list takes over the node, whose old links are overwritten, so it must not still belong to
// another list. A null node changes nothing and returns the current head.
ombrel_node *append_node(ombrel_list *list, ombrel_node *node)
{
    if (!list) return nullptr;
    if (!node) return list->head;
    node->prev = list->tail;
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
    return node;
}

// Returns the first copy only when the list already held nodes. Null therefore does not mean
// failure: it also comes back after filling an empty list.
ombrel_node *append_copies(ombrel_list *list, const ombrel_list *other, size_t record_size)
{
    if (!list || !other) return nullptr;
    const bool was_empty = list->count == 0;
    ombrel_node *first = nullptr;
    // Walk by count: the appended copies must not be visited when a list is
    // appended to itself.
    const ombrel_node *source = other->head;
    for (uint64_t i = 0, n = other->count; i < n && source; ++i, source = source->next) {
        ombrel_node *copy = append_node(list, copy_node(source, record_size));
        if (!first) first = copy;
    }
    return was_empty ? nullptr : first;
}

// Unlinks without freeing, so the caller owns the node afterwards. The node must belong to this
// list, and because its links are cleared, a loop that removes while walking must save next
// beforehand.
void remove_node(ombrel_list *list, ombrel_node *node)
{
    if (!list || !node) return;
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    if (list->count > 0) --list->count;
}

ombrel_node *last_node(const ombrel_list *list)
{
    if (!list || !list->head) return nullptr;
    ombrel_node *node = list->head;
    while (node->next) node = node->next;
    return node;
}

bool sort_list(ombrel_list *list, ombrel_comparator compare)
{
    if (!list) return false;
    list->head = merge_sort(list->head, compare);
    // The old tail may now sit anywhere in the chain, so it is found again by following next; the
    // count is unchanged.
    list->tail = last_node(list);
    return true;
}

// The exact note difference goes in as the first note and 0 as the second, so the shared helper
// sees its sign: notes 60 and 64 give -4 against 0, and 60 sorts first.
int compare_notes(const void *a, const void *b)
{
    const ombrel_note *x = static_cast<const ombrel_note *>(a);
    const ombrel_note *y = static_cast<const ombrel_note *>(b);
    // The difference is taken in 64 bits: two far-apart int32 notes would wrap.
    return compare_note_fields(
        x->onset, x->duration,
        static_cast<float>(static_cast<int64_t>(x->note) - static_cast<int64_t>(y->note)), x->level,
        y->onset, y->duration, 0.0f, y->level);
}

int compare_recognized_notes(const void *a, const void *b)
{
    const ombrel_recognized_note *x = static_cast<const ombrel_recognized_note *>(a);
    const ombrel_recognized_note *y = static_cast<const ombrel_recognized_note *>(b);
    return compare_note_fields(
        x->onset, x->duration,
        static_cast<float>(static_cast<int>(x->note) - static_cast<int>(y->note)), x->level,
        y->onset, y->duration, 0.0f, y->level);
}

int compare_events(const void *a, const void *b)
{
    const ombrel_note_event *x = static_cast<const ombrel_note_event *>(a);
    const ombrel_note_event *y = static_cast<const ombrel_note_event *>(b);
    if (int s = sign(x->time - y->time)) return s;
    // Note-offs come first at equal times only as long as OMBREL_NOTE_OFF is numerically below
    // OMBREL_NOTE_ON.
    return x->type < y->type ? -1 : (x->type > y->type ? 1 : 0);
}

ombrel_note *new_note(float onset, float duration, int32_t note, float level)
{
    ombrel_note *n = allocate_or_exit<ombrel_note>(1, "new_note");
    n->onset = onset;
    n->duration = duration;
    n->note = note;
    n->level = level;
    return n;
}

namespace {

void append_event(ombrel_list *events, int32_t type, float time, int32_t note, float level)
{
    ombrel_note_event *e = allocate_or_exit<ombrel_note_event>(1, "new_event");
    e->type = type;
    e->time = time;
    e->note = note;
    e->level = level;
    append_node(events, new_node(events->tail, nullptr, e));
}

} // namespace

// Event times are relative to the window's start, and a note that began before it is dropped even
// if it still sounds inside. With a window of 1000 to 5000, a note at 4500 lasting 1000 is cut at
// 5000 and gives an on at 3500 and an off at 4000.
ombrel_list *notes_to_events(const ombrel_list *notes, float start_ms, float end_ms)
{
    ombrel_list *events = new_list(nullptr, nullptr, 0);
    if (!notes) return events;
    // A negative start, including the -1 for no bound, becomes 0, so times are never shifted
    // later.
    const float e = start_ms > 0.0f ? start_ms : 0.0f;
    const float end = end_ms == -1.0f ? FLT_MAX : end_ms;
    for (const ombrel_node *node = notes->head; node; node = node->next) {
        const ombrel_note *n = static_cast<const ombrel_note *>(node->data);
        if (n->level == 0.0f || n->onset < e || n->onset > end) continue;
        const float off = n->onset + n->duration < end ? n->onset + n->duration : end;
        // A note that would end where it starts would leave a hanging note once
        // the events are sorted (note-offs sort first at equal times).
        if (!(off > n->onset)) continue;
        append_event(events, OMBREL_NOTE_ON, n->onset - e, n->note, n->level);
        append_event(events, OMBREL_NOTE_OFF, off - e, n->note, n->level);
    }
    return events;
}

// Also converts from the byte-note record to ombrel_note, which has no line field. Notes that
// leave 21..108 are dropped, not folded back by octaves: 100 raised by 12 is 112 and disappears.
ombrel_list *melody_transpose_notes(const ombrel_list *notes, int32_t transposition)
{
    ombrel_list *out = new_list(nullptr, nullptr, 0);
    if (!notes) return out;
    for (const ombrel_node *node = notes->head; node; node = node->next) {
        const ombrel_recognized_note *n = static_cast<const ombrel_recognized_note *>(node->data);
        // A rest must go before the addition, or its marker value would be transposed like a
        // pitch.
        if (n->note == OMBREL_NO_NOTE) continue;
        // In 64 bits: any 32-bit transposition of a byte stays exact.
        const int64_t note = static_cast<int64_t>(n->note) + transposition;
        if (note < 21 || note > 108) continue;
        append_node(
            out, new_node(out->tail, nullptr,
                          new_note(n->onset, n->duration, static_cast<int32_t>(note), n->level)));
    }
    return out;
}

// Beats earlier than start_ms are kept with a negative onset, which notes_to_events later skips.
// The last beat has no successor and gets default_duration even with until_next_beat.
ombrel_list *beats_to_notes(const ombrel_list *beats, float default_duration, float start_ms,
                            bool until_next_beat)
{
    ombrel_list *out = new_list(nullptr, nullptr, 0);
    if (!beats) return out;
    for (const ombrel_node *node = beats->head; node; node = node->next) {
        const ombrel_beat *b = static_cast<const ombrel_beat *>(node->data);
        float duration = default_duration;
        if (until_next_beat) {
            // Scanning on from this node is enough: the beat list is in time order.
            for (const ombrel_node *later = node->next; later; later = later->next) {
                const ombrel_beat *c = static_cast<const ombrel_beat *>(later->data);
                // The strict time test passes over beats at the same instant, which would give a
                // zero duration: from 1000, beats at 1000 and 1500 yield 500.
                if (c->level <= 4 && c->time > b->time) {
                    duration = c->time - b->time;
                    break;
                }
            }
        }
        append_node(out, new_node(out->tail, nullptr,
                                  new_note(b->time - start_ms, duration, b->note,
                                           static_cast<float>(b->velocity))));
    }
    return out;
}

ombrel_list *create_single_section(float start_ms, float end_ms, float anchor_ms, ombrel_key key)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    ombrel_section *s = allocate_or_exit<ombrel_section>(1, nullptr);
    s->start = start_ms;
    s->end = end_ms;
    s->anchor = anchor_ms;
    s->key = key;
    append_node(list, new_node(nullptr, nullptr, s));
    return list;
}

// Keys are weighed by total section length, not by number of sections: one key with 40000 ms loses
// to another with 25000 and 20000 ms, even if those two sections lie apart.
ombrel_key main_key(const ombrel_list *sections)
{
    ombrel_key best = {-1, -1};
    if (!sections) return best;
    float totals[2][12] = {};
    for (const ombrel_node *node = sections->head; node; node = node->next) {
        const ombrel_section *s = static_cast<const ombrel_section *>(node->data);
        // Only real keys count; anything else would index outside the table.
        if (s->key.mode < 0 || s->key.mode > 1 || s->key.tonic_index < 0 || s->key.tonic_index > 11)
            continue;
        totals[s->key.mode][s->key.tonic_index] += s->end - s->start;
    }
    float best_total = 0.0f;
    for (int mode = 0; mode < 2; ++mode) {
        for (int index = 0; index < 12; ++index) {
            // Strictly greater keeps the first key on a tie, the lower mode and then the lower
            // tonic. With no positive total the result stays {-1, -1}.
            if (totals[mode][index] > best_total) {
                best_total = totals[mode][index];
                best.mode = mode;
                best.tonic_index = index;
            }
        }
    }
    return best;
}
