// The per-note record of the multi-pitch recognizer. The guitar fingering
// reads `sounding`, `dropped` and `onset_ms` of these records directly, so the
// layout lives here, once, for both.
#pragma once

#include <stdint.h>

typedef struct multi_pitch_note_state {
    uint8_t on;       // level hysteresis output
    uint8_t edge;     // memory of the re-attack test
    uint8_t sounding; // a note-on was reported and no note-off yet
    uint8_t dropped;  // the last note-on was removed by the polyphony limit
    float onset_ms;   // time of the last note-on
    float level;      // alpha-beta tracker state
    float slope;
    float tracked; // the level predicted one frame ahead
} multi_pitch_note_state;
