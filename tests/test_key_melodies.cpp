// Key recognition of synthesized melodies: note activations with a little
// harmonic leakage, folded into chroma, followed in real time and flushed
// into key sections offline; a modulation gives two sections, and sections
// take their anchors from the beat grid.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "lists/lists.h"
#include "meter/chroma.h"
#include "meter/key.h"
#include "meter/section_snap.h"
#include "theory/theory.h"

namespace {

// Tunes are turned into note activations, compute_chroma folds these into twelve pitch classes,
// and the frames go one at a time into a key recognizer. In real time the key is queried after
// each frame; offline the sections are taken after the last one. A second group of tests feeds
// plain C and F# triads, whose change falls on a known frame, or builds a section by hand, to
// check exactly where beats move anchors and bounds. The section lists belong to the tests, which
// free them.
const float frame_ms = 32.0f;
// Both ends are included, so an activation array has 86 - 36 + 1 = 51 entries, with note 60 at
// index 24.
const int lowest = 36, highest = 86;
const float floor_activation = 1.0f / 8388608.0f;
const int frames_per_note = 6;

// Semitones above the tonic.
const std::vector<int> major_tune = {0, 2, 4, 5, 7, 5, 4, 2, 0, 4, 7, 12, 11, 7, 9, 7, 5, 4, 2, 0};
// These are the seven degrees of natural minor, the same pitch classes as the major key three
// semitones higher. Only the weight of each tells the two keys apart, and here 12 of the 18 notes
// fall on the tonic triad (0, 3, 7).
const std::vector<int> minor_tune = {0, 3, 7, 3, 0, 2, 3, 5, 7, 8, 7, 5, 3, 2, 0, 7, 10, 0};

// The chroma of one frame of a sung note: the note, and weaker octave and
// twelfth as the decomposition leaks them.
pitch_class_profile note_chroma(int note)
{
    // The small positive floor leaves no entry at exactly zero, so notes that are not sung still
    // have an activation.
    std::vector<float> a((size_t)(highest - lowest + 1), floor_activation);
    const struct {
        int offset;
        float level;
    } partials[] = {{0, 1.0f}, {12, 0.35f}, {19, 0.2f}};
    for (const auto &p : partials) {
        const int m = note + p.offset;
        // Partials above the range are dropped, as they would be written past the end of the
        // array: note 72 keeps its octave at 84 and loses its twelfth at 91.
        if (m >= lowest && m <= highest) a[(size_t)(m - lowest)] += p.level;
    }
    pitch_class_profile chroma;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_TRUE(compute_chroma(a.data(), lowest, highest, true, &chroma));
    return chroma;
}

// Frames of the tune in the key of the tonic pitch class, repeated.
std::vector<pitch_class_profile> melody(int tonic_pc, bool minor, int repeats)
{
    const std::vector<int> &tune = minor ? minor_tune : major_tune;
    const int base = 60 + tonic_pc - (tonic_pc > 6 ? 12 : 0);
    std::vector<pitch_class_profile> frames;
    for (int r = 0; r < repeats; ++r) {
        for (int step : tune) {
            pitch_class_profile c = note_chroma(base + step);
            // A note lasts 6 equal frames, or 192 ms, so one pass is 120 frames for the major tune
            // and 108 for the minor one.
            for (int i = 0; i < frames_per_note; ++i) frames.push_back(c);
        }
    }
    return frames;
}

struct KeyCase {
    const char *name;
    int tonic_pc;
    bool minor;
};

const KeyCase key_cases[] = {
    {"C major", 0, false},  {"G major", 7, false},   {"Eb major", 3, false},
    {"F# major", 6, false}, {"A minor", 9, true}, {"E minor", 4, true},
    {"C# minor", 1, true},  {"F minor", 5, true},
};

ombrel_key expected_key(const KeyCase &c)
{
    const int mode = c.minor ? 1 : 0;
    // The cases are written by pitch class, and this converts them to the index the recognizer
    // reports for that mode; C major becomes {0, 5}.
    return ombrel_key{mode, key_index_from_pitch_class(mode, c.tonic_pc)};
}

key_recognizer *ready(bool offline)
{
    // The history starts at 1875 frames, more than the longest input here (1440). The last two
    // flags are off: the first would snap section bounds to beats, the second would make feed and
    // query refuse.
    key_recognizer *r = key_recognizer_open(frame_ms, 1875, offline, false, false);
    EXPECT_TRUE(key_recognizer_reset(r));
    EXPECT_TRUE(key_recognizer_initialize(r));
    EXPECT_TRUE(key_recognizer_clear(r));
    return r;
}

TEST(KeyMelodies, RealTimeQuerySettlesOnTheMelodysKey)
{
    for (const KeyCase &c : key_cases) {
        const ombrel_key want = expected_key(c);
        std::vector<pitch_class_profile> frames = melody(c.tonic_pc, c.minor, 8);
        key_recognizer *r = ready(false);
        // From the fourth of eight passes of the tune on, the key must hold.
        const size_t settled = frames.size() * 3 / 8;
        size_t off_key = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(key_recognizer_feed(r, &frames[i]));
            ombrel_key got;
            ASSERT_TRUE(key_recognizer_key(r, &got));
            // The query must succeed from the first frame, but its answer counts only from settled
            // on: frame 360 of 960 for a major tune, 324 of 864 for a minor one.
            if (i >= settled && keys_differ(&got, &want)) ++off_key;
        }
        EXPECT_EQ(off_key, 0u) << c.name;
        key_recognizer_close(&r);
    }
}

TEST(KeyMelodies, OfflineMainKeyIsTheMelodysKey)
{
    for (const KeyCase &c : key_cases) {
        const ombrel_key want = expected_key(c);
        std::vector<pitch_class_profile> frames = melody(c.tonic_pc, c.minor, 8);
        key_recognizer *r = ready(true);
        for (const pitch_class_profile &f : frames) ASSERT_TRUE(key_recognizer_feed(r, &f));
        ombrel_list *sections = key_recognizer_flush_sections(r);
        ASSERT_GE(sections->count, 1u) << c.name;
        // More than one section is tolerated here; what matters is the key that main_key picks
        // from the list.
        const ombrel_key main = main_key(sections);
        EXPECT_EQ(main.mode, want.mode) << c.name;
        EXPECT_EQ(main.tonic_index, want.tonic_index) << c.name;
        free_list(sections);
        key_recognizer_close(&r);
    }
}

TEST(KeyMelodies, ModulationGivesTwoSectionsNearTheChange)
{
    struct Modulation {
        const char *name;
        KeyCase from, to;
    } cases[] = {
        {"C major to E major", {"", 0, false}, {"", 4, false}},
        {"A minor to Eb major", {"", 9, true}, {"", 3, false}},
        {"Bb major to C# minor", {"", 10, false}, {"", 1, true}},
    };
    for (const Modulation &m : cases) {
        std::vector<pitch_class_profile> frames = melody(m.from.tonic_pc, m.from.minor, 6);
        // The time must be taken before the second melody is appended. After 6 passes of the major
        // tune it is 720 x 32 = 23040 ms, the time of the first frame in the new key.
        const float change_ms = (float)frames.size() * frame_ms;
        std::vector<pitch_class_profile> second = melody(m.to.tonic_pc, m.to.minor, 6);
        frames.insert(frames.end(), second.begin(), second.end());
        key_recognizer *r = ready(true);
        for (const pitch_class_profile &f : frames) ASSERT_TRUE(key_recognizer_feed(r, &f));
        ombrel_list *sections = key_recognizer_flush_sections(r);
        // The test stops here on any other count, because head and tail are then read as the first
        // and the second section.
        ASSERT_EQ(sections->count, 2u) << m.name;
        const ombrel_section *a = (const ombrel_section *)sections->head->data;
        const ombrel_section *b = (const ombrel_section *)sections->tail->data;
        const ombrel_key want_a = expected_key(m.from), want_b = expected_key(m.to);
        EXPECT_FALSE(keys_differ(&a->key, &want_a)) << m.name;
        EXPECT_FALSE(keys_differ(&b->key, &want_b)) << m.name;
        EXPECT_EQ(a->start, 0.0f);
        EXPECT_EQ(a->end, b->start);
        // The last section ends at the time of its last frame, not one frame later: 1440 frames
        // end at 1439 x 32 = 46048 ms.
        EXPECT_EQ(b->end, (float)(frames.size() - 1) * frame_ms);
        // The path may shift the change by a few notes that fit both keys.
        const float phrase_ms = (float)(frames_per_note * 4) * frame_ms;
        // Four notes of 6 frames at 32 ms make 768 ms, allowed in either direction.
        EXPECT_NEAR(b->start, change_ms, phrase_ms) << m.name;
        free_list(sections);
        key_recognizer_close(&r);
    }
}

ombrel_list *beat_grid(float first_ms, float period_ms, int count)
{
    ombrel_list *beats = new_list(nullptr, nullptr, 0);
    for (int i = 0; i < count; ++i) {
        // The beats get level 2, which can still attract a section. Each time is computed from the
        // index instead of being summed, so rounding does not build up along the grid.
        ombrel_beat *b = (ombrel_beat *)malloc(sizeof(ombrel_beat));
        *b = ombrel_beat{first_ms + period_ms * (float)i, 100, 2, 24, 80};
        append_node(beats, new_node(nullptr, nullptr, b));
    }
    return beats;
}

struct Bounds {
    float start, end, anchor;
};

// The numbers are copied out, so they stay valid after the list is freed.
std::vector<Bounds> bounds_of(const ombrel_list *sections)
{
    std::vector<Bounds> out;
    for (const ombrel_node *n = sections->head; n != nullptr; n = n->next) {
        const ombrel_section *s = (const ombrel_section *)n->data;
        out.push_back({s->start, s->end, s->anchor});
    }
    return out;
}

// 300 frames of C major then 600 of F#: sections [0, 9600] and [9600, 28768].
void feed_c_then_f_sharp(key_recognizer *r)
{
    pitch_class_profile c = {}, fs = {};
    // The two triads share no pitch class, which keeps the change sharp. Frame 300 is the first of
    // F#, at 300 x 32 = 9600 ms, and frame 899 is the last, at 28768 ms.
    c.size = fs.size = 12;
    c.values[0] = c.values[4] = c.values[7] = 1.0f / 3.0f;
    fs.values[6] = fs.values[10] = fs.values[1] = 1.0f / 3.0f;
    for (int i = 0; i < 300; ++i) key_recognizer_feed(r, &c);
    for (int i = 0; i < 600; ++i) key_recognizer_feed(r, &fs);
}

TEST(KeySections, AnchorsMoveToTheNearestBeat)
{
    key_recognizer *r = ready(true);
    feed_c_then_f_sharp(r);
    // Beats every 700 ms from 50 ms: nearest to 0 is 50, to 9600 is 9850.
    ombrel_list *beats = beat_grid(50.0f, 700.0f, 42);
    // The beats around 9600 are 9150 and 9850, at distances of 450 and 250 ms. This recognizer was
    // opened without the beat-synchronous flag, so only the anchors move and the bounds stay on
    // frame times.
    ombrel_list *sections = detect_key_sections(r, beats);
    std::vector<Bounds> s = bounds_of(sections);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].start, 0.0f);
    EXPECT_EQ(s[0].anchor, 50.0f);
    EXPECT_EQ(s[1].start, 9600.0f);
    EXPECT_EQ(s[1].end, 28768.0f);
    EXPECT_EQ(s[1].anchor, 9850.0f);
    free_list(sections);

    // Without beats the anchors stay at the section starts.
    sections = detect_key_sections(r, nullptr);
    // Two sections come back again, so the first detection left the history in the recognizer.
    s = bounds_of(sections);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].anchor, 0.0f);
    EXPECT_EQ(s[1].anchor, 9600.0f);
    free_list(sections);
    free_list(beats);
    key_recognizer_close(&r);
}

TEST(KeySections, BeatSynchronousSectionsSnapTheirBounds)
{
    // The fourth argument, true here, is what makes detect_key_sections move the bounds as well as
    // the anchors.
    key_recognizer *r = key_recognizer_open(frame_ms, 1875, true, true, false);
    key_recognizer_initialize(r);
    key_recognizer_clear(r);
    feed_c_then_f_sharp(r);
    ombrel_list *beats = beat_grid(50.0f, 700.0f, 42);
    ombrel_list *sections = detect_key_sections(r, beats);
    std::vector<Bounds> s = bounds_of(sections);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].start, 50.0f);
    // The bound shared by the two sections goes to the same beat from both sides, so they still
    // touch after snapping.
    EXPECT_EQ(s[0].end, 9850.0f);
    EXPECT_EQ(s[1].start, 9850.0f);
    EXPECT_EQ(s[1].end, 28750.0f); // 50 + 41 x 700
    EXPECT_EQ(s[1].anchor, 9850.0f);
    free_list(sections);
    free_list(beats);
    key_recognizer_close(&r);
}

TEST(KeySections, OnlyBeatsOfLevelTwoOrLessAttractAndTiesTakeTheEarlier)
{
    ombrel_list *sections = create_single_section(1000.0f, 2000.0f, 1000.0f, ombrel_key{0, 5});
    ombrel_list *beats = beat_grid(900.0f, 200.0f, 2); // 900 and 1100, equally near
    // At 1 ms from the section start this beat is by far the nearest, so it would win if its level
    // 3 were ignored.
    ombrel_beat *fine = (ombrel_beat *)malloc(sizeof(ombrel_beat));
    *fine = ombrel_beat{1001.0f, 100, 3, 24, 33};
    // Keep the list in time order: 900, 1001 (level 3), 1100.
    ombrel_node *node = new_node(nullptr, nullptr, fine);
    append_node(beats, node);
    // The comparator returns a sign, because a float difference converted to int would make beats
    // less than 1 ms apart look equal.
    sort_list(beats, [](const void *a, const void *b) {
        const float d = ((const ombrel_beat *)a)->time - ((const ombrel_beat *)b)->time;
        return d > 0 ? 1 : (d < 0 ? -1 : 0);
    });
    snap_section_anchors_to_beats(sections, beats);
    snap_sections_to_beats(sections, beats);
    const ombrel_section *s = (const ombrel_section *)sections->head->data;
    EXPECT_EQ(s->anchor, 900.0f);
    EXPECT_EQ(s->start, 900.0f);
    // The end at 2000 lies beyond the last beat and still takes it, 900 ms away: distance sets no
    // limit here.
    EXPECT_EQ(s->end, 1100.0f);
    // A null section list or null beats must be accepted, and null beats must leave the anchor
    // where it was. The snapping works in place, so s still points at the same section.
    snap_sections_to_beats(nullptr, beats);
    snap_section_anchors_to_beats(sections, nullptr);
    EXPECT_EQ(s->anchor, 900.0f);
    free_list(sections);
    free_list(beats);
}

} // namespace
