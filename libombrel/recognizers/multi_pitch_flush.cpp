// Offline output of the multi-pitch recognizer: the best state path of every
// note over every section, smoothed and turned into note records, then the
// short notes dropped and the long ones capped at the tempo.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/history.h"
#include "meter/beat_lists.h"
#include "recognizers/multi_pitch.h"
#include "recognizers/multi_pitch_steps.h"
#include "spectral/mode_filter.h"
#include "theory/theory.h"

namespace {

ombrel_recognized_note *last_record(const ombrel_list *list)
{
    return list->tail ? static_cast<ombrel_recognized_note *>(list->tail->data) : nullptr;
}

// A duration of 0 marks the record as open. path_to_notes relies on that to tell the running note
// from a finished one.
void add_note(ombrel_list *list, float onset, uint8_t note, float level)
{
    ombrel_recognized_note *record = allocate_or_exit<ombrel_recognized_note>(1, "add_note");
    record->onset = onset;
    record->duration = 0.0f;
    record->note = note;
    record->level = level;
    record->line = note_line(static_cast<int8_t>(note));
    append_node(list, new_node(list->tail, nullptr, record));
}

// Smoothing window in frames: a sixteenth note, made odd. A tempo below 1 BPM
// has no sixteenth to speak of, so the path is left as it is.
int32_t smoothing_window(const multi_pitch_recognizer *r, int32_t tempo)
{
    if (tempo < 1) return 1;
    // The power of two scales one beat. With a shortest value of 4 at 120 BPM it is a quarter of
    // 500 ms, so 125 ms; at 10 ms per frame that is 12 frames, and the odd window is 13.
    const float sixteenth_ms = floorf(powf(2.0f, static_cast<float>(2 - r->shortest_value)) *
                                      60000.0f / static_cast<float>(tempo));
    const float frames = sixteenth_ms / r->frame_ms;
    // The bound is tested before the cast because converting a float beyond the integer range is
    // undefined. A quotient that is not a number fails the comparison and takes the bound as well.
    const int32_t w = frames < 1048576.0f ? static_cast<int32_t>(frames) : 1048576;
    return w | 1;
}

// Newest frame in first..last whose best state is a confident sounding state,
// or -1.
int32_t path_end(const multi_pitch_recognizer *r, int32_t note, int32_t first, int32_t last)
{
    // Frames serve as rows directly here, without history_row, which the real-time output uses.
    // Everything after the frame found is left out of the path.
    for (int32_t f = last; f >= first; --f) {
        const size_t i = multi_pitch_index(r, f, note, 0);
        if (r->scores[i + 1] > r->scores[i] && r->scores[i + 1] > r->confidence) return f;
    }
    return -1;
}

void trace_path(const multi_pitch_recognizer *r, int32_t note, int32_t first, int32_t end,
                int32_t *path)
{
    // path_end only accepts a frame whose sounding state wins, so the walk back starts in state 1.
    int32_t state = 1;
    for (int32_t f = end; f >= first; --f) {
        path[f - first] = state;
        // The pointer stored at frame f names the best state of frame f - 1, so the path fills
        // from its end towards index 0, which is frame `first`.
        state = r->back_pointers[multi_pitch_index(r, f, note, state)];
    }
}

// Runs the same tracker and decision as the real-time events, but takes the state from the
// smoothed path instead of comparing the scores of the frame.
void path_to_notes(multi_pitch_recognizer *r, int32_t note, const int32_t *path, int32_t length,
                   int32_t first, ombrel_list *out)
{
    multi_pitch_note_state *state = &r->note_states[note];
    const uint8_t midi = static_cast<uint8_t>(r->lowest_note + note);
    for (int32_t k = 0; k < length; ++k) {
        const int32_t f = first + k;
        const float g = r->emissions[multi_pitch_index(r, f, note, 1)];
        const float time = static_cast<float>(f) * r->frame_ms;
        multi_pitch_track(r, state, f, g);
        const multi_pitch_change change = multi_pitch_step(r, state, path[k] == 1, g);
        if (change.ends) {
            ombrel_recognized_note *last = last_record(out);
            // The note ends at the start of the first frame that no longer belongs to it. At 10 ms
            // per frame, a note from frame 20 that ends in frame 35 lasts 350 - 200 = 150 ms.
            if (last) last->duration = time - last->onset;
            state->sounding = 0;
        }
        if (change.starts) {
            add_note(out, time, midi, g);
            state->sounding = 1;
        }
        ombrel_recognized_note *last = last_record(out);
        // While the record is open its level follows the peak activation. After a re-attack the
        // last record is already the new one, so the ended note keeps its own peak.
        if (last && last->duration == 0.0f) last->level = fmaxf(last->level, g);
    }
}

// Works through one note after the other, so the records in `out` are grouped by note and ordered
// by time within each. One path buffer, sized for the whole section, serves all notes and is only
// allocated once a note has a path.
void section_notes(multi_pitch_recognizer *r, int32_t first, int32_t last, int32_t window,
                   ombrel_list *out)
{
    int32_t *path = nullptr;
    for (int32_t n = 0; n < r->note_count; ++n) {
        const int32_t end = path_end(r, n, first, last);
        if (end < 0) continue;
        if (!path) {
            path =
                allocate_or_exit<int32_t>(last - first + 1, "multi_pitch_recognizer_flush_notes");
        }
        const int32_t length = end - first + 1;
        trace_path(r, n, first, end, path);
        mode_filter_both_ways(path, length, window);
        // A list per note keeps last_record from returning a record of the note handled before,
        // whose duration or level would then be overwritten.
        ombrel_list *notes = new_list(nullptr, nullptr, 0);
        path_to_notes(r, n, path, length, first, notes);
        append_copies(out, notes, sizeof(ombrel_recognized_note));
        free_list(notes);
    }
    free(path);
}

// A record shorter than a beat fraction (less a tempo-step margin) is merged
// into the last kept record when it continues it, else dropped.
void drop_short_records(ombrel_list *list, int32_t tempo, float shortest)
{
    // The margin is the beat's growth when the tempo drops by 1 BPM. At 120 BPM and a shortest
    // value of 0.25 beats, the beat is 500 ms, the margin about 4.2 ms and the threshold about
    // 120.8 ms.
    const float beat = 60000.0f / static_cast<float>(tempo);
    // One BPM slower than 1 BPM is no tempo: the margin is infinite.
    const float threshold =
        tempo > 1 ? beat * shortest - (60000.0f / static_cast<float>(tempo - 1) - beat) : -INFINITY;
    ombrel_recognized_note *kept = nullptr;
    ombrel_node *node = list->head;
    while (node) {
        // The successor is read first because the node may be freed below.
        ombrel_node *next = node->next;
        ombrel_recognized_note *record = static_cast<ombrel_recognized_note *>(node->data);
        if (record->duration >= threshold) {
            kept = record;
        } else {
            // The onset must equal the end of the kept record exactly. A kept record from 200 to
            // 350 ms absorbs a 40 ms record at 350 and then ends at 390, where another short one
            // can join.
            if (kept && record->onset == kept->onset + kept->duration)
                kept->duration += record->duration;
            remove_node(list, node);
            free_node(node);
        }
        node = next;
    }
}

void cap_records(ombrel_list *list, int32_t tempo, float longest)
{
    // With a limit of 4 beats at 120 BPM the cap is 2000 ms.
    const float cap = 60000.0f / static_cast<float>(tempo) * longest;
    for (ombrel_node *node = list->head; node; node = node->next) {
        ombrel_recognized_note *record = static_cast<ombrel_recognized_note *>(node->data);
        record->duration = fminf(record->duration, cap);
    }
}

void align_records(ombrel_list *list, const ombrel_list *beats)
{
    for (ombrel_node *node = list->head; node; node = node->next) {
        ombrel_recognized_note *record = static_cast<ombrel_recognized_note *>(node->data);
        const ombrel_beat *start = find_beat(beats, record->onset, 4, BEAT_NEAREST);
        if (!start) continue;
        // The end is taken before the onset moves, so both ends snap independently. With beats at
        // 500 and 1000, a note at 510 lasting 480 ms ends at 990 and becomes 500 with a duration
        // of 500.
        const float old_end = record->onset + record->duration;
        record->onset = start->time;
        const ombrel_beat *end = find_beat(beats, old_end, 4, BEAT_NEAREST);
        if (end) record->duration = end->time - record->onset;
    }
}

// Frame of a section boundary; false for a time that is not a number.
bool section_frame(const multi_pitch_recognizer *r, float ms, int32_t *frame)
{
    const float f = truncf(ms * (1.0f / r->frame_ms));
    // Only a value that is not a number differs from itself. The clamp after this check keeps the
    // cast in range, and its -1 lets a section that ends before time 0 come out empty.
    if (!(f == f)) return false;
    *frame = f < -1.0f ? -1 : (f > 2147483520.0f ? 2147483520 : static_cast<int32_t>(f));
    return true;
}

} // namespace

// Returns null only for a missing recognizer; without sections the list is empty. Records follow
// the order of the sections, and each section is filtered, capped and aligned on its own.
ombrel_list *multi_pitch_recognizer_flush_notes(multi_pitch_recognizer *r,
                                                const ombrel_list *sections,
                                                const ombrel_list *beats, int32_t tempo)
{
    if (!r) return nullptr;
    ombrel_list *result = new_list(nullptr, nullptr, 0);
    if (!sections) return result;
    // Without a stored history no section yields a record, so the result stays empty.
    const bool history = r->offline && r->initialized;
    const int32_t window = smoothing_window(r, tempo);
    // At 1 BPM the short-note margin is infinite and every record stays.
    const int32_t beat_tempo = tempo < 1 ? 1 : tempo;
    for (const ombrel_node *node = sections->head; node; node = node->next) {
        const ombrel_section *section = static_cast<const ombrel_section *>(node->data);
        ombrel_list *notes = new_list(nullptr, nullptr, 0);
        int32_t first, last;
        // Each section runs the note states afresh over its own paths.
        if (history)
            memset(r->note_states, 0,
                   static_cast<size_t>(r->note_count) * sizeof(multi_pitch_note_state));
        if (history && section_frame(r, section->start, &first) &&
            section_frame(r, section->end, &last)) {
            // Only frames that were fed have rows.
            if (first < 0) first = 0;
            // With no frames fed, `last` becomes -1 and the range check below skips the section.
            if (last > r->frame_count - 1) last = r->frame_count - 1;
            if (first <= last) section_notes(r, first, last, window, notes);
        }
        // Short records are merged before the cap, so a merged note is capped as well. Alignment
        // comes last and may set a duration beyond the cap.
        drop_short_records(notes, beat_tempo, r->shortest_beats);
        cap_records(notes, beat_tempo, r->longest_beats);
        if (r->beat_synchronous) align_records(notes, beats);
        append_copies(result, notes, sizeof(ombrel_recognized_note));
        free_list(notes);
    }
    return result;
}

ombrel_list *multi_pitch_transpose_notes(const ombrel_list *notes, int32_t transposition)
{
    if (!notes) return nullptr;
    ombrel_list *out = new_list(nullptr, nullptr, 0);
    for (const ombrel_node *node = notes->head; node; node = node->next) {
        const ombrel_recognized_note *n = static_cast<const ombrel_recognized_note *>(node->data);
        if (n->note == OMBREL_NO_NOTE) continue;
        // The sum is formed in 64 bits so that an extreme transposition cannot overflow. Notes
        // that leave the range are dropped, not folded back: 100 moved up by 12 gives 112 and is
        // skipped.
        const int64_t note = static_cast<int64_t>(n->note) + transposition;
        if (note < 21 || note > 108) continue;
        append_node(
            out, new_node(out->tail, nullptr,
                          new_note(n->onset, n->duration, static_cast<int32_t>(note), n->level)));
    }
    return out;
}
