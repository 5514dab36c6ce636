/*
 * Connects one instance to its meter, key, multi-pitch, harmony and melody recognizers and, for
 * stringed instruments, to a tuner and a fingering. Opening hands them the front end's
 * activations, the scale mask and the settings, so those must be in place first. In a hop, the
 * chroma has to be computed before ombrel_analyse_frame, which feeds it to the key and harmony
 * recognizers and takes the melody last. After a whole file, beats and key sections must be stored
 * in the instance before notes, chords and melody are flushed, because those calls read both
 * lists.
 */
#include "instance/instance_recognizers.h"

#include <stdlib.h>

#include "base/allocate.h"
#include "base/numeric.h"
#include "base/scale.h"
#include "meter/beat_lists.h"
#include "meter/chroma.h"
#include "meter/metrical_levels.h"
#include "postprocess/chords.h"
#include "postprocess/harmony_flush.h"
#include "recognizers/melody_flush.h"
#include "theory/theory.h"

namespace {

// The tempo range the meter follows.
constexpr int32_t slowest_bpm = 40;
// At the two ends of the range a beat lasts 60000 / 40 = 1500 ms and 60000 / 200 = 300 ms.
constexpr int32_t fastest_bpm = 200;

const float *note_activations(const ombrel_instance *in) { return in->spectral.activations; }
// The activations hold one value more than there are notes. With notes 40 to 88, note_count is 49,
// indices 0 to 48 belong to the notes and index 49 is the residual.
float residual(const ombrel_instance *in) { return in->spectral.activations[in->note_count]; }

bool has_strings(const ombrel_instance *in)
{
    return in->instrument_type == OMBREL_INSTRUMENT_GUITAR ||
           in->instrument_type == OMBREL_INSTRUMENT_BASS;
}

// The automatic scale follows the detected key.
void follow_key(ombrel_instance *in)
{
    ombrel_scale *scale = &in->settings.scale;
    if (scale->kind != OMBREL_SCALE_AUTOMATIC) return;
    const ombrel_tonality t = key_to_scale(&in->settings.key);
    // An unchanged key ends here, so the mask is rebuilt only when the scale type or the tonic
    // moves.
    if (t.scale_type == scale->scale_type && t.tonic_pc == scale->tonic_pc) return;
    scale->scale_type = t.scale_type;
    scale->tonic_pc = t.tonic_pc;
    // The mask is rewritten in its existing buffer, so the address given to the melody recognizer
    // at opening stays valid.
    build_scale_mask(scale, in->note_count, in->lowest_note, in->highest_note, in->scale_mask);
}

void update_current_note(ombrel_instance *in)
{
    uint8_t note = OMBREL_NO_NOTE;
    if (!melody_recognizer_note(in->melody, 0, &note) || note == OMBREL_NO_NOTE) {
        in->current_note = OMBREL_NO_NOTE;
        in->cents = 0;
        return;
    }
    // The scale must be brought up to date first, because the snapping below reads the mask.
    follow_key(in);
    const uint8_t snapped =
        snap_to_scale(note, in->current_note, in->scale_mask, in->lowest_note, in->highest_note);
    in->current_note = snapped;
    if (snapped == OMBREL_NO_NOTE) {
        in->cents = 0;
        return;
    }
    // The intonation is measured at the recognised note, before snapping.
    const float measured = front_end_note_frequency(&in->spectral, note);
    // The reference is the snapped note, so cents includes the snapping distance: a perfectly
    // tuned note moved by one semitone reads 100 cents away, not 0.
    in->cents = cents_between(midi_to_frequency(snapped, in->concert_pitch), measured);
}

} // namespace

// Runs after the front end and the scale mask are ready. A recognizer is opened even when its
// setting is off; the negated setting goes in as the last argument instead. Only the tuner and the
// fingering depend on the instrument.
void recognizers_open(ombrel_instance *in)
{
    const ombrel_settings &s = in->settings;
    const bool offline = s.offline;
    const int32_t step = in->frames_per_minute;
    const int8_t lowest = static_cast<int8_t>(in->lowest_note);
    const int8_t highest = static_cast<int8_t>(in->highest_note);

    if (has_strings(in))
        in->tuner = tuner_open(in->instrument->notes, in->string_count, in->concert_pitch,
                               in->spectral.activations, lowest, highest, !s.tuner);

    in->meter =
        meter_recognizer_open(in->frame_ms, slowest_bpm, fastest_bpm, step, offline, !s.meter);
    meter_recognizer_reset(in->meter);
    meter_recognizer_initialize(in->meter);

    in->key_recognizer = key_recognizer_open(in->frame_ms, step, offline, false, !s.key_detection);
    key_recognizer_reset(in->key_recognizer);
    key_recognizer_initialize(in->key_recognizer);

    in->multi_pitch =
        multi_pitch_recognizer_open(in->frame_ms, lowest, highest, s.transposition, in->polyphony,
                                    step, offline, false, false, in->error_stream);
    multi_pitch_recognizer_reset(in->multi_pitch);
    multi_pitch_recognizer_initialize(in->multi_pitch);
    // The capacity covers a single hop and is asked for once the recognizer is initialised. A
    // negative answer is taken as 0, since the cast to size_t would turn it into a huge size.
    const int32_t capacity = multi_pitch_recognizer_event_capacity(in->multi_pitch);
    in->hop_events = allocate_or_exit<ombrel_event>(
        static_cast<size_t>(capacity > 0 ? capacity : 0), "ombrel_initialize");

    // The fingering is given the multi-pitch recognizer's note_states, so it has to be opened
    // after that recognizer.
    if (has_strings(in))
        in->fingering = guitar_fingering_open(in->instrument->notes, in->string_count, in->frets,
                                              in->lowest_note, in->highest_note,
                                              in->multi_pitch->note_states, !s.guitar_fingering);

    in->harmony =
        harmony_recognizer_open(in->frame_ms, s.chord_vocabulary, true, s.chord_close_position,
                                s.chord_reduced_voicing, step, offline, false, !s.chords);
    harmony_recognizer_reset(in->harmony);
    harmony_recognizer_initialize(in->harmony);

    // The subtype is read only for a voice, and the test is on for any voice that is not
    // polyphonic.
    const bool peak_test = in->instrument_type == OMBREL_INSTRUMENT_VOICE &&
                           in->instrument->subtype != OMBREL_VOICE_POLYPHONY;
    in->melody =
        melody_recognizer_open(in->frame_ms, lowest, highest, s.melody_lines, &in->settings.scale,
                               in->scale_mask, step, peak_test, offline, false, !s.melody);
    melody_recognizer_reset(in->melody);
    melody_recognizer_initialize(in->melody);
}

// Reset restarts a recognizer's frame count; clear empties its history.
void recognizers_clear(ombrel_instance *in)
{
    guitar_fingering_clear(in->fingering);
    tuner_clear(in->tuner);
    meter_recognizer_reset(in->meter);
    meter_recognizer_clear(in->meter);
    key_recognizer_reset(in->key_recognizer);
    key_recognizer_clear(in->key_recognizer);
    multi_pitch_recognizer_reset(in->multi_pitch);
    multi_pitch_recognizer_clear(in->multi_pitch);
    harmony_recognizer_reset(in->harmony);
    harmony_recognizer_clear(in->harmony);
    melody_recognizer_reset(in->melody);
    melody_recognizer_clear(in->melody);
}

void recognizers_close(ombrel_instance *in)
{
    tuner_close(&in->tuner);
    melody_recognizer_close(&in->melody);
    harmony_recognizer_close(&in->harmony);
    multi_pitch_recognizer_close(&in->multi_pitch);
    guitar_fingering_close(&in->fingering);
    free(in->hop_events);
    in->hop_events = nullptr;
    key_recognizer_close(&in->key_recognizer);
    meter_recognizer_close(&in->meter);
}

// Call this once the hop's activations are ready and before ombrel_analyse_frame; otherwise key
// and harmony are fed the previous hop's chroma.
void compute_instance_chroma(ombrel_instance *in)
{
    compute_chroma(note_activations(in), static_cast<int8_t>(in->lowest_note),
                   static_cast<int8_t>(in->highest_note), true, &in->chroma);
}

const ombrel_event *recognizers_feed_notes(ombrel_instance *in, int32_t *count)
{
    *count = 0;
    multi_pitch_recognizer *mp = in->multi_pitch;
    // Feeding comes before the real-time test, so the recognizer sees the hop and the active count
    // is updated even when no events are wanted.
    multi_pitch_recognizer_feed(mp, note_activations(in), in->note_count, residual(in));
    in->active_note_count = multi_pitch_recognizer_count_active(mp);
    // Null with a count of 0 means no events were asked for; null with -1 below means failure.
    // Callers must look at the count to tell them apart.
    if (!in->settings.realtime_output) return nullptr;
    if (!multi_pitch_recognizer_get_events(mp, in->hop_events, count)) {
        *count = -1;
        return nullptr;
    }
    // The time passed on is in milliseconds: frame 100 with 32 ms frames gives 3200.
    if (in->settings.guitar_fingering)
        guitar_fingering_assign(in->fingering, in->hop_events, *count,
                                static_cast<float>(in->frame_counter) * in->frame_ms);
    // The array belongs to the instance and is refilled by the next hop, so events must be used or
    // copied before then.
    return in->hop_events;
}

// Writes the same current_note and cents as the melody path in ombrel_analyse_frame, so the later
// of the two calls decides what is seen.
void recognizers_feed_tuner(ombrel_instance *in)
{
    tuner_feed(in->tuner, in->spectral.interpolator, in->spectral.scale_lowest_note,
               in->spectral.phase_buffer, in->spectral.previous_phases, in->tuner_result,
               &in->current_note, &in->cents);
}

void ombrel_analyse_frame(ombrel_instance *in)
{
    ombrel_settings &s = in->settings;
    if (s.meter) {
        meter_recognizer_feed(in->meter, in->spectral.onset_strength);
        if (s.realtime_output) {
            int32_t bpm = 0;
            // The tempo falls back to 120 when the meter has no answer or gives 0 or less.
            s.tempo = meter_recognizer_tempo(in->meter, &bpm) && bpm > 0 ? bpm : 120;
        }
    }
    if (s.key_detection) {
        key_recognizer_feed(in->key_recognizer, &in->chroma);
        ombrel_key key = {-1, -1};
        // The key is set to -1 again on failure, so nothing a failed call may have written reaches
        // the settings.
        if (!key_recognizer_key(in->key_recognizer, &key)) key = ombrel_key{-1, -1};
        s.key = key;
    }
    if (s.chords) {
        harmony_recognizer_feed(in->harmony, &in->chroma, residual(in));
        // Without real-time output the harmony recognizer is still fed, but current_chord keeps
        // its earlier value.
        if (s.realtime_output) {
            harmony_chord chord;
            in->current_chord = harmony_recognizer_chord(in->harmony, &chord)
                                    ? chord_code(chord.type, chord.root)
                                    : -1;
        }
    }
    // Melody follows key detection, so an automatic scale already uses the key found in this same
    // hop.
    if (!s.melody) return;
    melody_recognizer_feed(in->melody, note_activations(in), in->note_count, residual(in));
    if (!s.realtime_output) return;
    update_current_note(in);
}

ombrel_list *recognizers_note_track(const ombrel_instance *in)
{
    return multi_pitch_transpose_notes(in->notes, in->settings.transposition);
}

ombrel_list *recognizers_chord_track(const ombrel_instance *in)
{
    // The voicing is read from the recognizer, not from the settings, so the chords are written as
    // that recognizer holds it.
    return in->harmony
               ? chords_to_notes(in->chords, in->harmony->close_position, in->settings.chord_octave)
               : nullptr;
}

// Returns the list without storing it. The caller has to put it into in->beats, where the flushes
// below look for it.
ombrel_list *recognizers_flush_beats(ombrel_instance *in, int32_t *tempo, float *standard_error)
{
    ombrel_list *beats = meter_recognizer_flush_beats(in->meter);
    *tempo = mean_beats_per_minute(beats, standard_error);
    return beats;
}

ombrel_list *recognizers_flush_key_sections(ombrel_instance *in)
{
    // With the meter off, the key sections are found without beats, even if a list is present.
    return detect_key_sections(in->key_recognizer, in->settings.meter ? in->beats : nullptr);
}

void recognizers_add_metrical_levels(ombrel_instance *in)
{
    compute_metrical_levels(in->meter, in->key_sections, in->beats, in->settings.fastest_level,
                            in->settings.slowest_level);
}

ombrel_list *recognizers_flush_notes(ombrel_instance *in, int32_t tempo)
{
    // The tempo is the caller's argument; settings.tempo, which real-time analysis overwrites,
    // plays no part here.
    return multi_pitch_recognizer_flush_notes(in->multi_pitch, in->key_sections, in->beats, tempo);
}

ombrel_list *recognizers_flush_chords(ombrel_instance *in, int32_t tempo)
{
    return harmony_recognizer_flush_chords(in->harmony, in->key_sections, in->beats, tempo);
}

ombrel_list *recognizers_collect_melody(ombrel_instance *in, int32_t tempo)
{
    return melody_recognizer_collect(in->melody, in->key_sections, in->beats, tempo);
}

bool ombrel_tuner_set_bypass(ombrel_instance *in, bool bypass)
{
    return in && tuner_set_bypass(in->tuner, bypass);
}

const int32_t *ombrel_fingering_frets(const ombrel_instance *in)
{
    // Unlike the bypass call above, the three fingering queries read the instance directly, so it
    // must not be null.
    return guitar_fingering_frets(in->fingering);
}

int32_t ombrel_fingering_position(const ombrel_instance *in)
{
    return guitar_fingering_position(in->fingering);
}

int32_t ombrel_fingering_status(const ombrel_instance *in)
{
    return guitar_fingering_status(in->fingering);
}
