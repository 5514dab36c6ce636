// Melody recognizer: a Viterbi tracker over the rest and the notes of one or
// two melody lines, fed the note activations of every analysis frame. In real
// time it tells the note sounding now; offline its history is kept whole for
// the melody note list of a file.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ombrel.h"

// Notes from this one up form the melody line when the range is split.
enum { MELODY_SPLIT_NOTE = 60 };

typedef struct {
    int32_t line_note_count;
    int32_t activation_offset; // index of the line's lowest note in the activations
    uint8_t line_lowest;       // OMBREL_NO_NOTE for an absent line
    uint8_t line_highest;
    float shortest_beats;
    float longest_beats;
    int32_t state_count; // line notes + the rest; 0 for an absent line
    float log_prior;
    int32_t current_state;  // state last reported, 0 = rest
    uint8_t *reported;      // [state_count] hysteresis flag of each state
    uint8_t *state_notes;   // [state_count] OMBREL_NO_NOTE for the rest, then the line's notes
    float *scores;          // [capacity x state_count] log probabilities after the forward step
    float *emissions;       // [capacity x state_count] raw activation of each state
    int32_t *back_pointers; // [capacity x state_count] best predecessor state
    float *transitions;     // [line_note_count] log weight of a move by k semitones
} melody_line;

typedef struct {
    bool bypass;
    bool offline;
    bool beat_synchronous;
    bool wide; // eight-lane forward steps (AVX) rather than four; the same scores
    bool initialized;
    bool peak_test;     // the strongest note must stand 20 dB above the residual
    int32_t reportable; // result of the last peak test, 1 until one ran
    float frame_ms;
    uint8_t lowest_note;
    uint8_t highest_note;
    int32_t note_count;
    int32_t line_count;
    ombrel_scale scale;
    uint8_t *scale_mask; // the instance's, shared (index 0 = lowest note)
    int32_t growth_step;
    int32_t capacity;
    int32_t frames;
    float off_threshold;
    float on_threshold;
    melody_line lines[2]; // 0 melody (the split note up), 1 bass
} melody_recognizer;

// Null for a range that is empty or outside the MIDI notes.
melody_recognizer *melody_recognizer_open(float frame_ms, int8_t lowest_note, int8_t highest_note,
                                          int32_t line_count, const ombrel_scale *scale,
                                          uint8_t *scale_mask, int32_t growth_step, bool peak_test,
                                          bool offline, bool beat_synchronous, bool bypass);
bool melody_recognizer_close(melody_recognizer **recognizer);
bool melody_recognizer_reset(melody_recognizer *recognizer);
bool melody_recognizer_initialize(melody_recognizer *recognizer);
// Frees the history; always false.
bool melody_recognizer_finalize(melody_recognizer *recognizer);
bool melody_recognizer_resize(melody_recognizer *recognizer, int32_t capacity);
bool melody_recognizer_clear(melody_recognizer *recognizer);

// One frame: `length` note activations, lowest note first, and the residual.
bool melody_recognizer_feed(melody_recognizer *recognizer, const float *activations, int32_t length,
                            float residual);
// The note of `line` at the newest frame; false with OMBREL_NO_NOTE written when the
// line rests (or nothing was fed yet).
bool melody_recognizer_note(melody_recognizer *recognizer, int32_t line, uint8_t *note);
