#include "base/allocate.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

[[noreturn]] void fail(const char *name)
{
    if (errno == 0) errno = ENOMEM;
    if (name) perror(name);
    exit(1);
}

// A size that does not fit never reaches the allocator, which would have set
// errno itself.
[[noreturn]] void fail_size(const char *name)
{
    errno = ENOMEM;
    fail(name);
}

// No object may be larger than PTRDIFF_MAX bytes; asking the allocator for
// more, or for a product that wraps in size_t, is answered here.
bool fits(size_t count, size_t size)
{
    return size == 0 || count <= static_cast<size_t>(PTRDIFF_MAX) / size;
}

} // namespace

void *allocate_or_exit(size_t count, size_t size, const char *name)
{
    if (!fits(count, size)) fail_size(name);
    void *p = calloc(count ? count : 1, size ? size : 1);
    if (!p) fail(name);
    return p;
}

void *reallocate_or_exit(void *array, size_t count, size_t size, const char *name)
{
    if (!fits(count, size)) fail_size(name);
    const size_t bytes = count * size;
    void *p = realloc(array, bytes ? bytes : 1);
    if (!p) fail(name);
    return p;
}
