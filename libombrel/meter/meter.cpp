#include "meter/meter.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/allocate.h"
#include "base/history.h"
#include "base/lanes.h"

namespace {

const float lowest_float = -3.4028235e38f;

void free_arrays(meter_recognizer *r)
{
    free(r->strengths);
    free(r->scores);
    free(r->back_pointers);
    free(r->row_tops);
    free(r->top_states);
    free(r->tempos);
    free(r->periods);
    free(r->gains);
    free(r->costs);
    r->strengths = nullptr;
    r->scores = nullptr;
    r->back_pointers = nullptr;
    r->row_tops = nullptr;
    r->top_states = nullptr;
    r->tempos = nullptr;
    r->periods = nullptr;
    r->gains = nullptr;
    r->costs = nullptr;
}

void resize_arrays(meter_recognizer *r, int32_t capacity)
{
    const char *name = "meter_recognizer_resize";
    size_t rows = static_cast<size_t>(capacity);
    size_t states = static_cast<size_t>(r->tempo_count);
    r->strengths = history_reallocate(r->strengths, rows, 1, name);
    r->scores = history_reallocate(r->scores, rows, states, name);
    r->back_pointers = history_reallocate(r->back_pointers, rows, states, name);
    r->row_tops = history_reallocate(r->row_tops, rows, 1, name);
    r->top_states = history_reallocate(r->top_states, rows, 1, name);
    r->capacity = capacity;
}

// Frame of the beat one period of `state` before a beat at frame n, or -1 when
// the period does not fit before n. Never n itself, so every path moves back.
int32_t look_back(const meter_recognizer *r, int32_t n, int32_t state)
{
    float t = static_cast<float>(n) * r->frame_ms;
    float period = r->periods[state];
    if (t < period) return -1;
    int32_t l = static_cast<int32_t>(roundf((t - period) / r->frame_ms));
    return l > n - 1 ? n - 1 : l;
}

// The best predecessor state j of a beat in a state whose transition rows are
// `gains` and `costs`, with scaled strength s, and its score. Each candidate
// is formed where it is compared, W at a time; W interleaved running maxima
// (one per vector lane: eight where the processor has AVX, else four) break
// the chain of comparisons, and merging them by value, then by index, keeps
// the first maximum, whatever W is.
template <int W> ALWAYS_INLINE float best_predecessor(const float *previous, const float *gains,
                                                      const float *costs, int32_t states, float s,
                                                      int32_t *from)
{
    using V = lanes<W>;
    using I = index_lanes<W>;
    V best = V{} + lowest_float;
    I index = I{} + 0, at;
    for (int32_t lane = 0; lane < W; ++lane) at[lane] = lane;
    int32_t j = 0;
    for (; j + W <= states; j += W, at += W) {
        V p, g, k;
        const V c =
            load_lanes(p, previous + j) + load_lanes(g, gains + j) * s - load_lanes(k, costs + j);
        const I larger = c > best;
        best = larger ? c : best;
        index = larger ? at : index;
    }
    float top_of[W];
    int32_t index_of[W];
    for (int32_t lane = 0; lane < W; ++lane) {
        top_of[lane] = best[lane];
        index_of[lane] = index[lane];
    }
    for (int32_t lane = 0; j < states; ++j, ++lane) {
        const float c = previous[j] + gains[j] * s - costs[j];
        if (c > top_of[lane]) {
            top_of[lane] = c;
            index_of[lane] = j;
        }
    }
    float top = top_of[0];
    int32_t winner = index_of[0];
    for (int32_t lane = 1; lane < W; ++lane) {
        bool larger = top_of[lane] > top;
        bool earlier_tie =
            top_of[lane] == top && top_of[lane] > lowest_float && index_of[lane] < winner;
        if (larger || earlier_tie) {
            top = top_of[lane];
            winner = index_of[lane];
        }
    }
    *from = winner;
    return top;
}

// Frame n's scores and back pointers of every state.
template <int W> ALWAYS_INLINE void feed_states(meter_recognizer *r, int32_t n, float s,
                                                float *scores, int32_t *back)
{
    const int32_t states = r->tempo_count;
    for (int32_t i = 0; i < states; ++i) {
        const float pi = r->periods[i];
        int32_t l = look_back(r, n, i);
        // In a ring shorter than the period the predecessor row is gone.
        if (l < 0 || n - l >= r->capacity) {
            scores[i] = pi * 0.001f * s;
            back[i] = i;
            continue;
        }
        const float *previous = r->scores + static_cast<size_t>(history_row(l, r->capacity)) *
                                                static_cast<size_t>(states);
        int32_t from;
        const float *gains = r->gains + static_cast<size_t>(i) * static_cast<size_t>(states);
        const float *costs = r->costs + static_cast<size_t>(i) * static_cast<size_t>(states);
        float best = best_predecessor<W>(previous, gains, costs, states, s, &from);
        scores[i] = best;
        back[i] = from;
    }
}

void feed_states_narrow(meter_recognizer *r, int32_t n, float s, float *scores, int32_t *back)
{
    feed_states<4>(r, n, s, scores, back);
}

// Largest score of a row and its state, the lowest state on ties, kept
// beside the row whenever the row is written: the tempo query and the flush
// read every recent row's maximum, and a row never changes once written.
void keep_row_maximum(meter_recognizer *r, int32_t row)
{
    const float *scores =
        r->scores + static_cast<size_t>(row) * static_cast<size_t>(r->tempo_count);
    float best = lowest_float;
    int32_t state = 0;
    for (int32_t i = 0; i < r->tempo_count; ++i) {
        if (scores[i] > best) {
            best = scores[i];
            state = i;
        }
    }
    r->row_tops[row] = best;
    r->top_states[row] = state;
}

float row_maximum(const meter_recognizer *r, int32_t frame, int32_t *state)
{
    const int32_t row = history_row(frame, r->capacity);
    *state = r->top_states[row];
    return r->row_tops[row];
}

// Best (frame, state) over frames first .. last by score; the earliest frame
// and the lowest state win ties.
void best_beat(const meter_recognizer *r, int32_t first, int32_t last, int32_t *frame,
               int32_t *state)
{
    float best = lowest_float;
    *frame = first;
    *state = 0;
    for (int32_t g = first; g <= last; ++g) {
        int32_t d;
        float maximum = row_maximum(r, g, &d);
        if (maximum > best) {
            best = maximum;
            *frame = g;
            *state = d;
        }
    }
}

void add_beat(ombrel_list *list, float time, int32_t tempo)
{
    ombrel_beat *beat = allocate_or_exit<ombrel_beat>(1, "add_beat");
    beat->time = time;
    beat->tempo = tempo;
    beat->level = 2;
    beat->note = 24;
    beat->velocity = 80;
    append_node(list, new_node(nullptr, nullptr, beat));
}

} // namespace

meter_recognizer *meter_recognizer_open(float frame_ms, int32_t min_bpm, int32_t max_bpm,
                                        int32_t growth_step, bool offline, bool bypass)
{
    if (!(frame_ms > 0.0f) || !isfinite(frame_ms) || min_bpm < 1 || max_bpm < min_bpm)
        return nullptr;
    // The longest period must count in frames; a frame this short would not.
    float longest = ceilf(60000.0f / (static_cast<float>(min_bpm) * frame_ms));
    if (!(longest < 1073741824.0f)) return nullptr;

    meter_recognizer *r = allocate_or_exit<meter_recognizer>(1, "meter_recognizer_open");
    r->bypass = bypass;
    r->offline = offline;
    r->initialized = false;
    r->frame_ms = frame_ms;
    r->min_bpm = min_bpm;
    r->max_bpm = max_bpm;
    r->tolerance_ms = 2.0f;
    r->input_scale = 0.01f;
    // With frames longer than the fastest period the shortest period would be
    // 0 frames, and the last-beat search could then stand still.
    int32_t shortest =
        static_cast<int32_t>(floorf(60000.0f / (static_cast<float>(max_bpm) * frame_ms)));
    r->min_period = shortest < 1 ? 1 : shortest;
    r->max_period = static_cast<int32_t>(longest);
    r->period_span = r->max_period - r->min_period;
    r->growth_step = growth_step;
    r->capacity = 0;
    r->frame_count = 0;
    r->tempo_count = max_bpm - min_bpm + 1;
    return r;
}

bool meter_recognizer_close(meter_recognizer **recognizer)
{
    if (recognizer == nullptr || *recognizer == nullptr) return false;
    if ((*recognizer)->initialized) free_arrays(*recognizer);
    free(*recognizer);
    *recognizer = nullptr;
    return true;
}

bool meter_recognizer_reset(meter_recognizer *r)
{
    if (r == nullptr) return false;
    r->frame_count = 0;
    return true;
}

bool meter_recognizer_initialize(meter_recognizer *r)
{
    // A growth step below one frame would leave a history of no rows.
    if (r == nullptr || r->initialized || r->growth_step < 1) return false;
    const char *name = "meter_recognizer_initialize";
    size_t rows = static_cast<size_t>(r->growth_step);
    size_t states = static_cast<size_t>(r->tempo_count);
    r->capacity = r->growth_step;
    r->strengths = history_allocate<float>(rows, 1, name);
    r->scores = history_allocate<float>(rows, states, name);
    r->back_pointers = history_allocate<int32_t>(rows, states, name);
    r->row_tops = history_allocate<float>(rows, 1, name);
    r->top_states = history_allocate<int32_t>(rows, 1, name);
    r->tempos = history_allocate<int32_t>(states, 1, name);
    r->periods = history_allocate<float>(states, 1, name);
    r->gains = history_allocate<float>(states, states, name);
    r->costs = history_allocate<float>(states, states, name);
    for (int32_t i = 0; i < r->tempo_count; ++i) {
        r->tempos[i] = r->min_bpm + i;
        r->periods[i] = 60000.0f / static_cast<float>(r->min_bpm + i);
    }
    // A beat earns its strength weighted by the mean of the two adjacent
    // periods in seconds; a change of period costs 0.0005 per millisecond
    // beyond the tolerance.
    for (int32_t i = 0; i < r->tempo_count; ++i) {
        for (int32_t j = 0; j < r->tempo_count; ++j) {
            float pi = r->periods[i], pj = r->periods[j];
            size_t k = static_cast<size_t>(i) * states + static_cast<size_t>(j);
            r->gains[k] = 0.0005f * (pj + pi);
            r->costs[k] = 0.0005f * fmaxf(fabsf(pj - pi) - r->tolerance_ms, 0.0f);
        }
    }
    r->wide = processor_has_avx();
    r->initialized = true;
    return true;
}

bool meter_recognizer_clear(meter_recognizer *r)
{
    if (r == nullptr || !r->initialized) return false;
    r->strengths[0] = 0.0f;
    for (int32_t i = 0; i < r->tempo_count; ++i) r->scores[i] = 0.0f;
    fill_indices(r->back_pointers, r->tempo_count);
    keep_row_maximum(r, 0);
    return true;
}

bool meter_recognizer_finalize(meter_recognizer *r)
{
    if (r == nullptr || !r->initialized) return false;
    free_arrays(r);
    r->initialized = false;
    return true;
}

bool meter_recognizer_resize(meter_recognizer *r, int32_t capacity)
{
    if (r == nullptr || !r->initialized || capacity < 1) return false;
    // Rows below the held frames would be lost and later feeds would write
    // past the end.
    if (capacity < history_frames_held(r->frame_count, r->capacity, r->offline)) return false;
    resize_arrays(r, capacity);
    return true;
}

__attribute__((target("avx"))) static void feed_states_wide(meter_recognizer *r, int32_t n, float s,
                                                            float *scores, int32_t *back)
{
    feed_states<8>(r, n, s, scores, back);
}

bool meter_recognizer_feed(meter_recognizer *r, float onset_strength)
{
    if (r == nullptr || !r->initialized || r->bypass) return false;
    if (r->offline && r->frame_count == r->capacity) {
        int32_t grown;
        // A history that cannot grow any more takes no further frames.
        if (!history_grown_capacity(r->capacity, r->growth_step, &grown)) return false;
        resize_arrays(r, grown);
    }
    const int32_t n = r->frame_count;
    const int32_t states = r->tempo_count;
    const int32_t row = history_row(n, r->capacity);
    // Non-finite strengths would poison every later score; they count as silence.
    float s = isfinite(onset_strength) ? r->input_scale * onset_strength : 0.0f;
    r->strengths[row] = s;
    float *scores = r->scores + static_cast<size_t>(row) * static_cast<size_t>(states);
    int32_t *back = r->back_pointers + static_cast<size_t>(row) * static_cast<size_t>(states);
    if (r->wide)
        feed_states_wide(r, n, s, scores, back);
    else
        feed_states_narrow(r, n, s, scores, back);
    keep_row_maximum(r, row);
    r->frame_count = n + 1;
    return true;
}

bool meter_recognizer_tempo(const meter_recognizer *r, int32_t *bpm)
{
    if (r == nullptr || bpm == nullptr || !r->initialized || r->bypass) return false;
    *bpm = r->min_bpm;
    const int32_t newest = r->frame_count - 1;
    int32_t oldest = newest - r->period_span;
    int32_t held = history_frames_held(r->frame_count, r->capacity, r->offline);
    if (oldest < r->frame_count - held) oldest = r->frame_count - held;
    if (oldest < 0) oldest = 0;
    bool found = false;
    float best = 0.0f;
    for (int32_t frame = newest; frame >= oldest; --frame) {
        int32_t state;
        float maximum = row_maximum(r, frame, &state);
        if (!found || maximum > best) {
            found = true;
            best = maximum;
            *bpm = r->tempos[state];
        }
    }
    return true;
}

ombrel_list *meter_recognizer_flush_beats(const meter_recognizer *r)
{
    if (r == nullptr) return nullptr;
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    if (!r->offline || !r->initialized || r->frame_count == 0) return beats;

    const int32_t count = r->frame_count;
    int32_t *marks = history_allocate<int32_t>(count, 1, "meter_recognizer_flush_beats");
    for (int32_t g = 0; g < count; ++g) marks[g] = -1;

    int32_t first = count - r->period_span - 1;
    int32_t g, d;
    best_beat(r, first < 0 ? 0 : first, count - 1, &g, &d);
    // The last beat must lie within one shortest period of the end.
    while (g + r->min_period < count) best_beat(r, g + r->min_period, count - 1, &g, &d);

    for (;;) {
        marks[g] = d;
        int32_t l = look_back(r, g, d);
        if (l < 0) break;
        d = r->back_pointers[static_cast<size_t>(g) * static_cast<size_t>(r->tempo_count) +
                             static_cast<size_t>(d)];
        g = l;
    }
    for (int32_t frame = 0; frame < count; ++frame) {
        if (marks[frame] >= 0)
            add_beat(beats, static_cast<float>(frame) * r->frame_ms, r->tempos[marks[frame]]);
    }
    free(marks);
    return beats;
}
