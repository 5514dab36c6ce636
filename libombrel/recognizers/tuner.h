// Tuner: for each open string of a guitar or bass, whether it sounds and how
// many cents it lies off its reference pitch, plus the strongest sounding note
// of the instrument with its deviation. Works on the note activations and on
// the instantaneous frequency of the log-frequency points.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "spectral/interpolator.h"

enum { TUNER_MAX_STRINGS = 6 };

typedef struct {
    int32_t sounding; // 0 or 1
    int32_t cents;
} tuner_string_result;

typedef struct tuner {
    bool initialized;
    bool bypass;           // true while tuner mode is off
    const uint8_t *tuning; // open-string notes, lowest string first; not owned
    int32_t strings;
    float concert_pitch;
    const float *activations; // index 0 = the lowest note; not owned
    int8_t lowest_note;
    int8_t highest_note;
    int32_t note_count;
    float off_threshold;
    float on_threshold;
    float *references;            // [strings] Hz of each open string
    tuner_string_result *results; // [strings]
    uint8_t current_note;         // OMBREL_NO_NOTE when none
    int32_t sounding;
    int32_t cents;
} tuner;

// Null when the tuning or the activations are missing, for a string count
// outside 1..6, an empty range, or an open string outside the range.
tuner *tuner_open(const uint8_t *tuning, int32_t strings, float concert_pitch,
                  const float *activations, int8_t lowest_note, int8_t highest_note, bool bypass);
bool tuner_close(tuner **t);
bool tuner_clear(tuner *t);
bool tuner_set_bypass(tuner *t, bool bypass);
// One frame. `lowest_scale_note` is the note of log-frequency point 0; the
// phases are those of this hop and the previous one. Writes `strings`
// entries of {sounding, cents} to `results` (lowest string first), the
// strongest note (OMBREL_NO_NOTE for none) and its cents. Null outputs are skipped.
bool tuner_feed(tuner *t, const interpolator *spectrum, int32_t lowest_scale_note,
                const float *phases, const float *previous_phases, int32_t (*results)[2],
                uint8_t *note, int32_t *cents);
