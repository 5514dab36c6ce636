// The output of a file conversion: a note list, the MIDI-as-CSV text or a
// Standard MIDI File, with the side file of tempo, key and parts.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "instance/instance.h"

enum { OUTPUT_NOTE_LIST = 1, OUTPUT_CSV = 2, OUTPUT_MIDI = 3 };

// The format the output path's extension selects.
int32_t output_format_for_path(const char *path);
// The side file's path: the output path with its extension (after the last
// path separator) replaced by ".txt". False when it does not fit.
bool side_file_path(const char *output, char *buffer, size_t size);

// Returns an OMBREL_ result code. start_ms and end_ms bound the result
// lists; -1 means no bound.
int write_output(ombrel_instance *instance, const char *output, const char *temp_dir,
                 float start_ms, float end_ms);
int write_metadata(ombrel_instance *instance, const char *output);
// Before a conversion starts: OMBREL_OK when the output and (for the formats
// that have one) its side file can be written and neither is the input file
// given by device and inode; else OMBREL_ERROR_OPEN_OUTPUT after a message
// on standard error.
int check_output_names(const char *output, dev_t input_device, ino_t input_inode);
