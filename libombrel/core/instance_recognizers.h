// The per-frame recognizers, tuner and fingering of an instance: opened at
// initialisation, cleared by reset, closed by finalisation. Each recognizer
// joins the instance here and nowhere else.
#pragma once

#include "core/instance.h"

void recognizers_open(ombrel_instance *instance);
void recognizers_clear(ombrel_instance *instance);
void recognizers_close(ombrel_instance *instance);

// Sets the tuner's bypass; false while no tuner exists.
bool ombrel_tuner_set_bypass(ombrel_instance *instance, bool bypass);
// The fingering's per-string frets, or null without fingering.
const int32_t *ombrel_fingering_frets(const ombrel_instance *instance);
// The lowest fret above 0 of the current fingering, -1 when none.
int32_t ombrel_fingering_position(const ombrel_instance *instance);
int32_t ombrel_fingering_status(const ombrel_instance *instance);
