// Turns the recognizers' history of a whole file into the result lists.
#pragma once

#include "instance/instance.h"

void ombrel_post_process(ombrel_instance *instance);
// Frees the five result lists, so that a conversion writes only its own.
void clear_result_lists(ombrel_instance *instance);
