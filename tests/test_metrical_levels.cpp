// Metrical levels: subdivisions of the beat in two or three, groupings of
// beats in twos and threes, their tempos and velocities, section
// boundaries, and bounded searches on degenerate input.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "lists/lists.h"
#include "meter/beat_lists.h"
#include "meter/metrical_levels.h"

namespace {

// Checks how a list of level 2 beats gains finer and coarser metrical levels.
// compute_faster_levels() inserts new beats between those present, halving or dividing by three,
// while compute_slower_level() adds none and turns existing beats into level 1 or 0, with a new
// tempo and velocity. Both change the list in place and read onset strengths by frame, so the
// order of calls matters where they share beats. The path searches and the subdivision of one
// interval are also tested alone, followed by inputs that must neither run on nor read past the
// strengths.
const float frame_ms = 32.0f;

struct B {
    float time;
    int32_t tempo;
    int32_t level;
    int32_t velocity;
};

// Times are compared exactly, so expected values must be the very floats the code produces.
bool operator==(const B &a, const B &b)
{
    return a.time == b.time && a.tempo == b.tempo && a.level == b.level && a.velocity == b.velocity;
}

// Lets a failed list comparison print its beats as readable values.
std::ostream &operator<<(std::ostream &o, const B &b)
{
    return o << "{" << b.time << ", " << b.tempo << ", " << b.level << ", " << b.velocity << "}";
}

// Expects the beats by rising time, as they are appended unsorted. The velocity is narrowed to 8
// bits, so keep it within 0 to 255.
ombrel_list *beat_list(const std::vector<B> &beats)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const B &b : beats) {
        ombrel_beat *r = (ombrel_beat *)malloc(sizeof(ombrel_beat));
        *r = ombrel_beat{b.time, b.tempo, b.level, 24, (uint8_t)b.velocity};
        append_node(list, new_node(nullptr, nullptr, r));
    }
    return list;
}

// Also checks the note, which B has no field for, so inserted beats are covered as well as the
// original ones.
std::vector<B> beats_of(const ombrel_list *list)
{
    std::vector<B> out;
    for (const ombrel_node *n = list->head; n != nullptr; n = n->next) {
        const ombrel_beat *b = (const ombrel_beat *)n->data;
        EXPECT_EQ(b->note, 24);
        out.push_back({b->time, b->tempo, b->level, b->velocity});
    }
    return out;
}

TEST(MetricalLevels, FasterLevelsHalveEmptyIntervalsOnTheGrid)
{
    ombrel_list *beats = beat_list({{0, 120, 2, 80}, {500, 120, 2, 80}, {1000, 120, 2, 80}});
    std::vector<float> strengths(40, 0.0f);
    compute_faster_levels(0, 1000, beats, 4, frame_ms, strengths.data(), 40);
    // Level 3 at the midpoints (with lead-in and lead-out one beat away);
    // level 4 on the first of the two grid points beside each 125 ms midpoint.
    const std::vector<B> want = {
        {-250, 240, 3, 33}, {-126, 476, 4, 16}, {0, 120, 2, 80},     {124, 476, 4, 16},
        {250, 240, 3, 33},  {374, 476, 4, 16},  {500, 120, 2, 80},   {624, 476, 4, 16},
        {750, 240, 3, 33},  {874, 476, 4, 16},  {1000, 120, 2, 80},  {1124, 476, 4, 16},
        {1250, 240, 3, 33},
    };
    // 250 ms apart gives 60000 / 250 = 240 BPM. The grid has steps of 2 ms, so the midpoint 125
    // falls between 124 and 126; the earlier is taken, and the 126 ms left to the beat at 250 give
    // 476 BPM.
    EXPECT_EQ(beats_of(beats), want);
    free_list(beats);
}

TEST(MetricalLevels, SlowerLevelsGroupThreeBeatsIntoTwoLevels)
{
    ombrel_list *beats = beat_list({{0, 120, 2, 80}, {500, 120, 2, 80}, {1000, 120, 2, 80}});
    std::vector<float> strengths(40, 0.0f);
    compute_faster_levels(0, 1000, beats, 4, frame_ms, strengths.data(), 40);
    compute_slower_level(0, 1000, beats, 0, frame_ms, strengths.data(), 40);
    std::vector<B> got = beats_of(beats);
    // Still 13 beats: grouping changes a beat where it stands. The three original beats are at
    // indices 2, 6 and 10, among the finer ones inserted before.
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got[2], (B{0, 120, 2, 80}));
    // The middle beat is raised twice, through level 1 to level 0, and its tempo is halved each
    // time: 120, 60, 30.
    EXPECT_EQ(got[6], (B{500, 30, 0, 112}));
    EXPECT_EQ(got[10], (B{1000, 120, 2, 80}));
    free_list(beats);
}

TEST(MetricalLevels, OnsetsAtTheThirdsSubdivideInThree)
{
    ombrel_list *beats = beat_list({{0, 100, 2, 80}, {600, 100, 2, 80}, {1200, 100, 2, 80},
                                    {1800, 100, 2, 80}});
    std::vector<float> strengths(60, 0.0f);
    for (float t : {200.0f, 400.0f, 800.0f, 1000.0f, 1400.0f, 1600.0f})
        strengths[(size_t)roundf(t / frame_ms)] = 1.0f;
    compute_faster_levels(0, 1800, beats, 3, frame_ms, strengths.data(), 60);
    std::vector<B> level3;
    for (const B &b : beats_of(beats)) {
        EXPECT_LE(b.level, 3);
        if (b.level == 3) level3.push_back(b);
    }
    // Each 600 ms interval is split every 200 ms, which is 300 BPM. The lead-in before 0 and the
    // lead-out after 1800 are split in three as well, although no onset was set there.
    const std::vector<float> times = {-400, -200, 200, 400, 800, 1000, 1400, 1600, 2000, 2200};
    ASSERT_EQ(level3.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(level3[i], (B{times[i], 300, 3, 33}));
    }
    free_list(beats);
}

TEST(MetricalLevels, GroupingFollowsTheAccents)
{
    struct Case {
        const char *name;
        std::vector<float> accents;
        // One mark per beat: -1 for a beat that stays as it is, 0 for a beat marked by a group of
        // two and 1 for one marked by a group of three.
        std::vector<int32_t> marks;
    } cases[] = {
        {"threes", {1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {1, -1, -1, 1, -1, -1, 1, -1, -1, 1}},
        {"twos", {1, 0, 1, 0, 1, 0, 1, 0}, {0, -1, 0, -1, 0, -1, 0, -1}},
        {"one beat", {0}, {0}},
        {"two beats, accent first", {1, 0}, {1, -1}},
    };
    for (const Case &c : cases) {
        // Filled with 7, which is no valid mark, so an entry the search fails to write shows up.
        std::vector<int32_t> marks(c.accents.size(), 7);
        find_grouping_path(c.accents.data(), (int32_t)c.accents.size(), marks.data());
        EXPECT_EQ(marks, c.marks) << c.name;
    }
}

TEST(MetricalLevels, AccentedThirdBeatsBecomeBarsInThree)
{
    // Beats every 640 ms (20 frames) with an onset on every third one.
    std::vector<B> grid;
    std::vector<float> strengths(200, 0.0f);
    for (int i = 0; i < 10; ++i) {
        grid.push_back({640.0f * (float)i, 94, 2, 80});
        // 640 ms are exactly 20 frames, so beat i lies on frame 20 * i without rounding, and the
        // accents fall on frames 0, 60, 120 and 180.
        if (i % 3 == 0) strengths[(size_t)(20 * i)] = 1.0f;
    }
    ombrel_list *beats = beat_list(grid);
    compute_slower_level(0, 640.0f * 9, beats, 1, frame_ms, strengths.data(), 200);
    std::vector<B> got = beats_of(beats);
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        // The tempo of a bar is that of the beat divided by three and cut to a whole number: 94 /
        // 3 gives 31.
        if (i % 3 == 0)
            EXPECT_EQ(got[(size_t)i], (B{640.0f * (float)i, 31, 1, 96})) << i;
        else
            EXPECT_EQ(got[(size_t)i], (B{640.0f * (float)i, 94, 2, 80})) << i;
    }
    free_list(beats);
}

TEST(MetricalLevels, BoundaryBeatTakesPartInBothSections)
{
    ombrel_list *beats = beat_list({{0, 120, 2, 80}, {500, 120, 2, 80}, {1000, 120, 2, 80},
                                    {1500, 120, 2, 80}, {2000, 120, 2, 80}});
    std::vector<float> strengths(64, 0.0f);
    strengths[31] = 1.0f; // the frame of the 1000 ms beat
    // Both ends of the range are inclusive, so the 1000 ms beat belongs to both calls. The second
    // call starts from the tempo of 13 that the first one left, and whole division cuts 13 / 2 to
    // 6.
    compute_slower_level(0, 1000, beats, 0, frame_ms, strengths.data(), 64);
    compute_slower_level(1000, 2000, beats, 0, frame_ms, strengths.data(), 64);
    // The accented 1000 ms beat ends a group of three at both levels of the
    // first section (120 / 3 / 3 = 13), then in the second section a group of
    // two (6, back to level 1) and of three again (2, level 0).
    const std::vector<B> want = {{0, 120, 2, 80},    {500, 120, 2, 80}, {1000, 2, 0, 112},
                                 {1500, 120, 2, 80}, {2000, 60, 1, 96}};
    EXPECT_EQ(beats_of(beats), want);
    free_list(beats);
}

TEST(MetricalLevels, SubdivisionPathPaysForChanges)
{
    // The first score is for a split in two, the second for a split in three, and the chosen index
    // follows that order. The times play no part in the choice.
    interval_subdivision two = {{0.2f, -0.5f}, {5, 3, 6}};
    interval_subdivision three = {{0.0f, 1.0f}, {5, 3, 6}};
    interval_subdivision slight = {{0.0f, 0.2f}, {5, 3, 6}};
    // The lowest float marks a split that has no candidate.
    interval_subdivision none = {{-3.4028235e38f, -3.4028235e38f}, {0, 0, 0}};
    struct Case {
        const char *name;
        std::vector<interval_subdivision> intervals;
        std::vector<int32_t> choices;
    } cases[] = {
        {"clear three in the middle", {two, three, two}, {0, 1, 0}},
        {"a slight lead does not pay for two changes", {two, slight, two}, {0, 0, 0}},
        {"no candidates anywhere", {none, none}, {0, 0}},
        {"single interval", {three}, {1}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> choices(c.intervals.size(), 9);
        find_subdivision_path(c.intervals.data(), (int32_t)c.intervals.size(), choices.data());
        EXPECT_EQ(choices, c.choices) << c.name;
    }
}

TEST(MetricalLevels, ShortIntervalsHaveNoCandidates)
{
    float work[4];
    interval_subdivision s;
    // Anything shorter than 4 ms has no room for a candidate on the 2 ms grid. Negative and NaN
    // lengths must be refused in the same way.
    for (float length : {0.0f, 1.0f, 1.99f, 3.9f, -5.0f, NAN}) {
        subdivide_interval(100.0f, 100.0f + length, frame_ms, 0, -1, nullptr, work, &s);
        EXPECT_EQ(s.score[0], -3.4028235e38f) << length;
        EXPECT_EQ(s.score[1], -3.4028235e38f) << length;
    }
    EXPECT_EQ(subdivision_grid_size(0.0f, 1.5f), 0);
    EXPECT_EQ(subdivision_grid_size(0.0f, 500.0f), 250);
    // 4 ms: one candidate in two at the midpoint, none in three.
    subdivide_interval(100.0f, 104.0f, frame_ms, 0, -1, nullptr, work, &s);
    // No strengths are passed, so this score comes from the position alone.
    EXPECT_FLOAT_EQ(s.score[0], 0.2f);
    EXPECT_EQ(s.times[0], 102.0f);
    EXPECT_EQ(s.score[1], -3.4028235e38f);
}

TEST(MetricalLevels, DegenerateInputStaysBoundedAndInRange)
{
    std::vector<float> strengths(10, 0.5f);
    // Levels far beyond the deepest and highest that can be made.
    ombrel_list *beats = beat_list({{0, 120, 2, 80}, {500, 120, 2, 80}, {1000, 120, 2, 80}});
    // The limit asked for is far too deep on purpose: the work has to stop at the fastest level
    // supported. The ten strengths cover only 320 ms of the 1000 ms.
    compute_faster_levels(0, 1000, beats, 1000000, frame_ms, strengths.data(), 10);
    compute_slower_level(0, 1000, beats, -1000000, frame_ms, strengths.data(), 10);
    int deepest = 2, highest = 2;
    for (const B &b : beats_of(beats)) {
        deepest = std::max(deepest, b.level);
        highest = std::min(highest, b.level);
    }
    EXPECT_EQ(deepest, METRICAL_FASTEST_LIMIT);
    EXPECT_EQ(highest, METRICAL_SLOWEST_LIMIT);
    free_list(beats);

    // A tempo of 0 gives no lead-in or lead-out interval; beats 1 ms apart
    // leave nothing to subdivide.
    ombrel_list *odd = beat_list({{0, 0, 2, 80}, {1, 0, 2, 80}});
    compute_faster_levels(0, 1, odd, 4, frame_ms, nullptr, 0);
    // No beat was added, neither between the two nor outside them.
    EXPECT_EQ(odd->count, 2u);
    compute_slower_level(0, 1, odd, 0, frame_ms, nullptr, 0);
    for (const B &b : beats_of(odd)) EXPECT_EQ(b.tempo, 0);
    free_list(odd);

    // Beats far past the strengths there are read no strength.
    ombrel_list *late = beat_list({{100000, 120, 2, 80}, {100500, 120, 2, 80}});
    compute_faster_levels(0, 200000, late, 3, frame_ms, strengths.data(), 10);
    std::vector<B> got = beats_of(late);
    ASSERT_EQ(got.size(), 5u);
    // The beat at 100000 ms would be frame 3125, far past the ten strengths, so the interval is
    // split as in silence, at its midpoint.
    EXPECT_EQ(got[2], (B{100250, 240, 3, 33}));
    free_list(late);

    // Eleven days in, float times step by 64 ms: new beats still fall strictly
    // between their neighbours, with positive tempos.
    ombrel_list *far = beat_list({{1.0e9f, 120, 2, 80}, {1.0e9f + 512.0f, 120, 2, 80}});
    compute_faster_levels(0, 2.0e9f, far, 5, frame_ms, strengths.data(), 10);
    std::vector<B> spread = beats_of(far);
    ASSERT_GT(spread.size(), 2u);
    for (size_t i = 1; i < spread.size(); ++i) EXPECT_LT(spread[i - 1].time, spread[i].time);
    for (const B &b : spread) EXPECT_GT(b.tempo, 0);
    free_list(far);

    // A null list has to be accepted; returning without a crash is all that is checked here.
    compute_faster_levels(0, 1000, nullptr, 4, frame_ms, nullptr, 0);
    compute_slower_level(0, 1000, nullptr, 0, frame_ms, nullptr, 0);
}

TEST(MetricalLevels, OneBeatMakesNoFasterLevel)
{
    ombrel_list *beats = beat_list({{0, 120, 2, 80}});
    std::vector<float> strengths(10, 0.0f);
    compute_faster_levels(0, 1000, beats, 4, frame_ms, strengths.data(), 10);
    // A single beat bounds no interval, so there is nothing to divide.
    EXPECT_EQ(beats->count, 1u);
    compute_slower_level(0, 1000, beats, 0, frame_ms, strengths.data(), 10);
    // Grouping still works on one beat: it is raised through both levels, 120 / 2 / 2 = 30, and
    // ends with the velocity of level 0.
    EXPECT_EQ(beats_of(beats)[0], (B{0, 30, 0, 112}));
    free_list(beats);
}

} // namespace
