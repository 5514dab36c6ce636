/*
 * Marks which notes of a range belong to a major or minor scale, then uses the marks to keep a
 * note or move it by one semitone. The caller owns the mask and must pass the same lowest note to
 * both functions. Snapping checks notes against the range and not the mask's length, so the mask
 * must reach up to highest.
 */
#include "base/scale.h"

#include <stdlib.h>
#include <string.h>

void build_scale_mask(const ombrel_scale *scale, int32_t length, int32_t lowest, int32_t highest,
                      uint8_t *mask)
{
    if (!scale || !mask || length <= 0) return;
    if (scale->kind == OMBREL_SCALE_CHROMATIC || scale->scale_type == OMBREL_SCALE_TYPE_NONE ||
        scale->tonic_pc == -1) {
        memset(mask, 1, static_cast<size_t>(length));
        return;
    }
    memset(mask, 0, static_cast<size_t>(length));
    static const int32_t major[7] = {2, 2, 1, 2, 2, 2, 1};
    static const int32_t minor[7] = {2, 1, 2, 2, 1, 2, 2};
    const int32_t *steps = scale->scale_type == OMBREL_SCALE_TYPE_MINOR ? minor : major;
    // Only the tonic's pitch class matters: any other integer would start the
    // walk above the range (leaving its bottom notes out) or far below it.
    const int32_t tonic = ((scale->tonic_pc % 12) + 12) % 12;
    // Starts on a tonic below the range, so that the walk is in step when it enters. With lowest
    // 40 and tonic 2 it starts at 26 and a major scale steps through 28, 30, 31, 33, 35, 37 and 38
    // to 40, which sets mask[0].
    int64_t m = 12 * static_cast<int64_t>(lowest / 12) - 12 + tonic;
    for (int64_t k = 0; m <= highest; ++k) {
        if (m >= lowest && m - lowest < length) mask[m - lowest] = 1;
        m += steps[k % 7];
    }
}

uint8_t snap_to_scale(uint8_t note, uint8_t previous, const uint8_t *mask, int32_t lowest,
                      int32_t highest)
{
    if (!mask) return OMBREL_NO_NOTE;
    if (note >= lowest && note <= highest && mask[note - lowest]) return note;
    // Read as signed, a previous value of 255 becomes -1, so the lower neighbour is then the
    // nearer one.
    const int32_t before = static_cast<int8_t>(previous);
    int32_t best = OMBREL_NO_NOTE;
    int32_t best_distance = 0;
    const int32_t candidates[2] = {note - 1, note + 1};
    for (int32_t candidate : candidates) {
        if (candidate < lowest || candidate > highest || !mask[candidate - lowest]) continue;
        const int32_t distance = abs(before - candidate);
        if (best == OMBREL_NO_NOTE || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return static_cast<uint8_t>(best);
}
