/*
 * Holds the index and size arithmetic of the frame histories and the scans over one row of log
 * scores. The size functions report a result that does not fit instead of letting it wrap.
 */
#include "base/history.h"

#include <math.h>

int32_t history_row(int32_t frame, int32_t capacity)
{
    int32_t row = frame % capacity;
    return row < 0 ? row + capacity : row;
}

int32_t history_frames_held(int32_t frame_count, int32_t capacity, bool offline)
{
    if (offline || frame_count < capacity) return frame_count;
    return capacity;
}

bool history_grown_capacity(int32_t capacity, int32_t step, int32_t *grown)
{
    // Added in 64 bits, since the 32-bit sum could overflow before the check.
    int64_t next = static_cast<int64_t>(capacity) + static_cast<int64_t>(step);
    if (next < 1 || next > INT32_MAX) return false;
    *grown = static_cast<int32_t>(next);
    return true;
}

size_t history_cells(size_t rows, size_t row_length)
{
    if (row_length != 0 && rows > SIZE_MAX / row_length) return SIZE_MAX;
    return rows * row_length;
}

void fill_indices(int32_t *row, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) row[k] = k;
}

int32_t best_state(const float *row, int32_t n)
{
    int32_t best = 0;
    float maximum = recognizer_log_floor;
    for (int32_t k = 0; k < n; ++k) {
        if (row[k] > maximum) {
            maximum = row[k];
            best = k;
        }
    }
    return best;
}

void log_normalize(float *row, int32_t n)
{
    int32_t first = -1;
    float maximum = recognizer_log_floor;
    for (int32_t k = 0; k < n; ++k) {
        if (row[k] > maximum) {
            maximum = row[k];
            first = k;
        }
    }
    float sum = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        // The first maximum is left out because it is the 1 in ln(1 + sum); later ties are added.
        // For {0, 0} the sum is 1, and both scores become -ln 2.
        if (k != first) sum += expf(row[k] - maximum);
    }
    float c = maximum + logf(1.0f + sum);
    for (int32_t k = 0; k < n; ++k) row[k] -= c;
}
