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
