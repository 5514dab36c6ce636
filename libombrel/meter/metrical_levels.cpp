/*
 * Adds finer beats to a list of level 2 beats and promotes some of its beats to coarser levels,
 * guided by onset strengths. The faster pass runs once over the whole span of the sections, then
 * the slower pass runs section by section, and both change the same beat list. A faster step turns
 * beat times into intervals, scores a split in two and in three for each, lets a path search pick
 * between them and inserts the new beats. A slower step reads one accent per beat, searches for
 * group ends and relabels those beats. Steps select beats by level, so each builds on the one
 * before.
 */
#include "meter/metrical_levels.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/allocate.h"
#include "base/history.h"
#include "meter/beat_lists.h"

namespace {

// Doubles as the mark for "no candidate". The path searches clamp their sums to it, because adding
// two such scores would give minus infinity and the comparisons would lose their meaning.
const float lowest_float = -3.4028235e38f;

// Intervals with more grid points than this have no candidates: such a gap
// never comes from a beat grid, and its search would not end in useful time.
const float largest_grid = 1.0e7f;

const ombrel_beat *beat_of(const ombrel_node *node)
{
    return static_cast<const ombrel_beat *>(node->data);
}

// Frames first .. last of the strengths, clipped to the frames there are;
// an empty window (last < first) when nothing is left.
void strength_window(float first_ms, float last_ms, float frame_ms, const float *strengths,
                     int32_t strength_count, int32_t *first, int32_t *last)
{
    *first = 0;
    *last = -1;
    // Without strengths the window stays 0 .. -1, which no frame can satisfy, so every later
    // lookup gives 0 and the pointer is not read.
    if (strengths == nullptr || strength_count < 1) return;
    float f0 = roundf(first_ms / frame_ms);
    float f1 = roundf(last_ms / frame_ms);
    // Written as a negation so that a time that is not a number also ends here with an empty
    // window.
    if (!(f0 <= f1)) return;
    if (f0 < 0.0f) f0 = 0.0f;
    const float top = static_cast<float>(strength_count - 1);
    // Clipping happens in float, before the casts, so the conversion to int32_t cannot overflow.
    // With 100 strengths, frames 120 .. 130 become 120 .. 99 and are dropped by the next test.
    if (f1 > top) f1 = top;
    if (f0 > f1) return;
    *first = static_cast<int32_t>(f0);
    *last = static_cast<int32_t>(f1);
}

float window_strength(float x, float frame_ms, int32_t first, int32_t last, const float *strengths)
{
    const float f = roundf(x / frame_ms);
    // The range is checked before the cast, so a value that is not a number or is far out of range
    // gives 0 instead of a bad index.
    if (!(f >= static_cast<float>(first) && f <= static_cast<float>(last))) return 0.0f;
    return strengths[static_cast<int32_t>(f)];
}

void add_beat(ombrel_list *beats, float time, int32_t tempo, int32_t level)
{
    ombrel_beat *beat = allocate_or_exit<ombrel_beat>(1, "add_beat");
    beat->time = time;
    beat->tempo = tempo;
    beat->level = level;
    beat->note = 24;
    // Levels deeper than 4 have no velocity of their own and sound as
    // faintly as level 4.
    beat->velocity = level == 3 ? 33 : 16;
    append_node(beats, new_node(nullptr, nullptr, beat));
}

int32_t tempo_between(float from_ms, float to_ms)
{
    // Time to the next beat as BPM: 250 ms gives 60000 / 250 = 240.
    const float bpm = roundf(60000.0f / (to_ms - from_ms));
    // New beats lie strictly before the next point, so the tempo is positive;
    // it only needs bounding to fit.
    return bpm < 2147483520.0f ? static_cast<int32_t>(bpm) : INT32_MAX;
}

// One beat period before (or after) the beat, or the beat's own time when its
// tempo gives no period.
float beat_period_away(const ombrel_beat *b, float direction)
{
    // Returning the beat's own time makes the outer interval zero long; its grid size is then 0
    // and no beat is added there. With a tempo of 120 the result lies 500 ms away.
    if (b->tempo <= 0) return b->time;
    return b->time + direction * (60000.0f / static_cast<float>(b->tempo));
}

} // namespace

int32_t subdivision_grid_size(float a, float b)
{
    const float length = b - a;
    // Below 2 ms the step L / trunc(L / 2) would divide by zero.
    if (!(length >= 2.0f) || !(length * 0.5f < largest_grid)) return 0;
    // A length of 500 ms gives 250 steps of exactly 2 ms; 5 ms gives trunc(2.5) = 2 steps of 2.5
    // ms. The step is therefore never below 2 ms, apart from rounding.
    return static_cast<int32_t>(truncf(length * 0.5f));
}

// Tries every grid point as the split in two and every ordered pair of points as the split in
// three. The second search grows with the square of the interval: 500 ms has 249 inner points but
// 30876 pairs. Both scores start at the lowest float, so an early return already means "no
// candidate".
void subdivide_interval(float a, float b, float frame_ms, int32_t window_first, int32_t window_last,
                        const float *strengths, float *work, interval_subdivision *out)
{
    out->score[0] = lowest_float;
    out->score[1] = lowest_float;
    out->times[0] = out->times[1] = out->times[2] = a;
    const int32_t m = subdivision_grid_size(a, b);
    // Grid points a + i d for i = 1 .. m - 1 lie strictly inside (a, b):
    // a + m d is b itself.
    if (m < 2) return;
    const float d = (b - a) / static_cast<float>(m);
    // Strengths are looked up once here because the pair search reads each of them many times.
    // Index 0 stays unused, so m floats are enough.
    float *w = work;
    for (int32_t i = 1; i < m; ++i) {
        w[i] = window_strength(a + static_cast<float>(i) * d, frame_ms, window_first, window_last,
                               strengths);
    }

    const float middle = (a + b) / 2.0f;
    float best = lowest_float;
    for (int32_t i = 1; i < m; ++i) {
        const float x = a + static_cast<float>(i) * d;
        // At times so large that the grid no longer resolves, points can
        // fall onto the interval's ends; they are not inside it.
        if (!(x > a && x < b)) continue;
        // Each ms away from the middle costs 0.003, so a point 10 ms off needs 0.03 more strength
        // to win. On equal scores the earlier point stays.
        const float v = w[i] - 0.003f * fabsf(x - middle);
        if (v > best) {
            best = v;
            out->times[0] = x;
            // The 0.2 is added after the comparison: it cannot move the split point, it only helps
            // the split in two against the split in three, which sums two strengths.
            out->score[0] = v + 0.2f;
        }
    }

    best = lowest_float;
    for (int32_t i = 1; i < m - 1; ++i) {
        const float x = a + static_cast<float>(i) * d;
        if (!(x > a)) continue;
        for (int32_t j = i + 1; j < m; ++j) {
            const float y = a + static_cast<float>(j) * d;
            if (!(y > x && y < b)) continue;
            // x is measured against the middle of a and y, and y against the middle of x and b.
            // Both penalties vanish only at even thirds: in 0 .. 600 the pair 200 and 400 costs
            // nothing.
            const float v = w[i] - 0.003f * fabsf(x - (y + a) / 2.0f) + w[j] -
                            0.003f * fabsf(y - (x + b) / 2.0f);
            if (v > best) {
                best = v;
                out->times[1] = x;
                out->times[2] = y;
                out->score[1] = v;
            }
        }
    }
}

void find_subdivision_path(const interval_subdivision *intervals, int32_t count, int32_t *choices)
{
    if (intervals == nullptr || choices == nullptr || count < 1) return;
    float *score = allocate_or_exit<float>(static_cast<size_t>(count) * 2, "find_shortest_path");
    int32_t *from = allocate_or_exit<int32_t>(static_cast<size_t>(count) * 2, "find_shortest_path");
    for (int32_t q = 0; q < 2; ++q) {
        score[q] = intervals[0].score[q];
        from[q] = q;
    }
    for (int32_t i = 1; i < count; ++i) {
        const float *previous = score + 2 * (i - 1);
        for (int32_t q = 0; q < 2; ++q) {
            const float g = intervals[i].score[q];
            float f0 = g + previous[0];
            if (q == 1) f0 -= 0.3f;
            // Only f0 needs the clamp: f1 is stored only when it is larger than f0, so no stored
            // score falls below the lowest float.
            if (f0 < lowest_float) f0 = lowest_float;
            float f1 = g + previous[1];
            if (q == 0) f1 -= 0.3f;
            if (f1 > f0) {
                from[2 * i + q] = 1;
                score[2 * i + q] = f1;
            } else {
                from[2 * i + q] = 0;
                score[2 * i + q] = f0;
            }
        }
    }
    int32_t c = score[2 * (count - 1) + 1] > score[2 * (count - 1)] ? 1 : 0;
    choices[count - 1] = c;
    // Walks back from the better final choice; the entry read at interval i names the choice for
    // interval i - 1.
    for (int32_t i = count - 1; i > 0; --i) {
        c = from[2 * i + c];
        choices[i - 1] = c;
    }
    free(score);
    free(from);
}

// Entry 2 * i + q of score is the best total of a path whose latest group ends at beat i and has
// step[q] beats. The group before it must then end at beat i - step[q], which is why the two
// choices look back to different rows.
void find_grouping_path(const float *accents, int32_t n, int32_t *marks)
{
    if (accents == nullptr || marks == nullptr || n < 1) return;
    static const int32_t step[2] = {2, 3};
    for (int32_t i = 0; i < n; ++i) marks[i] = -1;
    float *score = allocate_or_exit<float>(static_cast<size_t>(n) * 2, "find_shortest_path");
    int32_t *from = allocate_or_exit<int32_t>(static_cast<size_t>(n) * 2, "find_shortest_path");
    score[0] = accents[0];
    score[1] = 1.4f * accents[0];
    from[0] = 0;
    from[1] = 1;
    for (int32_t i = 1; i < n; ++i) {
        for (int32_t q = 0; q < 2; ++q) {
            const float a = q == 1 ? accents[i] * 1.4f : accents[i];
            // A negative p means that no earlier group exists. The path starts here, and the
            // branch that keeps the size q adds no penalty.
            const int32_t p = i - step[q];
            float u = a;
            if (p >= 0) u += score[2 * p];
            if (q == 1) u -= 3.0f;
            if (u < lowest_float) u = lowest_float;
            float w = a;
            if (p >= 0) w += score[2 * p + 1];
            if (q == 0) w -= 3.0f;
            if (w > u) {
                from[2 * i + q] = 1;
                score[2 * i + q] = w;
            } else {
                from[2 * i + q] = 0;
                score[2 * i + q] = u;
            }
        }
    }
    // The path must end on one of the last two beats, so at most one beat trails behind the final
    // group. With n = 5 the candidates are beats 3 and 4; with n = 1 only beat 0.
    int32_t best_i = n - 2 > 0 ? n - 2 : 0;
    int32_t best_q = 0;
    float best = score[2 * best_i];
    for (int32_t i = best_i; i < n; ++i) {
        for (int32_t q = 0; q < 2; ++q) {
            if (score[2 * i + q] > best) {
                best = score[2 * i + q];
                best_i = i;
                best_q = q;
            }
        }
    }
    int32_t i = best_i;
    int32_t q = best_q;
    // The size of the earlier group is read before i moves, since from is indexed by the later
    // group. An end at beat 6 with q = 1 leads to beat 3. Beats passed over keep their -1.
    for (;;) {
        marks[i] = q;
        if (i < step[q]) break;
        const int32_t next_q = from[2 * i + q];
        i -= step[q];
        q = next_q;
    }
    free(score);
    free(from);
}

void compute_faster_level(int32_t n, ombrel_node *first, ombrel_node *last, ombrel_list *beats,
                          int32_t k, float frame_ms, const float *strengths, int32_t strength_count)
{
    if (beats == nullptr || first == nullptr || last == nullptr || n < 1) return;
    if (!(frame_ms > 0.0f) || !isfinite(frame_ms)) return;
    const char *name = "compute_faster_level";
    float *points = allocate_or_exit<float>(static_cast<size_t>(n) + 2, name);
    int32_t c = 0;
    for (ombrel_node *node = first; node != nullptr && c < n; node = node->next) {
        // Slot 0 is left free for the lead-in time. c can stay below n, so the code after the loop
        // relies on c alone.
        if (beat_of(node)->level <= k) points[1 + c++] = beat_of(node)->time;
        if (node == last) break;
    }
    if (c < 1) {
        free(points);
        return;
    }
    // The outer points are the list neighbours, or one beat period away at the ends of the list: a
    // first beat at 1000 ms with tempo 120 gives a lead-in from 500 ms.
    points[0] = first->prev != nullptr ? beat_of(first->prev)->time
                                       : beat_period_away(beat_of(first), -1.0f);
    points[c + 1] =
        last->next != nullptr ? beat_of(last->next)->time : beat_period_away(beat_of(last), 1.0f);

    int32_t window_first, window_last;
    // The window stops at the first and last beat, so lead-in and lead-out points outside it have
    // strength 0 and are placed by their distance penalties alone.
    strength_window(beat_of(first)->time, beat_of(last)->time, frame_ms, strengths, strength_count,
                    &window_first, &window_last);
    const int32_t count = c + 1;
    // One work buffer sized for the largest interval serves them all; starting at 1 avoids an
    // empty allocation.
    int32_t grid = 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t m = subdivision_grid_size(points[i], points[i + 1]);
        if (m > grid) grid = m;
    }
    float *work = allocate_or_exit<float>(grid, name);
    interval_subdivision *intervals = allocate_or_exit<interval_subdivision>(count, name);
    int32_t *choices = allocate_or_exit<int32_t>(count, name);
    for (int32_t i = 0; i < count; ++i) {
        subdivide_interval(points[i], points[i + 1], frame_ms, window_first, window_last, strengths,
                           work, &intervals[i]);
    }
    find_subdivision_path(intervals, count, choices);

    for (int32_t i = 0; i < count; ++i) {
        const interval_subdivision *s = &intervals[i];
        const int32_t q = choices[i];
        // An interval with no candidate for the chosen split adds nothing; its times still hold
        // the interval start and would duplicate a beat.
        if (!(s->score[q] > lowest_float)) continue;
        const float end = points[i + 1];
        if (q == 0) {
            // The tempo comes from the gap to the next point: a new beat at 1250 before one at
            // 1500 gets 240 BPM.
            add_beat(beats, s->times[0], tempo_between(s->times[0], end), k + 1);
        } else {
            add_beat(beats, s->times[1], tempo_between(s->times[1], s->times[2]), k + 1);
            add_beat(beats, s->times[2], tempo_between(s->times[2], end), k + 1);
        }
    }
    free(choices);
    free(intervals);
    free(work);
    free(points);
    // New beats were appended at the tail. The next level walks from first to last and takes their
    // list neighbours, which works only in time order.
    sort_list(beats, compare_beat_times);
}

void compute_faster_levels(float start_ms, float end_ms, ombrel_list *beats, int32_t fastest,
                           float frame_ms, const float *strengths, int32_t strength_count)
{
    if (beats == nullptr) return;
    if (fastest > METRICAL_FASTEST_LIMIT) fastest = METRICAL_FASTEST_LIMIT;
    for (int32_t k = 2; k < fastest; ++k) {
        ombrel_node *first, *last;
        // Counted again on each pass so that the beats just added take part: a fastest of 4 makes
        // level 3 from level 2, then level 4 from both.
        const int32_t n = count_beats_in_range(beats, start_ms, end_ms, k, &first, &last);
        if (n < 2) break;
        compute_faster_level(n, first, last, beats, k, frame_ms, strengths, strength_count);
    }
}

void compute_slower_level(float start_ms, float end_ms, ombrel_list *beats, int32_t slowest,
                          float frame_ms, const float *strengths, int32_t strength_count)
{
    if (beats == nullptr || !(frame_ms > 0.0f) || !isfinite(frame_ms)) return;
    if (slowest < METRICAL_SLOWEST_LIMIT) slowest = METRICAL_SLOWEST_LIMIT;
    const char *name = "compute_slower_level";
    for (int32_t k = 2; k > slowest; --k) {
        ombrel_node *first, *last;
        const int32_t n = count_beats_in_range(beats, start_ms, end_ms, k, &first, &last);
        if (n < 1) break;
        float *frames = allocate_or_exit<float>(n, name);
        float *accents = allocate_or_exit<float>(n, name);
        int32_t *marks = allocate_or_exit<int32_t>(n, name);
        int32_t c = 0;
        for (ombrel_node *node = first; node != nullptr && c < n; node = node->next) {
            if (beat_of(node)->level > k) continue;
            const float f = roundf(beat_of(node)->time / frame_ms);
            frames[c] = f;
            // The accent is read at the beat's rounded frame. A strength count of 0 gives an empty
            // window, so all accents are 0.
            accents[c] = window_strength(f * frame_ms, frame_ms, 0, strength_count - 1, strengths);
            ++c;
            if (node == last) break;
        }
        find_grouping_path(accents, c, marks);
        for (int32_t i = 0; i < c; ++i) {
            if (marks[i] < 0) continue;
            ombrel_beat *b = find_beat(beats, frames[i] * frame_ms, k, BEAT_NEAREST);
            if (b == nullptr) continue;
            // Integer division drops the remainder: 125 becomes 62 for a group of two and 41 for a
            // group of three.
            b->tempo = marks[i] == 1 ? b->tempo / 3 : b->tempo / 2;
            // The next pass takes only levels up to k - 1, so it groups just the beats promoted
            // here.
            b->level = k - 1;
            // Beats promoted below level 0 keep the 112 they received on the way.
            if (k == 2) b->velocity = 96;
            if (k == 1) b->velocity = 112;
        }
        free(marks);
        free(accents);
        free(frames);
    }
}

void compute_metrical_levels(const meter_recognizer *meter, const ombrel_list *sections,
                             ombrel_list *beats, int32_t fastest, int32_t slowest)
{
    if (meter == nullptr || beats == nullptr || sections == nullptr || sections->head == nullptr)
        return;
    // Without usable strengths the levels are still made, from spacing and penalties alone.
    const float *strengths = meter->initialized ? meter->strengths : nullptr;
    // A ring that has wrapped no longer holds frame f in row f.
    const int32_t count =
        meter->initialized && meter->frame_count <= meter->capacity ? meter->frame_count : 0;
    const ombrel_section *head = static_cast<const ombrel_section *>(sections->head->data);
    const ombrel_section *tail = static_cast<const ombrel_section *>(sections->tail->data);
    // The faster levels come first because their lead-in and lead-out use the tempo of the outer
    // beats, which promotion divides.
    compute_faster_levels(head->start, tail->end, beats, fastest, meter->frame_ms, strengths,
                          count);
    // Grouping starts afresh in each section, so no group is carried over a border.
    for (const ombrel_node *node = sections->head; node != nullptr; node = node->next) {
        const ombrel_section *s = static_cast<const ombrel_section *>(node->data);
        compute_slower_level(s->start, s->end, beats, slowest, meter->frame_ms, strengths, count);
    }
}
