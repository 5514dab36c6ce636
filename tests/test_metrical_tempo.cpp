// Click tracks through the meter recognizer: the mean tempo of the flushed
// beats and the metrical levels built on them over the key sections.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <vector>

#include "lists/lists.h"
#include "meter/beat_lists.h"
#include "meter/meter.h"
#include "meter/metrical_levels.h"

namespace {

const float frame_ms = 32.0f;

// Onset strengths of a click every 60000 / bpm ms, the click on the frame
// nearest its time.
std::vector<float> click_track(float bpm, float seconds, float strength)
{
    const int frames = (int)(seconds * 1000.0f / frame_ms);
    std::vector<float> s((size_t)frames, 0.0f);
    const double period = 60000.0 / bpm / frame_ms;
    for (int i = 0;; ++i) {
        const long f = lround(period * i);
        if (f >= frames) break;
        s[(size_t)f] = strength;
    }
    return s;
}

meter_recognizer *run_meter(const std::vector<float> &strengths)
{
    meter_recognizer *m = meter_recognizer_open(frame_ms, 40, 200, 1875, true, false);
    EXPECT_TRUE(meter_recognizer_reset(m));
    EXPECT_TRUE(meter_recognizer_initialize(m));
    EXPECT_TRUE(meter_recognizer_clear(m));
    for (float s : strengths) EXPECT_TRUE(meter_recognizer_feed(m, s));
    return m;
}

// The tempo one frame of period away: beats fall on whole frames, so a click
// track's tempo is known only to this resolution.
float one_frame_slower(float bpm) { return 60000.0f / (60000.0f / bpm + frame_ms); }

struct ClickCase {
    float bpm;
    bool half_allowed; // fast tracks may lock onto every second click
};

const ClickCase click_cases[] = {{60, false},  {75, false},  {90, false},  {100, false},
                                 {120, false}, {125, false}, {150, true},  {180, false}};

TEST(MetricalTempo, ClickTracksGiveTheirTempo)
{
    for (const ClickCase &c : click_cases) {
        meter_recognizer *m = run_meter(click_track(c.bpm, 30.0f, 1.0f));
        ombrel_list *beats = meter_recognizer_flush_beats(m);
        float se = 0.0f;
        const int32_t tempo = mean_beats_per_minute(beats, &se);
        const float tolerance = c.bpm - one_frame_slower(c.bpm);
        const bool full = fabsf((float)tempo - c.bpm) <= tolerance;
        const bool half = c.half_allowed && fabsf((float)tempo - c.bpm / 2) <= tolerance;
        EXPECT_TRUE(full || half) << c.bpm << " BPM gave " << tempo << " SE " << se;
        EXPECT_LT(se, 1.0f) << c.bpm;
        free_list(beats);
        meter_recognizer_close(&m);
    }
}

struct Level {
    float time;
    int32_t tempo;
    int32_t level;
    int32_t velocity;
};

std::vector<Level> levels_of(const ombrel_list *beats)
{
    std::vector<Level> out;
    for (const ombrel_node *n = beats->head; n; n = n->next) {
        const ombrel_beat *b = (const ombrel_beat *)n->data;
        out.push_back({b->time, b->tempo, b->level, b->velocity});
    }
    return out;
}

TEST(MetricalTempo, ClickTracksGetTheDefaultHierarchy)
{
    for (float bpm : {60.0f, 90.0f, 120.0f}) {
        std::vector<float> clicks = click_track(bpm, 20.0f, 1.0f);
        meter_recognizer *m = run_meter(clicks);
        ombrel_list *beats = meter_recognizer_flush_beats(m);
        const uint64_t level2 = beats->count;
        ASSERT_GE(level2, 10u);
        std::vector<Level> before = levels_of(beats);
        ombrel_list *sections = create_single_section(
            0.0f, (float)(clicks.size() - 1) * frame_ms, 0.0f, ombrel_key{0, 5});
        compute_metrical_levels(m, sections, beats, 4, 0);
        std::vector<Level> after = levels_of(beats);

        // Every beat interval, lead-in and lead-out included, halves into
        // level 3; then every interval around the beats of level 3 or less
        // within the section halves into level 4.
        const float end = (float)(clicks.size() - 1) * frame_ms;
        std::map<int32_t, size_t> count;
        size_t inside = 0;
        for (const Level &b : after) {
            ++count[b.level];
            if (b.level <= 3 && b.time >= 0.0f && b.time <= end) ++inside;
        }
        EXPECT_EQ(count[3], level2 + 1) << bpm;
        EXPECT_EQ(count[4], inside + 1) << bpm;
        EXPECT_GE(count[4], 2 * level2) << bpm;
        EXPECT_EQ(count[0] + count[1] + count[2], level2) << bpm;
        for (size_t i = 1; i < after.size(); ++i) EXPECT_LT(after[i - 1].time, after[i].time) << bpm;

        // A subdivision lies midway between its neighbours of coarser level,
        // within the 2 ms candidate grid and the pull of the clicks.
        for (int32_t level : {3, 4}) {
            for (size_t i = 0; i < after.size(); ++i) {
                if (after[i].level != level) continue;
                size_t p = i, n = i;
                while (p > 0 && after[--p].level >= level) {}
                while (n + 1 < after.size() && after[++n].level >= level) {}
                if (after[p].level >= level || after[n].level >= level) continue; // lead-in, lead-out
                EXPECT_NEAR(after[i].time, (after[p].time + after[n].time) / 2, 6.0f) << bpm;
                EXPECT_EQ(after[i].velocity, level == 3 ? 33 : 16);
            }
        }

        // Equal clicks group in twos: bars on every second beat, level 0 on
        // every fourth, with the tempo halved at each step.
        std::vector<size_t> beat_index; // positions of the former level-2 beats
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i].level <= 2) beat_index.push_back(i);
        }
        ASSERT_EQ(beat_index.size(), level2);
        int previous_bar = -1, previous_top = -1;
        for (size_t k = 0; k < beat_index.size(); ++k) {
            const Level &b = after[beat_index[k]];
            const int32_t original = before[k].tempo;
            EXPECT_EQ(b.time, before[k].time);
            if (b.level <= 1) {
                if (previous_bar >= 0) {
                    EXPECT_EQ((int)k - previous_bar, 2) << bpm;
                }
                previous_bar = (int)k;
            }
            if (b.level == 0) {
                if (previous_top >= 0) {
                    EXPECT_EQ((int)k - previous_top, 4) << bpm;
                }
                previous_top = (int)k;
                EXPECT_EQ(b.tempo, original / 2 / 2);
                EXPECT_EQ(b.velocity, 112);
            } else if (b.level == 1) {
                EXPECT_EQ(b.tempo, original / 2);
                EXPECT_EQ(b.velocity, 96);
            } else {
                EXPECT_EQ(b.level, 2);
                EXPECT_EQ(b.tempo, original);
                EXPECT_EQ(b.velocity, 80);
            }
        }
        EXPECT_GE(previous_top, 0) << bpm;
        free_list(sections);
        free_list(beats);
        meter_recognizer_close(&m);
    }
}

TEST(MetricalTempo, TempoIsTakenBeforeTheLevelsAreMade)
{
    meter_recognizer *m = run_meter(click_track(100.0f, 20.0f, 1.0f));
    ombrel_list *beats = meter_recognizer_flush_beats(m);
    float se_before, se_after;
    const int32_t before = mean_beats_per_minute(beats, &se_before);
    ombrel_list *sections = create_single_section(0.0f, 19968.0f, 0.0f, ombrel_key{0, 5});
    compute_metrical_levels(m, sections, beats, 4, 0);
    // Faster levels do not count; groupings keep counting with their lower tempos.
    const int32_t after = mean_beats_per_minute(beats, &se_after);
    EXPECT_LT(after, before);
    free_list(sections);
    free_list(beats);
    meter_recognizer_close(&m);
}

TEST(MetricalTempo, NoSectionsOrNoMeterLeaveTheBeatsAlone)
{
    meter_recognizer *m = run_meter(click_track(120.0f, 10.0f, 1.0f));
    ombrel_list *beats = meter_recognizer_flush_beats(m);
    const uint64_t n = beats->count;
    ombrel_list *empty = new_list(nullptr, nullptr, 0);
    compute_metrical_levels(m, empty, beats, 4, 0);
    compute_metrical_levels(m, nullptr, beats, 4, 0);
    ombrel_list *one = create_single_section(0.0f, 9984.0f, 0.0f, ombrel_key{0, 5});
    compute_metrical_levels(nullptr, one, beats, 4, 0);
    EXPECT_EQ(beats->count, n);
    for (const ombrel_node *b = beats->head; b; b = b->next) EXPECT_EQ(((const ombrel_beat *)b->data)->level, 2);
    compute_metrical_levels(m, one, nullptr, 4, 0);

    // An empty flush (no frames) gives no sections and nothing to do.
    meter_recognizer *idle = run_meter({});
    ombrel_list *none = meter_recognizer_flush_beats(idle);
    compute_metrical_levels(idle, empty, none, 4, 0);
    EXPECT_EQ(none->count, 0u);
    free_list(none);
    meter_recognizer_close(&idle);

    // Fastest at or above 3 and slowest at or below 2 only: nothing beyond them.
    compute_metrical_levels(m, one, beats, 2, 2);
    EXPECT_EQ(beats->count, n);
    free_list(one);
    free_list(empty);
    free_list(beats);
    meter_recognizer_close(&m);
}

} // namespace
