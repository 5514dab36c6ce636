/*
 * Measures silence and level in a sample file by reading it in blocks of about 100 ms into a heap
 * buffer that is freed before returning. The two silence functions compare each block's mean power
 * with a threshold and count frames until the first louder block, one going forwards and the other
 * backwards. The level function adds up squares over a span and converts the result to decibels.
 * Counts and offsets are in frames, so they are multiplied by the channel count for samples.
 */
#include "effects/level_measurements.h"

#include "base/allocate.h"
#include "effects/effect_common.h"

#include <sys/types.h>

namespace {

// A rate below 5 Hz would round the block to 0 frames, and a read of 0
// frames never reaches the end of the file.
int64_t at_least_one(int64_t frames) { return frames < 1 ? 1 : frames; }

double sum_of_squares(const float *x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return sum;
}

double block_mean(const float *x, size_t samples)
{
    // An empty block divides by 1 and gives 0 instead of NaN.
    return sum_of_squares(x, samples) / static_cast<double>(samples ? samples : 1);
}

} // namespace

int64_t measure_silence_from_beginning(FILE *file, int32_t rate, int32_t channels, float threshold)
{
    if (!file || channels < 1) return 0;
    // Rounds to the nearest frame, where measure_silence_from_end rounds down: 11025 Hz gives 1103
    // frames here and 1102 there.
    const int64_t block =
        at_least_one(static_cast<int64_t>(lroundf(static_cast<float>(rate) * 0.1f)));
    const size_t samples = static_cast<size_t>(block) * static_cast<size_t>(channels);
    float *buffer = allocate_or_exit<float>(samples, __func__);
    int64_t count = 0;
    for (;;) {
        const size_t got = fread(buffer, sizeof(float), samples, file);
        // Drops an incomplete last frame: 5 samples of a stereo file make 2 frames.
        const size_t frames = got / static_cast<size_t>(channels);
        if (frames == 0) break;
        if (block_mean(buffer, frames * static_cast<size_t>(channels)) >
            static_cast<double>(threshold))
            break;
        // Only whole silent blocks count. At 16000 Hz, if the third block is the first loud one,
        // the result is 3200 even when the sound starts late in that block.
        count += static_cast<int64_t>(frames);
        if (got < samples) break;
    }
    free(buffer);
    return count;
}

int64_t measure_silence_from_end(FILE *file, int32_t rate, int32_t channels, float threshold)
{
    if (!file || channels < 1) return 0;
    const int64_t block =
        at_least_one(static_cast<int64_t>(floorf(static_cast<float>(rate) * 0.1f)));
    const int64_t frame_bytes =
        static_cast<int64_t>(channels) * static_cast<int64_t>(sizeof(float));
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file);
    if (end < 0) return 0;
    // Integer division leaves out stray bytes after the last whole frame.
    int64_t remaining = static_cast<int64_t>(end) / frame_bytes;
    float *buffer = allocate_or_exit<float>(block * channels, __func__);
    int64_t count = 0;
    while (remaining > 0) {
        // The last block read may be short so that no frame is read twice.
        const int64_t frames = remaining < block ? remaining : block;
        // With 4000 frames and blocks of 1600, the reads start at frames 2400, 800 and 0, the last
        // one covering 800 frames.
        const int64_t start = remaining - frames;
        if (fseeko(file, static_cast<off_t>(start * frame_bytes), SEEK_SET) != 0) break;
        const size_t samples = static_cast<size_t>(frames * channels);
        const size_t got = fread(buffer, sizeof(float), samples, file);
        if (got < samples) break;
        if (block_mean(buffer, samples) > static_cast<double>(threshold)) break;
        count += frames;
        remaining = start;
    }
    free(buffer);
    return count;
}

float measure_rms_level(FILE *file, int32_t rate, int32_t channels, int64_t start_frame,
                        int64_t frames)
{
    if (!file || channels < 1 || frames <= 0 || start_frame < 0) return -100.0f;
    const int64_t block = at_least_one(static_cast<int64_t>(rate) * 100 / 1000);
    const off_t offset =
        static_cast<off_t>(start_frame * channels * static_cast<int64_t>(sizeof(float)));
    if (fseeko(file, offset, SEEK_SET) != 0) return -100.0f;
    float *buffer = allocate_or_exit<float>(block * channels, __func__);
    // Double precision: a float sum stalls after 2^24 samples.
    double sum = 0.0;
    int64_t taken = 0;
    while (taken < frames) {
        const size_t got =
            fread(buffer, sizeof(float), static_cast<size_t>(block * channels), file);
        int64_t got_frames = static_cast<int64_t>(got / static_cast<size_t>(channels));
        if (got_frames == 0) break;
        // Trims the last block to the span: for 2000 frames in blocks of 1600, the second read
        // adds only 400.
        if (got_frames > frames - taken) got_frames = frames - taken;
        sum += sum_of_squares(buffer, static_cast<size_t>(got_frames * channels));
        taken += got_frames;
    }
    free(buffer);
    if (taken == 0) return -100.0f;
    // Taking 10 * log10 of a power equals 20 * log10 of the RMS amplitude, so no square root is
    // needed; a power of 0.01 gives -20 dB.
    return static_cast<float>(
        10.0 * log10(sum / (static_cast<double>(frames) * static_cast<double>(channels))));
}
