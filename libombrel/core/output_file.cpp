/*
 * Output is written to a sibling file in the target's folder and renamed over the target at the
 * end, which works in one step because both names are in the same folder. The order is open, write
 * through `stream`, finish, publish. Two fields carry the state between calls: a non-null `stream`
 * means writing is still going on, and a non-empty `temporary_path` means a file on disk that must
 * still be renamed or unlinked.
 */
#include "core/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Distinguishes the temporaries of conversions running at once in one process.
unsigned next_serial()
{
    // Relaxed order is enough, since only the uniqueness of each number matters.
    static unsigned counter = 0;
    return __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
}

void remove_temporary(output_file *file)
{
    if (file->temporary_path[0]) unlink(file->temporary_path);
    file->temporary_path[0] = '\0';
}

} // namespace

bool output_file_open(output_file *file, const char *path)
{
    // Both paths and the stream are reset before the first return, so output_file_discard can
    // follow a failed open.
    file->stream = nullptr;
    file->final_path[0] = file->temporary_path[0] = '\0';
    const int n = snprintf(file->final_path, sizeof file->final_path, "%s", path);
    if (n < 0 || (size_t)n >= sizeof file->final_path) return false;
    // A rename would replace a device, a pipe or a folder of that name with a
    // plain file; only plain files are outputs.
    struct stat existing;
    if (stat(path, &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int m = snprintf(file->temporary_path, sizeof file->temporary_path, "%s.%ld-%u.part",
                               path, (long)getpid(), next_serial());
        if (m < 0 || (size_t)m >= sizeof file->temporary_path) break;
        // Not mkstemp: its mode 0600 would stay with the renamed file.
        const int fd = open(file->temporary_path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            // A leftover with the same process id and serial is skipped; the next attempt draws a
            // new serial.
            if (errno == EEXIST) continue;
            break;
        }
        file->stream = fdopen(fd, "w");
        if (file->stream) return true;
        close(fd);
        remove_temporary(file);
        return false;
    }
    // Clears the name of a file this call did not create, so that a later discard cannot unlink
    // it.
    file->temporary_path[0] = '\0';
    return false;
}

bool output_file_finish(output_file *file)
{
    if (!file->stream) return false;
    bool ok = fflush(file->stream) == 0 && !ferror(file->stream);
    // fclose stands left of && so that the stream is closed even after a failed flush.
    ok = fclose(file->stream) == 0 && ok;
    file->stream = nullptr;
    if (!ok) remove_temporary(file);
    return ok;
}

bool output_file_publish(output_file *file)
{
    if (file->stream || !file->temporary_path[0]) return false;
    const bool ok = rename(file->temporary_path, file->final_path) == 0;
    if (ok)
        file->temporary_path[0] = '\0';
    else
        remove_temporary(file);
    return ok;
}

bool output_file_commit(output_file *file)
{
    return output_file_finish(file) && output_file_publish(file);
}

void output_file_discard(output_file *file)
{
    if (file->stream) fclose(file->stream);
    file->stream = nullptr;
    remove_temporary(file);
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
    // An empty TMPDIR counts as unset.
    if (!dir || !*dir) dir = P_tmpdir;
    const int n = snprintf(buffer, size, "%s", dir);
    return n > 0 && (size_t)n < size;
}
