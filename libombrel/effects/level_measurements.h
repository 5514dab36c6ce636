// Level measurements over a file of raw interleaved 32-bit float samples:
// leading and trailing silence in whole 100 ms blocks, and the RMS level of
// a span. They stream the file one block at a time.
#pragma once

#include <stdint.h>
#include <stdio.h>

// threshold is a mean power; a block counts as silent unless its mean power
// is strictly greater. Reads from the file's current position; a null file
// gives 0.
int64_t measure_silence_from_beginning(FILE *file, int32_t rate, int32_t channels, float threshold);
// Walks back from the end of the file to its start; the file position
// afterwards is unspecified. A null file gives 0.
int64_t measure_silence_from_end(FILE *file, int32_t rate, int32_t channels, float threshold);
// dBFS of frames [start_frame, start_frame + frames); -100 for a null file or
// when no frame was read.
float measure_rms_level(FILE *file, int32_t rate, int32_t channels, int64_t start_frame,
                        int64_t frames);
