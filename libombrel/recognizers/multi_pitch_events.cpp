// Real-time output of the multi-pitch recognizer: note-on and note-off events
// of the newest frame, with the level tracker, the level hysteresis, the
// re-attack test and the limit on note-ons per frame.
#include <math.h>

#include "base/history.h"
#include "base/instruments.h"
#include "base/numeric.h"
#include "recognizers/multi_pitch.h"
#include "recognizers/multi_pitch_steps.h"

// The header comment covers the cases by frame. The caller must run this before multi_pitch_step
// in the same frame, because that function reads the slope written here. `tracked` is first
// written at frame 2.
void multi_pitch_track(const multi_pitch_recognizer *r, multi_pitch_note_state *state,
                       int32_t frame, float g)
{
    if (frame == 0) {
        state->level = g;
    } else if (frame == 1) {
        // The level still holds the activation of frame 0, so the slope is the rise over one
        // frame: 0.2 followed by 0.5 gives 0.3.
        state->slope = g - state->level;
    } else {
        state->tracked = alpha_beta_track(g, r->alpha, r->beta, r->prediction_frames, &state->level,
                                          &state->slope);
    }
}

multi_pitch_change multi_pitch_step(const multi_pitch_recognizer *r, multi_pitch_note_state *state,
                                    bool sounding_state, float g)
{
    multi_pitch_change change = {false, false};
    if (!sounding_state) {
        // Clearing `on` and `edge` makes the next sounding stretch start from a released
        // hysteresis, whatever the level was before.
        change.ends = state->sounding != 0;
        state->edge = 0;
        state->on = 0;
        return change;
    }
    state->on = hysteresis(g, r->off_threshold, r->on_threshold, state->on);
    const bool on = state->on != 0;
    // The test also runs while no note is sounding, so its memory is already up to date in the
    // frame that starts the note.
    const bool attack = rising_edge(on, state->slope > r->slope_threshold, &state->edge);
    if (!state->sounding) {
        change.starts = on;
    } else if (!on || attack) {
        // A sounding note that lost its level only ends. One that is still on but attacked again
        // ends and starts in the same frame.
        change.ends = true;
        change.starts = on;
    }
    return change;
}

int32_t multi_pitch_recognizer_event_capacity(const multi_pitch_recognizer *r)
{
    // A re-attack yields two events for one note, so 88 notes need room for 176.
    return r ? 2 * r->note_count : 0;
}

namespace {

ombrel_event make_event(int32_t type, float time, int32_t note, float level, int32_t value)
{
    ombrel_event e;
    e.type = type;
    e.time = time;
    e.note = static_cast<uint8_t>(note);
    e.level = level;
    e.string = -1;
    e.value = value;
    return e;
}

// More note-ons than the polyphony allows: every note-on below the level of
// the polyphony-th largest event survives only as a cleared slot.
void limit_polyphony(multi_pitch_recognizer *r, ombrel_event *events, int32_t count,
                     int32_t note_ons)
{
    // Past this check `count` exceeds the polyphony, so the index below is at least 1. Levels of
    // note-offs are ranked too: with a polyphony of 2 and levels 0.1, 0.3, 0.5, 0.7 and 0.9, the
    // index is 3 and note-ons below 0.7 are cleared.
    if (note_ons <= r->polyphony) return;
    for (int32_t i = 0; i < count; ++i) r->level_buffer[i] = events[i].level;
    sort_floats(r->level_buffer, count);
    const int32_t index = count - r->polyphony;
    // No polyphony at all lets no note-on through.
    const float threshold = index < count ? r->level_buffer[index] : INFINITY;
    for (int32_t i = 0; i < count; ++i) {
        ombrel_event *e = &events[i];
        if (e->type != OMBREL_NOTE_ON || !(e->level < threshold)) continue;
        e->type = OMBREL_EVENT_CLEARED;
        e->level = 0.0f;
        // `sounding` stays set, so the note still gets its note-off later. `dropped` lasts until
        // the next note-on of this note.
        r->note_states[e->note - r->lowest_note].dropped = 1;
    }
}

} // namespace

bool multi_pitch_recognizer_get_events(multi_pitch_recognizer *r, ombrel_event *events,
                                       int32_t *count)
{
    // A refused call leaves `count` untouched, whereas a recognizer without frames succeeds with
    // zero events.
    if (!r || !events || !count || !r->initialized || r->bypass) return false;
    *count = 0;
    if (r->frame_count < 1) return true;
    const int32_t frame = r->frame_count - 1;
    const int32_t row = history_row(frame, r->capacity);
    const float time = static_cast<float>(frame) * r->frame_ms;
    int32_t n_events = 0;
    int32_t note_ons = 0;
    for (int32_t n = 0; n < r->note_count; ++n) {
        multi_pitch_note_state *state = &r->note_states[n];
        const size_t i = multi_pitch_index(r, row, n, 0);
        const float g = r->emissions[i + 1];
        // This advances the tracker, so a second call for the same frame would feed it the same
        // activation again.
        multi_pitch_track(r, state, frame, g);
        const bool sounding_state = r->scores[i + 1] > r->scores[i];
        const multi_pitch_change change = multi_pitch_step(r, state, sounding_state, g);
        const int32_t note = static_cast<int32_t>(r->lowest_note) + n;
        if (change.ends) {
            // The note-off is written before a note-on of the same note, so a reader that applies
            // events in order ends up with the note sounding.
            events[n_events++] = make_event(OMBREL_NOTE_OFF, time, note, g, r->transposition);
            state->sounding = 0;
        }
        if (change.starts) {
            events[n_events++] =
                make_event(OMBREL_NOTE_ON, time, note, state->tracked, r->transposition);
            state->sounding = 1;
            state->dropped = 0;
            state->onset_ms = time;
            ++note_ons;
        }
    }
    // The limit needs the levels of the whole frame and therefore waits until the loop is done.
    limit_polyphony(r, events, n_events, note_ons);
    *count = n_events;
    return true;
}
