/*
 * Recognizes chords by Viterbi decoding over a set of chord states in the log domain.
 * harmony_recognizer_open fixes the states and settings, and harmony_recognizer_initialize must
 * follow before frames are accepted. Each harmony_recognizer_feed adds one row of emissions,
 * scores and back pointers, built on the row before; harmony_recognizer_chord then reads the
 * newest row and passes its best state through a hysteresis. Offline the history grows by steps so
 * that every row is kept, while in real time its size stays fixed.
 */
#include "recognizers/harmony.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/history.h"
#include "base/numeric.h"

namespace {

// ln 1.01: the head start of the prior over the states.
const float prior_offset = 0.009950321f;

// The states are not freed here, because they live from open to close and not from initialize to
// finalize.
void free_history(harmony_recognizer *r)
{
    free(r->active_flags);
    free(r->templates);
    free(r->transitions);
    free(r->emissions);
    free(r->scores);
    free(r->back_pointers);
    r->active_flags = nullptr;
    r->templates = nullptr;
    r->transitions = nullptr;
    r->emissions = nullptr;
    r->scores = nullptr;
    r->back_pointers = nullptr;
}

// The three tables share one row index, so they have to change size together. Templates and
// transitions do not depend on the number of frames.
void reallocate_history(harmony_recognizer *r, int32_t capacity)
{
    const char *name = "harmony_recognizer_resize";
    const size_t rows = static_cast<size_t>(capacity);
    const size_t n = static_cast<size_t>(r->state_count);
    r->emissions = history_reallocate(r->emissions, rows, n, name);
    r->scores = history_reallocate(r->scores, rows, n, name);
    r->back_pointers = history_reallocate(r->back_pointers, rows, n, name);
    r->capacity = capacity;
}

// Updates the hysteresis of a chord state; true when it is now active.
bool chord_active(harmony_recognizer *r, int32_t state, float emission)
{
    r->active_flags[state] =
        hysteresis(emission, r->off_threshold, r->on_threshold, r->active_flags[state]);
    return r->active_flags[state] != 0;
}

} // namespace

harmony_recognizer *harmony_recognizer_open(float frame_ms, const char *vocabulary, bool core_only,
                                            bool close_position, bool reduced_voicing,
                                            int32_t growth_step, bool offline,
                                            bool beat_synchronous, bool bypass)
{
    // The negated comparison also refuses a frame length that is not a number.
    if (!(frame_ms > 0.0f) || !isfinite(frame_ms)) return nullptr;
    harmony_recognizer *r = allocate_or_exit<harmony_recognizer>(1, "harmony_recognizer_open");
    r->bypass = bypass;
    r->offline = offline;
    r->beat_synchronous = beat_synchronous;
    r->initialized = false;
    r->frame_ms = frame_ms;
    r->core_only = core_only;
    r->close_position = close_position;
    r->reduced_voicing = reduced_voicing;
    r->growth_step = growth_step;
    r->min_chord_beats = 1.0f;
    r->max_chord_beats = 4.0f;
    r->type_count = core_only ? HARMONY_CORE_TYPE_COUNT : HARMONY_TYPE_COUNT;
    r->state_count = harmony_state_count(r->type_count);
    r->capacity = 0;
    r->frame_count = 0;
    // Equal thresholds leave no gap between switching on and switching off.
    r->off_threshold = 0.01f;
    r->on_threshold = 0.01f;
    if (vocabulary) {
        strncpy(r->vocabulary, vocabulary, HARMONY_VOCABULARY_SIZE - 1);
        // strncpy adds no terminator when the text fills the space it is given.
        r->vocabulary[HARMONY_VOCABULARY_SIZE - 1] = '\0';
    }
    // This is ln(1.01 / state_count), slightly above an even share; 100 states would give 0.00995
    // - 4.60517 = -4.59522.
    r->log_prior = prior_offset - logf(static_cast<float>(r->state_count));
    r->current_state = 0;
    chord_norms(r->norms);
    r->states = allocate_or_exit<harmony_chord>(r->state_count, "harmony_recognizer_open");
    harmony_states(r->states, r->state_count);
    return r;
}

bool harmony_recognizer_close(harmony_recognizer **recognizer)
{
    if (!recognizer || !*recognizer) return false;
    harmony_recognizer *r = *recognizer;
    if (r->initialized) free_history(r);
    free(r->states);
    free(r);
    *recognizer = nullptr;
    return true;
}

// Only the frame count goes back, which makes the next feed a first frame that ignores older
// scores. The current chord and its flags are left to harmony_recognizer_clear.
bool harmony_recognizer_reset(harmony_recognizer *r)
{
    if (!r) return false;
    r->frame_count = 0;
    return true;
}

// The growth step is also the first capacity, so it must be at least 1. A second call is refused
// until finalize has released the tables.
bool harmony_recognizer_initialize(harmony_recognizer *r)
{
    if (!r || r->initialized || r->growth_step < 1) return false;
    const char *name = "harmony_recognizer_initialize";
    const size_t n = static_cast<size_t>(r->state_count);
    r->capacity = r->growth_step;
    r->active_flags = history_allocate<uint8_t>(1, n, name);
    memset(r->active_flags, 0, n);
    r->templates = history_allocate<pitch_class_profile>(r->type_count, 12, name);
    r->transitions = history_allocate<float>(n, n, name);
    r->emissions = history_allocate<float>(r->capacity, n, name);
    r->scores = history_allocate<float>(r->capacity, n, name);
    r->back_pointers = history_allocate<int32_t>(r->capacity, n, name);
    harmony_states(r->states, r->state_count);
    chord_norms(r->norms);
    // Templates come before transitions, which are computed from them and from the states.
    chord_templates(r->vocabulary, r->type_count, r->templates);
    chord_transitions(r->templates, r->states, r->state_count, r->transitions);
    r->initialized = true;
    return true;
}

// Sets the chord, the flags and the first history row back but keeps frame_count, so starting over
// also takes harmony_recognizer_reset.
bool harmony_recognizer_clear(harmony_recognizer *r)
{
    if (!r || !r->initialized) return false;
    r->current_state = 0;
    memset(r->active_flags, 0, static_cast<size_t>(r->state_count));
    for (int32_t s = 0; s < r->state_count; ++s) {
        r->emissions[s] = 0.0f;
        r->scores[s] = r->log_prior;
    }
    fill_indices(r->back_pointers, r->state_count);
    return true;
}

bool harmony_recognizer_finalize(harmony_recognizer *r)
{
    if (!r || !r->initialized) return false;
    free_history(r);
    r->initialized = false;
    return true;
}

bool harmony_recognizer_resize(harmony_recognizer *r, int32_t capacity)
{
    if (!r || !r->initialized || capacity < 1) return false;
    // A history cut below its frames would never grow again and be written past its end.
    if (capacity < history_frames_held(r->frame_count, r->capacity, r->offline)) return false;
    reallocate_history(r, capacity);
    return true;
}

// One Viterbi step: for every state it finds the best predecessor in the previous row and stores
// that choice in back_pointers, from which a whole path can be traced later. The work per frame
// grows with the square of the state count.
bool harmony_recognizer_feed(harmony_recognizer *r, const pitch_class_profile *chroma,
                             float residual)
{
    if (!r || !r->initialized || r->bypass || !chroma) return false;
    // Growth comes before the row pointers are taken, since reallocation may move the tables. If
    // the capacity cannot grow, the frame is not added.
    if (r->offline && r->frame_count >= r->capacity) {
        int32_t grown;
        if (!history_grown_capacity(r->capacity, r->growth_step, &grown)) return false;
        reallocate_history(r, grown);
    }
    const int32_t n = r->state_count;
    const size_t row =
        static_cast<size_t>(history_row(r->frame_count, r->capacity)) * static_cast<size_t>(n);
    float *emissions = r->emissions + row;
    float *scores = r->scores + row;
    int32_t *back = r->back_pointers + row;
    chord_emissions(r->templates, r->states, r->norms, n, chroma, residual, emissions);

    if (r->frame_count == 0) {
        // The first frame has no predecessor, so each state scores its own emission and points to
        // itself.
        for (int32_t s = 0; s < n; ++s) {
            scores[s] = logf(emissions[s]);
            back[s] = s;
        }
    } else {
        const size_t previous_row =
            static_cast<size_t>(history_row(r->frame_count - 1, r->capacity)) *
            static_cast<size_t>(n);
        const float *previous = r->scores + previous_row;
        for (int32_t i = 0; i < n; ++i) {
            const float log_emission = logf(emissions[i]);
            // Row i holds the transitions into state i, so j runs over the source states.
            const float *transitions =
                r->transitions + static_cast<size_t>(i) * static_cast<size_t>(n);
            // Root motion into state i by the source's root (-1 first).
            float motion[13];
            // Motion depends on the source only through its root, so thirteen values serve all n
            // sources; root 7 is found at index 8.
            for (int32_t root = -1; root < 12; ++root)
                motion[root + 1] = harmony_root_motion(root, r->states[i].root);
            float best = recognizer_log_floor;
            int32_t best_j = 0;
            for (int32_t j = 0; j < n; ++j) {
                float v =
                    motion[r->states[j].root + 1] + previous[j] + (log_emission + transitions[j]);
                if (v > best) {
                    best = v;
                    best_j = j;
                }
            }
            // The log of a zero emission is minus infinity. The floor keeps that out of the row,
            // and the back pointer is then state 0.
            scores[i] = best > harmony_score_floor ? best : harmony_score_floor;
            back[i] = best_j;
        }
    }
    // Scores add up from frame to frame, so the row is normalized before the next one builds on
    // it.
    log_normalize(scores, n);
    // Counted last, because until here frame_count selects the row being written.
    r->frame_count += 1;
    return true;
}

// Reports the chord of the newest frame, or type and root -1 with false when there is none. The
// call updates the hysteresis, so it is more than a plain read.
bool harmony_recognizer_chord(harmony_recognizer *r, harmony_chord *out)
{
    if (!r || !out) return false;
    out->type = -1;
    out->root = -1;
    if (!r->initialized || r->bypass || r->frame_count == 0) return false;
    const size_t row = static_cast<size_t>(history_row(r->frame_count - 1, r->capacity)) *
                       static_cast<size_t>(r->state_count);
    const int32_t s = best_state(r->scores + row, r->state_count);
    // State 0 stands for no chord and cannot become active.
    if (s == 0) {
        r->active_flags[0] = 0;
    } else if (chord_active(r, s, r->emissions[row + static_cast<size_t>(s)])) {
        // The chord being left loses its flag, so it has to pass the on threshold again when it
        // returns.
        if (r->current_state != s) r->active_flags[r->current_state] = 0;
        r->current_state = s;
        *out = r->states[s];
        return true;
    }
    // Reached when the best state is 0 or too weak: the chord that was active ends here.
    if (r->current_state != 0) r->active_flags[r->current_state] = 0;
    r->current_state = 0;
    return false;
}
