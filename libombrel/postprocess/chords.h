// Clean-up of a chord list and its conversion into notes for the MIDI writer.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"

// Shortest chord kept, in ms: min_beats beats less the difference to a beat
// one BPM slower. Meaningful for tempos of 2 BPM and more.
float short_chord_threshold(int32_t tempo_bpm, float min_beats);
// Replaces the list: chords shorter than the threshold lengthen the kept
// chord they follow directly, or are dropped. Tempos below 2 BPM leave the
// list as it is.
void remove_short_chords(ombrel_list **chords, int32_t tempo_bpm, float min_beats);
// Cuts every chord to max_beats beats, in place (cut, not split). Tempos
// below 1 BPM leave the list as it is.
void limit_chord_durations(ombrel_list *chords, int32_t tempo_bpm, float max_beats);
// Replaces the list: a chord repeating the type and root of the last kept
// chord is added to it, unless its metrical level is below `level`.
void merge_repeated_chords(ombrel_list **chords, int32_t level);

// One note per sounding tone of every chord with a type, a root and a
// length, from the C of `octave`; close position folds the tones into that
// octave. Notes outside 21..108 are left out.
ombrel_list *chords_to_notes(const ombrel_list *chords, bool close_position, int32_t octave);
// One note (root + 60) per such chord.
ombrel_list *chords_to_root_notes(const ombrel_list *chords);
