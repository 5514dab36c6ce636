// Metrical levels: on a beat list of level 2 (the beats of the meter
// recognizer), faster levels 3, 4, ... subdivide every beat interval in two
// or three, and slower levels 1, 0, ... group beats in twos and threes. Both
// are shortest-path searches over the beat sequence scored with the onset
// strengths the meter recognizer kept (one per frame, addressed by
// round(time / frame_ms); frames outside 0 .. strength_count - 1 count as 0).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"
#include "meter/meter.h"

// The levels that can be made: deeper or higher requests stop here, so that
// every search ends.
enum { METRICAL_FASTEST_LIMIT = 8, METRICAL_SLOWEST_LIMIT = -4 };

// Faster levels over [first section start, last section end], then slower
// levels within each section in list order. Nothing without a meter
// recognizer, beats or sections.
void compute_metrical_levels(const meter_recognizer *meter, const ombrel_list *sections,
                             ombrel_list *beats, int32_t fastest, int32_t slowest);

// For k = 2, 3, ... while k < fastest: with at least two beats of level <= k
// in [start, end], adds the beats of level k + 1.
void compute_faster_levels(float start_ms, float end_ms, ombrel_list *beats, int32_t fastest,
                           float frame_ms, const float *strengths, int32_t strength_count);

// Subdivides the n + 1 intervals around the n beats of level <= k from first
// to last (with a lead-in before and a lead-out after them) and adds the new
// beats at level k + 1; the list is then sorted by time.
void compute_faster_level(int32_t n, ombrel_node *first, ombrel_node *last, ombrel_list *beats,
                          int32_t k, float frame_ms, const float *strengths,
                          int32_t strength_count);

// For k = 2, 1, ... while k > slowest: promotes the beats of level <= k in
// [start, end] that end a group of two or three to level k - 1, dividing
// their tempo by the group size.
void compute_slower_level(float start_ms, float end_ms, ombrel_list *beats, int32_t slowest,
                          float frame_ms, const float *strengths, int32_t strength_count);

// One interval's subdivision: in two gives one new time, in three two. A
// score of the lowest float means there was no candidate.
typedef struct {
    float score[2]; // by choice: 0 in two, 1 in three
    float times[3]; // times[0] for two; times[1] < times[2] for three
} interval_subdivision;

// Candidates lie on a grid of about 2 ms inside (a, b); the strengths count
// only within frames window_first .. window_last. work holds one float per
// grid point: subdivision_grid_size(a, b) of them.
int32_t subdivision_grid_size(float a, float b);
void subdivide_interval(float a, float b, float frame_ms, int32_t window_first, int32_t window_last,
                        const float *strengths, float *work, interval_subdivision *out);

// Choice per interval (0 two, 1 three) along the best path; changing between
// the two costs 0.3.
void find_subdivision_path(const interval_subdivision *intervals, int32_t count, int32_t *choices);

// Marks the beats that end a group along the best path: 0 a group of two,
// 1 a group of three, -1 no group end. A group of three is accented 40 %
// more, and changing between twos and threes costs 3.
void find_grouping_path(const float *accents, int32_t n, int32_t *marks);
