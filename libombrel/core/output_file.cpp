#include "core/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

bool output_file_open(output_file *file, const char *path)
{
    file->stream = nullptr;
    file->final_path[0] = file->temporary_path[0] = '\0';
    const int n = snprintf(file->final_path, sizeof file->final_path, "%s", path);
    if (n < 0 || (size_t)n >= sizeof file->final_path) return false;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned serial = __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
        const int m = snprintf(file->temporary_path, sizeof file->temporary_path, "%s.%ld-%u.part",
                               path, (long)getpid(), serial);
        if (m < 0 || (size_t)m >= sizeof file->temporary_path) return false;
        const int fd = open(file->temporary_path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        file->stream = fdopen(fd, "w");
        if (!file->stream) {
            close(fd);
            unlink(file->temporary_path);
            return false;
        }
        return true;
    }
    return false;
}

bool output_file_commit(output_file *file)
{
    if (!file->stream) return false;
    bool ok = fflush(file->stream) == 0 && !ferror(file->stream);
    ok = fclose(file->stream) == 0 && ok;
    file->stream = nullptr;
    ok = ok && rename(file->temporary_path, file->final_path) == 0;
    if (!ok) unlink(file->temporary_path);
    return ok;
}

void output_file_discard(output_file *file)
{
    if (!file->stream) return;
    fclose(file->stream);
    file->stream = nullptr;
    unlink(file->temporary_path);
}

FILE *named_temporary_file(const char *dir, char *path, size_t size)
{
    const int n = snprintf(path, size, "%s/ombrelXXXXXX", dir);
    if (n < 0 || (size_t)n >= size) return nullptr;
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, "w+");
    if (!stream) {
        close(fd);
        unlink(path);
    }
    return stream;
}

bool system_temporary_directory(char *buffer, size_t size)
{
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = P_tmpdir;
    const int n = snprintf(buffer, size, "%s", dir);
    return n > 0 && (size_t)n < size;
}
