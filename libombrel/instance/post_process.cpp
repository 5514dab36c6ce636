/*
 * Flushes each enabled recognizer once the input has ended and stores what it returns in the
 * instance, replacing the lists of an earlier run. The order matters: beats come first because
 * they settle the tempo, then the key sections, and only then the metrical levels, notes, chords
 * and melody. Key sections are set even when key detection is off.
 */
#include "instance/post_process.h"

#include <stdio.h>

#include "instance/instance_recognizers.h"
#include "theory/theory.h"

namespace {

// Takes over `list`. The caller's argument is computed before this runs, so the old list is still
// in its slot while the new one is built.
void replace_list(ombrel_list **slot, ombrel_list *list)
{
    free_list(*slot);
    *slot = list;
}

} // namespace

void clear_result_lists(ombrel_instance *in)
{
    if (!in) return;
    // Addresses of the slots, not the lists, so that each pointer in the instance becomes null and
    // is not left dangling.
    ombrel_list **lists[] = {&in->beats, &in->key_sections, &in->notes, &in->chords,
                             &in->melody_notes};
    for (ombrel_list **list : lists) replace_list(list, nullptr);
}

void ombrel_post_process(ombrel_instance *in)
{
    // The frame count must be positive because the last frame's index, frame_counter - 1, gives
    // the end of the single section below.
    if (!in || !in->initialized || !in->settings.offline || in->frame_counter <= 0) return;
    const bool verbose = in->settings.verbose;
    if (verbose) printf("Post-processing...\n");

    if (in->settings.meter) {
        float standard_error = 0.0f;
        replace_list(&in->beats, recognizers_flush_beats(in, &in->settings.tempo, &standard_error));
        if (verbose)
            printf("Tempo: %d BPM SE: %.2f\n", in->settings.tempo,
                   static_cast<double>(standard_error));
    }
    if (in->settings.key_detection) {
        replace_list(&in->key_sections, recognizers_flush_key_sections(in));
        // A key recognizer that heard no frame (tuner mode) has no sections;
        // the whole span then keeps the instance's key, so the other flushes,
        // which work section by section, still find their frames.
        if (in->key_sections && in->key_sections->count > 0)
            in->settings.key = main_key(in->key_sections);
        else
            replace_list(&in->key_sections,
                         create_single_section(
                             0.0f, static_cast<float>(in->frame_counter - 1) * in->frame_ms, 0.0f,
                             in->settings.key));
        if (verbose)
            printf("Key: %s%s\n",
                   key_tonic_name(in->settings.key.mode, in->settings.key.tonic_index),
                   key_mode_suffix(in->settings.key.mode));
    } else {
        // With 101 frames and a frame_ms of 10 the section runs from 0 to 100 * 10 = 1000.
        replace_list(&in->key_sections,
                     create_single_section(0.0f,
                                           static_cast<float>(in->frame_counter - 1) * in->frame_ms,
                                           0.0f, in->settings.key));
    }
    if (in->settings.meter && in->settings.metrical_levels) recognizers_add_metrical_levels(in);
    // Read only now, because the beat flush above is handed the address of this setting; without
    // meter it is the tempo already set.
    const int32_t tempo = in->settings.tempo;
    if (in->settings.notes) replace_list(&in->notes, recognizers_flush_notes(in, tempo));
    if (in->settings.chords) replace_list(&in->chords, recognizers_flush_chords(in, tempo));
    if (in->settings.melody) replace_list(&in->melody_notes, recognizers_collect_melody(in, tempo));
}
