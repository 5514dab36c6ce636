/*
 * Ties an instance to its meter and melody recognizers: it opens, clears and closes them, and
 * passes each analysed frame to those that are enabled. In a frame the onset strength goes to the
 * meter and the note activations go to the melody. With realtime output on, the answers are
 * written back to the instance as tempo, current note and cents. The scale mask links the steps:
 * it follows the detected key and decides which note a recognised one snaps to.
 */
#include "core/instance_recognizers.h"

#include "core/numeric.h"

#include "core/scale.h"
#include "meter/meter.h"
#include "recognizers/melody.h"
#include "theory/theory.h"

namespace {

// The tempo range the meter follows.
constexpr int32_t slowest_bpm = 40;
constexpr int32_t fastest_bpm = 200;

const float *note_activations(const ombrel_instance *in) { return in->spectral.activations; }
// The activations array holds one value more than there are notes; the extra one, at index
// note_count, is the residual.
float residual(const ombrel_instance *in) { return in->spectral.activations[in->note_count]; }

// The automatic scale follows the detected key.
void follow_key(ombrel_instance *in)
{
    ombrel_scale *scale = &in->settings.scale;
    if (scale->kind != OMBREL_SCALE_AUTOMATIC) return;
    const ombrel_tonality t = key_to_scale(&in->settings.key);
    // The mask is rebuilt only when the scale type or tonic changes, so a steady key costs just
    // this comparison per frame.
    if (t.scale_type == scale->scale_type && t.tonic_pc == scale->tonic_pc) return;
    scale->scale_type = t.scale_type;
    scale->tonic_pc = t.tonic_pc;
    build_scale_mask(scale, in->note_count, in->lowest_note, in->highest_note, in->scale_mask);
}

void update_current_note(ombrel_instance *in)
{
    // 255 stands for "no note", both from the recognizer and in current_note; cents is then set to
    // 0.
    uint8_t note = 255;
    if (!melody_recognizer_note(in->melody, 0, &note) || note == 255) {
        in->current_note = 255;
        in->cents = 0;
        return;
    }
    // Must run before snapping, so that the mask already matches the current key.
    follow_key(in);
    // The previous current_note is an input here, so it may be overwritten only after this call.
    const uint8_t snapped =
        snap_to_scale(note, in->current_note, in->scale_mask, in->lowest_note, in->highest_note);
    in->current_note = snapped;
    if (snapped == 255) {
        in->cents = 0;
        return;
    }
    // The intonation is measured at the recognised note, before snapping.
    const float measured = front_end_note_frequency(&in->spectral, note);
    // The reference is the snapped note, so a note recognised at 61 and snapped to 60 shows about
    // 100 cents of difference plus the performer's own deviation.
    in->cents = cents_between(midi_to_frequency(snapped, in->concert_pitch), measured);
}

} // namespace

void recognizers_open(ombrel_instance *in)
{
    const ombrel_settings &s = in->settings;
    const bool offline = s.offline;
    // Both recognizers are opened even when their setting is off, with that fact as the last
    // argument; clearing and closing therefore need no check of the settings.
    in->meter = meter_recognizer_open(in->frame_ms, slowest_bpm, fastest_bpm, in->frames_per_minute,
                                      offline, !s.meter);
    meter_recognizer_reset(in->meter);
    meter_recognizer_initialize(in->meter);

    const bool peak_test =
        in->instrument_type == OMBREL_INSTRUMENT_VOICE && in->instrument->subtype != 5;
    in->melody = melody_recognizer_open(in->frame_ms, (int8_t)in->lowest_note, (int8_t)in->highest_note,
                                        s.melody_lines, &in->settings.scale, in->scale_mask,
                                        in->frames_per_minute, peak_test, offline, false, !s.melody);
    melody_recognizer_reset(in->melody);
    melody_recognizer_initialize(in->melody);
}

// Reset restarts a recognizer's frame count; clear empties its history.
void recognizers_clear(ombrel_instance *in)
{
    meter_recognizer_reset(in->meter);
    meter_recognizer_clear(in->meter);
    melody_recognizer_reset(in->melody);
    melody_recognizer_clear(in->melody);
}

void recognizers_close(ombrel_instance *in)
{
    melody_recognizer_close(&in->melody);
    meter_recognizer_close(&in->meter);
}

void compute_instance_chroma(ombrel_instance *) {}

const ombrel_event *recognizers_feed_notes(ombrel_instance *, int32_t *count)
{
    *count = 0;
    return nullptr;
}

void recognizers_feed_tuner(ombrel_instance *) {}

void ombrel_analyse_frame(ombrel_instance *in)
{
    ombrel_settings &s = in->settings;
    if (s.meter) {
        meter_recognizer_feed(in->meter, in->spectral.onset_strength);
        if (s.realtime_output) {
            int32_t bpm = 0;
            // The && binds tighter than ?:, and its left side runs first, so bpm is tested after
            // the call has filled it; without a positive tempo the value is 120.
            s.tempo = meter_recognizer_tempo(in->meter, &bpm) && bpm > 0 ? bpm : 120;
        }
    }
    if (!s.melody) return;
    melody_recognizer_feed(in->melody, note_activations(in), in->note_count, residual(in));
    if (!s.realtime_output) return;
    update_current_note(in);
}

ombrel_list *recognizers_note_track(const ombrel_instance *) { return nullptr; }

ombrel_list *recognizers_chord_track(const ombrel_instance *) { return nullptr; }

ombrel_list *recognizers_flush_beats(ombrel_instance *in, int32_t *, float *)
{
    return meter_recognizer_flush_beats(in->meter);
}

ombrel_list *recognizers_flush_key_sections(ombrel_instance *) { return nullptr; }

void recognizers_add_metrical_levels(ombrel_instance *) {}

ombrel_list *recognizers_flush_notes(ombrel_instance *, int32_t) { return nullptr; }

ombrel_list *recognizers_flush_chords(ombrel_instance *, int32_t) { return nullptr; }

ombrel_list *recognizers_collect_melody(ombrel_instance *, int32_t) { return nullptr; }

bool ombrel_tuner_set_bypass(ombrel_instance *instance, bool)
{
    return instance && instance->tuner != nullptr;
}

const int32_t *ombrel_fingering_frets(const ombrel_instance *) { return nullptr; }

int32_t ombrel_fingering_position(const ombrel_instance *) { return -1; }

int32_t ombrel_fingering_status(const ombrel_instance *) { return 0; }
