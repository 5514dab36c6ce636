/*
 * Shortens, merges and cuts chord lists, and turns chords into notes. Removing and merging build a
 * new list from copies, free the old one and store the new one through the caller's pointer, so
 * pointers into the old list must not be kept; cutting works in place. Limits given in beats
 * become ms through 60000 / BPM. The note functions leave the chords alone and return a new list.
 */
#include "postprocess/chords.h"

#include "theory/theory.h"

float short_chord_threshold(int32_t tempo_bpm, float min_beats)
{
    const float beat = 60000.0f / static_cast<float>(tempo_bpm);
    // At 120 BPM and one beat, 119 BPM has a beat about 4.2 ms longer, so the threshold is about
    // 495.8 rather than 500 ms.
    return beat * min_beats - (60000.0f / static_cast<float>(tempo_bpm - 1) - beat);
}

namespace {

float chord_end(const ombrel_chord *chord) { return chord->time + chord->duration; }

bool sounds(const ombrel_chord *chord)
{
    // Type or root -1 stands for no chord, as add_chord writes it, and a chord can have length 0
    // when it starts on the last frame.
    return chord->type != -1 && chord->root != -1 && chord->duration != 0.0f;
}

} // namespace

void remove_short_chords(ombrel_list **chords, int32_t tempo_bpm, float min_beats)
{
    // The threshold divides by the tempo and by the tempo less one.
    if (!chords || !*chords || tempo_bpm < 2) return;
    const float threshold = short_chord_threshold(tempo_bpm, min_beats);
    ombrel_list *kept = new_list(nullptr, nullptr, 0);
    for (const ombrel_node *n = (*chords)->head; n; n = n->next) {
        const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
        if (chord->duration >= threshold) {
            append_node(kept, copy_node(n, sizeof(ombrel_chord)));
            continue;
        }
        ombrel_chord *last = kept->tail ? static_cast<ombrel_chord *>(kept->tail->data) : nullptr;
        // The extended end lets a run of short chords be absorbed one after another. A short chord
        // with nothing kept before it, or after a gap, is dropped.
        if (last && chord->time == chord_end(last)) last->duration += chord->duration;
    }
    free_list(*chords);
    *chords = kept;
}

void limit_chord_durations(ombrel_list *chords, int32_t tempo_bpm, float max_beats)
{
    if (!chords || tempo_bpm < 1) return;
    const float longest = 60000.0f / static_cast<float>(tempo_bpm) * max_beats;
    for (ombrel_node *n = chords->head; n; n = n->next) {
        ombrel_chord *chord = static_cast<ombrel_chord *>(n->data);
        // The next chord keeps its time, so a cut leaves a gap before it.
        if (longest < chord->duration) chord->duration = longest;
    }
}

void merge_repeated_chords(ombrel_list **chords, int32_t level)
{
    if (!chords || !*chords) return;
    ombrel_list *kept = new_list(nullptr, nullptr, 0);
    for (const ombrel_node *n = (*chords)->head; n; n = n->next) {
        const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
        ombrel_chord *last = kept->tail ? static_cast<ombrel_chord *>(kept->tail->data) : nullptr;
        // Testing last before its fields covers the first chord. With level 2, a repeat at
        // metrical level 1 starts a new chord, while one at level 2 or 3 only adds its duration.
        if (chord->metrical_level < level || !last || chord->type != last->type ||
            chord->root != last->root) {
            append_node(kept, copy_node(n, sizeof(ombrel_chord)));
        } else {
            last->duration += chord->duration;
        }
    }
    free_list(*chords);
    *chords = kept;
}

ombrel_list *chords_to_notes(const ombrel_list *chords, bool close_position, int32_t octave)
{
    ombrel_list *notes = new_list(nullptr, nullptr, 0);
    if (!chords) return notes;
    const int32_t base = static_cast<int8_t>(octave_start_note(octave));
    for (const ombrel_node *n = chords->head; n; n = n->next) {
        const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
        if (!sounds(chord)) continue;
        for (int32_t t = 0; t < 23; ++t) {
            if (!(chord->tone_mask & (1u << t))) continue;
            // The double modulo folds into 0 .. 11 even for a negative sum: root 9 and tone 4 give
            // 13, which becomes base + 1 in close position and base + 13 otherwise.
            const int32_t note =
                close_position ? base + ((chord->root + t) % 12 + 12) % 12 : base + chord->root + t;
            if (note < 21 || note > 108) continue;
            append_node(notes,
                        new_node(nullptr, nullptr,
                                 new_note(chord->time, chord->duration, note, chord->level)));
        }
    }
    return notes;
}

ombrel_list *chords_to_root_notes(const ombrel_list *chords)
{
    ombrel_list *notes = new_list(nullptr, nullptr, 0);
    if (!chords) return notes;
    for (const ombrel_node *n = chords->head; n; n = n->next) {
        const ombrel_chord *chord = static_cast<const ombrel_chord *>(n->data);
        if (!sounds(chord)) continue;
        append_node(notes, new_node(nullptr, nullptr,
                                    new_note(chord->time, chord->duration, chord->root + 60,
                                             chord->level)));
    }
    return notes;
}
