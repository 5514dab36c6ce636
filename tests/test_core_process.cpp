/*
 * Feeds audio through ombrel_process and checks when hops complete, what events come back and what
 * the log spectrum shows. Input collects in a ring until a hop of 512 samples at 16 kHz is
 * available; one call may complete no hop, one or several. A null result means the call was
 * refused, while an accepted call without events returns the event array with count 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instance/instance.h"
#include "support/instance.h"
#include "support/signals.h"

using namespace instance;

namespace {

struct Road : testing::Test {
    ombrel_instance *in = nullptr;
    ombrel_instrument voice_range = voice();
    void open(int32_t rate, int32_t block, int32_t channels = 1)
    {
        in = ombrel_open(rate, block);
        ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(true));
        ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false));
        ASSERT_TRUE(ombrel_initialize(in, channels, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE,
                                      &voice_range, 440.0f, nullptr));
    }
    void TearDown() override { ombrel_close(&in); }
};

TEST_F(Road, RefusesWhatItCannotTake)
{
    open(48000, 512);
    std::vector<float> block(1024, 0.0f);
    int32_t count = 5;
    // 513 is one frame more than the largest block given to ombrel_open. Refused calls must not
    // consume input, hence the ring fill of 0 afterwards.
    EXPECT_EQ(nullptr, ombrel_process(in, block.data(), 513, &count));
    EXPECT_EQ(nullptr, ombrel_process(in, block.data(), -1, &count));
    EXPECT_EQ(nullptr, ombrel_process(nullptr, block.data(), 16, &count));
    EXPECT_EQ(0, in->input_ring_fill);
    ombrel_instance *idle = ombrel_open(48000, 512);
    EXPECT_EQ(nullptr, ombrel_process(idle, block.data(), 16, &count));
    ombrel_close(&idle);
}

TEST_F(Road, EveryThirdBlockCompletesAHopAt48k)
{
    open(48000, 512);
    const std::vector<float> tone = signals::sine(440.0f, 1.0f, 48000);
    int32_t count = -1;
    int32_t note_ons = 0;
    for (int call = 1; call <= 9; ++call) {
        const ombrel_event *events = ombrel_process(in, tone.data() + (call - 1) * 512, 512, &count);
        ASSERT_NE(nullptr, events);
        // 512 frames at 48 kHz are a third of a hop, so integer division gives the count: 0 after
        // two calls, 1 after three, 3 after nine.
        EXPECT_EQ(call / 3, in->frame_counter) << "call " << call;
        // Events come only from a completed hop.
        if (call % 3 != 0) EXPECT_EQ(0, count) << "call " << call;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(events[i].type == 1 || events[i].type == 2);
            EXPECT_EQ(-1, events[i].string);
            note_ons += events[i].type == 2;
        }
    }
    // The multi-pitch recognizer hears the A4.
    EXPECT_GT(note_ons, 0);
    EXPECT_FLOAT_EQ(3 * 32.0f, get_float(in, OMBREL_KEY_ELAPSED_TIME));
    // Reset clears the frame counter and the buffered input but does not undo the initialisation.
    ombrel_reset(in);
    EXPECT_EQ(0, in->frame_counter);
    EXPECT_EQ(0, in->input_ring_fill);
}

TEST_F(Road, OppositeChannelsMixToSilence)
{
    open(16000, 512, 2);
    const std::vector<float> tone = signals::sine(440.0f, 0.5f, 16000, 0.8f);
    std::vector<float> stereo(2 * tone.size());
    for (size_t i = 0; i < tone.size(); ++i) {
        stereo[2 * i] = tone[i];
        stereo[2 * i + 1] = -tone[i];
    }
    for (size_t at = 0; at + 512 <= tone.size(); at += 512)
        ombrel_process(in, stereo.data() + 2 * at, 512, nullptr);
    // Fifteen whole blocks fit into the 8000 frames. Without this check the silent spectrum below
    // could simply mean that no hop had run.
    ASSERT_GT(in->frame_counter, 10);
    const float *log_spectrum = static_cast<const float *>(get_pointer(in, OMBREL_KEY_LOG_SPECTRUM));
    float largest = 0.0f;
    for (int i = 0; i < get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS); ++i) largest = std::fmax(largest, log_spectrum[i]);
    EXPECT_LE(largest, 1e-6f);
}

TEST_F(Road, ALongBlockRunsSeveralHops)
{
    open(16000, 4096);
    const std::vector<float> tone = signals::sine(440.0f, 0.5f, 16000);
    ombrel_process(in, tone.data(), 4096, nullptr);
    // The 16 kHz road takes 512 frames a hop.
    EXPECT_EQ(8, in->frame_counter);
    // 4096 / 512 is exactly 8, so no input is left over for the next call.
    EXPECT_EQ(0, in->input_ring_fill);
    const float *log_spectrum = static_cast<const float *>(get_pointer(in, OMBREL_KEY_LOG_SPECTRUM));
    // A4 is note 69, point 69 - 31 on the voice scale.
    int loudest = 0;
    for (int i = 1; i < get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS); ++i)
        if (log_spectrum[i] > log_spectrum[loudest]) loudest = i;
    // Points are a semitone apart, which puts A4 at index 38.
    EXPECT_EQ(69 - 31, loudest);
}

// A caller with nothing to hand over may pass no samples at all.
TEST_F(Road, AnEmptyBlockNeedsNoSamples)
{
    in = ombrel_open(48000, 512);
    ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false));
    ASSERT_TRUE(initialize_like_processor(in, &voice_range));
    int32_t count = 9;
    // The pointer must be the event array and not null, since null would report a refusal; count
    // must change from 9 to 0, so it is written even when nothing was processed.
    EXPECT_EQ(in->event_array, ombrel_process(in, nullptr, 0, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, in->input_ring_fill);
    EXPECT_EQ(0.0f, get_float(in, OMBREL_KEY_ELAPSED_TIME));

    // The road goes on normally afterwards: three 512-frame blocks at 48 kHz make a hop.
    std::vector<float> block(512, 0.0f);
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, ombrel_process(in, block.data(), 512, &count));
    EXPECT_FLOAT_EQ(32.0f, get_float(in, OMBREL_KEY_ELAPSED_TIME));
}

} // namespace
