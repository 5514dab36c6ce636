// Whether the processor runs eight-lane (AVX) float code. The wide and the
// narrow forms of a loop do the same IEEE operations in the same order and
// neither fuses a multiply with an add, so they give the same floats.
#pragma once

#include <stdbool.h>

bool processor_has_avx(void);
