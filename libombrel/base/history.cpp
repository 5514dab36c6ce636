#include "base/history.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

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
    int64_t next = (int64_t)capacity + (int64_t)step;
    if (next < 1 || next > INT32_MAX) return false;
    *grown = (int32_t)next;
    return true;
}

static size_t history_bytes(size_t rows, size_t row_length, size_t element_size, bool *fits)
{
    *fits = true;
    if (row_length != 0 && rows > SIZE_MAX / row_length) *fits = false;
    size_t count = rows * row_length;
    if (element_size != 0 && count > SIZE_MAX / element_size) *fits = false;
    size_t bytes = count * element_size;
    // malloc(0) may legally return null; one byte keeps the success test simple.
    return bytes == 0 ? 1 : bytes;
}

static void fail_allocation(const char *name, bool fits)
{
    if (!fits || errno == 0) errno = ENOMEM;
    perror(name);
    exit(1);
}

void *history_allocate(size_t rows, size_t row_length, size_t element_size, const char *name)
{
    bool fits;
    size_t bytes = history_bytes(rows, row_length, element_size, &fits);
    void *array = fits ? malloc(bytes) : NULL;
    if (array == NULL) fail_allocation(name, fits);
    return array;
}

void *history_reallocate(void *array, size_t rows, size_t row_length, size_t element_size,
                         const char *name)
{
    bool fits;
    size_t bytes = history_bytes(rows, row_length, element_size, &fits);
    void *resized = fits ? realloc(array, bytes) : NULL;
    if (resized == NULL) fail_allocation(name, fits);
    return resized;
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
        if (k != first) sum += expf(row[k] - maximum);
    }
    float c = maximum + logf(1.0f + sum);
    for (int32_t k = 0; k < n; ++k) row[k] -= c;
}
