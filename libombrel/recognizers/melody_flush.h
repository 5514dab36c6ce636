// Offline output of the melody recognizer: the best state path of every key
// section traced back through the history, smoothed, turned into note and
// rest records with scale snapping, then cleaned at the tempo. The record
// clean-ups work on any list of ombrel_recognized_note, so the multi-pitch
// flush shares them.
#pragma once

#include <stdint.h>

#include "lists/lists.h"
#include "recognizers/melody.h"

// Beats of this metrical level or faster are the grid notes move onto.
enum { MELODY_ALIGN_LEVEL = 4 };

// Records (ombrel_recognized_note) of one line over frames first..last, both
// clamped to the frames fed. Null for a null recognizer; an empty list in real
// time, before any frame, for an absent line or when first > last. A tempo
// below 4 BPM is taken as 120.
ombrel_list *melody_recognizer_flush_notes(melody_recognizer *recognizer, int32_t first,
                                           int32_t last, int32_t line, int32_t tempo_bpm);

// The melody of the whole file: every section (ombrel_section) flushed line
// by line, cleaned, and with two lines the duplicates at the split removed.
// With an automatic scale the mask follows each section's key. Beats
// (ombrel_beat, may be null) matter only to a beat-synchronous recognizer.
// Null for a null recognizer; an empty list without sections.
ombrel_list *melody_recognizer_collect(melody_recognizer *recognizer, const ombrel_list *sections,
                                       const ombrel_list *beats, int32_t tempo_bpm);

// Records of a smoothed state path of `line` whose first state is at frame
// `first_frame`. Clears the line's hysteresis flags first. An empty list when
// the path reaches frames the history does not hold.
ombrel_list *melody_path_to_notes(melody_recognizer *recognizer, int32_t line, const int32_t *path,
                                  int32_t count, int32_t first_frame);

// Records shorter than `shortest_beats` (less one tempo step) are merged into
// the last kept record when they start exactly where it ends, else removed.
// Rests count as records. A tempo below 4 BPM is taken as 120.
void drop_short_notes(ombrel_list *notes, int32_t tempo_bpm, float shortest_beats);

// No record lasts longer than `longest_beats`. A tempo below 4 BPM is taken
// as 120.
void cap_note_durations(ombrel_list *notes, int32_t tempo_bpm, float longest_beats);

// Onsets and ends moved to the nearest beats of level <= max_level; records
// stay as they are without such a beat.
void align_notes_to_beats(ombrel_list *notes, const ombrel_list *beats, int32_t max_level);

// Of a record at `split_note` and one a semitone lower with the same onset,
// the weaker by level goes; the lower one when both are equally loud.
void resolve_line_split(ombrel_list *notes, int32_t split_note);
