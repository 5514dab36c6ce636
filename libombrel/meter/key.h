// Key recognizer: follows the key through the chroma of every analysis frame.
// Each of the 24 keys (12 major, 12 minor) scores a frame by the dot product
// of its profile with the chroma; a Viterbi search with a fixed cost for a
// change of key keeps the key stable. Real time yields the key of the newest
// frame; offline the best path of the whole history becomes key sections.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ombrel.h"
#include "lists/lists.h"

enum { KEY_STATE_COUNT = 24 };

// A change of key costs this much score.
constexpr float key_change_penalty = -15.625f;

// State k is the key {k / 12, k % 12}: 0..11 the major keys by tonic index on
// the circle of fifths (C major is 5), 12..23 the minor keys (A minor is 17).
typedef struct key_recognizer {
    bool bypass;
    bool offline;          // history of every frame (grows) or a ring of one minute
    bool beat_synchronous; // sections moved onto the beat grid by detect_key_sections
    bool initialized;
    float frame_ms;
    int32_t growth_step; // initial capacity and, offline, growth per fill
    int32_t key_count;   // 24
    int32_t capacity;
    int32_t frame_count;
    pitch_class_profile profiles[KEY_STATE_COUNT];
    float *scores;          // [capacity x 24]
    int32_t *back_pointers; // [capacity x 24], key state at the previous frame
    ombrel_key keys[KEY_STATE_COUNT];
} key_recognizer;

// Null when the frame duration is not a positive finite number.
key_recognizer *key_recognizer_open(float frame_ms, int32_t growth_step, bool offline,
                                    bool beat_synchronous, bool bypass);
bool key_recognizer_close(key_recognizer **recognizer);
bool key_recognizer_reset(key_recognizer *recognizer);
bool key_recognizer_initialize(key_recognizer *recognizer);
bool key_recognizer_clear(key_recognizer *recognizer);
bool key_recognizer_finalize(key_recognizer *recognizer);
// Refuses a capacity below 1 or below the frames the history holds.
bool key_recognizer_resize(key_recognizer *recognizer, int32_t capacity);

// One frame. In real time the new row is shifted so that its best score is 0:
// the scores of a long run stay small and exact, and since every candidate of
// the next frame shifts alike, no decision changes.
bool key_recognizer_feed(key_recognizer *recognizer, const pitch_class_profile *chroma);
// Key of the best state at the newest frame; false before any frame.
bool key_recognizer_key(const key_recognizer *recognizer, ombrel_key *key);

// The best path of the whole history as contiguous ombrel_section records
// (the first starts at 0, the last ends at the newest frame's time); an empty
// list in real time or before any frame; null for a null record.
ombrel_list *key_recognizer_flush_sections(const key_recognizer *recognizer);
// The flushed sections with their anchors (and, beat-synchronous, their
// bounds) moved to the nearest beats; beats may be null.
ombrel_list *detect_key_sections(const key_recognizer *recognizer, const ombrel_list *beats);

// Dot product of the profile of every key state with the chroma.
void key_emissions(const key_recognizer *recognizer, const pitch_class_profile *chroma,
                   float emissions[KEY_STATE_COUNT]);
