// Harmony recognizer: names the chord of every analysis frame. Its states are
// the no-chord state and every chord of its vocabulary on every root; each
// frame scores them against the chroma, and a Viterbi search links frames
// with transitions that favour shared tones and penalise awkward root motion.
// In real time it tells the chord sounding now; offline its whole history
// becomes the chord list of a file.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"
#include "recognizers/harmony_vocabulary.h"

typedef struct harmony_recognizer {
    bool bypass;
    bool offline; // history of every frame (grows) or a ring of one minute
    bool beat_synchronous;
    bool initialized;
    float frame_ms;
    bool core_only;       // types 0..10 instead of all 49
    bool close_position;  // read by the MIDI writer
    bool reduced_voicing; // shapes the tone masks of the chords made
    int32_t growth_step;
    float min_chord_beats; // shorter chords are absorbed or dropped after a flush
    float max_chord_beats; // longer chords are cut
    int32_t type_count;
    int32_t state_count;
    int32_t capacity;
    int32_t frame_count;
    float off_threshold; // hysteresis on a state's emission
    float on_threshold;
    char vocabulary[HARMONY_VOCABULARY_SIZE];
    float log_prior;
    int32_t current_state;          // state reported last, 0 none
    uint8_t *active_flags;          // [state_count] hysteresis state of each chord
    pitch_class_profile *templates; // [type_count x 12], index 12 x type + root
    float norms[12];                // by tone count
    float *transitions;             // [state_count x state_count], row = destination
    float *emissions;               // [capacity x state_count] linear
    float *scores;                  // [capacity x state_count] log probabilities
    int32_t *back_pointers;         // [capacity x state_count]
    harmony_chord *states;          // [state_count]
} harmony_recognizer;

// Null when the frame duration is not a positive finite number. A null
// vocabulary is the empty one (every chord allowed); at most 255 characters
// are kept.
harmony_recognizer *harmony_recognizer_open(float frame_ms, const char *vocabulary, bool core_only,
                                            bool close_position, bool reduced_voicing,
                                            int32_t growth_step, bool offline,
                                            bool beat_synchronous, bool bypass);
bool harmony_recognizer_close(harmony_recognizer **recognizer);
bool harmony_recognizer_reset(harmony_recognizer *recognizer);
// False for a growth step below 1: no history could hold a frame.
bool harmony_recognizer_initialize(harmony_recognizer *recognizer);
bool harmony_recognizer_clear(harmony_recognizer *recognizer);
bool harmony_recognizer_finalize(harmony_recognizer *recognizer);
// Refuses a capacity below the frames the history holds.
bool harmony_recognizer_resize(harmony_recognizer *recognizer, int32_t capacity);

// One frame: the chroma and the decomposition's residual activation.
bool harmony_recognizer_feed(harmony_recognizer *recognizer, const pitch_class_profile *chroma,
                             float residual);
// The chord of the newest frame; out is {-1, -1} whenever the answer is false
// (no chord, nothing fed yet, or a chord whose emission is too weak).
bool harmony_recognizer_chord(harmony_recognizer *recognizer, harmony_chord *out);
