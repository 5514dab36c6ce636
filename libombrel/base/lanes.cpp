/*
 * Asks the compiler's runtime processor check whether AVX code can run.
 */
#include "base/lanes.h"

bool processor_has_avx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
