/*
 * Resolves an output name through its symbolic links to the file it stands for, checks that this
 * file may be replaced, and writes the new content to a temporary beside it that a rename then
 * moves into place. The calls run in the order open, write to the stream, finish, publish; commit
 * joins the last two, and discard abandons the work. They share two markers: a non-null stream
 * means the temporary is still open, and a non-empty temporary path means there is a file to
 * remove or rename.
 */
#include "instance/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before a name counts as a loop, as the system's own limit.
constexpr int most_link_hops = 40;

// Distinguishes the temporaries of conversions running at once in one process.
unsigned next_serial()
{
    static unsigned counter = 0;
    // Relaxed order is enough: the threads need different numbers, but no other memory is handed
    // over through the counter.
    return __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED);
}

// The empty path marks that nothing is left to delete, so a second call does no harm.
void remove_temporary(output_file *file)
{
    if (file->temporary_path[0]) unlink(file->temporary_path);
    file->temporary_path[0] = '\0';
}

// Returns false in every case, so that a caller can record the reason and leave in one statement.
bool refuse(output_target *t, int problem, int error = 0)
{
    t->problem = problem;
    t->error = error;
    return false;
}

// `target` of a link read at `link`: absolute as it is, relative from the
// link's folder.
bool follow_link(char *link, size_t size, const char *target)
{
    const char *slash = strrchr(link, '/');
    // The length of the link's folder, slash included. For the link "/music/a.wav" and the target
    // "b.wav" the slash is at 6, so 7 characters stay and the result is "/music/b.wav"; an
    // absolute target keeps 0.
    const int folder = target[0] == '/' || !slash ? 0 : static_cast<int>(slash - link + 1);
    // Joined in a separate buffer because `link` is also a source, and snprintf must not write
    // over what it reads.
    char joined[PATH_MAX];
    const int n = snprintf(joined, sizeof joined, "%.*s%s", folder, link, target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof joined || static_cast<size_t>(n) >= size)
        return false;
    memcpy(link, joined, static_cast<size_t>(n) + 1);
    return true;
}

// The folder a file of that name lives in must take new files: the
// temporary is made there.
bool folder_writable(const char *path)
{
    // Making a file needs both write and search permission on the folder. AT_EACCESS tests the
    // effective ids, which are those open() goes by.
    const char *slash = strrchr(path, '/');
    if (!slash) return faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0;
    char folder[PATH_MAX];
    // For a file in the root, such as "/a.wav", the slash itself is kept; a length of 0 would give
    // an empty folder name.
    const int length = slash == path ? 1 : static_cast<int>(slash - path);
    snprintf(folder, sizeof folder, "%.*s", length, path);
    return faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

bool output_target_resolve(output_target *t, const char *path)
{
    t->path[0] = '\0';
    t->exists = false;
    t->device = 0;
    t->inode = 0;
    t->problem = OUTPUT_TARGET_OK;
    t->error = 0;
    if (!path || !*path) return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, ENOENT);
    const int n = snprintf(t->path, sizeof t->path, "%s", path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof t->path)
        return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, ENAMETOOLONG);

    struct stat st;
    for (int hops = 0;; ++hops) {
        // lstat looks at the link itself, where stat would hide it. When the loop ends at an
        // existing file, `st` describes that file and is used again below.
        if (lstat(t->path, &st) != 0) {
            if (errno != ENOENT) return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, errno);
            break; // a new file, or a link to one not yet made
        }
        if (!S_ISLNK(st.st_mode)) {
            t->exists = true;
            break;
        }
        // Hops 0 to 39 follow 40 links; if the name is still a link after that, it is refused.
        if (hops == most_link_hops) return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, ELOOP);
        char target[PATH_MAX];
        // readlink adds no terminator, so one byte is kept for it.
        const ssize_t length = readlink(t->path, target, sizeof target - 1);
        if (length < 0) return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, errno);
        target[length] = '\0';
        if (!follow_link(t->path, sizeof t->path, target))
            return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, ENAMETOOLONG);
    }

    // The name as the system follows it must reach the same file: links of
    // /proc to pipes, terminals or deleted files name nothing replaceable.
    struct stat followed;
    // Asks about the name as given, not the resolved t->path, so that the two answers can be
    // compared.
    const bool reachable = stat(path, &followed) == 0;
    if (!reachable && errno != ENOENT) return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, errno);
    if (reachable && S_ISDIR(followed.st_mode)) return refuse(t, OUTPUT_TARGET_FOLDER);
    if (reachable && !S_ISREG(followed.st_mode)) return refuse(t, OUTPUT_TARGET_NOT_PLAIN);
    // A /proc link to a deleted file shows the case: its text names nothing that exists, yet stat
    // still reaches the file. A link to a file not yet made passes, as both sides find nothing.
    if (reachable != t->exists ||
        (reachable && (followed.st_dev != st.st_dev || followed.st_ino != st.st_ino)))
        return refuse(t, OUTPUT_TARGET_NOT_PLAIN);
    if (t->exists) {
        t->device = st.st_dev;
        t->inode = st.st_ino;
        // As cp does: a file its owner protected from writing stays.
        if (!(st.st_mode & S_IWUSR) || faccessat(AT_FDCWD, t->path, W_OK, AT_EACCESS) != 0)
            return refuse(t, OUTPUT_TARGET_READ_ONLY);
    }
    if (!folder_writable(t->path)) return refuse(t, OUTPUT_TARGET_SYSTEM_ERROR, errno);
    return true;
}

// Comparing device and inode also recognises a hard link under another name. A target still to be
// created matches nothing.
bool output_target_is(const output_target *t, dev_t device, ino_t inode)
{
    return t->exists && t->device == device && t->inode == inode;
}

const char *output_target_reason(const output_target *t)
{
    switch (t->problem) {
    case OUTPUT_TARGET_OK: return "can be written";
    case OUTPUT_TARGET_FOLDER: return "is a folder";
    case OUTPUT_TARGET_NOT_PLAIN: return "is not a plain file";
    case OUTPUT_TARGET_READ_ONLY: return "is write-protected";
    case OUTPUT_TARGET_IS_INPUT: return "would replace the input file";
    case OUTPUT_TARGET_IS_OUTPUT: return "would replace the output file";
    default: return strerror(t->error);
    }
}

bool output_file_open(output_file *file, const char *path)
{
    // Cleared before anything can fail, so that output_file_discard has nothing to close or remove
    // after a refused target.
    file->stream = nullptr;
    file->temporary_path[0] = '\0';
    if (!output_target_resolve(&file->target, path)) return false;
    const char *final_path = file->target.path;
    // Only a name already taken leads to another attempt, each with a new serial. Process 812 with
    // serial 0 turns "song.wav" into "song.wav.812-0.part"; staying in the same folder matters
    // because rename cannot cross file systems.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int m = snprintf(file->temporary_path, sizeof file->temporary_path, "%s.%ld-%u.part",
                               final_path, static_cast<long>(getpid()), next_serial());
        if (m < 0 || static_cast<size_t>(m) >= sizeof file->temporary_path) {
            // The name was cut short and nothing was created under it; left in place, it could
            // make a later discard unlink some other file.
            file->temporary_path[0] = '\0';
            return refuse(&file->target, OUTPUT_TARGET_SYSTEM_ERROR, ENAMETOOLONG);
        }
        // Not mkstemp: its mode 0600 would stay with the renamed file.
        const int fd = open(file->temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            file->temporary_path[0] = '\0';
            return refuse(&file->target, OUTPUT_TARGET_SYSTEM_ERROR, errno);
        }
        file->stream = fdopen(fd, "w");
        if (file->stream) return true;
        // Saved first, since close and unlink may overwrite errno.
        const int error = errno;
        close(fd);
        remove_temporary(file);
        return refuse(&file->target, OUTPUT_TARGET_SYSTEM_ERROR, error);
    }
    file->temporary_path[0] = '\0';
    return refuse(&file->target, OUTPUT_TARGET_SYSTEM_ERROR, EEXIST);
}

bool output_file_finish(output_file *file)
{
    if (!file->stream) return false;
    bool ok = fflush(file->stream) == 0 && !ferror(file->stream);
    // fclose stands before `ok` so that it runs even after a failed flush; the other way round the
    // stream would stay open.
    ok = fclose(file->stream) == 0 && ok;
    file->stream = nullptr;
    if (!ok) remove_temporary(file);
    return ok;
}

bool output_file_publish(output_file *file)
{
    // Refuses while the stream is open, and also after a failed finish, a discard or an earlier
    // publish, all of which leave the path empty.
    if (file->stream || !file->temporary_path[0]) return false;
    const bool ok = rename(file->temporary_path, file->target.path) == 0;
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
    // The result of fclose does not matter here, as the content is thrown away. After a publish
    // the path is empty, so the finished file is not touched.
    if (file->stream) fclose(file->stream);
    file->stream = nullptr;
    remove_temporary(file);
}

FILE *named_temporary_file(const char *dir, char *path, size_t size)
{
    const int n = snprintf(path, size, "%s/ombrelXXXXXX", dir);
    // Checked before mkstemp, which needs the six X at the end of the name and replaces them in
    // `path` itself.
    if (n < 0 || static_cast<size_t>(n) >= size) return nullptr;
    const int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, "w+");
    // Without a stream the descriptor still belongs to this function, which must close it and
    // remove the file.
    if (!stream) {
        close(fd);
        unlink(path);
    }
    return stream;
}

bool system_temporary_directory(char *buffer, size_t size)
{
    const char *dir = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise names built from it would begin at the root.
    if (!dir || !*dir) dir = P_tmpdir;
    const int n = snprintf(buffer, size, "%s", dir);
    return n > 0 && static_cast<size_t>(n) < size;
}
