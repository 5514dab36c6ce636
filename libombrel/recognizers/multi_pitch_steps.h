// The per-note decision of the multi-pitch recognizer, shared by the
// real-time events and the offline flush so both turn a state path into
// notes the same way.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "recognizers/multi_pitch.h"

typedef struct {
    bool ends;   // a sounding note ends in this frame
    bool starts; // a note starts (after the end, when both)
} multi_pitch_change;

// Level tracker of one note at absolute frame `frame` with activation g: the
// first two frames set the level and the slope, later frames predict.
void multi_pitch_track(const multi_pitch_recognizer *r, multi_pitch_note_state *state,
                       int32_t frame, float g);
// Hysteresis and re-attack for a frame whose best state is `sounding_state`.
// Leaves `sounding` to the caller.
multi_pitch_change multi_pitch_step(const multi_pitch_recognizer *r, multi_pitch_note_state *state,
                                    bool sounding_state, float g);
