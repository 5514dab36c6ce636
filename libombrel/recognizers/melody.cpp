/*
 * Follows one melodic line, or an upper and a lower one, with a Viterbi search whose states are a
 * rest and each note of the line's range. Opening fixes the ranges and state counts, initializing
 * allocates the histories, and each feed then writes one row of emissions, scores and
 * back-pointers per line, with scores built on the row before. Asking for a note reads only the
 * newest row, but it also updates hysteresis flags kept between calls, so it is not a pure query.
 * Offline the history grows with the frames; otherwise its rows are reused as a ring.
 */
#include "recognizers/melody.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/allocate.h"
#include "base/history.h"
#include "base/lanes.h"
#include "base/numeric.h"

namespace {

// ln 2^-23: no state scores lower after a forward step.
const float score_floor = -15.9424f;
// ln 1.01, the head start of the prior over the states.
const float prior_offset = 0.009950321f;
// A MIDI range has at most 128 notes; one more state for the rest.
enum { most_states = 129 };

// Sets one line's range. `offset` is the position of its lowest note in the activations passed to
// feed. An inverted range marks the line as unused through a state count of 0, which the other
// functions test before they touch its arrays.
void set_line(melody_line *line, int32_t lowest, int32_t highest, int32_t offset)
{
    line->shortest_beats = 0.25f;
    line->longest_beats = 4.0f;
    if (lowest > highest) {
        line->line_note_count = 0;
        line->activation_offset = 0;
        line->line_lowest = OMBREL_NO_NOTE;
        line->line_highest = OMBREL_NO_NOTE;
        line->state_count = 0;
        line->log_prior = recognizer_log_floor;
        return;
    }
    line->line_note_count = highest - lowest + 1;
    line->activation_offset = offset;
    line->line_lowest = static_cast<uint8_t>(lowest);
    line->line_highest = static_cast<uint8_t>(highest);
    line->state_count = line->line_note_count + 1;
    // This is ln(1.01 / state_count), just above an even share: 25 notes make 26 states and give
    // about -3.25.
    line->log_prior = prior_offset - logf(static_cast<float>(line->state_count));
}

// The pointers are set to null so that a second call frees nothing twice.
void free_line(melody_line *line)
{
    free(line->reported);
    free(line->state_notes);
    free(line->scores);
    free(line->emissions);
    free(line->back_pointers);
    free(line->transitions);
    line->reported = nullptr;
    line->state_notes = nullptr;
    line->scores = nullptr;
    line->emissions = nullptr;
    line->back_pointers = nullptr;
    line->transitions = nullptr;
}

// A row is one frame, so a new row count leaves the offset of each row unchanged. The flags, note
// numbers and transitions are sized by state or note and do not depend on the capacity.
void resize_lines(melody_recognizer *r, int32_t capacity)
{
    const char *name = "melody_recognizer_resize";
    size_t rows = static_cast<size_t>(capacity);
    for (int32_t l = 0; l < 2; ++l) {
        melody_line *line = &r->lines[l];
        if (line->state_count == 0) continue;
        size_t states = static_cast<size_t>(line->state_count);
        line->scores = history_reallocate(line->scores, rows, states, name);
        line->emissions = history_reallocate(line->emissions, rows, states, name);
        line->back_pointers = history_reallocate(line->back_pointers, rows, states, name);
    }
    r->capacity = capacity;
}

// Each state's best predecessor: previous[j] + t + e, the transition t
// being 0 from or to the rest (state 0) and the Gaussian of the step
// between notes otherwise; the first j of the highest sum wins, and none
// below the log floor. W predecessors at a time (eight lanes with AVX, else
// four): the same sums, and the lanes' winners reduced to the first of the
// highest, so the same winner as one j after another.
template <int W>
ALWAYS_INLINE void forward_step(const melody_line *line, const float *previous,
                                const float *emissions, float *next, int32_t *from)
{
    using V = lanes<W>;
    using I = index_lanes<W>;
    const int32_t n = line->state_count;
    // The steps between notes run from -(count - 1) to count - 1; the row of
    // state i starts where j - i = 1 - i.
    const int32_t count = line->line_note_count;
    float steps[2 * most_states];
    // Mirrors the step costs around the centre, so one contiguous run of floats serves each
    // destination. Three notes with costs 0, -0.125 and -0.5 give -0.5, -0.125, 0, -0.125, -0.5.
    // At most 255 entries are filled.
    for (int32_t d = 0; d < count; ++d) steps[count - 1 + d] = steps[count - 1 - d] = line->transitions[d];
    I lane_index;
    for (int32_t q = 0; q < W; ++q) lane_index[q] = q;
    for (int32_t i = 0; i < n; ++i) {
        // An activation of 0 gives minus infinity here. No predecessor then beats the starting
        // value, so the winner stays 0, the rest.
        const float e = logf(emissions[i]);
        const float *t_row = steps + (count - 1) - i; // t_row[j] for notes i and j
        float best = recognizer_log_floor;
        int32_t winner = 0;
        // From the rest, and every j for the rest itself: no transition.
        const int32_t zero_through = i == 0 ? n : 1;
        int32_t j = 0;
        for (; j < zero_through; ++j) {
            const float v = previous[j] + 0.0f + e;
            if (v > best) {
                best = v;
                winner = j;
            }
        }
        if (j < n) {
            // Each lane starts from the rest's result, so a lane in which no note does better
            // hands that result back unchanged.
            V lane_best = V{} + best;
            I lane_winner = I{} + winner;
            for (; j + W <= n; j += W) {
                V p, t;
                load_lanes(p, previous + j);
                load_lanes(t, t_row + j);
                const V v = p + t + e;
                // The strict comparison keeps the earlier predecessor on a tie within a lane, as
                // the scalar loops do.
                const I higher = v > lane_best;
                lane_best = higher ? v : lane_best;
                lane_winner = higher ? lane_index + j : lane_winner;
            }
            for (int32_t q = 0; q < W; ++q) {
                // Lane order is not predecessor order, so ties need the index test. With four
                // lanes starting at j = 1, predecessor 6 sits in lane 1 and predecessor 4 in lane
                // 3; on equal sums lane 1 is read first and 4 must still replace 6.
                if (lane_best[q] > best || (lane_best[q] == best && lane_winner[q] < winner)) {
                    best = lane_best[q];
                    winner = lane_winner[q];
                }
            }
            // Takes the predecessors that do not fill a whole block: with 26 states and eight
            // lanes the blocks cover 1 to 24 and 25 is left. These indices are higher than those
            // before them, so a strict comparison is enough to keep the first winner.
            for (; j < n; ++j) {
                const float v = previous[j] + t_row[j] + e;
                if (v > best) {
                    best = v;
                    winner = j;
                }
            }
        }
        // Keeps scores finite. A state left at minus infinity could not be a useful predecessor
        // again, since adding to it changes nothing.
        next[i] = best < score_floor ? score_floor : best;
        from[i] = winner;
    }
}

// Only this function is compiled for AVX, so the rest still runs on processors without it. The
// template has to be inlined here to be built with those instructions, and calling this without
// AVX support would raise an illegal instruction.
__attribute__((target("avx"))) void forward_step_wide(const melody_line *line,
                                                      const float *previous,
                                                      const float *emissions, float *next,
                                                      int32_t *from)
{
    forward_step<8>(line, previous, emissions, next, from);
}

void forward_step_narrow(const melody_line *line, const float *previous, const float *emissions,
                         float *next, int32_t *from)
{
    forward_step<4>(line, previous, emissions, next, from);
}

// Adds one frame to one line. `frame` counts frames since the last reset, while `row` and
// `previous_row` are places in the history, which differ from it once a ring has wrapped.
void forward_line(melody_line *line, const float *activations, float residual, int32_t frame,
                  int32_t row, int32_t previous_row, bool wide)
{
    const int32_t n = line->state_count;
    const float *a = activations + line->activation_offset;
    float *emissions = line->emissions + static_cast<size_t>(row) * static_cast<size_t>(n);
    float *scores = line->scores + static_cast<size_t>(row) * static_cast<size_t>(n);
    int32_t *back = line->back_pointers + static_cast<size_t>(row) * static_cast<size_t>(n);

    emissions[0] = residual;
    // State 0 is the rest, so state k belongs to note k - 1 of the line.
    for (int32_t k = 1; k < n; ++k) emissions[k] = a[k - 1];

    // The first frame has no predecessor, so its scores come from the emissions alone. The test is
    // on the frame count and not the row, or a ring would start over each time it came back to row
    // 0.
    if (frame == 0) {
        for (int32_t k = 0; k < n; ++k) scores[k] = logf(emissions[k]);
        fill_indices(back, n);
        log_normalize(scores, n);
        return;
    }

    // Built aside first: in a ring of one row the previous row is this row.
    float next[most_states];
    int32_t from[most_states];
    const float *previous =
        line->scores + static_cast<size_t>(previous_row) * static_cast<size_t>(n);
    if (wide)
        forward_step_wide(line, previous, emissions, next, from);
    else
        forward_step_narrow(line, previous, emissions, next, from);
    for (int32_t i = 0; i < n; ++i) {
        scores[i] = next[i];
        back[i] = from[i];
    }
    // Rescaled at each frame because sums of logs build up over time, while the floor in
    // forward_step is a fixed value.
    log_normalize(scores, n);
}

} // namespace

melody_recognizer *melody_recognizer_open(float frame_ms, int8_t lowest_note, int8_t highest_note,
                                          int32_t line_count, const ombrel_scale *scale,
                                          uint8_t *scale_mask, int32_t growth_step, bool peak_test,
                                          bool offline, bool beat_synchronous, bool bypass)
{
    // Since an int8_t ends at 127, this check limits the range to 128 notes, which the stack
    // arrays sized by most_states rely on.
    if (lowest_note < 0 || highest_note < lowest_note) return nullptr;
    melody_recognizer *r = allocate_or_exit<melody_recognizer>(1, "melody_recognizer_open");
    r->bypass = bypass;
    r->wide = processor_has_avx();
    r->offline = offline;
    r->beat_synchronous = beat_synchronous;
    r->initialized = false;
    r->peak_test = peak_test;
    // Stays 1 unless the peak test is on, in which case each feed overwrites it.
    r->reportable = 1;
    r->frame_ms = frame_ms;
    r->lowest_note = static_cast<uint8_t>(lowest_note);
    r->highest_note = static_cast<uint8_t>(highest_note);
    r->note_count = highest_note - lowest_note + 1;
    r->line_count = line_count;
    if (scale != nullptr) {
        r->scale = *scale;
    } else {
        r->scale.kind = OMBREL_SCALE_CHROMATIC;
        r->scale.scale_type = 0;
        r->scale.tonic_pc = -1;
    }
    // The pointer is kept, not the mask it points to, and closing does not free it: the array
    // stays the caller's.
    r->scale_mask = scale_mask;
    r->growth_step = growth_step;
    r->capacity = 0;
    r->frames = 0;
    r->off_threshold = 0.01f;
    r->on_threshold = 0.01f;

    int32_t lowest = lowest_note, highest = highest_note;
    if (line_count == 2) {
        int32_t split = lowest > MELODY_SPLIT_NOTE ? lowest : MELODY_SPLIT_NOTE;
        set_line(&r->lines[0], split, highest, split - lowest);
        set_line(&r->lines[1], lowest, highest < split - 1 ? highest : split - 1, 0);
    } else {
        set_line(&r->lines[0], lowest, highest, 0);
        // Lowest above highest on purpose, which makes set_line mark the second line as unused.
        set_line(&r->lines[1], 1, 0, 0);
    }
    return r;
}

bool melody_recognizer_close(melody_recognizer **recognizer)
{
    if (recognizer == nullptr || *recognizer == nullptr) return false;
    melody_recognizer *r = *recognizer;
    // The line arrays are owned only between initialize and finalize; before or after that there
    // is just the struct to free.
    if (r->initialized) {
        free_line(&r->lines[0]);
        free_line(&r->lines[1]);
    }
    free(r);
    *recognizer = nullptr;
    return true;
}

// Rewinds the frame count alone: the next feed is handled as a first frame, and no note is
// reported until then. Capacity, hysteresis flags and the current note stay as they are.
bool melody_recognizer_reset(melody_recognizer *r)
{
    if (r == nullptr) return false;
    r->frames = 0;
    return true;
}

bool melody_recognizer_initialize(melody_recognizer *r)
{
    // A growth step below one frame would leave a history of no rows.
    if (r == nullptr || r->initialized || r->growth_step < 1) return false;
    const char *name = "melody_recognizer_initialize";
    // The starting size is one growth step. Offline it is extended as frames arrive; otherwise it
    // is the length of the ring until a resize.
    r->capacity = r->growth_step;
    size_t rows = static_cast<size_t>(r->capacity);
    for (int32_t l = 0; l < 2; ++l) {
        melody_line *line = &r->lines[l];
        if (line->state_count == 0) continue;
        size_t states = static_cast<size_t>(line->state_count);
        line->reported = history_allocate<uint8_t>(states, 1, name);
        line->state_notes = history_allocate<uint8_t>(states, 1, name);
        line->scores = history_allocate<float>(rows, states, name);
        line->emissions = history_allocate<float>(rows, states, name);
        line->back_pointers = history_allocate<int32_t>(rows, states, name);
        line->transitions = history_allocate<float>(line->line_note_count, 1, name);
        line->state_notes[0] = OMBREL_NO_NOTE;
        for (int32_t k = 1; k < line->state_count; ++k) {
            line->state_notes[k] = static_cast<uint8_t>(line->line_lowest + k - 1);
        }
        // A Gaussian of two semitones' deviation over the size of the step.
        for (int32_t k = 0; k < line->line_note_count; ++k) {
            // Steps of 1, 2, 4 and 12 semitones cost 0.125, 0.5, 2 and 18, so small steps are
            // nearly free and an octave leap needs strong emissions to win.
            float half = static_cast<float>(k) / 2.0f;
            line->transitions[k] = -0.5f * (half * half);
        }
    }
    r->initialized = true;
    return true;
}

bool melody_recognizer_finalize(melody_recognizer *r)
{
    if (r == nullptr || !r->initialized) return false;
    free_line(&r->lines[0]);
    free_line(&r->lines[1]);
    r->initialized = false;
    return false;
}

bool melody_recognizer_resize(melody_recognizer *r, int32_t capacity)
{
    if (r == nullptr || !r->initialized || capacity < 1) return false;
    // Rows below the held frames would be lost and later feeds would write
    // past the end.
    if (capacity < history_frames_held(r->frames, r->capacity, r->offline)) return false;
    resize_lines(r, capacity);
    return true;
}

// Puts the reported note back to the rest and fills the first history row with the prior. The
// frame count is left alone; reset is the call that rewinds it.
bool melody_recognizer_clear(melody_recognizer *r)
{
    if (r == nullptr || !r->initialized) return false;
    for (int32_t l = 0; l < 2; ++l) {
        melody_line *line = &r->lines[l];
        if (line->state_count == 0) continue;
        line->current_state = 0;
        for (int32_t k = 0; k < line->state_count; ++k) {
            line->reported[k] = 0;
            line->scores[k] = line->log_prior;
            line->emissions[k] = 0.0f;
        }
        fill_indices(line->back_pointers, line->state_count);
    }
    return true;
}

bool melody_recognizer_feed(melody_recognizer *r, const float *activations, int32_t length,
                            float residual)
{
    if (r == nullptr || activations == nullptr || length != r->note_count || !r->initialized ||
        r->bypass) {
        return false;
    }
    // Growing comes before the rows are worked out, because they depend on the capacity and
    // resizing can move the arrays. A ring skips this and overwrites its oldest row.
    if (r->offline && r->frames == r->capacity) {
        int32_t grown;
        // A history that cannot grow any more takes no further frames.
        if (!history_grown_capacity(r->capacity, r->growth_step, &grown)) return false;
        resize_lines(r, grown);
    }
    const int32_t row = history_row(r->frames, r->capacity);
    // On the first frame this asks for the row of frame -1; forward_line returns before using it.
    const int32_t previous_row = history_row(r->frames - 1, r->capacity);
    for (int32_t l = 0; l < 2; ++l) {
        if (r->lines[l].state_count == 0) continue;
        forward_line(&r->lines[l], activations, residual, r->frames, row, previous_row, r->wide);
    }
    if (r->peak_test) {
        // The peak is searched over the whole range and not per line, so one verdict covers both
        // lines: the strongest activation must stand more than 20 dB above the residual, a factor
        // of ten in amplitude.
        int32_t strongest = arg_max(activations, r->note_count);
        r->reportable =
            strongest >= 0 && amplitude_to_db(activations[strongest] / residual) > 20.0f ? 1 : 0;
    }
    // Counted only after the row is complete, so the newest frame is the one at frames - 1.
    r->frames += 1;
    return true;
}

// Answers from the best state of the newest frame, without tracing back-pointers. The flags it
// updates carry over to the next call, so the answer depends on earlier calls as well as on the
// frames fed.
bool melody_recognizer_note(melody_recognizer *r, int32_t line_index, uint8_t *note)
{
    if (note == nullptr) return false;
    *note = OMBREL_NO_NOTE;
    if (r == nullptr || !r->initialized || r->bypass) return false;
    if (line_index < 0 || line_index > 1 || r->frames == 0) return false;
    melody_line *line = &r->lines[line_index];
    const int32_t n = line->state_count;
    if (n == 0) return false;

    const int32_t row = history_row(r->frames - 1, r->capacity);
    const float *scores = line->scores + static_cast<size_t>(row) * static_cast<size_t>(n);
    const float *emissions = line->emissions + static_cast<size_t>(row) * static_cast<size_t>(n);
    int32_t best = best_state(scores, n);
    if (best != 0) {
        // A frame that failed the peak test forces the flag to 0, whatever the emission and the
        // earlier flag say.
        uint8_t flag = r->reportable == 1 ? hysteresis(emissions[best], r->off_threshold,
                                                       r->on_threshold, line->reported[best])
                                          : 0;
        line->reported[best] = flag;
        if (flag) {
            // At most one note stays flagged: moving to a new note drops the old one's flag. The
            // test matters when the note is held, as clearing would then wipe the flag just set.
            if (line->current_state != best) line->reported[line->current_state] = 0;
            line->current_state = best;
            *note = line->state_notes[best];
            return true;
        }
    }
    // Reached on a rest or when the best note is too weak. The held note loses its flag, so it
    // must pass the hysteresis from the off state to sound again.
    if (line->current_state != 0) line->reported[line->current_state] = 0;
    line->current_state = 0;
    return false;
}
