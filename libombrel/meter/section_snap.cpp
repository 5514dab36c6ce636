/*
 * Overwrites section times in place with the time of a beat found by snap_time, the one helper
 * behind both functions. Starts and ends move separately from anchors, and a null list changes
 * nothing.
 */
#include "meter/section_snap.h"

#include "meter/beat_lists.h"

namespace {

void snap_time(float *time_ms, const ombrel_list *beats)
{
    const ombrel_beat *beat = find_beat(beats, *time_ms, 2, BEAT_NEAREST);
    if (beat != nullptr) *time_ms = beat->time;
}

} // namespace

void snap_sections_to_beats(ombrel_list *sections, const ombrel_list *beats)
{
    if (sections == nullptr || beats == nullptr) return;
    for (ombrel_node *node = sections->head; node != nullptr; node = node->next) {
        ombrel_section *s = static_cast<ombrel_section *>(node->data);
        // Equal times find the same beat, so sections that share a border still share it
        // afterwards.
        snap_time(&s->start, beats);
        snap_time(&s->end, beats);
    }
}

void snap_section_anchors_to_beats(ombrel_list *sections, const ombrel_list *beats)
{
    if (sections == nullptr || beats == nullptr) return;
    for (ombrel_node *node = sections->head; node != nullptr; node = node->next) {
        snap_time(&(static_cast<ombrel_section *>(node->data))->anchor, beats);
    }
}
