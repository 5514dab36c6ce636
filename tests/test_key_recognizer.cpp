// Key recognizer: key profiles and emissions, the Viterbi path with its cost
// for a change of key, real-time queries with bounded scores, offline
// sections and a ring laid out afresh when it is resized. The history's
// growth, ring and resize, and the calls every recognizer refuses, are
// checked over the family.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <vector>

#include "lists/lists.h"
#include "meter/key.h"
#include "theory/theory.h"

namespace {

// Frame n starts at n * 32 ms, so a change of input at frame 300 shows up as a section boundary at
// 9600 ms.
const float frame_ms = 32.0f;

// Hands out a recognizer with an empty history, taken through open, reset, initialize and clear in
// that order. The caller owns it and closes it. The checks are EXPECT because gtest's ASSERT
// macros need a function that returns void.
key_recognizer *ready(bool offline, int32_t growth_step = 1875)
{
    key_recognizer *r = key_recognizer_open(frame_ms, growth_step, offline, false, false);
    EXPECT_NE(r, nullptr);
    EXPECT_TRUE(key_recognizer_reset(r));
    EXPECT_TRUE(key_recognizer_initialize(r));
    EXPECT_TRUE(key_recognizer_clear(r));
    return r;
}

// Builds a chroma with a third of its weight on each note of a triad, indexed by pitch class from
// C = 0 and wrapped at 12. For example triad(7) fills 7, 11 and 2, and triad(9, true), A minor,
// fills 9, 0 and 4.
pitch_class_profile triad(int root, bool minor = false)
{
    pitch_class_profile p = {};
    p.size = 12;
    const float third = 1.0f / 3.0f;
    p.values[root % 12] = third;
    p.values[(root + (minor ? 3 : 4)) % 12] = third;
    p.values[(root + 7) % 12] = third;
    return p;
}

// Numbers the keys as the rows of scores do: 0..11 are major and 12..23 minor, each by circle of
// fifths index. C major {0, 5} is 5 and its relative A minor {1, 5} is 17.
int state_of(const ombrel_key &key) { return key.mode * 12 + key.tonic_index; }

int query_state(const key_recognizer *r)
{
    // The preset gives -26, which is no state, so a query that leaves the key unwritten can't pass
    // for a real answer.
    ombrel_key key = {-2, -2};
    EXPECT_TRUE(key_recognizer_key(r, &key));
    return state_of(key);
}

struct Section {
    float start, end, anchor;
    int mode, tonic;
};

// Copies the records out by value, so a test can free the list and still compare the sections.
std::vector<Section> sections_of(const ombrel_list *list)
{
    std::vector<Section> out;
    for (const ombrel_node *n = list->head; n != nullptr; n = n->next) {
        const ombrel_section *s = static_cast<const ombrel_section *>(n->data);
        out.push_back({s->start, s->end, s->anchor, s->key.mode, s->key.tonic_index});
    }
    return out;
}

TEST(KeyRecognizer, ProfilesAreStoredByCircleOfFifthsIndex)
{
    key_recognizer *r = ready(true);
    for (int k = 0; k < KEY_STATE_COUNT; ++k) {
        float sum = 0.0f;
        for (float v : r->profiles[k].values) sum += v;
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << "state " << k;
        EXPECT_EQ(r->profiles[k].size, 12);
        EXPECT_EQ(r->keys[k].mode, k / 12);
        EXPECT_EQ(r->keys[k].tonic_index, k % 12);
    }
    // C major (state 5) weighs C 10, E 9, G 9 of 77; A minor (17) weighs A 10, C 9, E 4.
    EXPECT_FLOAT_EQ(r->profiles[5].values[0], 10.0f / 77.0f);
    EXPECT_FLOAT_EQ(r->profiles[5].values[4], 9.0f / 77.0f);
    EXPECT_FLOAT_EQ(r->profiles[5].values[10], 3.0f / 77.0f);
    EXPECT_FLOAT_EQ(r->profiles[17].values[9], 10.0f / 77.0f);
    EXPECT_FLOAT_EQ(r->profiles[17].values[0], 9.0f / 77.0f);
    EXPECT_FLOAT_EQ(r->profiles[17].values[8], 3.0f / 77.0f);
    // Every state holds the profile of its own tonic.
    for (int k = 0; k < KEY_STATE_COUNT; ++k) {
        // The profiles are ordered by fifths but their values by pitch class. The lookup through
        // key_to_scale ties the two together: the heaviest weight, 10 of 77, must sit on the pitch
        // class of the state's own tonic.
        const ombrel_tonality t = key_to_scale(&r->keys[k]);
        EXPECT_FLOAT_EQ(r->profiles[k].values[t.tonic_pc], 10.0f / 77.0f) << "state " << k;
    }
    key_recognizer_close(&r);
}

// The triad puts a third on each of C, E and G, so C major scores (10 + 9 + 9) / (3 * 77) =
// 28/231. A minor and E minor (18) follow with 26, then G (6) with 25 and F (4) with 24. These
// margins per frame decide how fast the path can leave a key.
TEST(KeyRecognizer, TriadEmissionsRankCMajorFirst)
{
    key_recognizer *r = ready(true);
    pitch_class_profile c = triad(0);
    float e[KEY_STATE_COUNT];
    key_emissions(r, &c, e);
    struct Expected {
        int state;
        float parts; // of 231
    } table[] = {{5, 28}, {17, 26}, {18, 26}, {6, 25}, {4, 24}};
    for (const Expected &x : table) EXPECT_NEAR(e[x.state], x.parts / 231.0f, 1e-6f) << x.state;
    for (int k = 0; k < KEY_STATE_COUNT; ++k) {
        if (k != 5) {
            EXPECT_LT(e[k], e[5]);
        }
    }
    key_recognizer_close(&r);
}

TEST(KeyRecognizer, OneFrameAndSteadyFramesGiveOneSection)
{
    key_recognizer *r = ready(true);
    pitch_class_profile c = triad(0);
    ASSERT_TRUE(key_recognizer_feed(r, &c));
    ombrel_key key;
    ASSERT_TRUE(key_recognizer_key(r, &key));
    EXPECT_EQ(key.mode, 0);
    EXPECT_EQ(key.tonic_index, 5);
    ombrel_list *one = key_recognizer_flush_sections(r);
    std::vector<Section> s = sections_of(one);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].start, 0.0f);
    // A last section ends at the start of its last frame, not one frame later, so a single frame
    // gives a length of zero.
    EXPECT_EQ(s[0].end, 0.0f);
    // A section of no length gives no main key.
    EXPECT_TRUE(key_is_none(&(const ombrel_key &)main_key(one)));
    free_list(one);

    // Counting from 1 matters: the flush above leaves the history in place, so 99 more frames make
    // 100. The second flush covers frames 0 to 99 and ends at 99 * 32 = 3168 ms.
    for (int i = 1; i < 100; ++i) ASSERT_TRUE(key_recognizer_feed(r, &c));
    ombrel_list *list = key_recognizer_flush_sections(r);
    s = sections_of(list);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].start, 0.0f);
    EXPECT_EQ(s[0].end, 99.0f * frame_ms);
    EXPECT_EQ(s[0].anchor, 0.0f);
    EXPECT_EQ(s[0].mode, 0);
    EXPECT_EQ(s[0].tonic, 5);
    free_list(list);
    key_recognizer_close(&r);
}

// The offline path is traced back from the end, so the change lands on the very frame where the
// input changes, although a real-time query notices it much later.
TEST(KeyRecognizer, ChangeFromCToFSharpGivesTwoContiguousSections)
{
    key_recognizer *r = ready(true);
    pitch_class_profile c = triad(0), fs = triad(6);
    for (int i = 0; i < 300; ++i) key_recognizer_feed(r, &c);
    for (int i = 0; i < 600; ++i) key_recognizer_feed(r, &fs);
    ombrel_list *list = key_recognizer_flush_sections(r);
    std::vector<Section> s = sections_of(list);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].start, 0.0f);
    // An inner section ends where the next one starts, at 300 * 32 = 9600 ms, which leaves no gap.
    // The last one ends at the start of frame 899, at 28768 ms.
    EXPECT_EQ(s[0].end, 9600.0f);
    EXPECT_EQ(s[0].anchor, 0.0f);
    EXPECT_EQ(state_of({s[0].mode, s[0].tonic}), 5);
    EXPECT_EQ(s[1].start, 9600.0f);
    EXPECT_EQ(s[1].end, 28768.0f);
    EXPECT_EQ(s[1].anchor, 9600.0f);
    EXPECT_EQ(state_of({s[1].mode, s[1].tonic}), 11);
    // F# lasts 19168 ms against 9600 ms for C, so it is the main key even though the piece opens
    // in C.
    const ombrel_key main = main_key(list);
    EXPECT_EQ(main.mode, 0);
    EXPECT_EQ(main.tonic_index, 11);
    free_list(list);
    key_recognizer_close(&r);
}

TEST(KeyRecognizer, CloseRivalDoesNotBreakTheKey)
{
    // G throughout scores more than C and a change, which costs 15.625.
    key_recognizer *r = ready(true);
    pitch_class_profile c = triad(0), g = triad(7);
    // Over these 200 frames C beats G by only 3/231 per frame, about 2.6 in total. That is far
    // below the cost of a change, so the cheapest path is G from frame 0.
    for (int i = 0; i < 200; ++i) key_recognizer_feed(r, &c);
    for (int i = 0; i < 400; ++i) key_recognizer_feed(r, &g);
    ombrel_list *list = key_recognizer_flush_sections(r);
    std::vector<Section> s = sections_of(list);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].start, 0.0f);
    EXPECT_EQ(s[0].end, 19168.0f);
    EXPECT_EQ(state_of({s[0].mode, s[0].tonic}), 6);
    free_list(list);
    key_recognizer_close(&r);
}

// Real-time query sequence for a change of triad: the frames where the
// detected key changes and the keys it takes.
struct Change {
    int frame;
    int state;
};

struct QueryCase {
    const char *name;
    int first_root, first_frames, second_root, second_frames;
    std::vector<Change> changes; // the first entry is frame 0
};

// Feeds and queries frame by frame and keeps just the frames where the answer differs from the one
// before. The first frame is recorded in any case, as the list is still empty then.
std::vector<Change> query_changes(bool offline, const QueryCase &q)
{
    key_recognizer *r = ready(offline);
    pitch_class_profile a = triad(q.first_root), b = triad(q.second_root);
    std::vector<Change> changes;
    for (int i = 0; i < q.first_frames + q.second_frames; ++i) {
        EXPECT_TRUE(key_recognizer_feed(r, i < q.first_frames ? &a : &b));
        int state = query_state(r);
        if (changes.empty() || changes.back().state != state) changes.push_back({i, state});
    }
    key_recognizer_close(&r);
    return changes;
}

// C to G can be worked out by hand. After 200 C frames the path in C leads the one in G by 200 *
// 3/231. Each G frame then wins back 4/231, so the two are level after 150 frames and G leads from
// frame 350. On the way to F#, E minor (18) takes the lead for a while before F# does at frame
// 531.
TEST(KeyRecognizer, RealTimeQueryFollowsTheKeyAfterTheChangeCost)
{
    const QueryCase cases[] = {
        {"C to F#", 0, 300, 6, 600, {{0, 5}, {450, 18}, {531, 11}}},
        {"C to G", 0, 200, 7, 400, {{0, 5}, {350, 6}}},
    };
    for (const QueryCase &q : cases) {
        // Both modes must answer alike: shifting a whole real-time row by one amount doesn't
        // change which state leads.
        for (bool offline : {false, true}) {
            std::vector<Change> got = query_changes(offline, q);
            ASSERT_EQ(got.size(), q.changes.size()) << q.name << " offline " << offline;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].frame, q.changes[i].frame) << q.name << " offline " << offline;
                EXPECT_EQ(got[i].state, q.changes[i].state) << q.name << " offline " << offline;
            }
        }
    }
}

TEST(KeyRecognizer, RealTimeRowsAreShiftedToAMaximumOfZero)
{
    key_recognizer *r = ready(false);
    pitch_class_profile c = triad(0), fs = triad(6), am = triad(9, true);
    const pitch_class_profile *inputs[] = {&c, &fs, &am};
    // With 1875 rows the ring wraps at frame 1875, which goes to row 0, so the last 625 frames
    // check rows that are written a second time.
    for (int i = 0; i < 2500; ++i) {
        ASSERT_TRUE(key_recognizer_feed(r, inputs[(i / 400) % 3]));
        const float *row = r->scores + (size_t)((i % r->capacity) * KEY_STATE_COUNT);
        float maximum = -FLT_MAX;
        for (int k = 0; k < KEY_STATE_COUNT; ++k) maximum = fmaxf(maximum, row[k]);
        // The comparison is exact on purpose: a row shifted by its own maximum has exactly 0 at
        // its best state. This keeps the scores from growing with the length of a session.
        ASSERT_EQ(maximum, 0.0f) << "frame " << i;
    }
    key_recognizer_close(&r);
}

// Offline rows are not shifted. Row 9, state 5 holds the sum of ten emissions, about 1.21, where a
// real-time row would hold 0.
TEST(KeyRecognizer, OfflineScoresStayRawSums)
{
    key_recognizer *r = ready(true);
    pitch_class_profile c = triad(0);
    for (int i = 0; i < 10; ++i) key_recognizer_feed(r, &c);
    // Ten frames in C major: ten emissions of 28/231 each.
    EXPECT_NEAR(r->scores[9 * KEY_STATE_COUNT + 5], 10.0f * 28.0f / 231.0f, 1e-5f);
    key_recognizer_close(&r);
}

TEST(KeyRecognizer, EmptyHistoryGivesNoKeyAndNoSections)
{
    for (bool offline : {true, false}) {
        key_recognizer *r = ready(offline);
        ombrel_key key = {3, 3};
        EXPECT_FALSE(key_recognizer_key(r, &key));
        // A refused query leaves the caller's key as it was.
        EXPECT_EQ(key.mode, 3);
        // No sections means an empty list, not null, and the caller still has to free it.
        ombrel_list *list = key_recognizer_flush_sections(r);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0u);
        const ombrel_key main = main_key(list);
        EXPECT_TRUE(key_is_none(&main));
        free_list(list);
        ombrel_list *detected = detect_key_sections(r, nullptr);
        ASSERT_NE(detected, nullptr);
        EXPECT_EQ(detected->count, 0u);
        free_list(detected);
        key_recognizer_close(&r);
    }
}

TEST(KeyRecognizer, ResetStartsAFreshPath)
{
    key_recognizer *r = ready(true);
    pitch_class_profile c = triad(0), e = triad(4);
    for (int i = 0; i < 500; ++i) key_recognizer_feed(r, &c);
    // Without the reset and clear, the 500 frames in C would outweigh the single E frame that
    // follows, and the query would still answer C.
    ASSERT_TRUE(key_recognizer_reset(r));
    ASSERT_TRUE(key_recognizer_clear(r));
    EXPECT_EQ(r->frame_count, 0);
    key_recognizer_feed(r, &e);
    EXPECT_EQ(query_state(r), 9); // E major
    ombrel_list *list = key_recognizer_flush_sections(r);
    EXPECT_EQ(list->count, 1u);
    free_list(list);
    key_recognizer_close(&r);
}

TEST(KeyRecognizer, ResizedRingKeepsFollowingTheSamePath)
{
    // A wrapped ring of 10 rows grown to 16 and then to 20, against one ring
    // that never wraps: the newest rows agree after every frame.
    key_recognizer *small = ready(false, 10);
    key_recognizer *large = ready(false, 1875);
    const int roots[] = {0, 7, 2, 9, 4, 11, 6, 1};
    for (int i = 0; i < 400; ++i) {
        // The chord changes at least every few frames and is minor on each seventh, so a row put
        // in the wrong place by a resize would soon show as a difference in the scores.
        pitch_class_profile in = triad(roots[(i / 3 + i / 50) % 8], i % 7 == 0);
        ASSERT_TRUE(key_recognizer_feed(small, &in));
        ASSERT_TRUE(key_recognizer_feed(large, &in));
        // The row depends on the current capacity. Frame 26 goes to row 6 in a ring of 10 but to
        // row 10 once it has grown to 16, so a resize has to move the held rows to their new
        // places.
        const float *a = small->scores + (size_t)(i % small->capacity) * KEY_STATE_COUNT;
        const float *b = large->scores + (size_t)i * KEY_STATE_COUNT;
        // Exact equality: a resize may move scores but not alter them, not even by rounding.
        for (int k = 0; k < KEY_STATE_COUNT; ++k) ASSERT_EQ(a[k], b[k]) << "frame " << i;
        if (i == 25) {
            ASSERT_TRUE(key_recognizer_resize(small, 16));
        }
        if (i == 333) {
            // In a ring the frames held are one ring's worth.
            EXPECT_FALSE(key_recognizer_resize(small, 15));
            // The refused call just before must have left the ring intact, since this one succeeds
            // and the later frames still agree.
            ASSERT_TRUE(key_recognizer_resize(small, 20));
        }
    }
    EXPECT_EQ(small->capacity, 20);
    key_recognizer_close(&small);
    key_recognizer_close(&large);
}

TEST(KeyRecognizer, NonFiniteChromaCountsAsSilence)
{
    key_recognizer *r = ready(false);
    pitch_class_profile c = triad(0);
    c.values[1] = NAN;
    c.values[2] = INFINITY;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(key_recognizer_feed(r, &c));
    // Each row builds on the one before, so a single NaN would spread to the rows after it. Row 4
    // is the fifth and last frame fed.
    for (int k = 0; k < KEY_STATE_COUNT; ++k) EXPECT_TRUE(isfinite(r->scores[4 * KEY_STATE_COUNT + k]));
    EXPECT_EQ(query_state(r), 5);
    key_recognizer_close(&r);
}

// The calls every recognizer refuses are checked over the family; these are
// the key recognizer's own.
TEST(KeyRecognizer, RefusesFrameDurationsAndFlushesOfNoRecord)
{
    EXPECT_EQ(key_recognizer_open(0.0f, 1875, true, false, false), nullptr);
    EXPECT_EQ(key_recognizer_open(NAN, 1875, true, false, false), nullptr);
    EXPECT_EQ(key_recognizer_flush_sections(nullptr), nullptr);
    EXPECT_EQ(detect_key_sections(nullptr, nullptr), nullptr);

    key_recognizer *r = key_recognizer_open(frame_ms, 1875, true, false, false);
    ASSERT_TRUE(key_recognizer_initialize(r));
    ASSERT_TRUE(key_recognizer_finalize(r));
    // Finalize drops the back pointers, and close must still succeed on a recognizer in that
    // state.
    EXPECT_EQ(r->back_pointers, nullptr);
    EXPECT_TRUE(key_recognizer_close(&r));
}

} // namespace
