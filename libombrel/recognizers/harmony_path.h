// Best state path through a Viterbi history, shared by the recognizers whose
// state 0 means "nothing" (no chord, a rest).
#pragma once

#include <stdbool.h>
#include <stdint.h>

// Scans back from frame `last` to the newest frame whose best state (first
// maximum above the log floor) is not state 0 and scores above `log_prior`,
// then follows the back-pointers from it down to `first`. Returns the path
// (one state per frame from `first`, frames after the found one left out) and
// its length in *count, or null with *count 0 when no frame qualifies or the
// frames are not all held. A failed allocation reports `name` and ends the
// process.
int32_t *chord_path(const float *scores, const int32_t *back_pointers, int32_t state_count,
                    int32_t capacity, int32_t first, int32_t last, float log_prior,
                    const char *name, int32_t *count);
