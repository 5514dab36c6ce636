// Zeroed heap memory for the library's records and buffers. Running out of
// memory ends the process after perror(name): nothing in the library could
// go on without the buffer.
#pragma once

#include <stdio.h>
#include <stdlib.h>

static inline void *allocate_or_exit(size_t count, size_t size, const char *name)
{
    void *p = calloc(count ? count : 1, size ? size : 1);
    if (!p) {
        if (name) perror(name);
        exit(1);
    }
    return p;
}
