/*
 * Turns the recognizer's stored history into a finished chord list. For each section it reads the
 * best state path over the section's frames, smooths it over about a beat and lets add_chord join
 * equal frames into chords. The joined result is cleaned by duration and then either gets its keys
 * from the sections or is rebuilt on beat segments. add_chord keeps its flags and current state in
 * the recognizer but resets them first, so no section depends on the one before.
 */
#include "postprocess/harmony_flush.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/history.h"
#include "base/numeric.h"
#include "postprocess/chords.h"
#include "postprocess/sections.h"
#include "postprocess/segments.h"
#include "recognizers/harmony_path.h"
#include "spectral/mode_filter.h"

namespace {

const char *const flush_name = "harmony_recognizer_flush_chords";

// Frames of about one beat, odd. A tempo below 1 BPM gives no beat to
// measure, so the path is not smoothed at all.
int32_t smoothing_window(int32_t tempo_bpm, float frame_ms)
{
    if (tempo_bpm < 1) return 1;
    const float frames = floorf(60000.0f / static_cast<float>(tempo_bpm)) / frame_ms;
    // Bounded only against nonsense frame durations; real ones give < 2000.
    const int32_t window = frames < 1048576.0f ? static_cast<int32_t>(frames) : 1048576;
    // Setting the lowest bit makes the width odd, so the window has a centre frame: 120 BPM at 10
    // ms per frame gives 50, then 51.
    return window | 1;
}

// Frame of a section time, truncated; -1 for a time that is not a number.
double section_frame(float ms, float frame_ms)
{
    const double f = truncf(ms / frame_ms);
    // Only a value that is not a number differs from itself. As a start, -1 is raised to frame 0;
    // as an end, it lies before every start and the section is skipped.
    return f == f ? f : -1.0;
}

// The segment road: one chord per beat segment, keyed by its section.
ombrel_list *chords_on_beats(const harmony_recognizer *r, ombrel_list *chords,
                             const ombrel_list *sections, const ombrel_list *beats)
{
    // Takes over the chords: the caller gets back either the same list or a new one, with the old
    // one freed, and must go on with the returned pointer only.
    ombrel_list *segments = create_segments_from_beats(beats, 2);
    if (!segments) {
        // No beat grid to align to: the chords stay as flushed.
        assign_section_keys(sections, chords);
        return chords;
    }
    assign_chords_to_segments(segments, chords, false);
    assign_section_keys_to_segments(sections, segments);
    ombrel_list *on_beats =
        create_chords_from_segments(segments, r->type_count, r->reduced_voicing);
    free_list(chords);
    // Neighbouring segments with the same chord become one, except where the metrical level is
    // below 2.
    merge_repeated_chords(&on_beats, 2);
    free_segments(segments);
    return on_beats;
}

} // namespace

ombrel_list *add_chord(harmony_recognizer *r, const int32_t *path, int32_t count,
                       int32_t first_frame)
{
    ombrel_list *chords = new_list(nullptr, nullptr, 0);
    if (!r || !r->initialized || !path || count <= 0) return chords;
    memset(r->active_flags, 0, static_cast<size_t>(r->state_count));
    r->current_state = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t f = first_frame + k;
        int32_t s = path[k];
        // A state outside the table counts as state 0, so the lookups below stay within their
        // rows.
        if (s < 0 || s >= r->state_count) s = 0;
        const float time = static_cast<float>(f) * r->frame_ms;
        // A copy, so that blanking type and root below leaves the state table unchanged.
        harmony_chord chord = r->states[s];
        const size_t row =
            static_cast<size_t>(history_row(f, r->capacity)) * static_cast<size_t>(r->state_count);
        const float level = r->emissions[row + static_cast<size_t>(s)];
        if (s > 0) {
            // The flag from the previous frame feeds into the new decision. A state whose flag
            // comes out off is written as no chord, though the path still passes through it.
            r->active_flags[s] =
                hysteresis(level, r->off_threshold, r->on_threshold, r->active_flags[s]);
            if (!r->active_flags[s]) chord.type = chord.root = -1;
        } else {
            r->active_flags[0] = 0;
        }
        ombrel_chord *last =
            chords->tail ? static_cast<ombrel_chord *>(chords->tail->data) : nullptr;
        // Done at every frame, so a chord ends where the next one begins. The last chord ends at
        // the time of its final frame: frames 10 to 14 at 10 ms give 100 with duration 40.
        if (last) last->duration = time - last->time;
        if (!last || chord.type != last->type || chord.root != last->root) {
            ombrel_chord *c = allocate_or_exit<ombrel_chord>(1, "add_chord");
            c->time = time;
            c->duration = 0.0f;
            c->type = chord.type;
            c->root = chord.root;
            chord_tones(chord.type, r->reduced_voicing, &c->tone_count, &c->tone_mask);
            c->quality = chord_quality(chord.type);
            c->level = level;
            c->metrical_level = -1;
            c->key.mode = -1;
            c->key.tonic_index = -1;
            c->degree = 0;
            append_node(chords, new_node(nullptr, nullptr, c));
        } else if (level > last->level) {
            last->level = level;
        }
        // Clearing the flag of the state just left means that a later return to it starts from
        // off.
        if (r->current_state != 0 && r->current_state != s) r->active_flags[r->current_state] = 0;
        r->current_state = s;
    }
    return chords;
}

ombrel_list *harmony_recognizer_flush_chords(harmony_recognizer *r, const ombrel_list *sections,
                                             const ombrel_list *beats, int32_t tempo_bpm)
{
    if (!r) return nullptr;
    ombrel_list *result = new_list(nullptr, nullptr, 0);
    // Apart from a null recognizer, the caller gets a list in every case, empty when there is no
    // history to read.
    if (!r->offline || !r->initialized || r->bypass || r->frame_count == 0 || !sections)
        return result;
    const double last_fed = static_cast<double>(r->frame_count - 1);
    const int32_t window = smoothing_window(tempo_bpm, r->frame_ms);
    for (const ombrel_node *n = sections->head; n; n = n->next) {
        const ombrel_section *section = static_cast<const ombrel_section *>(n->data);
        // Sections may reach past the frames fed (a tuner run feeds none):
        // read only rows that hold a frame.
        double first = section_frame(section->start, r->frame_ms);
        double last = section_frame(section->end, r->frame_ms);
        if (first < 0.0) first = 0.0;
        // With 1000 frames of 10 ms, a section from 9000 to 12000 ms reads frames 900 .. 999; one
        // that starts later fails the next test.
        if (last > last_fed) last = last_fed;
        if (!(first <= last)) continue;
        int32_t count = 0;
        int32_t *path = chord_path(r->scores, r->back_pointers, r->state_count, r->capacity,
                                   static_cast<int32_t>(first), static_cast<int32_t>(last),
                                   r->log_prior, flush_name, &count);
        if (!path) continue;
        // Smoothing stays inside the section, so its states do not spread over a border.
        mode_filter_both_ways(path, count, window);
        ombrel_list *chords = add_chord(r, path, count, static_cast<int32_t>(first));
        append_copies(result, chords, sizeof(ombrel_chord));
        free_list(chords);
        free(path);
    }
    // Short chords go first, since they can lengthen the chord before them; the limit then also
    // cuts those.
    remove_short_chords(&result, tempo_bpm, r->min_chord_beats);
    limit_chord_durations(result, tempo_bpm, r->max_chord_beats);
    if (r->beat_synchronous)
        result = chords_on_beats(r, result, sections, beats);
    else
        assign_section_keys(sections, result);
    return result;
}
