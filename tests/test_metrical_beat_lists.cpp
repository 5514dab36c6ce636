// Beat-list operations: range counts, nearest-beat search, the time
// comparator, the mean tempo with its standard error and section times.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "lists/lists.h"
#include "meter/beat_lists.h"

namespace {

// Checks the beat-list helpers on small lists written out by hand: counting in a time range,
// searching by mode, comparing times, averaging tempos and formatting a time as text. beat_list()
// turns rows of this struct into a linked list, with the same note and velocity for each beat, and
// the tests compare results with expected values, mostly from tables of cases. Levels run from
// coarse to fine, so a level argument admits beats of that level and of all lower numbers. Each
// test frees the lists it builds.
struct B {
    float time;
    int32_t tempo;
    int32_t level;
};

// Appends the beats in the order given without sorting, so callers list them by rising time. Each
// record is allocated on its own, and the caller gets the list to free.
ombrel_list *beat_list(const std::vector<B> &beats)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const B &b : beats) {
        ombrel_beat *r = (ombrel_beat *)malloc(sizeof(ombrel_beat));
        *r = ombrel_beat{b.time, b.tempo, b.level, 24, 80};
        append_node(list, new_node(nullptr, nullptr, r));
    }
    return list;
}

float time_of(const ombrel_node *n) { return ((const ombrel_beat *)n->data)->time; }

TEST(BeatLists, CountInRangeHonoursLevelAndInclusiveBounds)
{
    ombrel_list *beats = beat_list({{0, 120, 2}, {250, 240, 3}, {500, 120, 1}, {750, 240, 3},
                                    {1000, 120, 2}, {1500, 120, 2}});
    ombrel_node *first = nullptr, *last = nullptr;
    // The level is an upper limit: from 0 to 1000 at level 2 the beats at 0, 500 and 1000 count,
    // while level 3 adds those at 250 and 750. Both ends are inclusive, so a range from 500 to 500
    // still finds one beat.
    struct Case {
        float start, end;
        int32_t level;
        int32_t count;
        float first, last;
    } cases[] = {
        {0, 1000, 2, 3, 0, 1000},    {0, 1000, 3, 5, 0, 1000}, {1, 999, 3, 3, 250, 750},
        {500, 500, 1, 1, 500, 500},  {0, 1500, 1, 1, 500, 500}, {-100, 2000, 2, 4, 0, 1500},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(count_beats_in_range(beats, c.start, c.end, c.level, &first, &last), c.count);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(time_of(first), c.first);
        EXPECT_EQ(time_of(last), c.last);
    }
    // The pointers still hold nodes from the last case, so this shows that an empty range sets
    // both to null.
    EXPECT_EQ(count_beats_in_range(beats, 1100, 1400, 4, &first, &last), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    // Both output pointers are required: without one of them the count is 0 even though three
    // beats lie in the range.
    EXPECT_EQ(count_beats_in_range(beats, 0, 1000, 2, nullptr, &last), 0);
    EXPECT_EQ(count_beats_in_range(beats, 0, 1000, 2, &first, nullptr), 0);
    EXPECT_EQ(count_beats_in_range(nullptr, 0, 1000, 2, &first, &last), 0);
    free_list(beats);
}

TEST(BeatLists, CompareBeatTimesBySignAndNaNBelow)
{
    ombrel_beat a = {100, 120, 2, 24, 80}, b = {200, 120, 2, 24, 80}, n = {NAN, 120, 2, 24, 80};
    EXPECT_EQ(compare_beat_times(&a, &b), -1);
    EXPECT_EQ(compare_beat_times(&b, &a), 1);
    EXPECT_EQ(compare_beat_times(&a, &a), 0);
    // A NaN time gives -1 on either side, so swapping the arguments flips the sign only for times
    // that can be compared.
    EXPECT_EQ(compare_beat_times(&n, &a), -1);
    EXPECT_EQ(compare_beat_times(&a, &n), -1);
}

TEST(BeatLists, FindBeatByMode)
{
    ombrel_list *beats = beat_list({{0, 120, 2}, {250, 240, 3}, {500, 120, 2}, {1000, 120, 2}});
    // Before and after are strict: at 500 they give 0 and 1000, never the beat at 500 itself.
    // Nearest takes the earlier beat on a tie, so 750 gives 500 and 751 gives 1000. Beats finer
    // than the level are skipped, which is why 249 at level 2 gives 0 although a beat lies at 250.
    // The unknown mode 7 acts as nearest.
    struct Case {
        float time;
        int32_t level, mode;
        float found; // NAN: none
    } cases[] = {
        {500, 2, BEAT_BEFORE, 0},      {501, 2, BEAT_BEFORE, 500},   {0, 2, BEAT_BEFORE, NAN},
        {260, 3, BEAT_BEFORE, 250},    {500, 2, BEAT_AFTER, 1000},   {1000, 2, BEAT_AFTER, NAN},
        {-5, 2, BEAT_AFTER, 0},        {750, 2, BEAT_NEAREST, 500},  {249, 2, BEAT_NEAREST, 0},
        {260, 3, BEAT_NEAREST, 250},   {751, 2, BEAT_NEAREST, 1000}, {5000, 2, 7, 1000},
        {300, 1, BEAT_NEAREST, NAN},
    };
    for (const Case &c : cases) {
        const ombrel_beat *b = find_beat(beats, c.time, c.level, c.mode);
        // NaN equals nothing, itself included, so the marker for no beat has to be tested with
        // isnan.
        if (isnan(c.found)) {
            EXPECT_EQ(b, nullptr) << c.time << " mode " << c.mode;
        } else {
            ASSERT_NE(b, nullptr) << c.time << " mode " << c.mode;
            EXPECT_EQ(b->time, c.found) << c.time << " mode " << c.mode;
        }
    }
    EXPECT_EQ(find_beat(nullptr, 0, 2, BEAT_NEAREST), nullptr);
    free_list(beats);
}

TEST(BeatLists, MeanTempoAndStandardError)
{
    float se = 0.0f;
    // Without beats the tempo falls back to 120, and the largest float stands for an unknown
    // error.
    EXPECT_EQ(mean_beats_per_minute(nullptr, &se), 120);
    EXPECT_EQ(se, FLT_MAX);

    ombrel_list *one = beat_list({{0, 97, 2}, {250, 194, 3}});
    // One beat gives a mean but no spread, so the error stays at the largest float. The level 3
    // beat is ignored.
    EXPECT_EQ(mean_beats_per_minute(one, &se), 97);
    EXPECT_EQ(se, FLT_MAX);
    char line[96];
    snprintf(line, sizeof line, "Tempo: %d BPM SE: %.2f\n", mean_beats_per_minute(one, &se), se);
    // The largest float prints with 39 digits before the point; the whole line takes 61 characters
    // and fits the buffer of 96.
    EXPECT_STREQ(line, "Tempo: 97 BPM SE: 340282346638528859811704183484516925440.00\n");
    free_list(one);

    std::vector<B> train;
    for (int i = 0; i < 20; ++i) train.push_back({500.0f * (float)i, 120, 2});
    train.push_back({10000, 121, 2});
    train.push_back({10100, 999, 3}); // finer levels do not count
    ombrel_list *beats = beat_list(train);
    EXPECT_EQ(mean_beats_per_minute(beats, &se), 120);
    snprintf(line, sizeof line, "%.2f", se);
    EXPECT_STREQ(line, "0.05");
    // The 21 tempos have the mean 120.048 and a squared deviation sum of 20 / 21. Divided by 20
    // that is a variance of 0.0476, and its root over the root of 21 gives 1 / 21 = 0.047619.
    EXPECT_NEAR(se, 0.047619f, 1e-5f);
    EXPECT_EQ(mean_beats_per_minute(beats, nullptr), 120);
    free_list(beats);

    // Half away from zero, and groupings (levels 0 and 1) count as beats.
    ombrel_list *half = beat_list({{0, 100, 0}, {1, 101, 1}});
    EXPECT_EQ(mean_beats_per_minute(half, &se), 101);
    EXPECT_NEAR(se, 0.5f, 1e-6f);
    free_list(half);
    ombrel_list *fine = beat_list({{0, 300, 3}});
    // A list holding only finer beats counts as empty and gives the same defaults as null.
    EXPECT_EQ(mean_beats_per_minute(fine, &se), 120);
    EXPECT_EQ(se, FLT_MAX);
    free_list(fine);
}

TEST(BeatLists, SectionTimeText)
{
    // The fields are minutes, seconds and hundredths, cut off and not rounded: 59999 ms gives
    // 59:99. Whole hours drop out, so 3723450 ms, which is 1 h 2 min 3.45 s, reads 02:03:45. The
    // size includes the terminator, so eight characters need 9.
    struct Case {
        float time;
        int size;
        const char *text; // null: nothing fits
    } cases[] = {
        {3723450.0f, 9, "02:03:45"}, {9600.0f, 9, "00:09:60"}, {0.0f, 9, "00:00:00"},
        {59999.0f, 9, "00:59:99"},   {3723450.0f, 8, nullptr}, {-5000.0f, 9, "-1:-5:00"},
        {NAN, 9, nullptr},           {INFINITY, 9, nullptr},   {1e30f, 9, nullptr},
    };
    for (const Case &c : cases) {
        char buffer[16];
        strcpy(buffer, "unchanged");
        // The size under test is passed, not that of the buffer, so a size that is too small can
        // be tried without harm. The result is the length without the terminator, or 0 with the
        // buffer left as it was.
        const int n = format_section_time(buffer, c.size, c.time);
        if (c.text) {
            EXPECT_EQ(n, (int)strlen(c.text)) << c.time;
            EXPECT_STREQ(buffer, c.text) << c.time;
        } else {
            EXPECT_EQ(n, 0) << c.time;
            EXPECT_STREQ(buffer, "unchanged") << c.time;
        }
    }
    EXPECT_EQ(format_section_time(nullptr, 9, 0.0f), 0);
}

} // namespace
