// Boundaries of the real-time road and of the buffers initialisation sizes
// for it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "instance/instance.h"
#include "support/instance.h"

using namespace instance;

namespace {

struct Boundaries : testing::Test {
    ombrel_instance *in = nullptr;
    ombrel_instrument voice_range = voice();
    void TearDown() override { ombrel_close(&in); }
};

// A caller with nothing to hand over may pass no samples at all.
TEST_F(Boundaries, AnEmptyBlockNeedsNoSamples)
{
    in = ombrel_open(48000, 512);
    ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false));
    ASSERT_TRUE(initialize_like_processor(in, &voice_range));
    int32_t count = 9;
    EXPECT_EQ(in->event_array, ombrel_process(in, nullptr, 0, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, in->input_ring_fill);
    EXPECT_EQ(0.0f, get_float(in, OMBREL_KEY_ELAPSED_TIME));

    // The road goes on normally afterwards: three 512-frame blocks at 48 kHz make a hop.
    std::vector<float> block(512, 0.0f);
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, ombrel_process(in, block.data(), 512, &count));
    EXPECT_FLOAT_EQ(32.0f, get_float(in, OMBREL_KEY_ELAPSED_TIME));
}

// The event array holds the events of every hop one block can complete; when
// that count no longer fits the instance's 32-bit sizes, initialisation is
// refused instead of sizing the array from a wrapped number.
TEST_F(Boundaries, AnEventArrayTooLargeToCountIsRefused)
{
    // At 8 kHz a hop of 16 takes 8 input frames, so a block of 400 million
    // frames completes 50 million hops: 5.1e9 events for 51 notes.
    in = ombrel_open(8000, 400000000);
    EXPECT_FALSE(ombrel_initialize(in, 1, 16, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice_range,
                                   440.0f, nullptr));
    EXPECT_FALSE(in->initialized);
    EXPECT_EQ(nullptr, in->event_array);
    EXPECT_EQ(nullptr, in->input_ring);
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_NOTE_COUNT));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_SPECTRUM_BINS));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS));
    EXPECT_EQ(1, get_int(in, OMBREL_KEY_PENALTY_MODE));
    EXPECT_EQ(nullptr, get_pointer(in, OMBREL_KEY_LOG_SPECTRUM));

    // The same rate and hop initialise for blocks whose events can be counted.
    ombrel_close(&in);
    in = ombrel_open(8000, 4096);
    ASSERT_TRUE(ombrel_initialize(in, 1, 16, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice_range,
                                  440.0f, nullptr));
    EXPECT_GT(in->event_capacity, 0);
    EXPECT_EQ(0, in->event_capacity % (2 * 51));
}

} // namespace
