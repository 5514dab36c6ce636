// Segments between beats and the chords made from them: the beat-synchronous
// road of the chord list.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"

// Segments from the first to the last beat, cut at every beat of level up to
// max_level. Null for a null list, an empty list for an empty one.
ombrel_list *create_segments_from_beats(const ombrel_list *beats, int32_t max_level);
// Every segment gets its own list of the chords that overlap it, clipped to
// it (replacing any list it had); with make_profiles also its profile.
void assign_chords_to_segments(ombrel_list *segments, const ombrel_list *chords,
                               bool make_profiles);
// Pitch classes sounded by the segment's chords at their levels (a later
// chord overwrites an earlier one); all zero without chords.
void segment_chord_profile(const ombrel_segment *segment, pitch_class_profile *out);
// Frees every segment's chord list, then the segments.
void free_segments(ombrel_list *segments);
// One chord per segment: the type and root that sound longest in it, keyed
// and given a degree by the segment's key. Null for a null list.
ombrel_list *create_chords_from_segments(const ombrel_list *segments, int32_t type_count,
                                         bool reduced_voicing);
