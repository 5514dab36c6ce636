/*
 * Answers questions about a beat list: which beats lie in a range, which one is next to a given
 * time, and what the average tempo is; it also formats times as text. The searches stop early or
 * scan from one end, so they need the list sorted by time. Returned nodes and beats still belong
 * to the list and must not be freed by the caller.
 */
#include "meter/beat_lists.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

const ombrel_beat *beat_of(const ombrel_node *node)
{
    return static_cast<const ombrel_beat *>(node->data);
}

} // namespace

// Both bounds are inclusive. Nodes between first and last may exceed max_level, so a caller
// walking that span has to apply the level test again. If no beat matches, both are null.
int32_t count_beats_in_range(const ombrel_list *beats, float start_ms, float end_ms,
                             int32_t max_level, ombrel_node **first, ombrel_node **last)
{
    if (beats == nullptr || first == nullptr || last == nullptr) return 0;
    *first = nullptr;
    *last = nullptr;
    int32_t n = 0;
    for (ombrel_node *node = beats->head; node != nullptr; node = node->next) {
        const ombrel_beat *b = beat_of(node);
        if (b->time > end_ms) break;
        if (b->time < start_ms || b->level > max_level) continue;
        if (*first == nullptr) *first = node;
        *last = node;
        ++n;
    }
    return n;
}

int compare_beat_times(const void *a, const void *b)
{
    const float d =
        (static_cast<const ombrel_beat *>(a))->time - (static_cast<const ombrel_beat *>(b))->time;
    if (d > 0.0f) return 1;
    if (d == 0.0f) return 0;
    return -1;
}

ombrel_beat *find_beat(const ombrel_list *beats, float time_ms, int32_t max_level, int32_t mode)
{
    if (beats == nullptr) return nullptr;
    if (mode == BEAT_BEFORE) {
        // Scanning back from the tail makes the first match the latest beat before time_ms; a beat
        // exactly at time_ms does not count.
        for (ombrel_node *node = beats->tail; node != nullptr; node = node->prev) {
            ombrel_beat *b = static_cast<ombrel_beat *>(node->data);
            if (b->level <= max_level && b->time < time_ms) return b;
        }
        return nullptr;
    }
    if (mode == BEAT_AFTER) {
        for (ombrel_node *node = beats->head; node != nullptr; node = node->next) {
            ombrel_beat *b = static_cast<ombrel_beat *>(node->data);
            if (b->level <= max_level && b->time > time_ms) return b;
        }
        return nullptr;
    }
    // Any other mode finds the nearest beat, and the earlier one wins a tie: for 1500 with beats
    // at 1000 and 2000, both are 500 away and 1000 stays.
    ombrel_beat *best = nullptr;
    float best_distance = INFINITY;
    for (ombrel_node *node = beats->head; node != nullptr; node = node->next) {
        ombrel_beat *b = static_cast<ombrel_beat *>(node->data);
        if (b->level > max_level) continue;
        const float distance = fabsf(b->time - time_ms);
        if (distance < best_distance) {
            best_distance = distance;
            best = b;
        } else if (distance > best_distance) {
            // Sorted by time: every later beat lies farther away still.
            break;
        }
    }
    return best;
}

int format_section_time(char *buffer, int size, float time_ms)
{
    if (buffer == nullptr || size <= 0) return 0;
    // The hundredths are the widest count; a time whose count overflows an
    // int (or no time at all) has no text.
    if (!isfinite(time_ms) || fabsf(time_ms * 0.1f) >= 2147483520.0f) return 0;
    // 83456 ms gives minute 1, second 83 % 60 = 23 and hundredth 8345 % 100 = 45, so "01:23:45".
    // Minutes wrap after 59, as no hours are shown.
    const int minutes = static_cast<int>(floorf(time_ms / 60000.0f)) % 60;
    const int seconds = static_cast<int>(time_ms * 0.001f) % 60;
    const int hundredths = static_cast<int>(time_ms * 0.1f) % 100;
    char text[48];
    const int length = snprintf(text, sizeof text, "%02d:%02d:%02d", minutes, seconds, hundredths);
    // The terminator needs room too, so eight characters take a size of 9. On failure the caller's
    // buffer is left unwritten.
    if (length < 0 || length >= size) return 0;
    memcpy(buffer, text, static_cast<size_t>(length) + 1);
    return length;
}

// Falls back to 120 when no beat of level 2 or less exists. The standard error stays FLT_MAX below
// two such beats, since its n - 1 divisor would be zero. Tempos 118, 120 and 125 give a mean of
// 121 and an error of sqrt(26 / 2) / sqrt(3), about 2.08.
int32_t mean_beats_per_minute(const ombrel_list *beats, float *standard_error)
{
    if (standard_error != nullptr) *standard_error = FLT_MAX;
    if (beats == nullptr) return 120;
    // Double sums: a long file's thousands of beats must not lose the
    // fraction that decides the rounding.
    double sum = 0.0;
    int64_t n = 0;
    for (const ombrel_node *node = beats->head; node != nullptr; node = node->next) {
        const ombrel_beat *b = beat_of(node);
        if (b->level > 2) continue;
        sum += static_cast<double>(b->tempo);
        ++n;
    }
    if (n == 0) return 120;
    const double mean = sum / static_cast<double>(n);
    if (n > 1 && standard_error != nullptr) {
        double squares = 0.0;
        for (const ombrel_node *node = beats->head; node != nullptr; node = node->next) {
            const ombrel_beat *b = beat_of(node);
            if (b->level > 2) continue;
            const double d = static_cast<double>(b->tempo) - mean;
            squares += d * d;
        }
        *standard_error = static_cast<float>(sqrt(squares / static_cast<double>(n - 1)) /
                                             sqrt(static_cast<double>(n)));
    }
    return static_cast<int32_t>(round(mean));
}
