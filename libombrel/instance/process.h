// The per-hop road shared by ombrel_process and the whole-file conversion.
#pragma once

#include "instance/instance.h"

// Runs one hop on the first front_end_input_size frames of `frames`
// (interleaved, the instance's channels). Returns the multi-pitch events of
// the hop, or null, and writes their count (0, the count, or -1 when the
// recognizer failed).
const ombrel_event *ombrel_process_hop(ombrel_instance *instance, const float *frames,
                                       int32_t *count);

// The same road for the last, shorter piece of a file: `available` frames,
// fewer than a hop needs.
const ombrel_event *ombrel_process_short_hop(ombrel_instance *instance, const float *frames,
                                             int32_t available, int32_t *count);
