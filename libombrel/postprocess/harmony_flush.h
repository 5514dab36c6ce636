// Offline output of the harmony recognizer: the best chord path of every key
// section, smoothed and turned into a cleaned chord list. It sits with the
// post-processing steps it is made of.
#pragma once

#include <stdint.h>

#include "lists/lists.h"
#include "recognizers/harmony.h"

// Offline: the best path inside every section, smoothed over about one beat,
// as chords cleaned of short stretches and capped in length, keyed by their
// sections. An empty list in real time or before any frame; null for a null
// record.
ombrel_list *harmony_recognizer_flush_chords(harmony_recognizer *recognizer,
                                             const ombrel_list *sections, const ombrel_list *beats,
                                             int32_t tempo_bpm);
// Chords of a state path of `count` frames starting at `first_frame`; the
// hysteresis starts afresh.
ombrel_list *add_chord(harmony_recognizer *recognizer, const int32_t *path, int32_t count,
                       int32_t first_frame);
