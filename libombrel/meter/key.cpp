/*
 * Turns a stream of chroma vectors into a current key or a list of key sections. Opening only
 * records the settings; initializing allocates the history and builds the key profiles, and
 * feeding is refused until then. Each feed scores the frame against the profiles, extends the best
 * path into every state from the previous row, and writes one row of scores and back pointers. The
 * key query reads the newest score row alone, while the flush walks the back pointers from the
 * last frame to the first and merges equal neighbours into sections. All of them find their rows
 * through frame_count and capacity, so whatever changes the capacity must keep each held frame in
 * the row where the next feed looks for it.
 */
#include "meter/key.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/history.h"
#include "meter/section_snap.h"
#include "theory/theory.h"

namespace {

// Start value of the running maxima; a NaN score never compares greater, so it can never be
// chosen.
const float lowest_float = -3.4028235e38f;

// Weights of the pitch classes by interval from the tonic; each row sums to 77.
const float major_weights[12] = {10, 4, 7, 4, 9, 8, 4, 9, 4, 7, 3, 8};
const float minor_weights[12] = {10, 4, 7, 9, 4, 8, 4, 9, 7, 4, 8, 3};

void free_arrays(key_recognizer *r)
{
    free(r->scores);
    free(r->back_pointers);
    r->scores = nullptr;
    r->back_pointers = nullptr;
}

// The state number counts tonics by their key index, not by pitch class, so each profile is stored
// through key_index_from_pitch_class to stay in step with the keys table.
void build_tables(key_recognizer *r)
{
    for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) {
        r->keys[k].mode = k / 12;
        r->keys[k].tonic_index = k % 12;
    }
    for (int mode = OMBREL_MODE_MAJOR; mode <= OMBREL_MODE_MINOR; ++mode) {
        const float *w = mode == OMBREL_MODE_MAJOR ? major_weights : minor_weights;
        for (int t = 0; t < 12; ++t) {
            pitch_class_profile *profile =
                &r->profiles[12 * mode + key_index_from_pitch_class(mode, t)];
            profile->size = 12;
            // Rotates the weights so that the tonic gets w[0]. For G major (t = 7), p = 7 reads
            // w[0], 10/77, and p = 0 reads w[(0 - 7 + 12) % 12] = w[5], 8/77; adding 12 keeps the
            // index from going negative.
            for (int p = 0; p < 12; ++p) profile->values[p] = w[(p - t + 12) % 12] / 77.0f;
        }
    }
}

// Rows keep their positions here, which is right only while frame f still lies in row f: offline,
// or in a ring that has not wrapped yet.
void resize_arrays(key_recognizer *r, int32_t capacity)
{
    const char *name = "key_recognizer_resize";
    const size_t rows = static_cast<size_t>(capacity);
    r->scores = history_reallocate(r->scores, rows, KEY_STATE_COUNT, name);
    r->back_pointers = history_reallocate(r->back_pointers, rows, KEY_STATE_COUNT, name);
    r->capacity = capacity;
}

// A ring keeps frame f in row f mod capacity: with a new capacity the held
// frames move to their new rows, so the next feed still finds its predecessor.
void relayout_ring(key_recognizer *r, int32_t capacity)
{
    const char *name = "key_recognizer_resize";
    const int32_t held = history_frames_held(r->frame_count, r->capacity, false);
    float *scores = history_allocate<float>(capacity, KEY_STATE_COUNT, name);
    int32_t *back = history_allocate<int32_t>(capacity, KEY_STATE_COUNT, name);
    // With 4 rows and 6 frames fed, frames 2 to 5 lie in rows 2, 3, 0, 1; a capacity of 6 moves
    // them to rows 2, 3, 4, 5. The held frames are consecutive and no more than the new capacity,
    // which the caller has checked, so no two land in the same row.
    for (int32_t f = r->frame_count - held; f < r->frame_count; ++f) {
        const size_t from = static_cast<size_t>(history_row(f, r->capacity)) * KEY_STATE_COUNT;
        const size_t to = static_cast<size_t>(history_row(f, capacity)) * KEY_STATE_COUNT;
        memcpy(scores + to, r->scores + from, sizeof(float) * KEY_STATE_COUNT);
        memcpy(back + to, r->back_pointers + from, sizeof(int32_t) * KEY_STATE_COUNT);
    }
    free_arrays(r);
    r->scores = scores;
    r->back_pointers = back;
    r->capacity = capacity;
}

// Best state of the frame's row, the lowest on ties, 0 when no score rises
// above the lowest float.
int32_t best_key_state(const key_recognizer *r, int32_t frame)
{
    const float *scores =
        r->scores + static_cast<size_t>(history_row(frame, r->capacity)) * KEY_STATE_COUNT;
    float best = lowest_float;
    int32_t state = 0;
    for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) {
        if (scores[k] > best) {
            best = scores[k];
            state = k;
        }
    }
    return state;
}

// The section starts with no length; the flush moves its end forward through the list's tail as
// later frames arrive.
void add_section(ombrel_list *list, float time, ombrel_key key)
{
    ombrel_section *section = allocate_or_exit<ombrel_section>(1, "add_section");
    section->start = time;
    section->end = time;
    section->anchor = time;
    section->key = key;
    append_node(list, new_node(nullptr, nullptr, section));
}

} // namespace

key_recognizer *key_recognizer_open(float frame_ms, int32_t growth_step, bool offline,
                                    bool beat_synchronous, bool bypass)
{
    // The negated comparison also refuses NaN, which a plain test for frame_ms <= 0 would let
    // through.
    if (!(frame_ms > 0.0f) || !isfinite(frame_ms)) return nullptr;
    key_recognizer *r = allocate_or_exit<key_recognizer>(1, "key_recognizer_open");
    r->bypass = bypass;
    r->offline = offline;
    r->beat_synchronous = beat_synchronous;
    r->initialized = false;
    r->frame_ms = frame_ms;
    r->growth_step = growth_step;
    r->key_count = KEY_STATE_COUNT;
    r->capacity = 0;
    r->frame_count = 0;
    return r;
}

bool key_recognizer_close(key_recognizer **recognizer)
{
    if (recognizer == nullptr || *recognizer == nullptr) return false;
    if ((*recognizer)->initialized) free_arrays(*recognizer);
    free(*recognizer);
    *recognizer = nullptr;
    return true;
}

// The rows are left as they are: with the count at 0 the next feed takes the first-frame branch
// and reads no earlier scores. A grown capacity is kept.
bool key_recognizer_reset(key_recognizer *r)
{
    if (r == nullptr) return false;
    r->frame_count = 0;
    return true;
}

bool key_recognizer_initialize(key_recognizer *r)
{
    // A growth step below one frame would leave a history of no rows.
    if (r == nullptr || r->initialized || r->growth_step < 1) return false;
    const char *name = "key_recognizer_initialize";
    const size_t rows = static_cast<size_t>(r->growth_step);
    r->capacity = r->growth_step;
    r->scores = history_allocate<float>(rows, KEY_STATE_COUNT, name);
    r->back_pointers = history_allocate<int32_t>(rows, KEY_STATE_COUNT, name);
    build_tables(r);
    r->initialized = true;
    return true;
}

bool key_recognizer_clear(key_recognizer *r)
{
    if (r == nullptr || !r->initialized) return false;
    for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) r->scores[k] = 0.0f;
    fill_indices(r->back_pointers, KEY_STATE_COUNT);
    return true;
}

bool key_recognizer_finalize(key_recognizer *r)
{
    if (r == nullptr || !r->initialized) return false;
    free_arrays(r);
    r->initialized = false;
    return true;
}

bool key_recognizer_resize(key_recognizer *r, int32_t capacity)
{
    if (r == nullptr || !r->initialized || capacity < 1) return false;
    // Rows below the held frames would be lost and later feeds would write
    // past the end.
    if (capacity < history_frames_held(r->frame_count, r->capacity, r->offline)) return false;
    if (r->offline || r->frame_count <= r->capacity)
        resize_arrays(r, capacity);
    else
        relayout_ring(r, capacity);
    return true;
}

// Each profile sums to 1, so for a non-negative chroma that sums to 1 every emission lies between
// 3/77 and 10/77. Two keys then differ by at most 7/77 a frame, and a change costing 15.625 needs
// at least 172 frames of such evidence to pay for itself.
void key_emissions(const key_recognizer *r, const pitch_class_profile *chroma,
                   float emissions[KEY_STATE_COUNT])
{
    float c[12];
    // A non-finite bin would poison every later score; it counts as silence.
    for (int p = 0; p < 12; ++p) c[p] = isfinite(chroma->values[p]) ? chroma->values[p] : 0.0f;
    for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) {
        const float *w = r->profiles[k].values;
        float e = 0.0f;
        for (int p = 0; p < 12; ++p) e += w[p] * c[p];
        emissions[k] = e;
    }
}

bool key_recognizer_feed(key_recognizer *r, const pitch_class_profile *chroma)
{
    if (r == nullptr || !r->initialized || r->bypass || chroma == nullptr) return false;
    if (r->offline && r->frame_count == r->capacity) {
        int32_t grown;
        // A history that cannot grow any more takes no further frames.
        if (!history_grown_capacity(r->capacity, r->growth_step, &grown)) return false;
        resize_arrays(r, grown);
    }
    const int32_t n = r->frame_count;
    const size_t row = static_cast<size_t>(history_row(n, r->capacity));
    float *scores = r->scores + row * KEY_STATE_COUNT;
    int32_t *back = r->back_pointers + row * KEY_STATE_COUNT;
    float e[KEY_STATE_COUNT];
    key_emissions(r, chroma, e);

    // The first frame has no predecessor, so every key starts on its emission alone, with no
    // penalty for any of them.
    if (n == 0) {
        for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) {
            scores[k] = e[k];
            back[k] = k;
        }
    } else {
        const float *previous =
            r->scores + static_cast<size_t>(history_row(n - 1, r->capacity)) * KEY_STATE_COUNT;
        for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) {
            float best = lowest_float;
            int32_t from = 0;
            for (int32_t j = 0; j < KEY_STATE_COUNT; ++j) {
                // The 24 keys are distinct, so a key differs exactly when its state does.
                const float penalty = j != k ? key_change_penalty : 0.0f;
                const float v = e[k] + previous[j] + penalty;
                // The strict comparison keeps the lowest predecessor on ties. If key k stands at
                // -3 and the best other key at 0, staying gives -3 against 0 - 15.625, so k
                // continues its own path.
                if (v > best) {
                    best = v;
                    from = j;
                }
            }
            scores[k] = best;
            back[k] = from;
        }
    }
    if (!r->offline) {
        // Raw sums would grow by about 0.1 a frame until single precision
        // could no longer tell the keys apart after days of listening.
        float maximum = scores[0];
        for (int32_t k = 1; k < KEY_STATE_COUNT; ++k) {
            if (scores[k] > maximum) maximum = scores[k];
        }
        // Subtracting an infinite maximum would turn the infinite scores into NaN, so such a row
        // is left unshifted.
        if (isfinite(maximum)) {
            for (int32_t k = 0; k < KEY_STATE_COUNT; ++k) scores[k] -= maximum;
        }
    }
    r->frame_count = n + 1;
    return true;
}

bool key_recognizer_key(const key_recognizer *r, ombrel_key *key)
{
    if (r == nullptr || key == nullptr || !r->initialized || r->bypass) return false;
    // No frame yet: there is no newest row to read.
    if (r->frame_count < 1) return false;
    *key = r->keys[best_key_state(r, r->frame_count - 1)];
    return true;
}

ombrel_list *key_recognizer_flush_sections(const key_recognizer *r)
{
    if (r == nullptr) return nullptr;
    ombrel_list *sections = new_list(nullptr, nullptr, 0);
    // Only the offline history still has every back pointer down to frame 0; a ring overwrites its
    // old rows.
    if (!r->offline || !r->initialized || r->frame_count < 1) return sections;

    const int32_t count = r->frame_count;
    int32_t *path = history_allocate<int32_t>(count, 1, "key_recognizer_flush_sections");
    path[count - 1] = best_key_state(r, count - 1);
    // The path is known only backwards: the state at frame i names the state at i - 1. Offline,
    // frame i is row i, so the row needs no wrapping, and the pointers of frame 0 are never
    // followed.
    for (int32_t i = count - 1; i > 0; --i) {
        path[i - 1] = r->back_pointers[static_cast<size_t>(i) * KEY_STATE_COUNT +
                                       static_cast<size_t>(path[i])];
    }
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i) * r->frame_ms;
        // The end moves before the change of key is tested, so the old section closes exactly
        // where the new one opens. With 10 ms frames and states 5, 5, 6 the sections are 0 to 20
        // and 20 to 20; a key first seen in the last frame has no length.
        if (current >= 0) (static_cast<ombrel_section *>(sections->tail->data))->end = x;
        if (current < 0 || path[i] != current) {
            add_section(sections, x, r->keys[path[i]]);
            current = path[i];
        }
    }
    free(path);
    return sections;
}

ombrel_list *detect_key_sections(const key_recognizer *r, const ombrel_list *beats)
{
    ombrel_list *sections = key_recognizer_flush_sections(r);
    // A null recognizer yields a null list, so this test also protects the read of r below.
    if (sections == nullptr) return nullptr;
    if (r->beat_synchronous) snap_sections_to_beats(sections, beats);
    snap_section_anchors_to_beats(sections, beats);
    return sections;
}
