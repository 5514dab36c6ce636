// The per-frame recognizers, tuner and fingering of an instance: opened at
// initialisation, cleared by reset, closed by finalisation. Each recognizer
// joins the instance here and nowhere else.
#pragma once

#include "instance/instance.h"

void recognizers_open(ombrel_instance *instance);

void recognizers_clear(ombrel_instance *instance);
void recognizers_close(ombrel_instance *instance);

// Chroma of this hop's note activations into instance->chroma.
void compute_instance_chroma(ombrel_instance *instance);
// Feeds the multi-pitch recognizer; returns this hop's events (or null) and
// their count, -1 when the recognizer failed.
const ombrel_event *recognizers_feed_notes(ombrel_instance *instance, int32_t *count);
// Tuner mode: the strings' intonation, the current note and its cents.
void recognizers_feed_tuner(ombrel_instance *instance);
// The per-frame recognizers after a hop: meter, key, harmony and melody,
// leaving tempo, key, chord, current note and cents in the instance.
void ombrel_analyse_frame(ombrel_instance *instance);

// The notes of the "Notes" and "Chords" tracks as new ombrel_note lists
// (null when there is nothing to write).
ombrel_list *recognizers_note_track(const ombrel_instance *instance);
ombrel_list *recognizers_chord_track(const ombrel_instance *instance);

// Post-processing of a whole file: each recognizer's history into its list.
ombrel_list *recognizers_flush_beats(ombrel_instance *instance, int32_t *tempo,
                                     float *standard_error);
ombrel_list *recognizers_flush_key_sections(ombrel_instance *instance);
void recognizers_add_metrical_levels(ombrel_instance *instance);
ombrel_list *recognizers_flush_notes(ombrel_instance *instance, int32_t tempo);
ombrel_list *recognizers_flush_chords(ombrel_instance *instance, int32_t tempo);
ombrel_list *recognizers_collect_melody(ombrel_instance *instance, int32_t tempo);

// Sets the tuner's bypass; false while no tuner exists.
bool ombrel_tuner_set_bypass(ombrel_instance *instance, bool bypass);
// The fingering's per-string frets, or null without fingering.
const int32_t *ombrel_fingering_frets(const ombrel_instance *instance);
// The lowest fret above 0 of the current fingering, -1 when none.
int32_t ombrel_fingering_position(const ombrel_instance *instance);
int32_t ombrel_fingering_status(const ombrel_instance *instance);
