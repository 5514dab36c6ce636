// The chord vocabulary of the harmony recognizer: the 49 chord types with
// their intervals, the weighted templates a vocabulary string allows, the
// transitions between chord states and the per-frame emissions.
//
// These templates are the recognizer's own. The music-theory helper
// chord_type_template sounds "7" with three tones for harmonisation; here "7"
// has four. The two tables answer different questions and stay apart.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"

enum {
    HARMONY_TYPE_COUNT = 49,      // full vocabulary
    HARMONY_CORE_TYPE_COUNT = 11, // types 0..10
    HARMONY_INTERVAL_COUNT = 23,  // intervals 0..22 semitones above the root
    HARMONY_VOCABULARY_SIZE = 256
};

// Emission floor and score floor of the search, and the two root-motion costs.
constexpr float harmony_score_floor = -15.9424f;   // ln 2^-23
constexpr float harmony_awkward_motion = -1.3863f; // ln 0.25: up a semitone or a tritone
constexpr float harmony_plain_motion = -0.1054f;   // ln 0.9: any other root change

// One recognizer state's chord; {-1, -1} for the no-chord state.
typedef struct {
    int32_t type;
    int32_t root;
} harmony_chord;

// Tone count of a chord type; 0 outside 0..48.
int32_t chord_type_tone_count(int type);
// Bit t set for every interval t of the type; 0 outside 0..48.
uint32_t chord_type_interval_mask(int type);

// Count and mask of the tones a chord sounds. Reduced voicing drops the fifth
// of chords with more than three tones, the root of "7", "9", "11" and "13",
// and the major third of "11"; the count stays. Types outside 0..48 (-1
// included) give no tones. False for a null output.
bool chord_tones(int type, bool reduced, int32_t *tone_count, uint32_t *tone_mask);
// 0 major, 1 minor, 2 augmented, 3 diminished, 4 half-diminished, 5
// dominant; -1 for the suspended chords and anything outside 0..48.
int32_t chord_quality(int type);

// Weight of an interval in a template (the root and the fifth count most).
float chord_interval_weight(int interval);

// Whether an entry of a vocabulary (the text between two commas) names the
// chord: the first occurrence of the type's name ends the entry and the part
// before it is a non-empty ending of the root's sharp or flat spelling.
bool vocabulary_entry_names(const char *entry, int32_t length, int type, int root);

// Fills type_count x 12 templates (index 12 x type + root) for the chords the
// vocabulary allows; an empty or null vocabulary allows every chord. A chord
// it does not allow keeps an empty template (all zero, size 0).
void chord_templates(const char *vocabulary, int32_t type_count, pitch_class_profile *templates);

// 1 / logistic(n, 3, 0.1, 3) for tone counts 2..7, 0 for the rest.
void chord_norms(float norms[12]);

// State table: state 0 is no chord, state 1 + 12 x type + root that chord.
int32_t harmony_state_count(int32_t type_count);
void harmony_states(harmony_chord *states, int32_t state_count);

// Log weight of a move to state i (row) from state j (column): 0 when either
// is the no-chord state, ln(shared pitch classes / size of j) otherwise, and
// minus infinity when either template is empty.
void chord_transitions(const pitch_class_profile *templates, const harmony_chord *states,
                       int32_t state_count, float *transitions);

// Cost of the root motion from chord `from` to chord `to` (roots -1 for no
// chord). Measured upward, so B to C costs as much as C to C#.
float harmony_root_motion(int32_t from_root, int32_t to_root);

// Linear emission of every state for one chroma: the residual for state 0,
// template . chroma x norm of its size for a chord, 0 for an empty template.
void chord_emissions(const pitch_class_profile *templates, const harmony_chord *states,
                     const float norms[12], int32_t state_count, const pitch_class_profile *chroma,
                     float residual, float *emissions);
