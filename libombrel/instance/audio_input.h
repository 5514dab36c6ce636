// The audio file a conversion reads: only plain files, opened once, and MPEG
// streams read to their real end past damage their decoder gives up on.
#pragma once

#include <sndfile.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

typedef struct {
    SNDFILE *file; // the current decoder; null once an MPEG stream is spent
    SF_INFO info;  // as the file was first opened
    int descriptor;
    off_t size;   // of the file in bytes
    dev_t device; // the file itself, whatever its name
    ino_t inode;
    // MPEG streams only:
    FILE *stream;           // the bytes behind `file`, else null
    off_t base;             // where the current decoder's stream starts
    off_t frames_from;      // a frame boundary up to which the audio is counted,
    int64_t frames_samples; // and the samples per channel before it
    int64_t decoded;        // samples the decoders gave
    int64_t trail;          // samples the decoded audio trails the frames by
    bool trail_known;
    int64_t silence;     // samples of silence put in for damaged stretches
    int64_t silence_due; // of those, not yet read
    off_t first_stop;    // where a decoder first stopped early, -1 never
    off_t lost;          // bytes no decoder could read
    bool warned;         // the early stops were reported
} audio_input;

// Null when `path` (links followed) is a plain file; else why not, for a
// message. *identity gets the file's device and inode either way it exists.
const char *audio_input_problem(const char *path, struct stat *identity);
// Opens a plain file for reading without ever opening anything else (a pipe
// would block, a device could be read without end). False with *problem
// saying why when it is refused or libsndfile cannot read it. The record
// must stay where it is until closed: the decoder reads through it.
bool audio_input_open(audio_input *a, const char *path, const char **problem);
// Up to `count` interleaved samples (a multiple of the channel count); 0 at
// the end. An MPEG decoder that stops before the end of its file is followed
// by a new one from the next intact frame, with silence for the audio the
// damaged stretch held so that what follows keeps its time; at the end
// standard error tells how much was read.
sf_count_t audio_input_read(audio_input *a, float *samples, sf_count_t count);
void audio_input_close(audio_input *a);
