// Meter recognizer: follows the beat through the onset strength of every
// analysis frame and yields a beat grid with a tempo between its two bounds.
// Each tempo state (one per whole BPM) keeps the best path score of a beat at
// each frame; a beat looks back one period of its tempo to its predecessor.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"

typedef struct {
    bool bypass;
    bool offline; // history of every frame (grows) or a ring of one minute
    bool initialized;
    float frame_ms;
    int32_t min_bpm;
    int32_t max_bpm;
    float tolerance_ms; // period changes up to this cost nothing
    float input_scale;  // applied to every onset strength before it is stored
    int32_t min_period; // frames, at least 1
    int32_t max_period; // frames
    int32_t period_span;
    int32_t growth_step; // initial capacity and, offline, growth per fill
    int32_t capacity;
    int32_t frame_count;
    int32_t tempo_count;    // state i stands for min_bpm + i BPM
    float *strengths;       // [capacity], scaled onset strengths
    float *scores;          // [capacity x tempo_count]
    int32_t *back_pointers; // [capacity x tempo_count], tempo state of the preceding beat
    float *row_tops;        // [capacity], largest score of each row, kept as the row is written
    int32_t *top_states;    // [capacity], its tempo state, the lowest on ties
    int32_t *tempos;        // [tempo_count], BPM of each state
    float *periods;         // [tempo_count], beat period of each state in ms
    float *gains;           // [tempo_count x tempo_count], per beat strength from state j to i
    float *costs;           // [tempo_count x tempo_count], cost of the period change j to i
    bool wide;              // eight-lane search (AVX) rather than four; the same result
} meter_recognizer;

// Null when the tempo range is empty or not positive, or the frame duration is
// not a positive finite number: no period could be formed from them.
meter_recognizer *meter_recognizer_open(float frame_ms, int32_t min_bpm, int32_t max_bpm,
                                        int32_t growth_step, bool offline, bool bypass);
bool meter_recognizer_close(meter_recognizer **recognizer);
bool meter_recognizer_reset(meter_recognizer *recognizer);
bool meter_recognizer_initialize(meter_recognizer *recognizer);
bool meter_recognizer_clear(meter_recognizer *recognizer);
bool meter_recognizer_finalize(meter_recognizer *recognizer);
bool meter_recognizer_resize(meter_recognizer *recognizer, int32_t capacity);

bool meter_recognizer_feed(meter_recognizer *recognizer, float onset_strength);
// Tempo of the strongest recent beat; min_bpm before any frame.
bool meter_recognizer_tempo(const meter_recognizer *recognizer, int32_t *bpm);
// The best beat path of the whole history as ombrel_beat records (level 2);
// an empty list in real time or before any frame; null for a null record.
ombrel_list *meter_recognizer_flush_beats(const meter_recognizer *recognizer);
