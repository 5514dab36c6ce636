// Counts heap calls in a test executable: include it in exactly one file of
// the executable. The sanitizer build replaces the allocator, so counting is
// left out there and COUNT_ALLOCATIONS stays undefined.
#pragma once

#include <stddef.h>

#if !defined(__SANITIZE_ADDRESS__)
#define COUNT_ALLOCATIONS 1
// glibc's own entry points; the sanitizer build replaces the allocator, so
// the counting is left out there.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

static bool counting = false;
static long allocations = 0;

extern "C" void *malloc(size_t size)
{
    if (counting) ++allocations;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size)
{
    if (counting) ++allocations;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, size_t size)
{
    if (counting) ++allocations;
    return __libc_realloc(p, size);
}
extern "C" void free(void *p)
{
    if (counting) ++allocations;
    __libc_free(p);
}
#endif
