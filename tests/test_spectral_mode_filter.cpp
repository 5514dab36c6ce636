// Running mode filter over state paths.
#include "spectral/mode_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One path with its window length n and the expected result, which has the same length as the
// input.
struct filter_case {
    const char *name;
    std::vector<int32_t> input;
    int32_t n;
    int direction; // 0 forward, 1 backward, 2 both ways
    std::vector<int32_t> output;
};

class mode_filter_cases : public ::testing::TestWithParam<filter_case> {};

TEST_P(mode_filter_cases, filters_as_expected)
{
    const filter_case c = GetParam();
    // The filter works in place, so it gets a copy.
    std::vector<int32_t> v = c.input;
    if (c.direction == 2)
        mode_filter_both_ways(v.data(), (int32_t)v.size(), c.n);
    else
        mode_filter(v.data(), (int32_t)v.size(), c.n, c.direction == 1);
    EXPECT_EQ(v, c.output) << c.name;
}

// Positions before the start count as 0. Forward with n = 3 the windows are 0 0 5, 0 5 5, 5 5 7, 5
// 7 7 and 7 7 7, giving 0 5 5 7 7. Backward mirrors this, and both ways runs forward first, which
// is why the zero ends up last.
INSTANTIATE_TEST_SUITE_P(
    paths, mode_filter_cases,
    ::testing::Values(filter_case{"forward", {5, 5, 7, 7, 7}, 3, 0, {0, 5, 5, 7, 7}},
                      filter_case{"backward", {5, 5, 7, 7, 7}, 3, 1, {5, 7, 7, 7, 0}},
                      filter_case{"both ways", {7, 7, 7, 7, 7}, 3, 2, {7, 7, 7, 7, 0}},
                      filter_case{"tie goes to the newest", {3, 4}, 2, 0, {3, 4}},
                      filter_case{"identity", {1, 9, 2, 8}, 1, 2, {1, 9, 2, 8}},
                      filter_case{"spike removed", {2, 2, 2, 9, 2, 2, 2, 2}, 3, 2,
                                  {2, 2, 2, 2, 2, 2, 2, 0}}));

// A zero length, a zero window and a null path each return without touching memory.
TEST(mode_filter, empty_and_degenerate_calls_leave_the_path)
{
    std::vector<int32_t> v = {4, 5, 6};
    mode_filter(v.data(), 0, 3, false);
    mode_filter(v.data(), 3, 0, false);
    mode_filter(nullptr, 3, 3, false);
    EXPECT_EQ(v, (std::vector<int32_t>{4, 5, 6}));
}

TEST(mode_filter, mode_of_prefers_the_value_nearest_the_front)
{
    const int32_t w[] = {1, 2, 2, 1, 3};
    // 1 and 2 both occur twice; 1 wins because it stands first. In the next array 2 wins on count,
    // although 3 is in front.
    EXPECT_EQ(mode_of(w, 5), 1);
    const int32_t x[] = {3, 2, 2, 1};
    EXPECT_EQ(mode_of(x, 4), 2);
    const int32_t y[] = {6};
    EXPECT_EQ(mode_of(y, 1), 6);
}

} // namespace
