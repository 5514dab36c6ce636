/*
 * Follows each note of the range with its own two-state tracker and keeps the evidence, scores and
 * back pointers of every frame in flat histories. Open only fills in the settings; initialize
 * allocates the histories, and feed, clear and resize refuse to work before it. Feed writes one
 * row per frame and builds its scores on the row before, so frames must arrive in order. Offline
 * the histories grow as frames come in, while in real time the rows are reused as a ring.
 */
#include "recognizers/multi_pitch.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/history.h"
#include "base/numeric.h"

namespace {

// Keeps a state that got no evidence within reach, so that it can win again once its evidence
// returns.
const float log_activation_floor = -15.9424f; // ln 2^-23

// A row holds a silent and a sounding value side by side for each note, hence note_count times
// two.
void allocate_histories(multi_pitch_recognizer *r, const char *name)
{
    const size_t rows = static_cast<size_t>(r->capacity);
    const size_t row_length = static_cast<size_t>(r->note_count) * 2;
    r->emissions = history_allocate<float>(rows, row_length, name);
    r->scores = history_allocate<float>(rows, row_length, name);
    r->back_pointers = history_allocate<int32_t>(rows, row_length, name);
}

// The row length depends on note_count alone, so a new capacity leaves the index of every existing
// row unchanged.
void reallocate_histories(multi_pitch_recognizer *r, int32_t capacity)
{
    const char *name = "multi_pitch_recognizer_resize";
    const size_t rows = static_cast<size_t>(capacity);
    const size_t row_length = static_cast<size_t>(r->note_count) * 2;
    r->emissions = history_reallocate(r->emissions, rows, row_length, name);
    r->scores = history_reallocate(r->scores, rows, row_length, name);
    r->back_pointers = history_reallocate(r->back_pointers, rows, row_length, name);
    r->capacity = capacity;
}

// Both states of every note take the better predecessor: there is no
// transition term, so the path of a note only changes where its evidence does.
void forward_note(multi_pitch_recognizer *r, int32_t row, int32_t previous_row, int32_t note,
                  const float *log_emission)
{
    const size_t p = multi_pitch_index(r, previous_row, note, 0);
    const size_t i = multi_pitch_index(r, row, note, 0);
    for (int32_t j = 0; j < 2; ++j) {
        // Evidence of zero has a logarithm of minus infinity, which never exceeds this start
        // value; the state then keeps the floor and predecessor 0.
        float best = recognizer_log_floor;
        int32_t from = 0;
        for (int32_t k = 0; k < 2; ++k) {
            // The evidence is the same for both k, so the previous scores decide. With previous
            // scores -0.2 and -1.7 and evidence -3 and -1, the sums are -3.2 and -4.7 for silent,
            // -1.2 and -2.7 for sounding: both states come from 0, provided the start value lies
            // lower.
            const float v = log_emission[j] + r->scores[p + static_cast<size_t>(k)];
            // Strictly greater, so a tie goes to the silent predecessor.
            if (v > best) {
                best = v;
                from = k;
            }
        }
        r->scores[i + static_cast<size_t>(j)] = fmaxf(best, log_activation_floor);
        r->back_pointers[i + static_cast<size_t>(j)] = from;
    }
}

} // namespace

multi_pitch_recognizer *multi_pitch_recognizer_open(float frame_ms, int8_t lowest_note,
                                                    int8_t highest_note, int32_t transposition,
                                                    int32_t polyphony, int32_t growth_step,
                                                    bool offline, bool beat_synchronous,
                                                    bool bypass, FILE *error_stream)
{
    if (lowest_note < 0 || highest_note < lowest_note) return nullptr;
    if (!(frame_ms > 0.0f) || !isfinite(frame_ms)) return nullptr;
    multi_pitch_recognizer *r =
        allocate_or_exit<multi_pitch_recognizer>(1, "multi_pitch_recognizer_open");
    r->frame_ms = frame_ms;
    r->lowest_note = lowest_note;
    r->highest_note = highest_note;
    r->transposition = transposition;
    r->polyphony = polyphony;
    r->growth_step = growth_step;
    r->offline = offline;
    r->beat_synchronous = beat_synchronous;
    r->bypass = bypass;
    r->initialized = false;
    r->shortest_value = 4;
    r->longest_value = 0;
    r->alpha = time_constant_to_coefficient(5.0f, frame_ms);
    r->beta = time_constant_to_coefficient(1.0f, frame_ms);
    r->off_threshold = 0.01f;
    r->on_threshold = 0.1f;
    r->slope_threshold = 0.05f;
    // Value 4 gives 2^-2 = 0.25 beats, a sixteenth with a quarter-note beat; value 0 gives 2^2 = 4
    // beats, a whole note.
    r->shortest_beats = powf(2.0f, static_cast<float>(2 - r->shortest_value));
    r->longest_beats = powf(2.0f, static_cast<float>(2 - r->longest_value));
    r->prediction_frames = 1;
    r->capacity = 0;
    r->note_count = static_cast<int32_t>(highest_note) - static_cast<int32_t>(lowest_note) + 1;
    r->state_count = 2;
    // Just above even odds, about -0.683 against -0.693 for one half.
    r->confidence = logf(0.505f);
    r->frame_count = 0;
    r->error_stream = error_stream;
    return r;
}

// Rewinds the frame clock only. The next feed counts as the first and overwrites row 0 without
// reading older scores; the note states last until clear.
bool multi_pitch_recognizer_reset(multi_pitch_recognizer *r)
{
    if (!r) return false;
    r->frame_count = 0;
    return true;
}

bool multi_pitch_recognizer_initialize(multi_pitch_recognizer *r)
{
    // A history of no rows would be written past its end offline and taken
    // modulo zero in real time.
    if (!r || r->initialized || r->growth_step < 1) return false;
    const char *name = "multi_pitch_recognizer_initialize";
    r->capacity = r->growth_step;
    allocate_histories(r, name);
    r->note_states = history_allocate<multi_pitch_note_state>(r->note_count, 1, name);
    r->level_buffer = history_allocate<float>(r->note_count, 2, name);
    memset(r->note_states, 0, static_cast<size_t>(r->note_count) * sizeof(multi_pitch_note_state));
    r->initialized = true;
    return true;
}

// Sets row 0 to equal scores with each state its own predecessor, and silences the notes. The
// frame count and the other rows stay as they are.
bool multi_pitch_recognizer_clear(multi_pitch_recognizer *r)
{
    if (!r || !r->initialized) return false;
    for (int32_t n = 0; n < r->note_count; ++n) {
        const size_t i = multi_pitch_index(r, 0, n, 0);
        for (int32_t s = 0; s < 2; ++s) {
            r->emissions[i + static_cast<size_t>(s)] = 0.0f;
            r->scores[i + static_cast<size_t>(s)] = r->confidence;
            r->back_pointers[i + static_cast<size_t>(s)] = s;
        }
    }
    memset(r->note_states, 0, static_cast<size_t>(r->note_count) * sizeof(multi_pitch_note_state));
    return true;
}

bool multi_pitch_recognizer_feed(multi_pitch_recognizer *r, const float *activations, int32_t count,
                                 float residual)
{
    if (!r || !activations || !r->initialized || r->bypass || count != r->note_count) return false;
    // The frame clock cannot go on past the largest count.
    if (r->frame_count == INT32_MAX) return false;
    // Growth has to come before the rows are computed, because they depend on the capacity. With
    // 100 rows, frame 100 is the first to need more.
    if (r->offline && r->frame_count >= r->capacity) {
        int32_t grown;
        // A history that cannot grow has no row for this frame.
        if (!history_grown_capacity(r->capacity, r->growth_step, &grown)) return false;
        reallocate_histories(r, grown);
    }
    const int32_t row = history_row(r->frame_count, r->capacity);
    const int32_t previous_row = history_row(r->frame_count - 1, r->capacity);
    const bool first = r->frame_count == 0;
    // The residual is the silent evidence of every note, so one logarithm serves the whole frame.
    const float log_residual = logf(residual);
    for (int32_t n = 0; n < r->note_count; ++n) {
        const size_t i = multi_pitch_index(r, row, n, 0);
        r->emissions[i] = residual;
        r->emissions[i + 1] = activations[n];
        const float log_emission[2] = {log_residual, logf(activations[n])};
        // The first frame has no row before it: its evidence becomes the score directly, and it
        // also seeds each note's level, which later frames leave alone here.
        if (first) {
            r->scores[i] = log_emission[0];
            r->scores[i + 1] = log_emission[1];
            r->back_pointers[i] = 0;
            r->back_pointers[i + 1] = 1;
            r->note_states[n].level = activations[n];
        } else {
            forward_note(r, row, previous_row, n, log_emission);
        }
        // Scores add up logarithms from frame to frame; without rescaling, evidence below 1 would
        // pull both states down to the floor, where they could no longer be told apart.
        log_normalize(r->scores + i, 2);
    }
    r->frame_count += 1;
    return true;
}

// Reads flags that feed does not touch, so feeding a frame does not change the count by itself.
int32_t multi_pitch_recognizer_count_active(const multi_pitch_recognizer *r)
{
    if (!r || !r->initialized || r->bypass) return -1;
    int32_t active = 0;
    for (int32_t n = 0; n < r->note_count; ++n) {
        if (r->note_states[n].sounding && !r->note_states[n].dropped) ++active;
    }
    return active;
}

bool multi_pitch_recognizer_finalize(multi_pitch_recognizer *r)
{
    if (!r || !r->initialized) return false;
    free(r->emissions);
    free(r->scores);
    free(r->back_pointers);
    free(r->note_states);
    free(r->level_buffer);
    r->emissions = nullptr;
    r->scores = nullptr;
    r->back_pointers = nullptr;
    r->note_states = nullptr;
    r->level_buffer = nullptr;
    r->capacity = 0;
    // Makes a second finalize return false instead of freeing again. The frame count is kept; only
    // open and reset set it to zero.
    r->initialized = false;
    return true;
}

bool multi_pitch_recognizer_close(multi_pitch_recognizer **r)
{
    if (!r || !*r) return false;
    // The result is ignored because a recognizer that was never initialized has no histories to
    // free. The error stream is not closed here.
    multi_pitch_recognizer_finalize(*r);
    free(*r);
    *r = nullptr;
    return true;
}

bool multi_pitch_recognizer_resize(multi_pitch_recognizer *r, int32_t capacity)
{
    if (!r || !r->initialized || capacity < 1) return false;
    // The feed grows only when the history is exactly full, so a history cut
    // below the frames it holds would be written past its end.
    if (capacity < history_frames_held(r->frame_count, r->capacity, r->offline)) return false;
    reallocate_histories(r, capacity);
    return true;
}
