// Meter recognizer: beat tracking over onset-strength trains with known
// periods and its own refusals. The history's growth, ring and resize are
// checked over the family.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "lists/lists.h"
#include "meter/meter.h"

namespace {

// Drives the meter recognizer with made-up onset strengths and checks its tempo, its flushed beats
// and its inner tables against values worked out by hand. ready() returns a recognizer that can
// take frames, feed_all() gives it one strength per frame, and the tests then ask for the tempo,
// flush a beat list or read the score and back-pointer rows directly. Each row holds one state per
// whole BPM of the tempo range. Where two recognizers are compared, both get matching input, so
// that only history storage or input filtering differs. Each test frees its lists and closes its
// recognizers.
const float frame_ms = 32.0f;

struct Beat {
    float time;
    int32_t tempo;
    int32_t level;
    int32_t note;
    int32_t velocity;
};

// The list must not be null, since its head is read at once; an empty list gives an empty vector.
// Only values are copied, so the caller still has to free the list.
std::vector<Beat> beats_of(ombrel_list *list)
{
    std::vector<Beat> beats;
    for (ombrel_node *node = list->head; node != nullptr; node = node->next) {
        const ombrel_beat *b = static_cast<const ombrel_beat *>(node->data);
        beats.push_back({b->time, b->tempo, b->level, b->note, b->velocity});
    }
    return beats;
}

// Runs open, reset, initialize and clear in that order: clear is refused before initialize has
// built the tables, and it prepares the first row. The EXPECT checks note a failure but do not
// stop, so the pointer is returned either way. The default step of 1875 frames of 32 ms is one
// minute.
meter_recognizer *ready(bool offline, int32_t growth_step = 1875, float frame = frame_ms)
{
    meter_recognizer *r = meter_recognizer_open(frame, 40, 200, growth_step, offline, false);
    EXPECT_NE(r, nullptr);
    EXPECT_TRUE(meter_recognizer_reset(r));
    EXPECT_TRUE(meter_recognizer_initialize(r));
    EXPECT_TRUE(meter_recognizer_clear(r));
    return r;
}

// One impulse of strength 1 at the frame nearest to every multiple of the
// beat period, 0 elsewhere.
std::vector<float> impulse_train(float bpm, int32_t frames, float offset_ms = 0.0f)
{
    std::vector<float> s(frames, 0.0f);
    float period = 60000.0f / bpm;
    // The bound stops half a frame early because lroundf rounds halves away from zero: a time of
    // exactly frames - 0.5 would round to index frames, one past the end.
    for (float t = offset_ms; t / frame_ms < frames - 0.5f; t += period) {
        // Rounding makes the spacing uneven for most tempos. At 120 BPM the impulses at 500 ms and
        // 1000 ms (15.625 and 31.25 frames) land on frames 16 and 31, so gaps of 16 and 15 frames
        // both occur.
        int32_t f = (int32_t)lroundf(t / frame_ms);
        if (f < frames) s[f] = 1.0f;
    }
    return s;
}

// A failed ASSERT returns from this helper only; the calling test goes on with the frames fed so
// far.
void feed_all(meter_recognizer *r, const std::vector<float> &strengths)
{
    for (float s : strengths) ASSERT_TRUE(meter_recognizer_feed(r, s));
}

// Takes a storage row, not a frame number: in a ring that has wrapped, the caller must reduce the
// frame modulo the capacity first. The pointer is worked out anew from r->scores on each call, so
// fetch it again after a feed or resize that may have moved the table.
float *score_row(meter_recognizer *r, int32_t row)
{
    return r->scores + (size_t)row * r->tempo_count;
}
// Entry i of a row is the state from which state i was reached; an entry equal to i means the
// tempo did not change.
int32_t *back_row(meter_recognizer *r, int32_t row)
{
    return r->back_pointers + (size_t)row * r->tempo_count;
}

} // namespace

TEST(MeterRecognizer, PeriodsFollowFrameDurationAndTempoRange)
{
    // The shortest period is rounded down to whole frames and the longest up. For 32 ms and 40 to
    // 200 BPM, 300 / 32 = 9.375 gives 9 and 1500 / 32 = 46.875 gives 47. The span is their
    // difference, 38, and both end tempos count, so there are 200 - 40 + 1 = 161 states.
    struct Case {
        float frame;
        int32_t min_bpm, max_bpm;
        int32_t min_period, max_period, span, tempo_count;
    } cases[] = {
        {32.0f, 40, 200, 9, 47, 38, 161},
        {16.0f, 40, 200, 18, 94, 76, 161},
        {32.0f, 60, 180, 10, 32, 22, 121},
        // Frames longer than the fastest period still keep one frame between beats.
        {600.0f, 40, 200, 1, 3, 2, 161},
    };
    for (const Case &c : cases) {
        meter_recognizer *r =
            meter_recognizer_open(c.frame, c.min_bpm, c.max_bpm, 1875, true, false);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->min_period, c.min_period) << c.frame;
        EXPECT_EQ(r->max_period, c.max_period) << c.frame;
        EXPECT_EQ(r->period_span, c.span) << c.frame;
        EXPECT_EQ(r->tempo_count, c.tempo_count) << c.frame;
        EXPECT_FLOAT_EQ(r->tolerance_ms, 2.0f);
        EXPECT_FLOAT_EQ(r->input_scale, 0.01f);
        // Open only settles the parameters; the tables stay null until initialize.
        EXPECT_FALSE(r->initialized);
        EXPECT_EQ(r->scores, nullptr);
        EXPECT_TRUE(meter_recognizer_close(&r));
        EXPECT_EQ(r, nullptr);
    }
}

TEST(MeterRecognizer, OpenRefusesRangesWithoutPeriods)
{
    // A tempo of 0 has no finite period, and a maximum below the minimum leaves no states. The
    // frame duration divides the periods, so it has to be finite and above zero.
    EXPECT_EQ(meter_recognizer_open(32.0f, 0, 200, 1875, true, false), nullptr);
    EXPECT_EQ(meter_recognizer_open(32.0f, 120, 100, 1875, true, false), nullptr);
    EXPECT_EQ(meter_recognizer_open(0.0f, 40, 200, 1875, true, false), nullptr);
    EXPECT_EQ(meter_recognizer_open(-32.0f, 40, 200, 1875, true, false), nullptr);
    EXPECT_EQ(meter_recognizer_open(NAN, 40, 200, 1875, true, false), nullptr);
    EXPECT_EQ(meter_recognizer_open(INFINITY, 40, 200, 1875, true, false), nullptr);
}

TEST(MeterRecognizer, InitializeFillsTablesAndClearSetsFirstRow)
{
    meter_recognizer *r = meter_recognizer_open(frame_ms, 40, 200, 1875, true, false);
    ASSERT_TRUE(meter_recognizer_initialize(r));
    EXPECT_TRUE(r->initialized);
    EXPECT_EQ(r->capacity, 1875);
    // State i stands for the minimum tempo plus i, so index 80 is 40 + 80 = 120 BPM.
    EXPECT_EQ(r->tempos[0], 40);
    EXPECT_EQ(r->tempos[80], 120);
    EXPECT_EQ(r->tempos[160], 200);
    // Row 0 is dirtied first, so the checks after clear cannot pass merely because initialize left
    // the right values there.
    score_row(r, 0)[7] = 5.0f;
    back_row(r, 0)[7] = 99;
    r->strengths[0] = 3.0f;
    r->frame_count = 12;
    ASSERT_TRUE(meter_recognizer_clear(r));
    EXPECT_EQ(r->frame_count, 12); // clear leaves the counter alone
    EXPECT_EQ(r->strengths[0], 0.0f);
    for (int32_t i = 0; i < r->tempo_count; ++i) {
        EXPECT_EQ(score_row(r, 0)[i], 0.0f);
        EXPECT_EQ(back_row(r, 0)[i], i);
    }
    ASSERT_TRUE(meter_recognizer_reset(r));
    EXPECT_EQ(r->frame_count, 0);
    EXPECT_TRUE(meter_recognizer_close(&r));
}

// The calls every recognizer refuses are checked over the family; these are
// the meter recognizer's own.
TEST(MeterRecognizer, RefusesWrongCalls)
{
    int32_t bpm = -1;
    EXPECT_FALSE(meter_recognizer_tempo(nullptr, &bpm));
    EXPECT_EQ(meter_recognizer_flush_beats(nullptr), nullptr);

    meter_recognizer *r = meter_recognizer_open(frame_ms, 40, 200, 1875, true, false);
    // Opened but not initialized: the tempo is left alone.
    EXPECT_FALSE(meter_recognizer_tempo(r, &bpm));
    EXPECT_EQ(bpm, -1);
    ASSERT_TRUE(meter_recognizer_initialize(r));
    EXPECT_TRUE(meter_recognizer_finalize(r));
    EXPECT_EQ(r->tempos, nullptr);
    EXPECT_TRUE(meter_recognizer_initialize(r)); // rebuilt after finalize
    EXPECT_TRUE(meter_recognizer_close(&r));

    meter_recognizer *bypassed = meter_recognizer_open(frame_ms, 40, 200, 1875, true, true);
    ASSERT_TRUE(meter_recognizer_initialize(bypassed));
    EXPECT_FALSE(meter_recognizer_tempo(bypassed, &bpm));
    EXPECT_EQ(bpm, -1);
    EXPECT_TRUE(meter_recognizer_close(&bypassed));

    // A growth step of no frames would give a history of no rows, in real
    // time as offline.
    meter_recognizer *empty = meter_recognizer_open(frame_ms, 40, 200, 0, false, false);
    EXPECT_FALSE(meter_recognizer_initialize(empty));
    EXPECT_FALSE(empty->initialized);
    EXPECT_TRUE(meter_recognizer_close(&empty));
}

TEST(MeterRecognizer, BeatsBeforeOnePeriodHaveNoPredecessor)
{
    meter_recognizer *r = ready(true);
    feed_all(r, std::vector<float>(11, 1.0f));
    // Frame 9 lies at 288 ms, short of the 300 ms period of 200 BPM.
    for (int32_t i = 0; i < r->tempo_count; ++i) {
        float period = 60000.0f / (float)(40 + i);
        // Without a predecessor the score is the period in seconds times the scaled strength: 1.5
        // * 0.01 = 0.015 for 40 BPM and 0.3 * 0.01 = 0.003 for 200 BPM.
        EXPECT_FLOAT_EQ(score_row(r, 9)[i], period * 0.001f * 0.01f) << i;
        EXPECT_EQ(back_row(r, 9)[i], i) << i;
    }
    // Frame 10 (320 ms) reaches back one 300 ms period to frame 1.
    EXPECT_GT(score_row(r, 10)[160], score_row(r, 9)[160] + 0.001f);
    // At 320 ms the 1500 ms period of 40 BPM still reaches back before the first frame, so its
    // score is the same as one frame earlier.
    EXPECT_FLOAT_EQ(score_row(r, 10)[0], score_row(r, 9)[0]);
    // Strengths are stored after multiplication by input_scale, so an input of 1 is kept as 0.01.
    EXPECT_FLOAT_EQ(r->strengths[10], 0.01f);
    EXPECT_TRUE(meter_recognizer_close(&r));
}

TEST(MeterRecognizer, SilenceGivesSlowestTempoAndEvenlySpacedBeats)
{
    meter_recognizer *r = ready(true);
    feed_all(r, std::vector<float>(300, 0.0f));
    int32_t bpm = 0;
    ASSERT_TRUE(meter_recognizer_tempo(r, &bpm));
    // In silence all states score the same, and the tie goes to the lowest index, which is 40 BPM.
    EXPECT_EQ(bpm, 40);
    // Equal scores: a change of period within 2 ms costs nothing, and the
    // lowest such state is kept (199 BPM for 200 BPM, 1.5 ms apart).
    EXPECT_EQ(back_row(r, 299)[160], 159);
    // The next state, 41 BPM, has a period about 37 ms shorter, far outside the 2 ms tolerance, so
    // the slowest state stays with itself.
    EXPECT_EQ(back_row(r, 299)[0], 0);

    ombrel_list *list = meter_recognizer_flush_beats(r);
    ASSERT_NE(list, nullptr);
    std::vector<Beat> beats = beats_of(list);
    // The 1500 ms period is 46.875 frames and is stepped as 47. Going back from frame 297 gives
    // 250, 203 and so on down to 15, where another step would fall before the first frame.
    const int32_t frames[] = {15, 62, 109, 156, 203, 250, 297};
    ASSERT_EQ(beats.size(), 7u);
    EXPECT_EQ(list->count, 7u);
    for (size_t k = 0; k < beats.size(); ++k) {
        EXPECT_FLOAT_EQ(beats[k].time, frames[k] * frame_ms) << k;
        EXPECT_EQ(beats[k].tempo, 40);
        EXPECT_EQ(beats[k].level, 2);
        EXPECT_EQ(beats[k].note, 24);
        EXPECT_EQ(beats[k].velocity, 80);
    }
    free_list(list);
    EXPECT_TRUE(meter_recognizer_close(&r));
}

TEST(MeterRecognizer, ImpulsesEverySixteenFramesGiveTheirGrid)
{
    meter_recognizer *r = ready(true);
    std::vector<float> s(320, 0.0f);
    // Sixteen frames are 512 ms, or about 117 BPM. That is no whole tempo, so the beats carry a
    // state whose period rounds to 16 frames: 500 / 32 = 15.625 for 120 BPM.
    for (int32_t f = 0; f < 320; f += 16) s[f] = 1.0f;
    feed_all(r, s);
    ombrel_list *list = meter_recognizer_flush_beats(r);
    std::vector<Beat> beats = beats_of(list);
    ASSERT_EQ(beats.size(), 21u);
    for (size_t k = 0; k < 20; ++k) {
        EXPECT_FLOAT_EQ(beats[k].time, 16.0f * k * frame_ms) << k;
        EXPECT_EQ(beats[k].tempo, 120) << k;
    }
    // The last beat always lies within one shortest period of the end.
    EXPECT_FLOAT_EQ(beats[20].time, 319 * frame_ms);
    // From the impulse at frame 304 to frame 319 is 15 frames, and 121 BPM is the slowest whole
    // tempo whose period rounds to that: 495.9 / 32 = 15.496.
    EXPECT_EQ(beats[20].tempo, 121);
    // The newest rows favour the slower state that spans two impulses.
    int32_t bpm = 0;
    ASSERT_TRUE(meter_recognizer_tempo(r, &bpm));
    // The period of 58 BPM is 1034.5 ms, or 32.3 frames, which rounds to 32: exactly two impulse
    // gaps.
    EXPECT_EQ(bpm, 58);
    free_list(list);
    EXPECT_TRUE(meter_recognizer_close(&r));
}

TEST(MeterRecognizer, ImpulseTrainsGiveTheirTempo)
{
    // A minute of impulses; beats of the flushed path land on impulses and
    // carry the train's tempo. Fast trains may lock onto every second impulse.
    struct Case {
        float bpm;
        bool half_allowed;
    } cases[] = {{40, false}, {60, false}, {90, false}, {120, false},
                 {150, true}, {180, false}, {200, false}};
    for (const Case &c : cases) {
        meter_recognizer *r = ready(true);
        std::vector<float> s = impulse_train(c.bpm, 1875);
        feed_all(r, s);
        ombrel_list *list = meter_recognizer_flush_beats(r);
        std::vector<Beat> beats = beats_of(list);
        ASSERT_GE(beats.size(), 10u) << c.bpm;
        std::vector<int32_t> tempos;
        size_t on_impulse = 0;
        // The last beat is left out, as it is tied to the end of the input and need not fall on an
        // impulse.
        for (size_t k = 0; k + 1 < beats.size(); ++k) {
            int32_t f = (int32_t)lroundf(beats[k].time / frame_ms);
            if (s[f] > 0.0f) ++on_impulse;
            tempos.push_back(beats[k].tempo);
            EXPECT_GT(beats[k + 1].time, beats[k].time);
        }
        std::sort(tempos.begin(), tempos.end());
        // The median keeps a few odd tempos at the start or end of the path from deciding the
        // result.
        float median = (float)tempos[tempos.size() / 2];
        bool full = fabsf(median - c.bpm) <= 3.0f;
        bool half = c.half_allowed && fabsf(median - c.bpm / 2) <= 3.0f;
        EXPECT_TRUE(full || half) << c.bpm << " BPM gave " << median;
        EXPECT_GE(on_impulse, (beats.size() - 1) * 9 / 10) << c.bpm;
        float expected_beats = (full ? c.bpm : c.bpm / 2);
        // 1875 frames of 32 ms last 60 s, so the expected number of beats equals the tempo itself.
        // For 120 BPM the margin is 120 * 0.05 + 2 = 8 beats.
        EXPECT_NEAR((float)beats.size(), expected_beats, expected_beats * 0.05f + 2.0f) << c.bpm;
        free_list(list);
        EXPECT_TRUE(meter_recognizer_close(&r));
    }
}

TEST(MeterRecognizer, HalfSecondClicksGive120)
{
    meter_recognizer *r = ready(true);
    // Clicks from 100 ms to 29600 ms (frame 925), the input ending on the last
    // one so that the final beat, always within one shortest period of the
    // end, falls on a click too.
    std::vector<float> s = impulse_train(120.0f, 926, 100.0f);
    // Checks the premise of the test: 100 + 59 * 500 = 29600 ms is exactly frame 925, the sixtieth
    // click and the last frame fed.
    ASSERT_EQ(s[925], 1.0f);
    feed_all(r, s);
    ombrel_list *list = meter_recognizer_flush_beats(r);
    std::vector<Beat> beats = beats_of(list);
    EXPECT_EQ(beats.size(), 60u);
    for (size_t k = 0; k < beats.size(); ++k) {
        // The clicks lie 15 or 16 frames apart, so neighbouring states near 120 BPM fit them
        // equally well.
        EXPECT_NEAR(beats[k].tempo, 120, 2) << k;
        // Every click but none between: the beat sits on a click frame.
        EXPECT_EQ(s[(size_t)lroundf(beats[k].time / frame_ms)], 1.0f) << k;
    }
    free_list(list);
    EXPECT_TRUE(meter_recognizer_close(&r));
}

TEST(MeterRecognizer, NothingFedGivesEmptyFlushAndSlowestTempo)
{
    for (bool offline : {true, false}) {
        meter_recognizer *r = ready(offline);
        ombrel_list *list = meter_recognizer_flush_beats(r);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0u);
        free_list(list);
        int32_t bpm = 0;
        EXPECT_TRUE(meter_recognizer_tempo(r, &bpm));
        // Nothing but the zeroed first row exists, so the tie again goes to the lowest state.
        EXPECT_EQ(bpm, 40);
        EXPECT_TRUE(meter_recognizer_close(&r));
    }
}

TEST(MeterRecognizer, LongFramesStillEndTheBeatSearch)
{
    // Frames of 600 ms: the fastest period is shorter than one frame.
    meter_recognizer *r = ready(true, 100, 600.0f);
    // 300 / 600 rounds down to 0 and is raised to 1. With a period of 0 the walk back through the
    // beats would stay on the same frame.
    EXPECT_EQ(r->min_period, 1);
    feed_all(r, std::vector<float>(100, 0.0f));
    ombrel_list *list = meter_recognizer_flush_beats(r);
    std::vector<Beat> beats = beats_of(list);
    ASSERT_FALSE(beats.empty());
    for (size_t k = 1; k < beats.size(); ++k) EXPECT_GT(beats[k].time, beats[k - 1].time);
    // The final beat is searched within one shortest period of the end; with a period of one frame
    // only the last frame, 99, is left.
    EXPECT_FLOAT_EQ(beats.back().time, 99 * 600.0f);
    free_list(list);
    EXPECT_TRUE(meter_recognizer_close(&r));
}

TEST(MeterRecognizer, NonFiniteStrengthCountsAsSilence)
{
    meter_recognizer *r = ready(true);
    meter_recognizer *quiet = ready(true);
    std::vector<float> s = impulse_train(120.0f, 200);
    for (int32_t n = 0; n < 200; ++n) {
        // Some replaced frames carry impulses: frame 31 does, and 31 % 7 = 3 turns it into NaN.
        // The quiet recognizer gets 0 there, so both lose the same impulse.
        float odd = n % 7 == 3 ? NAN : (n % 7 == 5 ? INFINITY : s[n]);
        float clean = n % 7 == 3 || n % 7 == 5 ? 0.0f : s[n];
        ASSERT_TRUE(meter_recognizer_feed(r, odd));
        ASSERT_TRUE(meter_recognizer_feed(quiet, clean));
    }
    for (int32_t n = 0; n < 200; ++n) {
        for (int32_t i = 0; i < r->tempo_count; ++i) {
            // Each row builds on earlier ones, so one NaN let through would spread to later
            // scores; hence all 200 rows are checked.
            ASSERT_TRUE(std::isfinite(score_row(r, n)[i]));
            ASSERT_EQ(score_row(r, n)[i], score_row(quiet, n)[i]);
        }
    }
    EXPECT_TRUE(meter_recognizer_close(&r));
    EXPECT_TRUE(meter_recognizer_close(&quiet));
}

// Eight lanes and four find the same best predecessors, bit for bit, ties
// included: silence (every candidate equal), clicks and noisy strengths.
TEST(MeterRecognizer, LaneWidthsGiveTheSameScoresAndBackPointers)
{
    meter_recognizer *wide = ready(true), *narrow = ready(true);
    narrow->wide = false;
    std::vector<float> strengths(300, 0.0f);
    const std::vector<float> clicks = impulse_train(97.0f, 300);
    uint32_t seed = 5;
    for (size_t i = 0; i < strengths.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (i >= 100) strengths[i] = i < 200 ? clicks[i] : (float)(seed >> 8) / 16777216.0f;
    }
    feed_all(wide, strengths);
    feed_all(narrow, strengths);
    int64_t different = 0;
    for (int32_t row = 0; row < (int32_t)strengths.size(); ++row) {
        different += memcmp(score_row(wide, row), score_row(narrow, row), sizeof(float) * wide->tempo_count) != 0;
        different += memcmp(back_row(wide, row), back_row(narrow, row), sizeof(int32_t) * wide->tempo_count) != 0;
    }
    EXPECT_EQ(different, 0);
    EXPECT_TRUE(meter_recognizer_close(&wide));
    EXPECT_TRUE(meter_recognizer_close(&narrow));
}
