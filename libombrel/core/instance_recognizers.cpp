#include "core/instance_recognizers.h"

void recognizers_open(ombrel_instance *) {}

void recognizers_clear(ombrel_instance *) {}

void recognizers_close(ombrel_instance *) {}

bool ombrel_tuner_set_bypass(ombrel_instance *instance, bool)
{
    return instance && instance->tuner != nullptr;
}

const int32_t *ombrel_fingering_frets(const ombrel_instance *) { return nullptr; }

int32_t ombrel_fingering_position(const ombrel_instance *) { return -1; }

int32_t ombrel_fingering_status(const ombrel_instance *) { return 0; }

void compute_instance_chroma(ombrel_instance *) {}

const ombrel_event *recognizers_feed_notes(ombrel_instance *, int32_t *count)
{
    *count = 0;
    return nullptr;
}

void recognizers_feed_tuner(ombrel_instance *) {}

void ombrel_analyse_frame(ombrel_instance *) {}

ombrel_list *recognizers_note_track(const ombrel_instance *) { return nullptr; }

ombrel_list *recognizers_chord_track(const ombrel_instance *) { return nullptr; }

ombrel_list *recognizers_flush_beats(ombrel_instance *, int32_t *, float *) { return nullptr; }

ombrel_list *recognizers_flush_key_sections(ombrel_instance *) { return nullptr; }

void recognizers_add_metrical_levels(ombrel_instance *) {}

ombrel_list *recognizers_flush_notes(ombrel_instance *, int32_t) { return nullptr; }

ombrel_list *recognizers_flush_chords(ombrel_instance *, int32_t) { return nullptr; }

ombrel_list *recognizers_collect_melody(ombrel_instance *, int32_t) { return nullptr; }
