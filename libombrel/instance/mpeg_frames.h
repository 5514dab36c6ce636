// The frame structure of an MPEG audio file (layers I to III), read from its
// bytes without decoding: where intact frames begin after damage, and how
// much audio a stretch of the file holds.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

// Where the audio frames begin: after an ID3 version 2 tag and a Xing, Info
// or VBRI header frame, which hold no audio. `size` is the file's.
off_t mpeg_audio_start(int fd, off_t size);
// The first byte at or after `from` where a frame of this rate and channel
// count begins and two more of its kind follow (or the file ends); -1 when
// there is none.
off_t mpeg_next_intact_frame(int fd, off_t from, off_t size, int rate, int channels);
// Samples per channel of the frames from `from` (where a frame begins) up to
// `to` (where the next intact frame begins). Damaged bytes on the way count
// as the frames of the mean length of those around them they could hold;
// *estimated gets the samples of that estimate.
int64_t mpeg_samples_between(int fd, off_t from, off_t to, int64_t *estimated);
// Nothing but tags (ID3 version 1, APE, Lyrics3) from `from` to the end.
bool mpeg_only_tags_left(int fd, off_t from, off_t size);
