// The real-time key path (chroma of a frame, key feed and query) takes no
// memory from the heap, also after its ring wraps.
#include <gtest/gtest.h>

#include <vector>

#include "meter/chroma.h"
#include "meter/key.h"

#include "support/counting_allocator.h"

TEST(RealTimeKey, ChromaFeedAndQueryAllocateNothing)
{
#ifndef COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    key_recognizer *r = key_recognizer_open(32.0f, 1875, false, false, false);
    ASSERT_TRUE(key_recognizer_reset(r));
    ASSERT_TRUE(key_recognizer_initialize(r));
    ASSERT_TRUE(key_recognizer_clear(r));
    std::vector<float> a(51, 1e-4f);
    pitch_class_profile chroma;
    ombrel_key key = {-1, -1};
    bool all = true;

    allocations = 0;
    counting = true;
    for (int32_t n = 0; n < 2000; ++n) {
        a[(size_t)(n / 40) % 51] = 0.5f;
        all = compute_chroma(a.data(), 36, 86, true, &chroma) && all;
        all = key_recognizer_feed(r, &chroma) && all;
        all = key_recognizer_key(r, &key) && all;
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(all);
    EXPECT_NE(key.mode, -1);
    EXPECT_EQ(r->capacity, 1875);
    key_recognizer_close(&r);
#endif
}
