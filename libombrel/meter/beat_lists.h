// Small operations on a beat list (ombrel_beat records sorted by time) that
// the tempo, key, harmony and note post-processing share, and the start-time
// text of a section in the side file.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lists/lists.h"

enum {
    BEAT_BEFORE = 0, // the last beat strictly before the time
    BEAT_AFTER = 1,  // the first beat strictly after the time
    BEAT_NEAREST = 2 // the nearest beat, the earlier of two equally near
};

// Beats with start <= time <= end and level <= max_level, with the first and
// last of them (null when none). The walk ends at the first beat after end.
// 0 for a null list or null out pointers.
int32_t count_beats_in_range(const ombrel_list *beats, float start_ms, float end_ms,
                             int32_t max_level, ombrel_node **first, ombrel_node **last);

// Sign of a's time minus b's time, -1 when that is not a number: the
// comparator that sort_list takes for beats.
int compare_beat_times(const void *a, const void *b);

// A beat of level <= max_level by mode (BEAT_BEFORE, BEAT_AFTER, anything
// else BEAT_NEAREST), or null when there is none.
ombrel_beat *find_beat(const ombrel_list *beats, float time_ms, int32_t max_level, int32_t mode);

// "mm:ss:hh" (minutes modulo 60, seconds, hundredths) into the buffer, with
// its length as the result, when it fits in size bytes with its terminator;
// otherwise 0 and the buffer is left alone.
int format_section_time(char *buffer, int size, float time_ms);

// Mean tempo in whole BPM of the beats of level <= 2 (120 without any), and
// the standard error of that mean when more than one beat counts; the error
// is the largest float otherwise.
int32_t mean_beats_per_minute(const ombrel_list *beats, float *standard_error);
