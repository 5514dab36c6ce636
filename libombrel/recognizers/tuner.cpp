/*
 * Measures how far sounding notes lie from their reference pitch, frame by frame. tuner_open
 * checks the tuning against the note range and computes one reference frequency per string;
 * tuner_feed then reads the caller's activations, decides with a hysteresis what sounds, and
 * measures cents only for that. The sounding flags persist between calls because each decision
 * depends on the one before, and tuner_clear or a change of bypass resets them.
 */
#include "recognizers/tuner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/numeric.h"
#include "theory/theory.h"

#include "base/allocate.h"

namespace {

// Cents of the point of `note` against the reference, 0 when the frequency
// cannot be measured there.
int32_t measure_cents(const interpolator *spectrum, int32_t note, int32_t lowest_scale_note,
                      const float *phases, const float *previous_phases, float reference)
{
    // Subtracting the lowest scale note turns the note into the index of its log-frequency point.
    const float f =
        instantaneous_frequency(spectrum, note - lowest_scale_note, phases, previous_phases);
    return cents_between(reference, f);
}

} // namespace

// Both the tuning and the activation pointers are kept and read again in each tuner_feed, so their
// arrays must outlive the tuner. The references are computed only here, so a changed tuning needs
// a newly opened tuner.
tuner *tuner_open(const uint8_t *tuning, int32_t strings, float concert_pitch,
                  const float *activations, int8_t lowest_note, int8_t highest_note, bool bypass)
{
    if (!tuning || !activations) return nullptr;
    if (strings < 1 || strings > TUNER_MAX_STRINGS) return nullptr;
    if (lowest_note < 0 || highest_note < lowest_note) return nullptr;
    // Every open string must have an activation of its own.
    for (int32_t i = 0; i < strings; ++i) {
        // tuner_feed indexes the activations with this note minus the lowest one and does no check
        // of its own.
        if (tuning[i] < lowest_note || tuning[i] > highest_note) return nullptr;
    }
    tuner *t = allocate_or_exit<tuner>(1, "tuner_open");
    t->bypass = bypass;
    t->tuning = tuning;
    t->strings = strings;
    t->concert_pitch = concert_pitch;
    t->activations = activations;
    t->lowest_note = lowest_note;
    t->highest_note = highest_note;
    t->note_count = static_cast<int32_t>(highest_note) - static_cast<int32_t>(lowest_note) + 1;
    // The gap between the thresholds keeps a decaying note from flickering: a level of 0.05 does
    // not start a note but holds one that already sounds.
    t->off_threshold = 0.01f;
    t->on_threshold = 0.1f;
    t->references = allocate_or_exit<float>(strings, "tuner_initialize");
    t->results = allocate_or_exit<tuner_string_result>(strings, "tuner_initialize");
    for (int32_t i = 0; i < strings; ++i)
        t->references[i] = midi_to_frequency(static_cast<float>(tuning[i]), concert_pitch);
    t->current_note = OMBREL_NO_NOTE;
    t->sounding = 0;
    t->cents = 0;
    t->initialized = true;
    return t;
}

bool tuner_close(tuner **t)
{
    if (!t || !*t) return false;
    // The arrays go first, since their pointers live in the record freed last.
    free((*t)->references);
    free((*t)->results);
    free(*t);
    *t = nullptr;
    return true;
}

bool tuner_clear(tuner *t)
{
    if (!t || !t->initialized) return false;
    t->current_note = OMBREL_NO_NOTE;
    t->sounding = 0;
    t->cents = 0;
    memset(t->results, 0, static_cast<size_t>(t->strings) * sizeof(tuner_string_result));
    return true;
}

bool tuner_set_bypass(tuner *t, bool bypass)
{
    if (!t) return false;
    t->bypass = bypass;
    // Switching in either direction clears the flags, so no hysteresis state survives the change.
    if (t->initialized) tuner_clear(t);
    return true;
}

bool tuner_feed(tuner *t, const interpolator *spectrum, int32_t lowest_scale_note,
                const float *phases, const float *previous_phases, int32_t (*results)[2],
                uint8_t *note, int32_t *cents)
{
    // A refused call writes none of the outputs.
    if (!t || !spectrum || !phases || !previous_phases || !t->initialized || t->bypass)
        return false;
    for (int32_t i = 0; i < t->strings; ++i) {
        tuner_string_result *s = &t->results[i];
        const float value = t->activations[t->tuning[i] - t->lowest_note];
        s->sounding =
            hysteresis(value, t->off_threshold, t->on_threshold, static_cast<uint8_t>(s->sounding));
        s->cents = s->sounding ? measure_cents(spectrum, t->tuning[i], lowest_scale_note, phases,
                                               previous_phases, t->references[i])
                               : 0;
    }
    if (results) {
        for (int32_t i = 0; i < t->strings; ++i) {
            results[i][0] = t->results[i].sounding;
            results[i][1] = t->results[i].cents;
        }
    }
    // The search covers the whole range, not just the open strings. The hysteresis follows the
    // strongest level, whichever note carries it, so the note can change while `sounding` stays 1.
    const int32_t k = arg_max(t->activations, t->note_count);
    const float strongest = k >= 0 ? t->activations[k] : 0.0f;
    t->sounding =
        hysteresis(strongest, t->off_threshold, t->on_threshold, static_cast<uint8_t>(t->sounding));
    if (t->sounding && k >= 0) {
        const int32_t current = static_cast<int32_t>(t->lowest_note) + k;
        t->current_note = static_cast<uint8_t>(current);
        // The reference is computed on the spot because this note need not be an open string.
        t->cents = measure_cents(spectrum, current, lowest_scale_note, phases, previous_phases,
                                 midi_to_frequency(static_cast<float>(current), t->concert_pitch));
    } else {
        t->current_note = OMBREL_NO_NOTE;
        t->cents = 0;
    }
    if (note) *note = t->current_note;
    if (cents) *cents = t->cents;
    return true;
}
