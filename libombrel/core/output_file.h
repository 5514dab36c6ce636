// Files that appear under their final name only once they are complete: a
// failed or cancelled conversion leaves no truncated file, and an existing
// file of the same name stays as it was until the new one replaces it.
#pragma once

#include <limits.h>
#include <stdbool.h>
#include <stdio.h>

typedef struct {
    FILE *stream; // open while being written
    char final_path[PATH_MAX];
    char temporary_path[PATH_MAX]; // empty once published or discarded
} output_file;

// Creates a uniquely named file beside `path` (the umask applies) and opens
// it for writing. False when the folder cannot take it, the path is too long,
// or something other than a plain file (a device, a folder) has the name.
bool output_file_open(output_file *file, const char *path);
// Flushes and closes the temporary; false (and the temporary removed) when a
// write, the flush or the close failed.
bool output_file_finish(output_file *file);
// Moves a finished temporary to the final name, replacing any file there in
// one step; false (and the temporary removed) when that fails.
bool output_file_publish(output_file *file);
// output_file_finish, then output_file_publish.
bool output_file_commit(output_file *file);
// Closes and removes the temporary; the final name is left untouched. Safe
// to call in any state, and more than once.
void output_file_discard(output_file *file);

// A new empty file "<dir>/ombrelXXXXXX" open for reading and writing; its
// name goes to `path`. Null when it cannot be made or the name does not fit.
FILE *named_temporary_file(const char *dir, char *path, size_t size);
// The temporary directory: TMPDIR when set, else the system's. False when the
// path does not fit `size`.
bool system_temporary_directory(char *buffer, size_t size);
