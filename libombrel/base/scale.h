// The scale mask of the instrument range and the snapping of the melody note.
#pragma once

#include <stdint.h>

#include "ombrel.h"

// One byte per note from `lowest`: 1 when the note belongs to the scale.
void build_scale_mask(const ombrel_scale *scale, int32_t length, int32_t lowest, int32_t highest,
                      uint8_t *mask);

// The note itself when the mask allows it, else the allowed neighbour nearer
// the previous note (the lower one on a tie), else OMBREL_NO_NOTE. The mask is indexed
// from `lowest`.
uint8_t snap_to_scale(uint8_t note, uint8_t previous, const uint8_t *mask, int32_t lowest,
                      int32_t highest);
