// Real-time feeds and queries of the meter and melody recognizers take no
// memory from the heap: the allocator is counted around them.
#include <gtest/gtest.h>

#include <stddef.h>

#include <vector>

#include "meter/meter.h"
#include "recognizers/melody.h"

#include "support/counting_allocator.h"

TEST(RealTimeRecognizers, FeedAndQueryAllocateNothing)
{
#ifndef COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    // Everything that may allocate, from opening to building the input vectors, is done before the
    // counter is switched on.
    meter_recognizer *meter = meter_recognizer_open(32.0f, 40, 200, 1875, false, false);
    ASSERT_TRUE(meter_recognizer_reset(meter));
    ASSERT_TRUE(meter_recognizer_initialize(meter));
    ASSERT_TRUE(meter_recognizer_clear(meter));
    ombrel_scale scale = {12, 0, -1};
    // One entry for each of the 51 notes, all set to 1.
    std::vector<uint8_t> mask(51, 1);
    melody_recognizer *melody = melody_recognizer_open(32.0f, 36, 86, 2, &scale, mask.data(), 1875,
                                                       true, false, false, false);
    ASSERT_TRUE(melody_recognizer_reset(melody));
    ASSERT_TRUE(melody_recognizer_initialize(melody));
    ASSERT_TRUE(melody_recognizer_clear(melody));
    std::vector<float> a(51, 1e-4f);

    // Past the ring's wrap at 1875 frames.
    allocations = 0;
    // From here until counting is switched off there are only recognizer calls and plain
    // arithmetic, with no test macros, so an allocation counted comes from the calls.
    counting = true;
    int32_t bpm = 0, reported = 0;
    uint8_t note = 255;
    for (int32_t n = 0; n < 2000; ++n) {
        // The note moves up every 50 frames, from index 0 to 39, which exercises both lines. It is
        // changed in place and put back below, so the vector never reallocates.
        a[(size_t)(n / 50) % 51] = 0.3f;
        // An onset every 16 frames of 32 ms is one every 512 ms, about 117 beats per minute,
        // inside the range of 40 to 200.
        meter_recognizer_feed(meter, n % 16 == 0 ? 1.0f : 0.0f);
        meter_recognizer_tempo(meter, &bpm);
        melody_recognizer_feed(melody, a.data(), 51, 0.001f);
        if (melody_recognizer_note(melody, 0, &note)) ++reported;
        melody_recognizer_note(melody, 1, &note);
        a[(size_t)(n / 50) % 51] = 1e-4f;
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(meter->capacity, 1875);
    EXPECT_EQ(melody->capacity, 1875);
    // Makes sure notes were really reported, so that the zero above covers the reporting path and
    // not just silence.
    EXPECT_GT(reported, 0);

    // The counter itself works: an offline history that fills does allocate.
    meter_recognizer *grows = meter_recognizer_open(32.0f, 40, 200, 10, true, false);
    ASSERT_TRUE(meter_recognizer_initialize(grows));
    ASSERT_TRUE(meter_recognizer_clear(grows));
    allocations = 0;
    counting = true;
    // The first ten frames fill the history; the eleventh makes it grow by its step, from 10 to
    // 20.
    for (int32_t n = 0; n < 11; ++n) meter_recognizer_feed(grows, 0.0f);
    counting = false;
    EXPECT_GT(allocations, 0);
    EXPECT_EQ(grows->capacity, 20);

    meter_recognizer_close(&grows);
    meter_recognizer_close(&meter);
    melody_recognizer_close(&melody);
#endif
}
