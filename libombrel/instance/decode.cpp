// Whole-file conversion: the audio file streams through temporary files of
// raw floats (read, mix-down, resampling), is measured, trimmed and
// normalised, then runs hop by hop through the real-time road before
// post-processing and the writer.
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "base/allocate.h"
#include "base/numeric.h"
#include "effects/level_measurements.h"
#include "instance/audio_input.h"
#include "instance/instance.h"
#include "instance/post_process.h"
#include "instance/process.h"
#include "instance/writers.h"
#include "spectral/resampler.h"

namespace {

// File rates the resampler serves; libsndfile opens files claiming any rate.
constexpr int32_t lowest_file_rate = RESAMPLER_LOWEST_RATE;
constexpr int32_t highest_file_rate = RESAMPLER_HIGHEST_RATE;

bool write_all(FILE *file, const float *data, size_t count)
{
    return fwrite(data, sizeof(float), count, file) == count;
}

// Buffered writes reach the disk only at the flush, so a full disk shows
// there; rewind would clear the error unseen.
bool finish_pass(FILE *file)
{
    const bool ok = fflush(file) == 0 && !ferror(file);
    rewind(file);
    return ok;
}

// --- The passes ----------------------------------------------------------------
// Each pass writes a new anonymous temporary file from the previous one and
// leaves it rewound; null when it cannot be created, *failed after a short
// write or a failed flush.

// The passes work in the blocks below but move them through the temporary
// files a batch at a time: each read and write is a system call, and the
// batch keeps them few while memory stays bounded.
constexpr size_t read_block_samples = 1024;
constexpr size_t mix_block_frames = 512;
constexpr size_t blocks_per_batch = 64;

// Every sample the decoder gives, until it gives no more; *frames is what was
// stored, whatever the file claimed. The decoder is asked for what the batch
// still has room for: the same samples in the same order as block by block,
// in far fewer reads. An MPEG stream is read block by block all the same:
// where the decoder of a damaged stream gives up, and so where the next one
// takes over, depends on how much it was asked for.
FILE *read_pass(audio_input *input, int32_t channels, int64_t *frames, bool *failed)
{
    FILE *out = tmpfile();
    if (!out) return nullptr;
    const size_t samples =
        read_block_samples / static_cast<size_t>(channels) * static_cast<size_t>(channels);
    const size_t room = samples * blocks_per_batch; // a whole number of frames
    const bool blockwise = input->stream != nullptr;
    float *batch = allocate_or_exit<float>(room, "ombrel_decode");
    size_t held = 0;
    int64_t stored = 0; // samples
    for (;;) {
        const size_t ask = blockwise ? samples : room - held;
        const sf_count_t n =
            audio_input_read(input, batch + held, static_cast<sf_count_t>(ask));
        if (n > 0) held += static_cast<size_t>(n);
        const bool end = n <= 0;
        if (held > 0 && (end || held + samples > room)) {
            const size_t written = fwrite(batch, sizeof(float), held, out);
            stored += static_cast<int64_t>(written);
            if (written < held) {
                *failed = true;
                break;
            }
            held = 0;
        }
        if (end) break;
    }
    free(batch);
    if (!finish_pass(out)) *failed = true;
    if (*failed) fputs("Warning: Decoded data is possibly incomplete.\n", stderr);
    *frames = stored / channels;
    return out;
}

FILE *mix_down_pass(FILE *in, bool *failed)
{
    FILE *out = tmpfile();
    if (!out) return nullptr;
    float *stereo =
        allocate_or_exit<float>(2 * mix_block_frames * blocks_per_batch, "ombrel_mix_down");
    float *mono = allocate_or_exit<float>(mix_block_frames * blocks_per_batch, "ombrel_mix_down");
    for (;;) {
        const size_t n = fread(stereo, sizeof(float) * 2, mix_block_frames * blocks_per_batch, in);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
        if (!write_all(out, mono, n)) {
            *failed = true;
            break;
        }
    }
    free(mono);
    free(stereo);
    if (!finish_pass(out)) *failed = true;
    return out;
}

// One channel, one hop of output per step; *frames becomes the count written.
// The input comes into a batch that each step takes its samples from, and
// the outputs leave a batch at a time.
FILE *resample_pass(FILE *in, int32_t from_rate, int32_t to_rate, int32_t hop, int64_t *frames,
                    bool *failed)
{
    FILE *out = tmpfile();
    if (!out) return nullptr;
    resampler *r = resampler_open(from_rate, to_rate, hop);
    if (!r) {
        *failed = true;
        return out;
    }
    const size_t largest = static_cast<size_t>(resampler_largest_input_size(r, hop));
    const size_t input_room = largest * blocks_per_batch;
    const size_t output_room = static_cast<size_t>(hop) * blocks_per_batch;
    float *input = allocate_or_exit<float>(input_room, "ombrel_resample");
    float *output = allocate_or_exit<float>(output_room, "ombrel_resample");
    size_t start = 0, held = 0, outputs = 0;
    bool input_ended = false;
    int64_t total = 0;
    for (;;) {
        // The input a hop needs depends on the phase the last hop left.
        const int32_t want = resampler_input_size(r, hop);
        if (want <= 0) break;
        if (held < static_cast<size_t>(want) && !input_ended) {
            memmove(input, input + start, held * sizeof(float));
            start = 0;
            const size_t room = input_room - held;
            const size_t got = fread(input + held, sizeof(float), room, in);
            held += got;
            input_ended = got < room;
        }
        const size_t n = held < static_cast<size_t>(want) ? held : static_cast<size_t>(want);
        if (n == 0) break;
        const int32_t produced =
            resampler_process(r, input + start, static_cast<int32_t>(n), output + outputs, hop);
        start += n;
        held -= n;
        if (produced < 0) {
            *failed = true;
            break;
        }
        outputs += static_cast<size_t>(produced);
        const bool last = n < static_cast<size_t>(want);
        if (outputs + static_cast<size_t>(hop) > output_room || last) {
            if (!write_all(out, output, outputs)) {
                *failed = true;
                break;
            }
            total += static_cast<int64_t>(outputs);
            outputs = 0;
        }
        if (last) break;
    }
    if (outputs > 0 && !*failed) {
        if (write_all(out, output, outputs))
            total += static_cast<int64_t>(outputs);
        else
            *failed = true;
    }
    free(output);
    free(input);
    resampler_close(&r);
    if (!finish_pass(out)) *failed = true;
    *frames = total;
    return out;
}

bool cancelled(ombrel_progress_callback progress, bool *cancel, float fraction, int32_t stage)
{
    if (!progress) return false;
    progress(cancel, fraction, stage);
    return *cancel;
}

// The prepared audio as the processing pass reads it.
struct prepared_audio {
    FILE *file;
    int32_t channels; // of the data in `file`
    int64_t first;    // frame where the analysis starts
    int64_t span;     // frames analysed
};

// A one-channel file in a two-channel instance goes in on the first channel
// only, so the instance analyses the file's own signal.
void widen_to_stereo(float *frames, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        frames[2 * i] = frames[i];
        frames[2 * i + 1] = 0.0f;
    }
}

enum pass_result { PASS_DONE, PASS_CANCELLED, PASS_SEEK_FAILED };

// Frames of the prepared audio read a batch at a time; a take gives what a
// read of the same count straight from the file would.
struct frame_batch {
    FILE *file;
    size_t frame_floats; // floats per frame in the file
    size_t room;         // frames the batch holds
    float *frames;
    size_t start, held;
    bool ended;
};

size_t take_frames(frame_batch *b, size_t want, float *to)
{
    if (b->held < want && !b->ended) {
        memmove(b->frames, b->frames + b->start * b->frame_floats,
                b->held * b->frame_floats * sizeof(float));
        b->start = 0;
        const size_t room = b->room - b->held;
        const size_t got = fread(b->frames + b->held * b->frame_floats,
                                 b->frame_floats * sizeof(float), room, b->file);
        b->held += got;
        b->ended = got < room;
    }
    const size_t n = b->held < want ? b->held : want;
    memcpy(to, b->frames + b->start * b->frame_floats, n * b->frame_floats * sizeof(float));
    b->start += n;
    b->held -= n;
    return n;
}

// Feeds the prepared audio hop by hop through the instance's input ring.
pass_result processing_pass(ombrel_instance *in, const prepared_audio &audio,
                            ombrel_progress_callback progress, bool *cancel)
{
    const int32_t channels = in->channels;
    const int32_t block = front_end_input_size(&in->spectral) + FRONT_END_SPARE_INPUT;
    float *buffer = allocate_or_exit<float>(
        static_cast<size_t>(block) * static_cast<size_t>(channels), "ombrel_convert");
    if (in->settings.verbose) printf("Processing...\n");
    const off_t frame_bytes =
        static_cast<off_t>(audio.channels) * static_cast<off_t>(sizeof(float));
    if (fseeko(audio.file, static_cast<off_t>(audio.first) * frame_bytes, SEEK_SET) != 0) {
        free(buffer);
        return PASS_SEEK_FAILED;
    }
    frame_batch batch = {audio.file, static_cast<size_t>(audio.channels),
                         static_cast<size_t>(block) * blocks_per_batch, nullptr, 0, 0, false};
    batch.frames = allocate_or_exit<float>(batch.room * batch.frame_floats, "ombrel_convert");
    int64_t consumed = 0;
    bool stop = false;
    while (consumed < audio.span && !stop) {
        // Never more than the ring has room for.
        int64_t want = in->input_ring_frames - in->input_ring_fill;
        if (want > block) want = block;
        if (want > audio.span - consumed) want = audio.span - consumed;
        if (want <= 0) break;
        const size_t n = take_frames(&batch, static_cast<size_t>(want), buffer);
        if (audio.channels < channels) widen_to_stereo(buffer, n);
        consumed += static_cast<int64_t>(n);
        memcpy(in->input_ring +
                   static_cast<size_t>(in->input_ring_fill) * static_cast<size_t>(channels),
               buffer, n * sizeof(float) * static_cast<size_t>(channels));
        in->input_ring_fill += static_cast<int32_t>(n);
        for (int32_t d = front_end_input_size(&in->spectral); in->input_ring_fill >= d;
             d = front_end_input_size(&in->spectral)) {
            int32_t count = 0;
            ombrel_process_hop(in, in->input_ring, &count);
            in->input_ring_fill -= d;
            memmove(in->input_ring,
                    in->input_ring + static_cast<size_t>(d) * static_cast<size_t>(channels),
                    sizeof(float) * static_cast<size_t>(in->input_ring_fill) *
                        static_cast<size_t>(channels));
        }
        if (cancelled(progress, cancel,
                      static_cast<float>(consumed) / static_cast<float>(audio.span), 1))
            stop = true;
        if (n < static_cast<size_t>(want)) break;
    }
    // The tail that does not fill a hop still counts, as one short hop.
    if (!stop && in->input_ring_fill > 0) {
        int32_t count = 0;
        ombrel_process_short_hop(in, in->input_ring, in->input_ring_fill, &count);
        in->input_ring_fill = 0;
    }
    free(batch.frames);
    free(buffer);
    return stop ? PASS_CANCELLED : PASS_DONE;
}

// Replaces `*audio` by the next pass's file; false when that file could not
// be made or the pass failed.
bool replace_file(FILE **audio, FILE *next, bool failed)
{
    fclose(*audio);
    *audio = next;
    return next && !failed;
}

// Read, mix-down and resampling: the file at the instance's rate, with one
// channel or the file's two. Null with *result set on failure.
FILE *prepare_audio(ombrel_instance *in, audio_input *input, const SF_INFO &info, int32_t *channels,
                    int64_t *frames, int *result)
{
    const bool verbose = in->settings.verbose;
    bool failed = false;
    FILE *audio = read_pass(input, info.channels, frames, &failed);
    *result = OMBREL_ERROR_TEMP_FILE;
    if (!audio) return nullptr;
    if (failed) {
        fclose(audio);
        return nullptr;
    }
    *channels = info.channels;
    const bool resample = info.samplerate != in->sample_rate;
    // The resampler takes one channel, so stereo data is mixed before it.
    if (info.channels > in->channels || (info.channels == 2 && resample)) {
        if (verbose) printf("Downmixing...\n");
        if (!replace_file(&audio, mix_down_pass(audio, &failed), failed)) {
            if (audio) fclose(audio);
            return nullptr;
        }
        *channels = 1;
    }
    if (resample) {
        if (verbose) printf("Resampling...\n");
        FILE *next =
            resample_pass(audio, info.samplerate, in->sample_rate, in->hop, frames, &failed);
        if (!replace_file(&audio, next, failed)) {
            if (audio) fclose(audio);
            return nullptr;
        }
    }
    *result = OMBREL_OK;
    return audio;
}

// Frames of a time in the file, rounded; a time beyond the file is its end.
int64_t frames_within(float seconds, int32_t rate, int64_t frames)
{
    const double n = static_cast<double>(rate) * static_cast<double>(seconds);
    if (!(n < static_cast<double>(frames))) return frames;
    return n > 0.0 ? static_cast<int64_t>(llround(n)) : 0;
}

// Limit, trim, start and span of the analysis, and the normalising gain.
void measure_audio(ombrel_instance *in, int64_t frames, prepared_audio *audio)
{
    const ombrel_settings &s = in->settings;
    const bool verbose = s.verbose;
    const int32_t rate = in->sample_rate;
    int64_t limit = frames;
    if (s.max_duration_s > 0.0f) limit = frames_within(s.max_duration_s, rate, frames);
    int64_t lead = 0, tail = 0;
    if (s.trim_silence) {
        const float threshold = db_to_power(s.noise_floor);
        if (verbose) printf("Measuring silence from the beginning...\n");
        rewind(audio->file);
        lead = measure_silence_from_beginning(audio->file, rate, audio->channels, threshold);
        if (verbose) printf("  %.2f seconds\n", static_cast<double>(lead) / rate);
        if (verbose) printf("Measuring silence from the end...\n");
        tail = measure_silence_from_end(audio->file, rate, audio->channels, threshold);
        if (verbose) printf("  %.2f seconds\n", static_cast<double>(tail) / rate);
    }
    int64_t start = 0;
    if (s.start_time_s > 0.0f) {
        start = frames_within(s.start_time_s, rate, frames);
        if (verbose)
            printf("Fast forward to %.2f seconds...\n", static_cast<double>(s.start_time_s));
    }
    const int64_t rest = start + lead + tail >= frames ? 0 : frames - start - lead - tail;
    audio->first = start + lead;
    audio->span = limit < rest ? limit : rest;

    if (s.normalize) {
        if (verbose) printf("Measuring signal level...\n");
        const float level =
            measure_rms_level(audio->file, rate, audio->channels, audio->first, audio->span);
        if (verbose) printf("  %.2f dBFS\n", static_cast<double>(level));
        const float gain = level > s.noise_floor ? s.target_level - level : 0.0f;
        ombrel_set(in, OMBREL_KEY_AMPLIFIER, ombrel_bool(true));
        ombrel_set(in, OMBREL_KEY_AMPLIFIER_GAIN, ombrel_float(gain));
    }
}

} // namespace

int ombrel_decode(ombrel_instance *in, const char *input, const char *output, const char *temp_dir,
                  float start_ms, float end_ms, ombrel_progress_callback progress)
{
    if (!in) return OMBREL_ERROR_NULL_INSTANCE;
    // Without a geometry there is nothing to read the file into.
    if (!in->initialized) return OMBREL_ERROR_NOT_INITIALIZED;
    bool cancel = false;
    if (cancelled(progress, &cancel, 2.0f, 0)) return OMBREL_ERROR_CANCELLED;

    audio_input source;
    const char *problem = nullptr;
    if (!audio_input_open(&source, input, &problem)) {
        fprintf(stderr, "ombrel_decode: %s: %s\n", input ? input : "(no input)", problem);
        return OMBREL_ERROR_OPEN_INPUT;
    }
    const SF_INFO info = source.info;
    if (info.samplerate < lowest_file_rate || info.samplerate > highest_file_rate) {
        audio_input_close(&source);
        return OMBREL_ERROR_OPEN_INPUT;
    }
    if (info.channels > 2) {
        audio_input_close(&source);
        return OMBREL_ERROR_TOO_MANY_CHANNELS;
    }
    // Before anything is read or written: a conversion must never replace
    // its own input, and fails now rather than after the analysis.
    const int names = check_output_names(output, source.device, source.inode);
    if (names != OMBREL_OK) {
        audio_input_close(&source);
        return names;
    }

    prepared_audio audio = {nullptr, 1, 0, 0};
    int64_t frames = 0;
    int result = OMBREL_OK;
    audio.file = prepare_audio(in, &source, info, &audio.channels, &frames, &result);
    audio_input_close(&source);
    if (!audio.file) return result;
    measure_audio(in, frames, &audio);

    clear_result_lists(in);
    const pass_result pass = processing_pass(in, audio, progress, &cancel);
    fclose(audio.file);
    if (pass == PASS_SEEK_FAILED) return OMBREL_ERROR_TEMP_FILE;
    if (pass == PASS_CANCELLED) return OMBREL_ERROR_CANCELLED;
    if (cancelled(progress, &cancel, 2.0f, 2)) return OMBREL_ERROR_CANCELLED;
    if (in->settings.post_processing) ombrel_post_process(in);
    if (cancelled(progress, &cancel, 2.0f, 3)) return OMBREL_ERROR_CANCELLED;
    return write_output(in, output, temp_dir, start_ms, end_ms);
}
