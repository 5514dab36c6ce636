// Guitar fingering: on which string and fret each sounding note of a guitar
// or bass is played. Every frame with a note-on chooses a new hand shape for
// all sounding notes by a shortest-path search over the playable positions,
// with costs for stretch, string changes and hand movement; note-offs alone
// only release their strings.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ombrel.h"
#include "recognizers/note_states.h"

enum { FINGERING_MAX_STRINGS = 6, FINGERING_NO_EDGE = 1000000 };

typedef struct {
    int32_t ordinal; // index of the note among the sounding notes, ascending pitch
    int32_t string;  // 1 = the highest-pitched string
    int32_t fret;
    float onset; // ms
    uint8_t note;
} fingering_candidate;

typedef struct guitar_fingering {
    bool bypass;
    bool allocated;
    const uint8_t *tuning; // open-string notes, lowest string first; not owned
    int32_t string_count;
    int32_t fret_count;
    int32_t position_count; // string_count x (fret_count + 1)
    uint8_t lowest_note;
    uint8_t highest_note;
    const multi_pitch_note_state *note_states;   // one per note from lowest_note; not owned
    int32_t string_frets[FINGERING_MAX_STRINGS]; // index 0 = string 1; -1 unplayed, 0 open
    int32_t hand_position;                       // lowest fret above 0, -1 when none
    float time_constant_ms;
    float last_time_ms;
    int32_t max_fret_span;
    int32_t max_total_span;
    fingering_candidate *candidates; // [position_count]
    int32_t *costs;                  // [position_count x position_count]
    int32_t *next_hop;               // [position_count x position_count]
    int32_t *path;                   // [position_count + 1] candidate indices
    int32_t *best_path;
    int32_t best_length;
    int32_t status; // 1 when the last attempt found no acceptable fingering
} guitar_fingering;

// Null when the tuning is missing, for string counts outside 1..6, negative
// fret counts, an empty range or a tuning that leaves the range.
guitar_fingering *guitar_fingering_open(const uint8_t *tuning, int32_t string_count,
                                        int32_t fret_count, uint8_t lowest_note,
                                        uint8_t highest_note,
                                        const multi_pitch_note_state *note_states, bool bypass);
bool guitar_fingering_close(guitar_fingering **f);
bool guitar_fingering_clear(guitar_fingering *f);
// True when the frame's events brought a new fingering.
bool guitar_fingering_assign(guitar_fingering *f, const ombrel_event *events, int32_t event_count,
                             float now_ms);
const int32_t *guitar_fingering_frets(const guitar_fingering *f);
int32_t guitar_fingering_position(const guitar_fingering *f);
int32_t guitar_fingering_status(const guitar_fingering *f);

// The two steps of an assignment, over `candidate_count` candidates for
// `note_count` sounding notes from `lowest` to `highest`, with the costs and
// next hops already computed. Search fills best_path and best_length.
bool guitar_fingering_search(guitar_fingering *f, int32_t note_count, int32_t candidate_count,
                             uint8_t lowest, uint8_t highest, float decay);
void guitar_fingering_write(guitar_fingering *f, float now_ms);
