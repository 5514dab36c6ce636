// Pieces shared by the dynamic-programming recognizers: the rows of their
// per-frame histories (a growing array offline, a ring in real time) and the
// small operations on one row of log-domain scores.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "base/allocate.h"

// ln of the smallest normal float: the floor of every log-domain search.
constexpr float recognizer_log_floor = -87.3365f;

// Row of frame `frame` in a history of `capacity` rows. Offline histories grow
// before they fill, so the row is the frame itself there; in a ring it is the
// frame modulo the capacity, never negative (frame -1 maps to the last row).
int32_t history_row(int32_t frame, int32_t capacity);

// Frames a history can still give back: all of them offline, at most one
// ring's worth in real time.
int32_t history_frames_held(int32_t frame_count, int32_t capacity, bool offline);

// The capacity after one growth step, or false when it would not be a
// positive 32-bit count.
bool history_grown_capacity(int32_t capacity, int32_t step, int32_t *grown);

// rows x row_length, or SIZE_MAX, a size no allocation serves, when the
// product does not fit in size_t.
size_t history_cells(size_t rows, size_t row_length);

// rows x row_length zeroed elements, or `array` resized to them. A failed
// allocation (or a size that does not fit) reports `name` through perror and
// ends the process with status 1.
template <typename T> T *history_allocate(size_t rows, size_t row_length, const char *name)
{
    return allocate_or_exit<T>(history_cells(rows, row_length), name);
}

template <typename T>
T *history_reallocate(T *array, size_t rows, size_t row_length, const char *name)
{
    return reallocate_or_exit(array, history_cells(rows, row_length), name);
}

// Each state its own back-pointer: row[k] = k.
void fill_indices(int32_t *row, int32_t n);

// Index of the first largest value above the log floor, 0 when none is.
int32_t best_state(const float *row, int32_t n);

// Turns a row of log scores into log probabilities: subtracts
// m + ln(1 + sum of exp(v - m) over every state but the first maximum m).
void log_normalize(float *row, int32_t n);
