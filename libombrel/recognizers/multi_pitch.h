// Multi-pitch note recognizer: every note of the instrument range followed on
// its own by a two-state (silent, sounding) tracker whose evidence is the
// note's activation against the residual. In real time it reports note-on and
// note-off events per frame; offline it keeps the whole history so that a file
// can be turned into note records afterwards.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "lists/lists.h"
#include "ombrel.h"
#include "recognizers/note_states.h"

typedef struct multi_pitch_recognizer {
    float frame_ms;
    int8_t lowest_note;
    int8_t highest_note;
    int32_t transposition; // copied into the value field of every event
    int32_t polyphony;     // most note-ons one frame may report
    int32_t growth_step;
    bool offline;
    bool beat_synchronous;
    bool bypass;
    bool initialized;
    int32_t shortest_value; // note values as powers of two of a whole note
    int32_t longest_value;
    float alpha; // tracker coefficients
    float beta;
    float off_threshold;
    float on_threshold;
    float slope_threshold;
    float shortest_beats;
    float longest_beats;
    int32_t prediction_frames;
    int32_t capacity;
    int32_t note_count;
    int32_t state_count;                 // 0 silent, 1 sounding
    float confidence;                    // log score a sounding frame must exceed to end a path
    float *emissions;                    // [capacity x note_count x 2] raw evidence of each state
    float *scores;                       // [same] log-normalised probabilities
    int32_t *back_pointers;              // [same] winning predecessor state
    multi_pitch_note_state *note_states; // [note_count], lowest note first
    float *level_buffer;                 // [2 x note_count] polyphony ranking scratch
    int32_t frame_count;
    FILE *error_stream; // kept, never written
} multi_pitch_recognizer;

// Null for an empty or out-of-MIDI range or a frame duration that is not a
// positive finite number.
multi_pitch_recognizer *multi_pitch_recognizer_open(float frame_ms, int8_t lowest_note,
                                                    int8_t highest_note, int32_t transposition,
                                                    int32_t polyphony, int32_t growth_step,
                                                    bool offline, bool beat_synchronous,
                                                    bool bypass, FILE *error_stream);
bool multi_pitch_recognizer_reset(multi_pitch_recognizer *r);
// False for a null or initialised record and for a growth step below 1.
bool multi_pitch_recognizer_initialize(multi_pitch_recognizer *r);
bool multi_pitch_recognizer_clear(multi_pitch_recognizer *r);
// One frame: `count` note activations, lowest note first, and the residual.
bool multi_pitch_recognizer_feed(multi_pitch_recognizer *r, const float *activations, int32_t count,
                                 float residual);
// Events slots a caller must provide for get_events: two per note.
int32_t multi_pitch_recognizer_event_capacity(const multi_pitch_recognizer *r);
// The events of the newest frame into `events`, which must have room for
// multi_pitch_recognizer_event_capacity() records; never writes more.
bool multi_pitch_recognizer_get_events(multi_pitch_recognizer *r, ombrel_event *events,
                                       int32_t *count);
// Notes sounding and not removed by the polyphony limit; -1 for a null,
// uninitialised or bypassed record.
int32_t multi_pitch_recognizer_count_active(const multi_pitch_recognizer *r);
// New list of ombrel_recognized_note over the sections (of ombrel_section),
// owned by the caller; empty in real time. Null for a null record.
ombrel_list *multi_pitch_recognizer_flush_notes(multi_pitch_recognizer *r,
                                                const ombrel_list *sections,
                                                const ombrel_list *beats, int32_t tempo);
// New list of ombrel_note: rests and notes leaving 21..108 after the
// transposition are left out. Null for a null list.
ombrel_list *multi_pitch_transpose_notes(const ombrel_list *notes, int32_t transposition);
bool multi_pitch_recognizer_finalize(multi_pitch_recognizer *r);
bool multi_pitch_recognizer_close(multi_pitch_recognizer **r);
// Refuses capacities below 1 and below the rows the history holds.
bool multi_pitch_recognizer_resize(multi_pitch_recognizer *r, int32_t capacity);

// Index of (frame row, note, state) in the history arrays.
inline size_t multi_pitch_index(const multi_pitch_recognizer *r, int32_t row, int32_t note,
                                int32_t state)
{
    return (static_cast<size_t>(row) * static_cast<size_t>(r->note_count) +
            static_cast<size_t>(note)) *
               2 +
           static_cast<size_t>(state);
}
