// Loudness meter on known tones, and the silence and span-level
// measurements over raw float files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/level_measurements.h"
#include "effects/loudness_meter.h"
#include "support/signals.h"
#include "support/slots.h"

namespace {

// Turns the times in these tests into counts: 100 ms is 1600 samples, which is both the meter's
// hop (400 ms blocks overlapping by 300 ms) and the block length of the silence measurements.
// Changing it shifts nearly every expected number below.
const int32_t rate = 16000;

using slots::read_float;
using slots::read_int;

TEST(LoudnessMeter, KnownToneAndTheFirstHop)
{
    loudness_meter *m = loudness_meter_open(rate, false);
    std::vector<float> tone = signals::sine(1000.0f, 10.0f, rate, 0.1f);
    // One sample short of a 1600-sample hop, so no block has been measured yet and the initial -70
    // comes back.
    EXPECT_EQ(-70.0f, loudness_meter_feed(m, tone.data(), 1599));
    // Feeding resumes at sample 1599, so the unfinished hop must carry over between calls for the
    // count of 100 to come out.
    const float lkfs = loudness_meter_feed(m, tone.data() + 1599, (int32_t)tone.size() - 1599);
    // -23.01 for the plain tone, +0.68 dB of K-weighting at 1 kHz, less the
    // zeroed start of the first blocks.
    EXPECT_NEAR(-23.09f, lkfs, 0.02f);
    // 160000 samples make 100 hops, and each hop ends one block, even the first three, which are
    // only 1/4, 1/2 and 3/4 filled. Those three add 1.5 blocks of power instead of 3, so the mean
    // is 98.5/100, about -0.07 dB. The weakest is about 6 dB down and still clears the relative
    // gate 10 dB below.
    EXPECT_EQ(100u, m->absolute_count);
    EXPECT_EQ(100u, m->relative_count);
    char slot[8];
    ASSERT_TRUE(loudness_meter_get(m, LOUDNESS_RESULT, slot));
    EXPECT_EQ(lkfs, read_float(slot));
    loudness_meter_close(&m);
    EXPECT_EQ(nullptr, m);
}

TEST(LoudnessMeter, GatesKeepQuietBlocksOut)
{
    loudness_meter *m = loudness_meter_open(rate, false);
    std::vector<float> silence(5 * rate, 0.0f);
    EXPECT_EQ(-70.0f, loudness_meter_feed(m, silence.data(), (int32_t)silence.size()));
    EXPECT_EQ(0u, m->absolute_count);
    std::vector<float> loud = signals::sine(1000.0f, 5.0f, rate, 0.1f);
    const float before = loudness_meter_feed(m, loud.data(), (int32_t)loud.size());
    const uint64_t passed = m->relative_count;
    // 30 dB quieter: above the absolute gate, below the relative one.
    std::vector<float> quiet = signals::sine(1000.0f, 5.0f, rate, 0.1f * 0.0316f);
    const float after = loudness_meter_feed(m, quiet.data(), (int32_t)quiet.size());
    // The 5 s of quiet tone, near -53, add 50 blocks above -70. Starting from the relative count
    // also shows that every earlier block above the absolute gate had passed the relative one.
    EXPECT_EQ(m->absolute_count, passed + 50);
    EXPECT_LE(m->relative_count, passed + 3); // only blocks still holding the loud tone
    // If all three mixed blocks pass, they add 1.5 blocks of power to 48.5, over 53 blocks instead
    // of 50: a drop of about 0.12 dB.
    EXPECT_NEAR(before, after, 0.2f);
    loudness_meter_close(&m);
}

TEST(LoudnessMeter, SettingsResetClearAndBypass)
{
    loudness_meter *m = loudness_meter_open(rate, false);
    char slot[8];
    ASSERT_TRUE(loudness_meter_get(m, LOUDNESS_ABSOLUTE_THRESHOLD, slot));
    EXPECT_EQ(-70.0f, read_float(slot));
    ASSERT_TRUE(loudness_meter_get(m, LOUDNESS_RELATIVE_THRESHOLD, slot));
    EXPECT_EQ(-10.0f, read_float(slot));
    ASSERT_TRUE(loudness_meter_get(m, LOUDNESS_GATING_INTERVAL, slot));
    EXPECT_EQ(400, read_int(slot));
    ASSERT_TRUE(loudness_meter_get(m, LOUDNESS_GATING_OVERLAP, slot));
    EXPECT_EQ(300, read_int(slot));
    std::vector<float> tone = signals::sine(1000.0f, 2.0f, rate, 0.1f);
    const float lkfs = loudness_meter_feed(m, tone.data(), (int32_t)tone.size());
    EXPECT_GT(lkfs, -30.0f);
    // Clear keeps the result, drops the statistics.
    loudness_meter_clear(m);
    EXPECT_EQ(lkfs, m->loudness);
    EXPECT_EQ(0u, m->absolute_count);
    EXPECT_EQ(0.0, m->relative_mean);
    // Reset drops the result, keeps the statistics.
    loudness_meter_feed(m, tone.data(), (int32_t)tone.size());
    const uint64_t count = m->absolute_count;
    loudness_meter_reset(m);
    EXPECT_EQ(-70.0f, m->loudness);
    EXPECT_EQ(-70.0f, m->absolute_loudness);
    EXPECT_EQ(count, m->absolute_count);
    EXPECT_EQ(0, m->hop_fill);
    ASSERT_TRUE(loudness_meter_set(m, LOUDNESS_BYPASS, ombrel_bool(true)));
    // While bypassed, feed returns the stored result, here the -70 left by the reset, and gathers
    // no statistics.
    EXPECT_EQ(-70.0f, loudness_meter_feed(m, tone.data(), (int32_t)tone.size()));
    EXPECT_EQ(count, m->absolute_count);
    ASSERT_TRUE(loudness_meter_get(m, LOUDNESS_BYPASS, slot));
    EXPECT_EQ(1, read_int(slot));
    loudness_meter_close(&m);
}

TEST(LoudnessMeter, OnlySixteenKilohertz)
{
    // Both streams are captured so the test can show that the message goes to stderr alone. The
    // captures end before the expectations, so a failure report still reaches the console.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    loudness_meter *m = loudness_meter_open(44100, false);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, m);
    EXPECT_EQ("loudness_meter_open: Unsupported sampling rate.\n", err);
    EXPECT_EQ("", out);
}

// A raw float file made in the test.
struct raw_file {
    // Owned by this struct and deleted by the system on closing. Don't copy a raw_file, or both
    // destructors would close the same stream.
    FILE *file = std::tmpfile();
    explicit raw_file(const std::vector<float> &samples)
    {
        EXPECT_NE(nullptr, file);
        EXPECT_EQ(samples.size(), std::fwrite(samples.data(), sizeof(float), samples.size(), file));
        // C requires a reposition between writing and reading on the same stream.
        std::rewind(file);
    }
    ~raw_file() { std::fclose(file); }
};

const float threshold = 1e-6f; // -60 dBFS as a mean power

TEST(LevelMeasurements, LeadingSilenceInWholeBlocks)
{
    // 4000 silent samples fill two blocks of 1600; the third block also holds tone, so its 800
    // silent samples are not counted.
    std::vector<float> x = signals::silence(0.25f, rate);
    signals::append(x, signals::sine(440.0f, 1.0f, rate, 0.5f));
    raw_file f(x);
    EXPECT_EQ(3200, measure_silence_from_beginning(f.file, rate, 1, threshold));
    // Stereo: frames, not samples.
    std::vector<float> stereo(2 * 4000, 0.0f);
    for (size_t i = 2 * 3300; i < stereo.size(); ++i) stereo[i] = 0.5f;
    raw_file g(stereo);
    EXPECT_EQ(3200, measure_silence_from_beginning(g.file, rate, 2, threshold));
}

TEST(LevelMeasurements, TrailingSilenceWalksBackInWholeBlocks)
{
    std::vector<float> x = signals::sine(440.0f, 1.0f, rate, 0.5f);
    signals::append(x, signals::silence(0.35f, rate));
    raw_file f(x);
    // The 5600 silent samples give three blocks counted back from the end of the file. Blocks
    // aligned to its start would have given 5600, as the file is 13.5 blocks long.
    EXPECT_EQ(4800, measure_silence_from_end(f.file, rate, 1, threshold));
}

TEST(LevelMeasurements, AllSilentFilesCountEveryFrameOnce)
{
    std::vector<float> x(5000, 0.0f);
    raw_file f(x);
    // Three whole blocks plus a short one of 200 frames, which counts with its real length.
    EXPECT_EQ(5000, measure_silence_from_beginning(f.file, rate, 1, threshold));
    EXPECT_EQ(5000, measure_silence_from_end(f.file, rate, 1, threshold));
    // A mean power equal to the threshold is still silence.
    std::vector<float> level(3300, 0.5f);
    raw_file g(level);
    // 0.5 squared is exactly 0.25 in binary, so equality can be tested without rounding.
    EXPECT_EQ(3300, measure_silence_from_beginning(g.file, rate, 1, 0.25f));
    EXPECT_EQ(3300, measure_silence_from_end(g.file, rate, 1, 0.25f));
    EXPECT_EQ(0, measure_silence_from_end(g.file, rate, 1, 0.2499f));
    EXPECT_EQ(0, measure_silence_from_beginning(nullptr, rate, 1, threshold));
    EXPECT_EQ(0, measure_silence_from_end(nullptr, rate, 1, threshold));
}

TEST(LevelMeasurements, SpanLevels)
{
    std::vector<float> square(rate);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 1.0f : -1.0f;
    raw_file f(square);
    EXPECT_NEAR(0.0f, measure_rms_level(f.file, rate, 1, 0, rate), 1e-5f);
    // Each sample squares to 1, so a span may start and end anywhere, even inside a half-period of
    // 20 samples, and still measure 0 dB.
    EXPECT_NEAR(0.0f, measure_rms_level(f.file, rate, 1, 1234, 777), 1e-5f);
    EXPECT_EQ(-100.0f, measure_rms_level(f.file, rate, 1, 0, 0));
    EXPECT_EQ(-100.0f, measure_rms_level(nullptr, rate, 1, 0, 100));
    std::vector<float> x = signals::sine(1000.0f, 1.0f, rate, 0.5f);
    signals::append(x, signals::sine(1000.0f, 1.0f, rate, 0.05f));
    raw_file g(x);
    // A sine of peak 0.5 has mean power 0.125, or -9.03 dB. The second tone is 20 dB lower, so a
    // wrong start offset would show.
    EXPECT_NEAR(-9.03f, measure_rms_level(g.file, rate, 1, 0, rate), 0.01f);
    EXPECT_NEAR(-29.03f, measure_rms_level(g.file, rate, 1, rate, rate), 0.01f);
    // Stereo spans count frames.
    std::vector<float> stereo(2 * rate);
    for (int i = 0; i < rate; ++i) {
        stereo[2 * i] = 0.5f;
        stereo[2 * i + 1] = -0.5f;
    }
    raw_file h(stereo);
    // The channels have opposite signs, so mixing them down first would cancel to silence.
    // Averaging the power of both gives 0.25, or -6.02 dB.
    EXPECT_NEAR(-6.0206f, measure_rms_level(h.file, rate, 2, 8000, 4000), 1e-4f);
    // Degenerate geometry gives the empty results instead of dividing by 0.
    EXPECT_EQ(-100.0f, measure_rms_level(h.file, rate, 0, 0, 100));
    EXPECT_EQ(0, measure_silence_from_beginning(h.file, rate, 0, threshold));
    EXPECT_EQ(0, measure_silence_from_end(h.file, rate, -1, threshold));
    // A rate too low for a 100 ms block still reads one frame per block.
    std::rewind(h.file);
    // A tenth of 4 frames rounds down to 0, hence the minimum of one frame; the first frame is
    // already loud, so no silence is found.
    EXPECT_EQ(0, measure_silence_from_beginning(h.file, 4, 2, threshold));
    EXPECT_NEAR(-6.0206f, measure_rms_level(h.file, 4, 2, 0, 10), 1e-4f);
}

TEST(LevelMeasurements, LongFilesMeasureExactly)
{
    // A float sum of ones stops growing at 2^24, which here would read about 0.25 dB low, far
    // outside the tolerance. The samples take about 71 MB in memory and as much again in the
    // temporary file.
    const size_t n = (size_t(1) << 24) + 1000000;
    std::vector<float> ones(n, 1.0f);
    raw_file f(ones);
    EXPECT_NEAR(0.0f, measure_rms_level(f.file, rate, 1, 0, (int64_t)n), 1e-4f);
}

} // namespace
