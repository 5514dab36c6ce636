/*
 * Turns a stored score history into one state per frame in two backward passes: the first picks
 * the frame the path ends on, the second follows the back-pointers from there, and both turn frame
 * numbers into rows through history_row.
 */
#include "recognizers/harmony_path.h"

#include <stddef.h>

#include "base/history.h"

int32_t *chord_path(const float *scores, const int32_t *back_pointers, int32_t state_count,
                    int32_t capacity, int32_t first, int32_t last, float log_prior,
                    const char *name, int32_t *count)
{
    *count = 0;
    if (!scores || !back_pointers || state_count < 1 || capacity < 1 || first < 0 || last < first)
        return nullptr;
    int32_t end = -1;
    int32_t state = 0;
    for (int32_t frame = last; frame >= first; --frame) {
        const float *row = scores + static_cast<size_t>(history_row(frame, capacity)) *
                                        static_cast<size_t>(state_count);
        int32_t best = best_state(row, state_count);
        if (best != 0 && row[best] > log_prior) {
            end = frame;
            state = best;
            break;
        }
    }
    if (end < 0) return nullptr;
    // Both ends count: first 10 and end 14 give 5 entries, with frame 10 at index 0.
    int32_t length = end - first + 1;
    int32_t *path = history_allocate<int32_t>(length, 1, name);
    for (int32_t frame = end; frame >= first; --frame) {
        path[frame - first] = state;
        // A frame's pointer names the state one frame earlier, so the pointer at `first` would
        // lead outside the path and is not read.
        if (frame > first) {
            size_t row = static_cast<size_t>(history_row(frame, capacity)) *
                         static_cast<size_t>(state_count);
            state = back_pointers[row + static_cast<size_t>(state)];
        }
    }
    *count = length;
    return path;
}
