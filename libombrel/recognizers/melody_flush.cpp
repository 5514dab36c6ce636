// Offline output of the melody recognizer: for every key section the best
// state path of each line, smoothed over a sixteenth note, turned into note
// and rest records, then cleaned at the tempo.
#include "recognizers/melody_flush.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/history.h"
#include "base/numeric.h"
#include "base/scale.h"
#include "meter/beat_lists.h"
#include "recognizers/harmony_path.h"
#include "spectral/mode_filter.h"
#include "theory/theory.h"

namespace {

const char *const flush_name = "melody_recognizer_flush_notes";

// Tempos this slow make no beat worth measuring, and the clean-up threshold
// would divide by tempo - 1: they count as the default tempo.
int32_t usable_tempo(int32_t tempo_bpm) { return tempo_bpm < 4 ? 120 : tempo_bpm; }

// A sixteenth note in frames, odd. A window wider than twice the path pads
// every position with a majority of rests, so the filter gives all rests for
// any such width: bounding it there changes nothing and keeps the work finite.
int32_t smoothing_window(int32_t tempo_bpm, float frame_ms, int32_t count)
{
    if (!(frame_ms > 0.0f)) return 1;
    const float sixteenth_ms = floorf(0.25f * 60000.0f / static_cast<float>(tempo_bpm));
    const float frames = sixteenth_ms / frame_ms;
    int64_t bound = 2 * static_cast<int64_t>(count) + 1;
    if (bound > INT32_MAX) bound = INT32_MAX;
    int64_t w = frames < static_cast<float>(bound) ? static_cast<int64_t>(frames) : bound;
    w |= 1;
    return static_cast<int32_t>(w < bound ? w : bound);
}

// Frame of a section time, truncated and saturated to the 32-bit range; false
// for a time that is not a number.
bool section_frame(float ms, float frame_ms, int32_t *frame)
{
    const float f = truncf(ms * (1.0f / frame_ms));
    if (f != f) return false;
    if (f <= -2147483648.0f)
        *frame = INT32_MIN;
    else if (f >= 2147483648.0f)
        *frame = INT32_MAX;
    else
        *frame = static_cast<int32_t>(f);
    return true;
}

void add_note(ombrel_list *list, float onset, uint8_t note, float level, int32_t line)
{
    ombrel_recognized_note *record = allocate_or_exit<ombrel_recognized_note>(1, "add_note");
    record->onset = onset;
    record->duration = 0.0f;
    record->note = note;
    record->level = level;
    record->line = note == OMBREL_NO_NOTE ? -1 : line;
    append_node(list, new_node(nullptr, nullptr, record));
}

// The scale of an automatic recognizer follows the key of the section being
// flushed; the shared mask is rebuilt only when the scale really changes.
void follow_section_key(melody_recognizer *r, const ombrel_key *key)
{
    const ombrel_tonality t = key_to_scale(key);
    if (t.scale_type == r->scale.scale_type && t.tonic_pc == r->scale.tonic_pc) return;
    r->scale.scale_type = t.scale_type;
    r->scale.tonic_pc = t.tonic_pc;
    build_scale_mask(&r->scale, r->note_count, r->lowest_note, r->highest_note, r->scale_mask);
}

ombrel_recognized_note *record_of(const ombrel_node *node)
{
    return static_cast<ombrel_recognized_note *>(node->data);
}

void delete_node(ombrel_list *list, ombrel_node *node)
{
    remove_node(list, node);
    free_node(node);
}

} // namespace

ombrel_list *melody_path_to_notes(melody_recognizer *r, int32_t line_index, const int32_t *path,
                                  int32_t count, int32_t first_frame)
{
    ombrel_list *notes = new_list(nullptr, nullptr, 0);
    if (!r || !r->initialized || line_index < 0 || line_index > 1 || !path || count <= 0 ||
        first_frame < 0) {
        return notes;
    }
    melody_line *line = &r->lines[line_index];
    const int32_t n = line->state_count;
    if (n == 0) return notes;
    // Only frames still in the history have emissions to read.
    const int32_t held = history_frames_held(r->frames, r->capacity, r->offline);
    if (static_cast<int64_t>(first_frame) + count > r->frames || first_frame < r->frames - held)
        return notes;

    memset(line->reported, 0, static_cast<size_t>(n));
    uint8_t previous = OMBREL_NO_NOTE;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t t = first_frame + k;
        int32_t s = path[k];
        if (s < 0 || s >= n) s = 0;
        const size_t row =
            static_cast<size_t>(history_row(t, r->capacity)) * static_cast<size_t>(n);
        const float level = line->emissions[row + static_cast<size_t>(s)];
        uint8_t note = line->state_notes[s];
        if (s != 0) {
            line->reported[s] =
                hysteresis(level, r->off_threshold, r->on_threshold, line->reported[s]);
            note = line->reported[s] ? snap_to_scale(note, previous, r->scale_mask, r->lowest_note,
                                                     r->highest_note)
                                     : uint8_t{OMBREL_NO_NOTE};
        }
        const float time = static_cast<float>(t) * r->frame_ms;
        ombrel_recognized_note *last = notes->tail ? record_of(notes->tail) : nullptr;
        if (last) last->duration = time - last->onset;
        if (last && note == last->note)
            last->level = fmaxf(level, last->level);
        else
            add_note(notes, time, note, level, line_index);
        // A note left behind must be attacked afresh when the path returns to it.
        if (previous != OMBREL_NO_NOTE && previous != note && previous >= line->line_lowest &&
            previous <= line->line_highest) {
            line->reported[previous - line->line_lowest + 1] = 0;
        }
        previous = note;
    }
    return notes;
}

ombrel_list *melody_recognizer_flush_notes(melody_recognizer *r, int32_t first, int32_t last,
                                           int32_t line_index, int32_t tempo_bpm)
{
    if (!r) return nullptr;
    // A ring no longer holds the whole file, so real time has nothing to flush.
    if (!r->offline || !r->initialized || r->frames <= 0 || line_index < 0 || line_index > 1 ||
        r->lines[line_index].state_count == 0) {
        return new_list(nullptr, nullptr, 0);
    }
    if (first < 0) first = 0;
    if (last > r->frames - 1) last = r->frames - 1;
    if (first > last) return new_list(nullptr, nullptr, 0);

    const melody_line *line = &r->lines[line_index];
    int32_t count = 0;
    int32_t *path = chord_path(line->scores, line->back_pointers, line->state_count, r->capacity,
                               first, last, line->log_prior, flush_name, &count);
    if (!path) return new_list(nullptr, nullptr, 0);
    const int32_t window = smoothing_window(usable_tempo(tempo_bpm), r->frame_ms, count);
    mode_filter_both_ways(path, count, window);
    ombrel_list *notes = melody_path_to_notes(r, line_index, path, count, first);
    free(path);
    return notes;
}

void drop_short_notes(ombrel_list *notes, int32_t tempo_bpm, float shortest_beats)
{
    if (!notes) return;
    const float bpm = static_cast<float>(usable_tempo(tempo_bpm));
    const float beat_ms = 60000.0f / bpm;
    // A margin of what one BPM changes in the beat: the tempo is a whole
    // number and may be rounded up.
    const float threshold = beat_ms * shortest_beats - (60000.0f / (bpm - 1.0f) - beat_ms);
    ombrel_recognized_note *kept = nullptr;
    ombrel_node *node = notes->head;
    while (node) {
        ombrel_node *next = node->next;
        ombrel_recognized_note *record = record_of(node);
        if (record->duration >= threshold) {
            kept = record;
        } else {
            if (kept && record->onset == kept->onset + kept->duration)
                kept->duration += record->duration;
            delete_node(notes, node);
        }
        node = next;
    }
}

void cap_note_durations(ombrel_list *notes, int32_t tempo_bpm, float longest_beats)
{
    if (!notes) return;
    const float longest_ms = 60000.0f / static_cast<float>(usable_tempo(tempo_bpm)) * longest_beats;
    for (ombrel_node *node = notes->head; node; node = node->next) {
        ombrel_recognized_note *record = record_of(node);
        if (record->duration > longest_ms) record->duration = longest_ms;
    }
}

void align_notes_to_beats(ombrel_list *notes, const ombrel_list *beats, int32_t max_level)
{
    if (!notes || !beats) return;
    for (ombrel_node *node = notes->head; node; node = node->next) {
        ombrel_recognized_note *record = record_of(node);
        const ombrel_beat *start = find_beat(beats, record->onset, max_level, BEAT_NEAREST);
        if (!start) continue;
        const float old_end = record->onset + record->duration;
        record->onset = start->time;
        const ombrel_beat *end = find_beat(beats, old_end, max_level, BEAT_NEAREST);
        if (end) record->duration = end->time - record->onset;
    }
}

void resolve_line_split(ombrel_list *notes, int32_t split_note)
{
    // Below 1 there is no semitone lower; above 127 no record holds the note.
    if (!notes || split_note < 1 || split_note > 127) return;
    ombrel_node *node = notes->head;
    while (node) {
        ombrel_node *next = node->next;
        const ombrel_recognized_note *upper = record_of(node);
        if (upper->note == split_note) {
            for (ombrel_node *other = notes->head; other; other = other->next) {
                const ombrel_recognized_note *lower = record_of(other);
                if (other == node || lower->note != split_note - 1 || lower->onset != upper->onset)
                    continue;
                ombrel_node *weaker = upper->level < lower->level ? node : other;
                if (weaker == next) next = next->next;
                delete_node(notes, weaker);
                break;
            }
        }
        node = next;
    }
}

ombrel_list *melody_recognizer_collect(melody_recognizer *r, const ombrel_list *sections,
                                       const ombrel_list *beats, int32_t tempo_bpm)
{
    if (!r) return nullptr;
    ombrel_list *result = new_list(nullptr, nullptr, 0);
    if (!sections || !(r->frame_ms > 0.0f)) return result;
    const int32_t lines = r->line_count == 2 ? 2 : 1;
    for (const ombrel_node *s = sections->head; s; s = s->next) {
        const ombrel_section *section = static_cast<const ombrel_section *>(s->data);
        if (r->scale.kind == OMBREL_SCALE_AUTOMATIC) follow_section_key(r, &section->key);
        int32_t first = 0, last = 0;
        if (!section_frame(section->start, r->frame_ms, &first) ||
            !section_frame(section->end, r->frame_ms, &last)) {
            continue;
        }
        for (int32_t l = 0; l < lines; ++l) {
            const melody_line *line = &r->lines[l];
            if (line->state_count == 0) continue;
            ombrel_list *notes = melody_recognizer_flush_notes(r, first, last, l, tempo_bpm);
            drop_short_notes(notes, tempo_bpm, line->shortest_beats);
            cap_note_durations(notes, tempo_bpm, line->longest_beats);
            if (r->beat_synchronous) align_notes_to_beats(notes, beats, MELODY_ALIGN_LEVEL);
            append_copies(result, notes, sizeof(ombrel_recognized_note));
            free_list(notes);
        }
    }
    if (r->line_count == 2 && r->lines[0].state_count > 0)
        resolve_line_split(result, r->lines[0].line_lowest);
    return result;
}
