// The library's one allocation entry: zeroed memory, kept contents on
// growth, and the end of the process, with the caller's name, when memory
// cannot be had.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include "base/allocate.h"
#include "base/history.h"

TEST(Allocation, GivesZeroedRecordsAndAPointerEvenForNone)
{
    struct record {
        int32_t a;
        float b[7];
        void *c;
    };
    record *r = allocate_or_exit<record>(3, "test");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].a, 0);
        for (float v : r[i].b) EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(r[i].c, nullptr);
    }
    free(r);
    void *none = allocate_or_exit(0, 0, "test");
    EXPECT_NE(none, nullptr);
    free(none);
}

TEST(Allocation, GrowingKeepsTheContents)
{
    int32_t *a = allocate_or_exit<int32_t>(4, "test");
    for (int32_t i = 0; i < 4; ++i) a[i] = i * 11;
    a = reallocate_or_exit(a, 100000, "test");
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a[i], i * 11);
    a = reallocate_or_exit(a, 2, "test");
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 11);
    free(a);
    int32_t *fresh = reallocate_or_exit<int32_t>(nullptr, 8, "test");
    EXPECT_NE(fresh, nullptr);
    free(fresh);
}

TEST(Allocation, HistoryCellsSaturateInsteadOfWrapping)
{
    EXPECT_EQ(history_cells(3, 5), 15u);
    EXPECT_EQ(history_cells(0, SIZE_MAX), 0u);
    EXPECT_EQ(history_cells(SIZE_MAX / 2 + 1, 2), SIZE_MAX);
}

// Each failure ends the process with status 1 after perror(name). The sizes
// below wrap in size_t to a few bytes: they must not become small buffers.
TEST(AllocationDeathTest, SizesThatDoNotFitEndTheProcessWithTheName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t wraps_to_8_bytes = SIZE_MAX / 4 + 3; // x 4 bytes
    EXPECT_EXIT(allocate_or_exit(wraps_to_8_bytes, 4, "too_many_records"),
                testing::ExitedWithCode(1), "too_many_records: Cannot allocate memory");
    EXPECT_EXIT(allocate_or_exit<int32_t>(wraps_to_8_bytes, "too_many_ints"),
                testing::ExitedWithCode(1), "too_many_ints");
    // Held where the leak checker of a sanitized build still sees it at exit.
    static int32_t *held = nullptr;
    EXPECT_EXIT(
        {
            held = allocate_or_exit<int32_t>(1, "first");
            held = reallocate_or_exit(held, wraps_to_8_bytes, "growth_that_wraps");
        },
        testing::ExitedWithCode(1), "growth_that_wraps: Cannot allocate memory");
    // Rows x row length wrap to 2 cells before the element size counts.
    const size_t half = SIZE_MAX / 2 + 1;
    EXPECT_EXIT(history_allocate<float>(half + 1, 2, "history_that_wraps"),
                testing::ExitedWithCode(1), "history_that_wraps");
    EXPECT_EXIT(history_allocate<uint8_t>(half + 1, 2, "bytes_that_wrap"),
                testing::ExitedWithCode(1), "bytes_that_wrap");
    // Larger than any object may be, though it does not wrap.
    EXPECT_EXIT(allocate_or_exit(SIZE_MAX, 1, "one_byte_too_many"), testing::ExitedWithCode(1),
                "one_byte_too_many");
}

TEST(AllocationDeathTest, ANullNameEndsTheProcessWithoutAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(allocate_or_exit(SIZE_MAX, SIZE_MAX, nullptr), testing::ExitedWithCode(1), "^$");
}
