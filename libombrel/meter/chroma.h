// Chroma: the note activations of one analysis frame folded into twelve
// pitch classes, the input of the key and harmony recognizers.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"

// Each bin is the mean activation of the notes of its pitch class within
// lowest_note .. highest_note (one activation per note, lowest first); with
// normalize the bins are then divided by the sum of their absolute values.
// A vector that sums to zero stays zero. False for a null input or output.
bool compute_chroma(const float *activations, int8_t lowest_note, int8_t highest_note,
                    bool normalize, pitch_class_profile *out);
