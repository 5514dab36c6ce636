// Turns the recognizers' history of a whole file into the result lists.
#pragma once

#include "core/instance.h"

void ombrel_post_process(ombrel_instance *instance);
