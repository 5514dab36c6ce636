#include "instance/audio_input.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "instance/mpeg_frames.h"

namespace {

// --- Plain files only ---------------------------------------------------------

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a plain file";
}

// --- The byte stream behind an MPEG decoder --------------------------------------
// libsndfile takes a compressed stream's length from its length header, or
// from the decoder's estimate when it can seek to the end, and stops reading
// there: a header claiming too few frames, or an estimate from a few large
// frames, would cut the audio short. This stream cannot seek to its end, so
// the decoder has no estimate and libsndfile reads until it gives no more.
// Its start is `base`, where the current decoder took over.

sf_count_t stream_length(void *user)
{
    const audio_input *a = static_cast<const audio_input *>(user);
    return static_cast<sf_count_t>(a->size - a->base);
}

sf_count_t stream_tell(void *user)
{
    const audio_input *a = static_cast<const audio_input *>(user);
    const off_t at = ftello(a->stream);
    return at < 0 ? -1 : static_cast<sf_count_t>(at - a->base);
}

sf_count_t stream_seek(sf_count_t offset, int whence, void *user)
{
    const audio_input *a = static_cast<const audio_input *>(user);
    if (whence == SEEK_END) return -1;
    const off_t to =
        whence == SEEK_SET ? a->base + static_cast<off_t>(offset) : static_cast<off_t>(offset);
    if (fseeko(a->stream, to, whence) != 0) return -1;
    return stream_tell(user);
}

sf_count_t stream_read(void *data, sf_count_t count, void *user)
{
    return static_cast<sf_count_t>(
        fread(data, 1, static_cast<size_t>(count), static_cast<const audio_input *>(user)->stream));
}

sf_count_t stream_write(const void *, sf_count_t, void *) { return 0; }

SF_VIRTUAL_IO mpeg_stream = {stream_length, stream_seek, stream_read, stream_write, stream_tell};

// A decoder for the stream from `at`; false when none opens there or its
// audio is not the file's.
bool open_decoder_at(audio_input *a, off_t at)
{
    a->base = at;
    if (fseeko(a->stream, at, SEEK_SET) != 0) return false;
    SF_INFO info = {};
    a->file = sf_open_virtual(&mpeg_stream, SFM_READ, &info, a);
    if (a->file && info.samplerate == a->info.samplerate && info.channels == a->info.channels)
        return true;
    if (a->file) sf_close(a->file);
    a->file = nullptr;
    return false;
}

// After the decoder gave no more before the end of the file: a new one from
// the next intact frame, after as much silence as the audio the frames up to
// there held and the decoders did not give. False when no frame after the
// stop can be decoded.
bool resume_after_early_stop(audio_input *a)
{
    const int fd = fileno(a->stream);
    const off_t stopped = ftello(a->stream);
    sf_close(a->file);
    a->file = nullptr;
    if (stopped < 0 || mpeg_only_tags_left(fd, stopped, a->size)) return false;
    if (a->first_stop < 0) a->first_stop = stopped;
    // Every new decoder reads at least a header, so the search moves on.
    for (off_t from = stopped > a->base ? stopped : a->base + 1;;) {
        const off_t next =
            mpeg_next_intact_frame(fd, from, a->size, a->info.samplerate, a->info.channels);
        if (next < 0) {
            a->lost += a->size - stopped;
            return false;
        }
        if (open_decoder_at(a, next)) {
            a->lost += next > stopped ? next - stopped : 0;
            int64_t estimated = 0;
            a->frames_samples += mpeg_samples_between(fd, a->frames_from, next, &estimated);
            a->frames_from = next;
            const int64_t channels = a->info.channels;
            // Up to the first damage the decoder gave every frame but the
            // encoder's delay, which it trims: that much it always trails.
            if (!a->trail_known) {
                const int64_t trail = (a->frames_samples - estimated) * channels - a->decoded;
                a->trail = trail > 0 ? trail : 0;
                a->trail_known = true;
            }
            int64_t due = a->frames_samples * channels - a->trail - a->decoded - a->silence;
            due -= due % channels;
            if (due > 0) {
                a->silence += due;
                a->silence_due = due;
            }
            return true;
        }
        from = next + 1;
    }
}

double seconds_of(const audio_input *a, int64_t samples)
{
    return static_cast<double>(samples) / static_cast<double>(a->info.channels) /
           static_cast<double>(a->info.samplerate);
}

} // namespace

const char *audio_input_problem(const char *path, struct stat *identity)
{
    if (!path || !*path) return strerror(ENOENT);
    if (stat(path, identity) != 0) return strerror(errno);
    return S_ISREG(identity->st_mode) ? nullptr : kind_of(identity->st_mode);
}

bool audio_input_open(audio_input *a, const char *path, const char **problem)
{
    memset(a, 0, sizeof *a);
    a->descriptor = -1;
    a->first_stop = -1;
    struct stat named;
    *problem = audio_input_problem(path, &named);
    if (*problem) return false;
    // Without O_NONBLOCK a pipe put in the file's place would block here.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = strerror(errno);
        return false;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        close(fd);
        *problem = "is not a plain file";
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    a->descriptor = fd;
    a->size = opened.st_size;
    a->device = opened.st_dev;
    a->inode = opened.st_ino;
    *problem = "is no audio file this program reads";
    a->file = sf_open_fd(fd, SFM_READ, &a->info, SF_FALSE);
    if (!a->file) {
        audio_input_close(a);
        return false;
    }
    if ((a->info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
        *problem = nullptr;
        return true;
    }
    sf_close(a->file);
    a->file = nullptr;
    if (lseek(fd, 0, SEEK_SET) != 0 || !(a->stream = fdopen(fd, "rb"))) {
        audio_input_close(a);
        return false;
    }
    a->descriptor = -1; // the stream owns it now
    a->frames_from = mpeg_audio_start(fd, a->size);
    if (!open_decoder_at(a, 0)) {
        audio_input_close(a);
        return false;
    }
    *problem = nullptr;
    return true;
}

sf_count_t audio_input_read(audio_input *a, float *samples, sf_count_t count)
{
    while (a->file) {
        if (a->silence_due > 0) {
            const sf_count_t n =
                a->silence_due < count ? static_cast<sf_count_t>(a->silence_due) : count;
            memset(samples, 0, sizeof(float) * static_cast<size_t>(n));
            a->silence_due -= n;
            return n;
        }
        const sf_count_t n = sf_read_float(a->file, samples, count);
        if (n > 0) {
            a->decoded += n;
            return n;
        }
        if (!a->stream || !resume_after_early_stop(a)) break;
    }
    if (a->first_stop >= 0 && !a->warned) {
        fprintf(
            stderr,
            "Warning: The MP3 decoder stopped early at byte %lld of %lld; %lld bytes could not be "
            "decoded and %.2f seconds of silence stand in for them; %.2f seconds of audio were "
            "read.\n",
            static_cast<long long>(a->first_stop), static_cast<long long>(a->size),
            static_cast<long long>(a->lost), seconds_of(a, a->silence), seconds_of(a, a->decoded));
        a->warned = true;
    }
    return 0;
}

void audio_input_close(audio_input *a)
{
    if (a->file) sf_close(a->file);
    if (a->stream) fclose(a->stream);
    if (a->descriptor >= 0) close(a->descriptor);
    a->file = nullptr;
    a->stream = nullptr;
    a->descriptor = -1;
}
