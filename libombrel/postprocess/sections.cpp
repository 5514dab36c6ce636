/*
 * Hands the keys of time-based sections to chords and segments, changing those items in place.
 */
#include "postprocess/sections.h"

void assign_section_keys(const ombrel_list *sections, ombrel_list *chords)
{
    if (!sections || !chords) return;
    for (ombrel_node *c = chords->head; c; c = c->next) {
        ombrel_chord *chord = static_cast<ombrel_chord *>(c->data);
        for (const ombrel_node *s = sections->head; s; s = s->next) {
            const ombrel_section *section = static_cast<const ombrel_section *>(s->data);
            // With sections 0 to 10 and 10 to 20, a chord at 10 takes the second key. Where
            // sections overlap, the first match wins.
            if (section->start <= chord->time && chord->time < section->end) {
                chord->key = section->key;
                break;
            }
        }
    }
}

void assign_section_keys_to_segments(const ombrel_list *sections, ombrel_list *segments)
{
    if (!sections || !segments) return;
    for (const ombrel_node *s = sections->head; s; s = s->next) {
        const ombrel_section *section = static_cast<const ombrel_section *>(s->data);
        for (ombrel_node *g = segments->head; g; g = g->next) {
            ombrel_segment *segment = static_cast<ombrel_segment *>(g->data);
            // Stopping here relies on segments in ascending start order.
            if (segment->start >= section->end) break;
            // A segment from 9 to 11 over a boundary at 10 ends up with the later key.
            if (segment->end > section->start) segment->key = section->key;
        }
    }
}
