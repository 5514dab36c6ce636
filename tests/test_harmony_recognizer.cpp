// Harmony recognizer: lifecycle, per-frame emissions and decisions and the
// chord query with its hysteresis. The history's growth, ring and resize are
// checked over the family.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meter/chroma.h"
#include "recognizers/harmony.h"
#include "recognizers/harmony_path.h"
#include "support/chroma_profiles.h"

namespace {

const float frame_ms = 32.0f;

// Returns the record even when initialize fails, but then skips clear, so callers assert
// r->initialized as well as r. The growth step becomes the capacity of the history in frames, as
// the voicing test shows with 16.
harmony_recognizer *open_ready(const char *vocabulary = "", bool offline = true,
                               int32_t growth_step = 1875, bool core_only = true)
{
    harmony_recognizer *r = harmony_recognizer_open(frame_ms, vocabulary, core_only, false, false,
                                                    growth_step, offline, false, false);
    if (!r) return nullptr;
    harmony_recognizer_reset(r);
    if (!harmony_recognizer_initialize(r)) return r;
    harmony_recognizer_clear(r);
    return r;
}

using chroma_profiles::equal_chroma;

// The chroma that harmonic tones of these MIDI notes would give: partials k =
// 1..8 with amplitude 1/k, each folded onto the pitch class of its nearest
// equal-tempered note, then normalised to sum 1.
pitch_class_profile partial_chroma(std::initializer_list<int> notes)
{
    pitch_class_profile c{};
    c.size = 12;
    for (int note : notes) {
        for (int k = 1; k <= 8; ++k) {
            // Partial k lies 12 * log2(k) semitones above its note. For note 60 and k = 3 that is
            // 19.02, rounded to 19, so the partial lands on note 79, pitch class 7; k = 5 gives
            // 27.86, hence note 88 and class 4.
            double nearest = note + std::round(12.0 * std::log2((double)k));
            c.values[(int)nearest % 12] += 1.0f / (float)k;
        }
    }
    // Dividing by the sum makes chords of three and four notes equally loud. An empty list of
    // notes would divide zero by zero, so callers pass at least one.
    float sum = 0.0f;
    for (float v : c.values) sum += v;
    for (float &v : c.values) v /= sum;
    return c;
}

// The chroma of decomposition activations over notes 36..86 in which the
// chord's notes sound at 0.5 and everything else rests at the floor.
pitch_class_profile activation_chroma(std::initializer_list<int> notes)
{
    // Notes 36 to 86 inclusive make 51 entries, and note 60 sits at index 24. The index is not
    // checked, so callers must keep their notes inside that range.
    std::vector<float> activations(51, 1.1920929e-7f);
    for (int note : notes) activations[(size_t)(note - 36)] = 0.5f;
    pitch_class_profile c{};
    // EXPECT is needed because an ASSERT returns without a value and does not compile in a
    // function that returns a profile.
    EXPECT_TRUE(compute_chroma(activations.data(), 36, 86, true, &c));
    return c;
}

// Rows follow each other in one flat array, state_count values to a frame. The modulo folds the
// frame number into the capacity, so a frame is readable only while its row has not been reused.
float emission(const harmony_recognizer *r, int32_t frame, int32_t state)
{
    const size_t row = (size_t)(frame % r->capacity) * (size_t)r->state_count;
    return r->emissions[row + (size_t)state];
}

// State 0 is no chord, so chords start at 1: A minor, type 1 and root 9, is 1 + 12 + 9 = 22.
int32_t state_of(int type, int root) { return 1 + 12 * type + root; }

} // namespace

TEST(HarmonyRecognizer, OpenRefusesFrameDurationsThatAreNotPositive)
{
    // Infinity is positive and still refused, and NaN fails a plain "less than or equal to zero"
    // test, so the check in open has to cover both besides the sign.
    for (float bad : {0.0f, -32.0f, NAN, INFINITY}) {
        EXPECT_EQ(harmony_recognizer_open(bad, "", true, false, false, 16, true, false, false),
                  nullptr);
    }
}

// The calls every recognizer refuses are checked over the family; these are
// the harmony recognizer's own.
TEST(HarmonyRecognizer, KeepsItsVoicingFlagsAndAnswersNoChordWhenRefused)
{
    harmony_recognizer *r =
        harmony_recognizer_open(frame_ms, "", true, true, true, 16, true, false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->close_position);
    EXPECT_TRUE(r->reduced_voicing);
    // The 5s are there to be overwritten: a refused query must still set the output to no chord,
    // or callers would read a stale answer.
    harmony_chord out{5, 5};
    EXPECT_FALSE(harmony_recognizer_chord(r, &out));
    EXPECT_EQ(out.type, -1);
    EXPECT_EQ(out.root, -1);
    EXPECT_TRUE(harmony_recognizer_initialize(r));
    EXPECT_EQ(r->capacity, 16);
    EXPECT_TRUE(harmony_recognizer_close(&r));
    // The second call gets the same variable and must answer false, so the first close may not
    // leave a pointer to the freed record in it.
    EXPECT_FALSE(harmony_recognizer_close(&r));
}

TEST(HarmonyRecognizer, ClearSetsTheStartRow)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    for (int s = 0; s < r->state_count; ++s) {
        // All states start at the same log score, so the first frame is decided without a favoured
        // chord, and each back pointer names its own state.
        EXPECT_EQ(r->scores[s], r->log_prior);
        EXPECT_EQ(r->back_pointers[s], s);
        EXPECT_EQ(r->emissions[s], 0.0f);
        EXPECT_EQ(r->active_flags[s], 0);
    }
    EXPECT_EQ(r->current_state, 0);
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, QueryBeforeAnyFrameIsNoChord)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    harmony_chord out{3, 3};
    EXPECT_FALSE(harmony_recognizer_chord(r, &out));
    EXPECT_EQ(out.type, -1);
    EXPECT_EQ(out.root, -1);
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, OneFrameOfEachChord)
{
    // Each case pairs the expected chord with a rival and the emission of both. For the C triad
    // the rival is type 8 on the same root, which holds the triad plus one more tone and must
    // score lower: 0.508 against 0.533.
    struct frame_case {
        pitch_class_profile chroma;
        int type, root, code;
        float chord_emission;
        int rival_state;
        float rival_emission;
    };
    const frame_case cases[] = {
        {equal_chroma({0, 4, 7}), 0, 0, 0, 0.5333333f, state_of(8, 0), 0.5079567f},
        {equal_chroma({7, 11, 2, 5}), 2, 7, 31, 0.4063653f, state_of(0, 7), 0.4f},
        {equal_chroma({9, 0, 4}), 1, 9, 21, 0.5155556f, state_of(9, 9), 0.4910248f},
    };
    for (const frame_case &c : cases) {
        harmony_recognizer *r = open_ready();
        ASSERT_TRUE(r && r->initialized);
        ASSERT_TRUE(harmony_recognizer_feed(r, &c.chroma, 0.001f));
        // The first frame is written to row 0, over the start row that clear set, so frame numbers
        // and rows both count from 0.
        EXPECT_EQ(r->frame_count, 1);
        EXPECT_NEAR(emission(r, 0, state_of(c.type, c.root)), c.chord_emission, 1e-6f);
        if (c.rival_emission > 0.0f) {
            EXPECT_NEAR(emission(r, 0, c.rival_state), c.rival_emission, 1e-6f);
        }
        EXPECT_EQ(emission(r, 0, 0), 0.001f);
        harmony_chord out{};
        ASSERT_TRUE(harmony_recognizer_chord(r, &out)) << c.code;
        EXPECT_EQ(out.type, c.type);
        EXPECT_EQ(out.root, c.root);
        EXPECT_EQ(out.type * 12 + out.root, c.code);
        EXPECT_EQ(r->current_state, state_of(c.type, c.root));
        // The row holds log probabilities: they sum to one.
        double sum = 0.0;
        // Each row is normalised as it is written. Without that the log scores would sink further
        // with each frame; the tolerance leaves room for float rounding over all states.
        for (int s = 0; s < r->state_count; ++s) sum += std::exp((double)r->scores[s]);
        EXPECT_NEAR(sum, 1.0, 1e-4);
        harmony_recognizer_close(&r);
    }
}

TEST(HarmonyRecognizer, SynthesizedChordsFollowEachOther)
{
    struct chord_case {
        const char *name;
        pitch_class_profile chroma;
        int type, root;
    };
    const chord_case progression[] = {
        {"C from partials", partial_chroma({60, 64, 67}), 0, 0},
        {"Am from partials", partial_chroma({57, 60, 64}), 1, 9},
        {"G7 from partials", partial_chroma({55, 59, 62, 65}), 2, 7},
        {"C from activations", activation_chroma({60, 64, 67}), 0, 0},
        {"Am from activations", activation_chroma({57, 60, 64}), 1, 9},
        {"G7 from activations", activation_chroma({55, 59, 62, 65}), 2, 7},
        {"C again", partial_chroma({48, 64, 67, 72}), 0, 0},
    };
    // One recognizer hears the whole progression without a reset, so each chord has to displace
    // the one before it and not just win from an even start.
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    for (const chord_case &c : progression) {
        harmony_chord out{};
        bool answered = false;
        // Each chord gets 20 frames, 640 ms. The answers on the way are overwritten, so a late
        // change is allowed and only the last frame's answer is checked.
        for (int frame = 0; frame < 20; ++frame) {
            ASSERT_TRUE(harmony_recognizer_feed(r, &c.chroma, 0.001f));
            answered = harmony_recognizer_chord(r, &out);
        }
        ASSERT_TRUE(answered) << c.name;
        EXPECT_EQ(out.type, c.type) << c.name;
        EXPECT_EQ(out.root, c.root) << c.name;
    }
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, QuietChordsAreNotReported)
{
    // Every emission at most 0.01: the hysteresis never switches a chord on,
    // whichever state leads.
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile chroma = equal_chroma({0, 4, 7});
    // The triad's emission drops to 0.01 * 0.5333 = 0.0053. The residual fed below is far lower
    // still, so a louder no-chord state is not what keeps the chord back.
    for (float &v : chroma.values) v *= 0.01f;
    harmony_chord out{};
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(harmony_recognizer_feed(r, &chroma, 0.00001f));
        EXPECT_FALSE(harmony_recognizer_chord(r, &out));
        EXPECT_EQ(out.type, -1);
    }
    EXPECT_EQ(r->current_state, 0);
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, HysteresisHoldsAChordUntilItsEmissionFalls)
{
    harmony_recognizer *r = open_ready("Cmaj");
    // With a single chord in the vocabulary, state 1 is C major and its flag can be followed
    // alone.
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile loud = equal_chroma({0, 4, 7});
    pitch_class_profile faint = loud;
    for (float &v : faint.values) v *= 0.01f; // C maj emission 0.0053
    harmony_chord out{};
    // A residual of zero gives the no-chord state no emission of its own, so the drop on the next
    // frame comes from the chord's own level falling to 0.0053 and not from a stronger rival.
    ASSERT_TRUE(harmony_recognizer_feed(r, &loud, 0.0f));
    ASSERT_TRUE(harmony_recognizer_chord(r, &out));
    EXPECT_EQ(r->active_flags[1], 1);
    ASSERT_TRUE(harmony_recognizer_feed(r, &faint, 0.0f));
    EXPECT_FALSE(harmony_recognizer_chord(r, &out));
    // The query is what updates the flag, so it has to be asked after each frame for the
    // hysteresis to follow the sound.
    EXPECT_EQ(r->active_flags[1], 0);
    EXPECT_EQ(r->current_state, 0);
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, VocabularyThatNamesNothingReportsNoChord)
{
    harmony_recognizer *r = open_ready("Am,F,C,G");
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile chroma = equal_chroma({0, 4, 7});
    harmony_chord out{};
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(harmony_recognizer_feed(r, &chroma, 0.001f));
        EXPECT_FALSE(harmony_recognizer_chord(r, &out));
    }
    // An empty template matches no tone, so its emission is exactly 0 whatever the chroma, and the
    // logarithm of that is minus infinity.
    for (int s = 1; s < r->state_count; ++s) EXPECT_EQ(emission(r, 9, s), 0.0f);
    // Empty templates score the floor after the first frame, never minus infinity.
    const float *row = r->scores + (size_t)9 * r->state_count;
    for (int s = 1; s < r->state_count; ++s) EXPECT_TRUE(std::isfinite(row[s])) << s;
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, FeedKeepsTheSearchRules)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile c = equal_chroma({0, 4, 7});
    pitch_class_profile am = equal_chroma({9, 0, 4});
    ASSERT_TRUE(harmony_recognizer_feed(r, &c, 0.001f));
    // A copy of row 0 as it stood before the second frame, because the row expected for frame 1 is
    // built from these scores.
    std::vector<float> previous(r->scores, r->scores + r->state_count);
    ASSERT_TRUE(harmony_recognizer_feed(r, &am, 0.001f));
    const int n = r->state_count;
    const float *row = r->scores + n;
    const int32_t *back = r->back_pointers + n;
    // Recompute the row from the stated rule and compare state by state.
    std::vector<float> expected((size_t)n);
    std::vector<int32_t> expected_back((size_t)n);
    for (int i = 0; i < n; ++i) {
        float le = logf(emission(r, 1, i));
        // The search starts from a lowest score and state 0. If no predecessor beats it, as with
        // an emission of 0, the back pointer goes to no chord. The strict comparison below keeps
        // the lowest state number on a tie.
        float best = -87.3365f;
        int32_t best_j = 0;
        for (int j = 0; j < n; ++j) {
            float v = harmony_root_motion(r->states[j].root, r->states[i].root) + previous[(size_t)j] +
                      (le + r->transitions[(size_t)i * n + j]);
            if (v > best) {
                best = v;
                best_j = j;
            }
        }
        // The score is raised to the floor after the search, so the back pointer chosen above
        // stays as it is.
        expected[(size_t)i] = std::max(best, -15.9424f);
        expected_back[(size_t)i] = best_j;
    }
    int first = 0;
    for (int i = 1; i < n; ++i)
        if (expected[(size_t)i] > expected[(size_t)first]) first = i;
    // The logarithm of the summed probabilities, taken relative to the largest score so that no
    // exponential exceeds 1. The largest itself is the 1 in logf(1 + sum) and is left out of the
    // loop. Two equal scores x give a sum of 1 and a shift of x + 0.693, so each ends at -0.693, a
    // probability of one half.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        if (i != first) sum += expf(expected[(size_t)i] - expected[(size_t)first]);
    const float shift = logf(1.0f + sum) + expected[(size_t)first];
    for (int i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(row[i], expected[(size_t)i] - shift) << i;
        EXPECT_EQ(back[i], expected_back[(size_t)i]) << i;
    }
    // A minor follows C major directly (two shared tones).
    EXPECT_EQ(back[state_of(1, 9)], state_of(0, 0));
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, ChordsWithoutCommonTonesPassThroughNoChord)
{
    // C major has classes 0, 4 and 7 and F sharp major 6, 10 and 1, with none in common. As the
    // vocabulary holds no third chord, the way between them can lead only through state 0.
    harmony_recognizer *r = open_ready("Cmaj,F#maj");
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile c = equal_chroma({0, 4, 7});
    pitch_class_profile f_sharp = equal_chroma({6, 10, 1});
    for (int frame = 0; frame < 10; ++frame) ASSERT_TRUE(harmony_recognizer_feed(r, &c, 0.001f));
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(harmony_recognizer_feed(r, &f_sharp, 0.001f));
    int32_t count = 0;
    int32_t *path = chord_path(r->scores, r->back_pointers, r->state_count, r->capacity, 0, 19,
                               r->log_prior, "test", &count);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(count, 20);
    EXPECT_EQ(path[0], state_of(0, 0));
    EXPECT_EQ(path[19], state_of(0, 6));
    bool through_none = false;
    for (int k = 1; k < count; ++k) {
        // Looks at each pair of neighbouring frames: state 1 may not be followed directly by state
        // 7.
        EXPECT_FALSE(path[k - 1] == state_of(0, 0) && path[k] == state_of(0, 6)) << k;
        through_none |= path[k] == 0;
    }
    EXPECT_TRUE(through_none);
    free(path);
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, FullVocabularyNamesTheRicherChord)
{
    harmony_recognizer *r = open_ready("", true, 64, false);
    ASSERT_TRUE(r && r->initialized);
    // 589 states are no chord plus 12 roots for each of 49 chord types. Even among so many, a
    // plain triad must still come out as type 0, ahead of chords that contain it.
    EXPECT_EQ(r->state_count, 589);
    pitch_class_profile c = equal_chroma({0, 4, 7});
    harmony_chord out{};
    ASSERT_TRUE(harmony_recognizer_feed(r, &c, 0.001f));
    ASSERT_TRUE(harmony_recognizer_chord(r, &out));
    EXPECT_EQ(out.type, 0);
    EXPECT_EQ(out.root, 0);
    harmony_recognizer_close(&r);
}

TEST(HarmonyRecognizer, ResetStartsTheFramesAgain)
{
    harmony_recognizer *r = open_ready();
    ASSERT_TRUE(r && r->initialized);
    pitch_class_profile c = equal_chroma({0, 4, 7});
    for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(harmony_recognizer_feed(r, &c, 0.001f));
    // Reset alone sets the frame count back to 0, and the query then refuses as it does before the
    // first frame, so the five frames fed earlier no longer answer.
    ASSERT_TRUE(harmony_recognizer_reset(r));
    EXPECT_EQ(r->frame_count, 0);
    harmony_chord out{};
    EXPECT_FALSE(harmony_recognizer_chord(r, &out));
    harmony_recognizer_close(&r);
}
