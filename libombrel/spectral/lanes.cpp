/*
 * Initialises the compiler's processor detection, then asks it about AVX.
 */
#include "spectral/lanes.h"

bool processor_has_avx(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
