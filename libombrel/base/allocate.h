// The one way the library takes heap memory for its records and buffers.
// Running out of memory ends the process after perror(name): nothing in the
// library could go on without the buffer, and no caller could mend it.
#pragma once

#include <stddef.h>

// count x size zeroed bytes; at least one byte, so a count of 0 still gives a
// pointer that free takes. A product above PTRDIFF_MAX (one that wraps in
// size_t among them), or memory the system does not give, prints `name`
// through perror (nothing for a null name) and ends the process with status 1.
void *allocate_or_exit(size_t count, size_t size, const char *name);

// `array` (null for none) resized to count x size bytes, its contents kept up
// to the smaller of the two sizes; bytes it gains are not cleared. Failure as
// for allocate_or_exit, with the old array left to the exiting process.
void *reallocate_or_exit(void *array, size_t count, size_t size, const char *name);

// The typed forms: count zeroed records of T, or `array` resized to count.
template <typename T> T *allocate_or_exit(size_t count, const char *name)
{
    return static_cast<T *>(allocate_or_exit(count, sizeof(T), name));
}

template <typename T> T *reallocate_or_exit(T *array, size_t count, const char *name)
{
    return static_cast<T *>(reallocate_or_exit(array, count, sizeof(T), name));
}
