// Whole-file conversion: the audio file streams through temporary files of
// raw floats (read, mix-down, resampling), is measured, trimmed and
// normalised, then runs hop by hop through the real-time road before
// post-processing and the writer.
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/instance.h"
#include "core/numeric.h"
#include "core/post_process.h"
#include "core/process.h"
#include "core/writers.h"
#include "effects/level_measurements.h"
#include "spectral/resampler.h"

namespace {

// File rates the resampler serves; libsndfile opens files claiming any rate.
constexpr int32_t lowest_file_rate = RESAMPLER_LOWEST_RATE;
constexpr int32_t highest_file_rate = RESAMPLER_HIGHEST_RATE;

// Ends the process when memory runs out, so callers use the result unchecked. They release it with
// free.
float *allocate_floats(size_t count, const char *label)
{
    float *p = static_cast<float *>(malloc(count * sizeof(float)));
    if (!p) {
        perror(label);
        exit(1);
    }
    return p;
}

bool write_all(FILE *file, const float *data, size_t count)
{
    return fwrite(data, sizeof(float), count, file) == count;
}

// The read pass: every sample the decoder gives, until it gives no more (a
// compressed file's frame count may only be an estimate).
FILE *read_pass(SNDFILE *input, int32_t channels, int64_t *frames, bool *short_write)
{
    FILE *out = tmpfile();
    if (!out) return nullptr;
    float *block = allocate_floats(1024, "ombrel_decode");
    // sf_read_float counts single floats and needs whole frames, so the block is rounded down to a
    // multiple of the channel count; one and two channels both give 1024.
    const sf_count_t samples = 1024 / channels * channels;
    int64_t total = 0;
    for (;;) {
        const sf_count_t n = sf_read_float(input, block, samples);
        if (n <= 0) break;
        // A failed write ends the pass, but the file is still returned: the caller must look at
        // the flag as well as the pointer, and close the file.
        if (!write_all(out, block, (size_t)n)) {
            fputs("Warning: Decoded data is possibly incomplete.\n", stderr);
            *short_write = true;
            break;
        }
        total += n / channels;
    }
    free(block);
    // Besides going back to the start for the next pass, this is the repositioning C requires
    // between writing a stream and reading it.
    rewind(out);
    *frames = total;
    return out;
}

// Reads interleaved pairs, so it must only be given two-channel audio. A null result means no
// temporary file could be made; a failed write sets the flag and still returns a file to close.
FILE *mix_down_pass(FILE *in, bool *failed)
{
    FILE *out = tmpfile();
    if (!out) return nullptr;
    float *stereo = allocate_floats(1024, "ombrel_mix_down");
    float *mono = allocate_floats(512, "ombrel_mix_down");
    for (;;) {
        const size_t n = fread(stereo, sizeof(float) * 2, 512, in);
        if (n == 0) break;
        // Averaging keeps the sum of two full-scale channels within full scale: 1.0 and 0.5 give
        // 0.75.
        for (size_t i = 0; i < n; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
        if (!write_all(out, mono, n)) {
            *failed = true;
            break;
        }
    }
    free(mono);
    free(stereo);
    rewind(out);
    return out;
}

// Converts in blocks of at most hop output samples. On success *frames is replaced by the count at
// the new rate; on failure the flag is set and the returned file still belongs to the caller.
FILE *resample_pass(FILE *in, int32_t from_rate, int32_t to_rate, int32_t hop, int64_t *frames,
                    bool *failed)
{
    FILE *out = tmpfile();
    if (!out) return nullptr;
    resampler *r = resampler_open(from_rate, to_rate, hop);
    if (!r) {
        *failed = true;
        rewind(out);
        return out;
    }
    const int32_t largest = resampler_largest_input_size(r, hop);
    float *input = allocate_floats((size_t)largest, "ombrel_resample");
    float *output = allocate_floats((size_t)hop, "ombrel_resample");
    int64_t total = 0;
    for (;;) {
        // The input needed for one hop is asked for anew each round, and the buffer is sized by
        // the largest answer, so a varying need still fits.
        const int32_t want = resampler_input_size(r, hop);
        const size_t n = fread(input, sizeof(float), (size_t)want, in);
        if (n == 0) break;
        const int32_t produced = resampler_process(r, input, (int32_t)n, output, hop);
        if (produced > 0) {
            if (!write_all(out, output, (size_t)produced)) {
                *failed = true;
                break;
            }
            total += produced;
        }
        // A short read is the end of the file. Its samples have already been through the
        // resampler, so the check comes last.
        if (n < (size_t)want) break;
    }
    free(output);
    free(input);
    resampler_close(&r);
    rewind(out);
    *frames = total;
    return out;
}

// The callback asks for a stop by setting *cancel; without a callback nothing can cancel. Stage
// changes pass 2.0, outside the 0 to 1 that the processing pass reports.
bool cancelled(ombrel_progress_callback progress, bool *cancel, float fraction, int32_t stage)
{
    if (!progress) return false;
    progress(cancel, fraction, stage);
    return *cancel;
}

// Feeds the prepared audio hop by hop; false when cancelled.
bool processing_pass(ombrel_instance *in, FILE *file, int64_t first, int64_t span,
                     ombrel_progress_callback progress, bool *cancel)
{
    const int32_t channels = in->channels;
    const int32_t block = front_end_input_size(&in->spectral) + FRONT_END_SPARE_INPUT;
    float *buffer = allocate_floats((size_t)block * (size_t)channels, "ombrel_convert");
    if (in->settings.verbose) printf("Processing...\n");
    // The offset is in bytes of interleaved floats: frame 100 of two channels lies at 800.
    fseeko(file, (off_t)first * channels * (off_t)sizeof(float), SEEK_SET);
    int64_t consumed = 0;
    bool stop = false;
    while (consumed < span && !stop) {
        const int64_t room = in->input_ring_frames - in->input_ring_fill;
        // A read is bounded by the block, the free room in the ring and what is left of the span.
        // With a block of 600, room for 500 and 450 frames left, it asks for 450.
        int64_t want = block < room ? block : room;
        if (want > span - consumed) want = span - consumed;
        const size_t n = fread(buffer, sizeof(float) * (size_t)channels, (size_t)want, file);
        consumed += (int64_t)n;
        memcpy(in->input_ring + (size_t)in->input_ring_fill * (size_t)channels, buffer,
               n * sizeof(float) * (size_t)channels);
        in->input_ring_fill += (int32_t)n;
        // One read may complete several hops or none. The size is asked for again after each hop,
        // because the next hop may need a different number of frames.
        for (int32_t d = front_end_input_size(&in->spectral); in->input_ring_fill >= d;
             d = front_end_input_size(&in->spectral)) {
            int32_t count = 0;
            ombrel_process_hop(in, in->input_ring, &count);
            in->input_ring_fill -= d;
            // Each hop reads from the start of the ring, so the unused frames move to the front:
            // with 700 held and 512 used, 188 move. Source and target may overlap, which memcpy
            // does not allow.
            memmove(in->input_ring, in->input_ring + (size_t)d * (size_t)channels,
                    sizeof(float) * (size_t)in->input_ring_fill * (size_t)channels);
        }
        if (cancelled(progress, cancel, (float)consumed / (float)span, 1)) stop = true;
        // A file that ends before the span does would otherwise keep the loop reading nothing.
        if (n < (size_t)want) break;
    }
    // The tail that does not fill a hop still counts, as one short hop.
    if (!stop && in->input_ring_fill > 0) {
        int32_t count = 0;
        ombrel_process_short_hop(in, in->input_ring, in->input_ring_fill, &count);
        in->input_ring_fill = 0;
    }
    free(buffer);
    return !stop;
}

} // namespace

// Each pass reads one temporary file and writes the next, and the older one is closed as soon as
// the pass returns, so a single file is open between passes. The input is checked before any audio
// is read, and each early return closes what is open by then.
int ombrel_decode(ombrel_instance *in, const char *input, const char *output, const char *temp_dir,
                  float start_ms, float end_ms, ombrel_progress_callback progress)
{
    if (!in) return OMBREL_ERROR_NULL_INSTANCE;
    if (!in->initialized) return OMBREL_ERROR_NOT_INITIALIZED;
    bool cancel = false;
    if (cancelled(progress, &cancel, 2.0f, 0)) return OMBREL_ERROR_CANCELLED;

    SF_INFO info;
    // libsndfile wants the format field zero when it opens a file for reading.
    memset(&info, 0, sizeof info);
    SNDFILE *file = input ? sf_open(input, SFM_READ, &info) : nullptr;
    if (!file) return OMBREL_ERROR_OPEN_INPUT;
    if (info.samplerate < lowest_file_rate || info.samplerate > highest_file_rate) {
        sf_close(file);
        return OMBREL_ERROR_OPEN_INPUT;
    }
    // The mix-down handles pairs only, so anything wider has to be turned away before it.
    if (info.channels > 2) {
        sf_close(file);
        return OMBREL_ERROR_TOO_MANY_CHANNELS;
    }
    const bool verbose = in->settings.verbose;
    const int32_t rate = in->sample_rate;
    const int32_t channels = in->channels;

    int64_t n_frames = 0;
    bool failed = false;
    FILE *audio = read_pass(file, info.channels, &n_frames, &failed);
    sf_close(file);
    if (!audio) return OMBREL_ERROR_TEMP_FILE;
    if (failed) {
        fclose(audio);
        return OMBREL_ERROR_TEMP_FILE;
    }
    // With more than two channels ruled out, this is a stereo file for a mono instance. The frame
    // count stays as it is, since each pair becomes one sample.
    if (info.channels > channels) {
        if (verbose) printf("Downmixing...\n");
        FILE *next = mix_down_pass(audio, &failed);
        fclose(audio);
        if (!next) return OMBREL_ERROR_TEMP_FILE;
        audio = next;
    }
    if (!failed && info.samplerate != rate) {
        if (verbose) printf("Resampling...\n");
        // From here on n_frames counts frames at the instance's rate, the unit of all the limits
        // and offsets below.
        FILE *next = resample_pass(audio, info.samplerate, rate, in->hop, &n_frames, &failed);
        fclose(audio);
        if (!next) return OMBREL_ERROR_TEMP_FILE;
        audio = next;
    }
    // Catches a failure from either pass; a failed mix-down skips the resampling and arrives here
    // with its file still open.
    if (failed) {
        fclose(audio);
        return OMBREL_ERROR_TEMP_FILE;
    }

    int64_t limit = n_frames;
    if (in->settings.max_duration_s > 0.0f) {
        // The limit is rounded to whole frames: 1.5 seconds at 44100 Hz is 66150. A setting of 0
        // or less means no limit.
        const int64_t most = (int64_t)llround((double)rate * in->settings.max_duration_s);
        if (most < limit) limit = most;
    }
    int64_t lead = 0, tail = 0;
    if (in->settings.trim_silence) {
        // The floor is set in decibels but compared as power: -60 dB becomes 0.000001.
        const float threshold = db_to_power(in->settings.noise_floor);
        if (verbose) printf("Measuring silence from the beginning...\n");
        rewind(audio);
        lead = measure_silence_from_beginning(audio, rate, channels, threshold);
        if (verbose) printf("  %.2f seconds\n", (double)lead / rate);
        if (verbose) printf("Measuring silence from the end...\n");
        tail = measure_silence_from_end(audio, rate, channels, threshold);
        if (verbose) printf("  %.2f seconds\n", (double)tail / rate);
    }
    int64_t start = 0;
    if (in->settings.start_time_s > 0.0f) {
        start = (int64_t)llround((double)rate * in->settings.start_time_s);
        if (verbose) printf("Fast forward to %.2f seconds...\n", in->settings.start_time_s);
    }
    // Skipping more than the file holds leaves 0 frames, not a negative count. Of 100000 frames, a
    // start of 10000, a lead of 5000 and a tail of 2000 leave 83000, which a limit of 66150 then
    // cuts to 66150.
    const int64_t rest = start + lead + tail >= n_frames ? 0 : n_frames - start - lead - tail;
    const int64_t span = limit < rest ? limit : rest;

    if (in->settings.normalize) {
        if (verbose) printf("Measuring signal level...\n");
        // Measures the very stretch that will be processed, so trimmed silence does not lower the
        // level.
        const float level = measure_rms_level(audio, rate, channels, start + lead, span);
        if (verbose) printf("  %.2f dBFS\n", level);
        // A level of -32 with a target of -20 gives a gain of 12 dB. Material at or below the
        // noise floor gets 0, so that near silence is not raised to the target.
        const float gain = level > in->settings.noise_floor ? in->settings.target_level - level : 0.0f;
        ombrel_set(in, OMBREL_KEY_AMPLIFIER, ombrel_bool(true));
        ombrel_set(in, OMBREL_KEY_AMPLIFIER_GAIN, ombrel_float(gain));
    }

    // The gain has to be set before this pass, as the hops run with the instance's settings.
    const bool finished = processing_pass(in, audio, start + lead, span, progress, &cancel);
    fclose(audio);
    if (!finished) return OMBREL_ERROR_CANCELLED;
    if (cancelled(progress, &cancel, 2.0f, 2)) return OMBREL_ERROR_CANCELLED;
    // Comes after the last hop, the short one included, and before the writer, so the output
    // reflects it. A cancellation on either side returns without writing any output.
    if (in->settings.post_processing) ombrel_post_process(in);
    if (cancelled(progress, &cancel, 2.0f, 3)) return OMBREL_ERROR_CANCELLED;
    return write_output(in, output, temp_dir, start_ms, end_ms);
}
