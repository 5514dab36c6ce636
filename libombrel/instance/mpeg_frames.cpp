#include "instance/mpeg_frames.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/allocate.h"

namespace {

// The longest MPEG audio frame: layer II at 160 kbit/s and 8000 Hz, padded.
constexpr size_t longest_frame = 2881;
// Frames in a row that must follow one another before a position counts as
// the start of intact data; a false sync in damaged bytes rarely lines up
// with two more.
constexpr int confirming_frames = 3;
constexpr size_t scan_window = 64 * 1024;
constexpr size_t scan_overlap = confirming_frames * longest_frame + 4;
// A trailing ID3 version 1 tag, which decoders step over.
constexpr off_t id3v1_size = 128;

// Bytes of a frame header, and of an ID3 version 2 tag's header or footer.
constexpr size_t header_size = 4;
constexpr size_t id3v2_header_size = 10;
// Frames on either side of damaged bytes whose mean length estimates how
// many frames the damage took.
constexpr int frames_around_damage = 32;
// Where a header frame of the encoder names itself, at most.
constexpr size_t header_frame_tag_search = 48;

struct frame_header {
    int version; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    int layer;   // 1 to 3
    int rate;
    bool mono;
    size_t length; // bytes, header included
    int samples;   // per channel
};

// kbit/s by [MPEG 1 or not][layer - 1][bit-rate index 1..14].
const short bit_rates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
// Hz by [version][rate index].
const int sample_rates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// False unless the four bytes are a valid header of a frame with a fixed bit rate.
bool parse_header(const unsigned char *p, frame_header *h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = 4 - ((p[1] >> 1) & 3);
    const int bit_rate_index = p[2] >> 4;
    const int rate_index = (p[2] >> 2) & 3;
    const bool reserved_emphasis = (p[3] & 3) == 2;
    if (version == 1 || layer == 4 || bit_rate_index == 0 || bit_rate_index == 15 ||
        rate_index == 3 || reserved_emphasis)
        return false;
    const bool mpeg1 = version == 3;
    const long bit_rate = 1000L * bit_rates[mpeg1 ? 0 : 1][layer - 1][bit_rate_index];
    const long rate = sample_rates[version][rate_index];
    const long padding = (p[2] >> 1) & 1;
    long length;
    int samples;
    if (layer == 1) {
        length = (12 * bit_rate / rate + padding) * 4;
        samples = 384;
    } else if (layer == 3 && !mpeg1) {
        length = 72 * bit_rate / rate + padding;
        samples = 576;
    } else {
        length = 144 * bit_rate / rate + padding;
        samples = 1152;
    }
    *h = frame_header{
        version, layer, static_cast<int>(rate), (p[3] >> 6) == 3, static_cast<size_t>(length),
        samples};
    return true;
}

// A frame of the stream's rate and channels at `at`, followed by frames of
// the same kind (or by the end of the file).
bool intact_frames_at(const unsigned char *bytes, size_t count, size_t at, bool ends_file, int rate,
                      int channels)
{
    frame_header first;
    if (at + header_size > count || !parse_header(bytes + at, &first)) return false;
    if (first.rate != rate || first.mono != (channels == 1)) return false;
    size_t next = at + first.length;
    for (int k = 1; k < confirming_frames; ++k) {
        if (ends_file && next == count) return true;
        frame_header h;
        if (next + header_size > count || !parse_header(bytes + next, &h)) return false;
        if (h.version != first.version || h.layer != first.layer || h.rate != first.rate ||
            h.mono != first.mono)
            return false;
        next += h.length;
    }
    return true;
}

size_t read_at(int fd, unsigned char *buffer, size_t count, off_t at)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, buffer + done, count - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool header_at(int fd, off_t at, frame_header *h)
{
    unsigned char bytes[header_size];
    return read_at(fd, bytes, sizeof bytes, at) == sizeof bytes && parse_header(bytes, h);
}

// The frame at `at` carries the encoder's length header, not audio.
bool is_header_frame(int fd, off_t at, const frame_header &h)
{
    char bytes[header_frame_tag_search];
    const size_t n = read_at(fd, reinterpret_cast<unsigned char *>(bytes),
                             h.length < sizeof bytes ? h.length : sizeof bytes, at);
    for (size_t i = header_size; i + 4 <= n; ++i)
        if (!memcmp(bytes + i, "Xing", 4) || !memcmp(bytes + i, "Info", 4) ||
            !memcmp(bytes + i, "VBRI", 4))
            return true;
    return false;
}

} // namespace

off_t mpeg_audio_start(int fd, off_t size)
{
    off_t at = 0;
    unsigned char tag[id3v2_header_size];
    while (at < size && read_at(fd, tag, sizeof tag, at) == sizeof tag && !memcmp(tag, "ID3", 3)) {
        const off_t length =
            static_cast<off_t>(tag[6] & 0x7f) << 21 | static_cast<off_t>(tag[7] & 0x7f) << 14 |
            static_cast<off_t>(tag[8] & 0x7f) << 7 | static_cast<off_t>(tag[9] & 0x7f);
        const bool footer = tag[5] & 0x10;
        at += static_cast<off_t>(id3v2_header_size) + length +
              (footer ? static_cast<off_t>(id3v2_header_size) : 0);
    }
    frame_header h;
    if (at < size && header_at(fd, at, &h) && is_header_frame(fd, at, h))
        at += static_cast<off_t>(h.length);
    return at < size ? at : size;
}

off_t mpeg_next_intact_frame(int fd, off_t from, off_t size, int rate, int channels)
{
    unsigned char *buffer =
        allocate_or_exit<unsigned char>(scan_window + scan_overlap, "ombrel_decode");
    off_t found = -1;
    for (off_t at = from; at < size && found < 0; at += static_cast<off_t>(scan_window)) {
        const size_t n = read_at(fd, buffer, scan_window + scan_overlap, at);
        if (n == 0) break;
        const bool ends_file = at + static_cast<off_t>(n) >= size;
        const size_t candidates = n < scan_window ? n : scan_window;
        for (size_t i = 0; i < candidates && found < 0; ++i)
            if (buffer[i] == 0xFF && intact_frames_at(buffer, n, i, ends_file, rate, channels))
                found = at + static_cast<off_t>(i);
    }
    free(buffer);
    return found;
}

int64_t mpeg_samples_between(int fd, off_t from, off_t to, int64_t *estimated)
{
    *estimated = 0;
    // Lengths of the frames nearest the damage on either side, for its estimate.
    size_t nearby_bytes[2] = {0, 0};
    int nearby_frames[2] = {0, 0};
    size_t recent[frames_around_damage] = {};
    int64_t samples = 0;
    int walked = 0;
    off_t at = from;
    frame_header h;
    while (at < to && header_at(fd, at, &h) && at + static_cast<off_t>(h.length) <= to) {
        samples += h.samples;
        at += static_cast<off_t>(h.length);
        size_t &oldest = recent[walked++ % frames_around_damage];
        nearby_bytes[0] = nearby_bytes[0] - oldest + h.length;
        oldest = h.length;
    }
    if (at >= to) return samples;
    nearby_frames[0] = walked < frames_around_damage ? walked : frames_around_damage;
    // Damaged bytes: as many frames as frames of the mean length nearby fill.
    frame_header next;
    int samples_per_frame = 0;
    for (off_t after = to; nearby_frames[1] < frames_around_damage && header_at(fd, after, &next);
         after += static_cast<off_t>(next.length)) {
        if (!samples_per_frame) samples_per_frame = next.samples;
        nearby_bytes[1] += next.length;
        ++nearby_frames[1];
    }
    const size_t bytes = nearby_bytes[0] + nearby_bytes[1];
    const int frames = nearby_frames[0] + nearby_frames[1];
    if (!samples_per_frame || bytes == 0) return samples;
    const double mean_length = static_cast<double>(bytes) / frames;
    *estimated = static_cast<int64_t>(llround(static_cast<double>(to - at) / mean_length)) *
                 samples_per_frame;
    return samples + *estimated;
}

bool mpeg_only_tags_left(int fd, off_t from, off_t size)
{
    const off_t rest = size - from;
    if (rest <= 0) return true;
    char head[11] = "";
    read_at(fd, reinterpret_cast<unsigned char *>(head), sizeof head - 1, from);
    if (rest == id3v1_size && memcmp(head, "TAG", 3) == 0) return true;
    return memcmp(head, "APETAGEX", 8) == 0 || memcmp(head, "LYRICSBEGI", 10) == 0;
}
