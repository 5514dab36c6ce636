/*
 * Turns beats into time segments, files chords under them and reduces each segment to at most one
 * chord. create_segments_from_beats makes segments without key or chords;
 * assign_chords_to_segments then gives each its own clipped copies, which
 * create_chords_from_segments weighs by duration. Section keys have to be on the segments before
 * that last step, because it copies the key and derives the degree from it. Segments own their
 * chord lists, so they are released through free_segments.
 */
#include "postprocess/segments.h"

#include <string.h>

#include "base/allocate.h"
#include "recognizers/harmony_vocabulary.h"
#include "theory/theory.h"

namespace {

// The segment has no length until the caller moves its end, and -1 marks the key as not set. A
// null chord list makes create_chords_from_segments skip it.
ombrel_segment *append_segment(ombrel_list *segments, float time, int32_t level)
{
    ombrel_segment *s = allocate_or_exit<ombrel_segment>(1, "create_segments_from_beats");
    s->start = time;
    s->end = time;
    s->level = level;
    s->key.mode = -1;
    s->key.tonic_index = -1;
    s->profile.size = 0;
    s->chords = nullptr;
    append_node(segments, new_node(nullptr, nullptr, s));
    return s;
}

} // namespace

ombrel_list *create_segments_from_beats(const ombrel_list *beats, int32_t max_level)
{
    if (!beats) return nullptr;
    ombrel_list *segments = new_list(nullptr, nullptr, 0);
    if (!beats->head) return segments;
    const ombrel_beat *first = static_cast<const ombrel_beat *>(beats->head->data);
    const ombrel_beat *last = static_cast<const ombrel_beat *>(beats->tail->data);
    ombrel_segment *current = append_segment(segments, first->time, first->level);
    for (const ombrel_node *n = beats->head->next; n; n = n->next) {
        const ombrel_beat *beat = static_cast<const ombrel_beat *>(n->data);
        // A beat at the first beat's time would cut a segment of no length. With max_level 1,
        // beats at 0, 1 and 2 with levels 0, 2 and 1 give one segment from 0 to 2.
        if (beat->level > max_level || beat->time == first->time) continue;
        current->end = beat->time;
        // The last beat only closes a segment; opening another here would leave one without
        // length.
        if (beat->time == last->time) break;
        current = append_segment(segments, beat->time, beat->level);
    }
    return segments;
}

void segment_chord_profile(const ombrel_segment *segment, pitch_class_profile *out)
{
    if (!out) return;
    memset(out->values, 0, sizeof out->values);
    out->size = 12;
    if (!segment || !segment->chords) return;
    for (const ombrel_node *n = segment->chords->head; n; n = n->next) {
        const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
        // A root outside 0 to 11 names no pitch class and could give a negative index below.
        if (chord->root < 0 || chord->root > 11) continue;
        for (int32_t t = 0; t < 23; ++t) {
            // Bit t stands for a tone t semitones above the root: root 9 with bit 4 gives (9 + 4)
            // % 12 = 1. Bits up to 22 fold into the same twelve classes.
            if (chord->tone_mask & (1u << t)) out->values[(chord->root + t) % 12] = chord->level;
        }
    }
}

void assign_chords_to_segments(ombrel_list *segments, const ombrel_list *chords, bool make_profiles)
{
    if (!segments || !chords) return;
    for (ombrel_node *g = segments->head; g; g = g->next) {
        ombrel_segment *segment = static_cast<ombrel_segment *>(g->data);
        // The old list goes first, so a repeated assignment does not pile up chords.
        free_list(segment->chords);
        segment->chords = new_list(nullptr, nullptr, 0);
        for (const ombrel_node *n = chords->head; n; n = n->next) {
            const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
            // Needs chords in time order; otherwise a later entry that overlaps would be missed.
            if (chord->time >= segment->end) break;
            const float end = chord->time + chord->duration;
            if (!(end > segment->start)) continue;
            ombrel_node *copy = append_node(segment->chords, copy_node(n, sizeof(ombrel_chord)));
            ombrel_chord *clipped = static_cast<ombrel_chord *>(copy->data);
            // A chord at 1.5 lasting 2 becomes time 2, duration 1 in a segment from 2 to 3. Only
            // the copy is cut, so the source chord can still reach the next segment.
            clipped->time = chord->time > segment->start ? chord->time : segment->start;
            clipped->duration = (end < segment->end ? end : segment->end) - clipped->time;
        }
        if (make_profiles) segment_chord_profile(segment, &segment->profile);
    }
}

void free_segments(ombrel_list *segments)
{
    if (!segments) return;
    // The nested lists are freed while the segments that point to them still exist.
    for (ombrel_node *g = segments->head; g; g = g->next) {
        ombrel_segment *segment = static_cast<ombrel_segment *>(g->data);
        free_list(segment->chords);
        segment->chords = nullptr;
    }
    free_list(segments);
}

ombrel_list *create_chords_from_segments(const ombrel_list *segments, int32_t type_count,
                                         bool reduced_voicing)
{
    if (!segments) return nullptr;
    // The limit keeps every index inside the fixed-size arrays below.
    if (type_count > HARMONY_TYPE_COUNT) type_count = HARMONY_TYPE_COUNT;
    if (type_count < 0) type_count = 0;
    ombrel_list *result = new_list(nullptr, nullptr, 0);
    float totals[HARMONY_TYPE_COUNT * 12];
    float levels[HARMONY_TYPE_COUNT * 12];
    for (const ombrel_node *g = segments->head; g; g = g->next) {
        const ombrel_segment *segment = static_cast<const ombrel_segment *>(g->data);
        if (!segment->chords || !segment->chords->head) continue;
        memset(totals, 0, sizeof totals);
        memset(levels, 0, sizeof levels);
        bool seen[HARMONY_TYPE_COUNT * 12] = {};
        for (const ombrel_node *n = segment->chords->head; n; n = n->next) {
            const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
            if (chord->type < 0 || chord->type >= type_count || chord->root < 0 || chord->root > 11)
                continue;
            // Type 2 with root 7 gives 31; the division and remainder by 12 further down recover 2
            // and 7.
            const int32_t k = chord->type * 12 + chord->root;
            totals[k] += chord->duration;
            // The seen flag lets a first level count even when it lies below the zero the array
            // starts with.
            if (!seen[k] || chord->level > levels[k]) levels[k] = chord->level;
            seen[k] = true;
        }
        int32_t best = -1;
        float best_total = 0.0f;
        for (int32_t k = 0; k < type_count * 12; ++k) {
            // Ties go to the lower index. Chords without duration cannot win, so a segment that
            // holds nothing else yields no chord.
            if (totals[k] > best_total) {
                best_total = totals[k];
                best = k;
            }
        }
        if (best < 0) continue;
        ombrel_chord *chord = allocate_or_exit<ombrel_chord>(1, "create_chords_from_segments");
        // The result fills the whole segment, even where the winner sounded for only part of it.
        chord->time = segment->start;
        chord->duration = segment->end - segment->start;
        chord->type = best / 12;
        chord->root = best % 12;
        chord_tones(chord->type, reduced_voicing, &chord->tone_count, &chord->tone_mask);
        chord->quality = chord_quality(chord->type);
        chord->level = levels[best];
        chord->metrical_level = segment->level;
        chord->key = segment->key;
        chord->degree = key_scale_degree(&segment->key, chord->root);
        append_node(result, new_node(nullptr, nullptr, chord));
    }
    return result;
}
