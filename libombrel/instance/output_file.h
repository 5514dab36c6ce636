// Files that appear under their final name only once they are complete: a
// failed or cancelled conversion leaves no truncated file, and an existing
// file of the same name stays as it was until the new one replaces it.
#pragma once

#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Why a name cannot take an output.
enum {
    OUTPUT_TARGET_OK = 0,
    OUTPUT_TARGET_SYSTEM_ERROR, // `error` holds the errno
    OUTPUT_TARGET_FOLDER,
    OUTPUT_TARGET_NOT_PLAIN, // a device, pipe or socket
    OUTPUT_TARGET_READ_ONLY, // an existing file its owner may not write
    OUTPUT_TARGET_IS_INPUT,  // the conversion's own input file
    OUTPUT_TARGET_IS_OUTPUT  // the side file's name reaches the output itself
};

// The file an output name stands for: the name's symbolic links followed to
// their end, so that the link stays and its target gets the new file.
typedef struct {
    char path[PATH_MAX];
    bool exists;
    dev_t device; // of an existing target
    ino_t inode;
    int problem; // an OUTPUT_TARGET_ value
    int error;
} output_target;

// Resolves `path` and checks that a conversion may replace (or create) it
// and write into its folder. False with t->problem set when it may not.
bool output_target_resolve(output_target *t, const char *path);
// An existing target that is this file (device and inode, not the name).
bool output_target_is(const output_target *t, dev_t device, ino_t inode);
// The reason a resolved target was refused, for a message.
const char *output_target_reason(const output_target *t);

typedef struct {
    FILE *stream; // open while being written
    output_target target;
    char temporary_path[PATH_MAX]; // empty once published or discarded
} output_file;

// Resolves `path` (output_target_resolve), creates a uniquely named file
// beside its target (the umask applies) and opens it for writing. False with
// file->target saying why when the target is refused, the folder cannot take
// the file or the name is too long.
bool output_file_open(output_file *file, const char *path);
// Flushes and closes the temporary; false (and the temporary removed) when a
// write, the flush or the close failed.
bool output_file_finish(output_file *file);
// Moves a finished temporary to the target, replacing any file there in one
// step; false (and the temporary removed) when that fails.
bool output_file_publish(output_file *file);
// output_file_finish, then output_file_publish.
bool output_file_commit(output_file *file);
// Closes and removes the temporary; the target is left untouched. Safe to
// call in any state, and more than once.
void output_file_discard(output_file *file);

// A new empty file "<dir>/ombrelXXXXXX" open for reading and writing; its
// name goes to `path`. Null when it cannot be made or the name does not fit.
FILE *named_temporary_file(const char *dir, char *path, size_t size);
// The temporary directory: TMPDIR when set, else the system's. False when the
// path does not fit `size`.
bool system_temporary_directory(char *buffer, size_t size);
