// Chord vocabulary: the type table, vocabulary strings, templates, norms,
// transitions and root motion of the harmony recognizer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ombrel.h"
#include "recognizers/harmony.h"
#include "recognizers/harmony_vocabulary.h"

namespace {

// A chord as a type index and a root pitch class, 0 for C up to 11 for B.
struct allowed_chord {
    int type;
    int root;
};

// Chords that get a template from the vocabulary, in state order.
std::vector<allowed_chord> allowed(const char *vocabulary, int type_count)
{
    // chord_templates fills 12 profiles for each type, so the buffer must hold type_count * 12.
    // The index is 12 * type + root, without the extra 1 that state numbers carry for no chord.
    std::vector<pitch_class_profile> templates((size_t)type_count * 12);
    chord_templates(vocabulary, type_count, templates.data());
    std::vector<allowed_chord> out;
    for (int type = 0; type < type_count; ++type)
        for (int root = 0; root < 12; ++root)
            if (templates[(size_t)(12 * type + root)].size > 0) out.push_back({type, root});
    return out;
}

// Both tables are indexed by pitch class and differ only at 1, 3, 6, 8 and 10.
const char *const sharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char *const flats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

} // namespace

TEST(HarmonyVocabulary, EmptyVocabularyAllowsEveryCoreChord)
{
    // An empty or null vocabulary sets no limit: 11 core types on 12 roots give 132 chords, and
    // all 49 types give 588.
    EXPECT_EQ(allowed("", HARMONY_CORE_TYPE_COUNT).size(), 132u);
    EXPECT_EQ(allowed(nullptr, HARMONY_CORE_TYPE_COUNT).size(), 132u);
    EXPECT_EQ(allowed("", HARMONY_TYPE_COUNT).size(), 588u);
}

TEST(HarmonyVocabulary, NamedEntries)
{
    struct vocabulary_case {
        const char *vocabulary;
        std::vector<std::pair<int, int>> chords; // (type, root) in state order
    };
    // Results follow state order, not the order of the string, so "Amin,Fmaj,Cmaj,Gmaj" lists the
    // majors first. Matching is exact: case counts, spaces are not trimmed, and the whole type
    // name must fit, so "Cmaj7" does not also allow C major. Empty and repeated entries add
    // nothing. A lone "#" or "b" as the root part names all five roots spelled with that sign,
    // whereas "C#Dbmaj" names none.
    const std::vector<vocabulary_case> cases = {
        {"Amin,Fmaj,Cmaj,Gmaj", {{0, 0}, {0, 5}, {0, 7}, {1, 9}}},
        {"Am,F,C,G", {}},
        {"Cm", {}},
        {"C#min", {{1, 1}}},
        {"Dbmin", {{1, 1}}},
        {"#maj", {{0, 1}, {0, 3}, {0, 6}, {0, 8}, {0, 10}}},
        {"bmaj", {{0, 1}, {0, 3}, {0, 6}, {0, 8}, {0, 10}}},
        {" Cmaj", {}},
        {"Cmaj ", {}},
        {"Cmaj7", {{8, 0}}},
        {"Cdim7", {{4, 0}}},
        {"Cmaj,,Cmaj,", {{0, 0}}},
        {",", {}},
        {"cmaj", {}},
        {"Bbmaj,A#min", {{0, 10}, {1, 10}}},
        {"C#Dbmaj", {}},
        {"G7", {{2, 7}}},
        {"Bm7", {{9, 11}}},
        {"E7sus4", {{10, 4}}},
    };
    for (const vocabulary_case &c : cases) {
        std::vector<allowed_chord> got = allowed(c.vocabulary, HARMONY_CORE_TYPE_COUNT);
        // ASSERT stops the test on a size mismatch, so the loop below cannot read past the
        // expected chords.
        ASSERT_EQ(got.size(), c.chords.size()) << "\"" << c.vocabulary << "\"";
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].type, c.chords[k].first) << "\"" << c.vocabulary << "\"";
            EXPECT_EQ(got[k].root, c.chords[k].second) << "\"" << c.vocabulary << "\"";
        }
    }
}

TEST(HarmonyVocabulary, SharpAndFlatSpellingsAllowOnlyTheirStateInTheRecognizer)
{
    for (const char *vocabulary : {"C#min", "Dbmin"}) {
        harmony_recognizer *r =
            harmony_recognizer_open(32.0f, vocabulary, true, false, false, 16, true, false, false);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(harmony_recognizer_initialize(r));
        // State 0 is skipped because its type and root are -1, which would give the template index
        // -13.
        for (int s = 1; s < r->state_count; ++s) {
            const pitch_class_profile &t = r->templates[12 * r->states[s].type + r->states[s].root];
            // Comparing the two conditions checks both directions: state 14 = 1 + 12 + 1, C#
            // minor, has a template, and every other chord state has none.
            EXPECT_EQ(t.size > 0, s == 14) << vocabulary << " state " << s;
        }
        harmony_recognizer_close(&r);
    }
}

TEST(HarmonyVocabulary, EveryFullSpellingNamesExactlyItsChordButTheCommaNames)
{
    for (int type = 0; type < HARMONY_TYPE_COUNT; ++type) {
        for (int root = 0; root < 12; ++root) {
            // Roots without an accidental are spelled alike in both tables and are simply tried
            // twice.
            for (const char *const *spelling : {sharps, flats}) {
                std::string entry = std::string(spelling[root]) + chord_type_name(type);
                // Matching against all 49 types shows that no spelling also allows a second type
                // whose name overlaps with it.
                std::vector<allowed_chord> got = allowed(entry.c_str(), HARMONY_TYPE_COUNT);
                // The names of types 38 to 41 contain a comma, which also separates entries. The
                // string is split inside the name and neither piece names a chord, so these types
                // cannot be selected by name.
                if (type >= 38 && type <= 41) {
                    EXPECT_TRUE(got.empty()) << entry;
                    continue;
                }
                ASSERT_EQ(got.size(), 1u) << entry;
                EXPECT_EQ(got[0].type, type) << entry;
                EXPECT_EQ(got[0].root, root) << entry;
            }
        }
    }
}

TEST(HarmonyVocabulary, EntryRuleOnWholeEntry)
{
    const std::string entry = "Cmaj7";
    EXPECT_TRUE(vocabulary_entry_names(entry.c_str(), (int32_t)entry.size(), 8, 0));
    // Type 0, "maj", is only the beginning of what follows the root, and type 2, "7", is only its
    // end, with "Cmaj" left over as a root. Neither accounts for the whole entry.
    EXPECT_FALSE(vocabulary_entry_names(entry.c_str(), (int32_t)entry.size(), 0, 0));
    EXPECT_FALSE(vocabulary_entry_names(entry.c_str(), (int32_t)entry.size(), 2, 0));
    // An entry is a stretch of the string: its length bounds it.
    EXPECT_TRUE(vocabulary_entry_names(entry.c_str(), 4, 0, 0));
    EXPECT_FALSE(vocabulary_entry_names(entry.c_str(), 0, 0, 0));
    EXPECT_FALSE(vocabulary_entry_names(nullptr, 4, 0, 0));
    EXPECT_FALSE(vocabulary_entry_names("maj", 3, 0, 0)); // no root part
}

TEST(HarmonyVocabulary, VocabularyCopyKeepsAtMost255Characters)
{
    // "Cmaj," fills positions 250 to 254, the last ones that are kept. A cut one character sooner
    // would lose the comma, and one later would add another.
    std::string long_vocabulary(300, ',');
    long_vocabulary.replace(250, 5, "Cmaj,");
    harmony_recognizer *r = harmony_recognizer_open(32.0f, long_vocabulary.c_str(), true, false,
                                                    false, 16, true, false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->vocabulary).size(), 255u);
    EXPECT_EQ(std::string(r->vocabulary).substr(250), "Cmaj,");
    harmony_recognizer_close(&r);
    // A null vocabulary is stored as an empty string, so r->vocabulary can be read without a null
    // check.
    r = harmony_recognizer_open(32.0f, nullptr, true, false, false, 16, true, false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->vocabulary, "");
    harmony_recognizer_close(&r);
}

TEST(HarmonyVocabulary, TemplateWeights)
{
    std::vector<pitch_class_profile> templates((size_t)HARMONY_TYPE_COUNT * 12);
    chord_templates("", HARMONY_TYPE_COUNT, templates.data());
    const pitch_class_profile &c_major = templates[0];
    EXPECT_EQ(c_major.size, 3);
    // The root weighs 0.96, and the major third and fifth 0.72 each. Tones outside the chord must
    // be exactly zero, or they would add to the emission.
    for (int p = 0; p < 12; ++p) {
        float expected = p == 0 ? 0.96f : (p == 4 || p == 7) ? 0.72f : 0.0f;
        EXPECT_FLOAT_EQ(c_major.values[p], expected) << p;
    }
    // G7: G 0.96, B 0.72, D 0.72, F 0.16; "7" has four tones here.
    const pitch_class_profile &g7 = templates[12 * 2 + 7];
    EXPECT_EQ(g7.size, 4);
    EXPECT_FLOAT_EQ(g7.values[7], 0.96f);
    EXPECT_FLOAT_EQ(g7.values[11], 0.72f);
    EXPECT_FLOAT_EQ(g7.values[2], 0.72f);
    EXPECT_FLOAT_EQ(g7.values[5], 0.16f);
    // A minor: A 0.96, C 0.64, E 0.72.
    const pitch_class_profile &a_minor = templates[12 + 9];
    EXPECT_FLOAT_EQ(a_minor.values[9], 0.96f);
    EXPECT_FLOAT_EQ(a_minor.values[0], 0.64f);
    EXPECT_FLOAT_EQ(a_minor.values[4], 0.72f);
    // D maj9: the ninth (14) folds onto E with weight 0.16.
    const pitch_class_profile &d_maj9 = templates[12 * 11 + 2];
    EXPECT_EQ(d_maj9.size, 5);
    EXPECT_FLOAT_EQ(d_maj9.values[4], 0.16f);
    EXPECT_FLOAT_EQ(d_maj9.values[1], 0.08f);
    const float weights[12] = {0.96f, 0.08f, 0.16f, 0.64f, 0.72f, 0.16f,
                               0.08f, 0.72f, 0.08f, 0.16f, 0.16f, 0.08f};
    // Intervals 0 to 11 each have their own weight, and 12 to 22 share 0.16. Anything outside 0 to
    // 22 weighs 0.
    for (int t = 0; t < 23; ++t) EXPECT_FLOAT_EQ(chord_interval_weight(t), t < 12 ? weights[t] : 0.16f);
    EXPECT_EQ(chord_interval_weight(23), 0.0f);
    EXPECT_EQ(chord_interval_weight(-1), 0.0f);
}

TEST(HarmonyVocabulary, RecognizerTableIsNotTheHarmonisationTable)
{
    // Harmonisation sounds "7" with three tones; the recognizer scores four.
    EXPECT_EQ(chord_type_template(2).tone_count, 3);
    EXPECT_EQ(chord_type_tone_count(2), 4);
    int32_t count = 0;
    uint32_t mask = 0;
    // chord_tones agrees with the recognizer's table here, not with the three tones of the
    // harmonisation template.
    ASSERT_TRUE(chord_tones(2, false, &count, &mask));
    EXPECT_EQ(count, 4);
}

TEST(HarmonyVocabulary, Norms)
{
    float norms[12];
    chord_norms(norms);
    const float expected[6] = {0.7017236f, 0.6666667f, 0.6349458f, 0.6062436f, 0.5802727f,
                               0.5567733f};
    // The index is the tone count itself. Only counts 2 to 7 have a norm, so a triad reads
    // norms[3] = 0.6666667. The norm shrinks as tones are added, which keeps a larger chord from
    // winning on a triad it merely contains.
    for (int n = 0; n < 12; ++n) {
        if (n >= 2 && n <= 7)
            EXPECT_NEAR(norms[n], expected[n - 2], 2e-7f) << n;
        else
            EXPECT_EQ(norms[n], 0.0f) << n;
    }
}

TEST(HarmonyVocabulary, LogPriorAndStateCounts)
{
    harmony_recognizer *core =
        harmony_recognizer_open(32.0f, "", true, false, false, 1875, true, false, false);
    harmony_recognizer *full =
        harmony_recognizer_open(32.0f, "", false, false, false, 1875, true, false, false);
    ASSERT_NE(core, nullptr);
    ASSERT_NE(full, nullptr);
    // These fields are read without calling initialize, so open alone must fill them, including
    // the state table.
    EXPECT_EQ(core->type_count, 11);
    EXPECT_EQ(core->state_count, 133);
    EXPECT_EQ(full->type_count, 49);
    EXPECT_EQ(full->state_count, 589);
    // The prior falls as the number of states grows. Both values lie about 0.00995 above minus the
    // logarithm of the state count: ln 133 = 4.890349 and ln 589 = 6.378426.
    EXPECT_NEAR(core->log_prior, -4.880399f, 1e-6f);
    EXPECT_NEAR(full->log_prior, -6.368476f, 1e-6f);
    EXPECT_EQ(core->states[0].type, -1);
    EXPECT_EQ(core->states[0].root, -1);
    EXPECT_EQ(core->states[1].type, 0);
    EXPECT_EQ(core->states[1].root, 0);
    // The last state is the highest type on root 11: 1 + 12 * 10 + 11 = 132 for the core set and 1
    // + 12 * 48 + 11 = 588 for the full one.
    EXPECT_EQ(core->states[132].type, 10);
    EXPECT_EQ(core->states[132].root, 11);
    EXPECT_EQ(full->states[588].type, 48);
    EXPECT_FLOAT_EQ(core->min_chord_beats, 1.0f);
    EXPECT_FLOAT_EQ(core->max_chord_beats, 4.0f);
    // The two thresholds are equal, so a chord switches on and off around the same emission of
    // 0.01.
    EXPECT_FLOAT_EQ(core->off_threshold, 0.01f);
    EXPECT_FLOAT_EQ(core->on_threshold, 0.01f);
    harmony_recognizer_close(&core);
    harmony_recognizer_close(&full);
}

TEST(HarmonyVocabulary, Transitions)
{
    harmony_recognizer *r =
        harmony_recognizer_open(32.0f, "", true, false, false, 16, true, false, false);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(harmony_recognizer_initialize(r));
    const int n = r->state_count;
    // The target state selects the row and the source state the column. Swapping them would go
    // unnoticed for chords of equal size but not for C major and G7 below.
    auto to_from = [&](int to, int from) { return r->transitions[(size_t)to * n + from]; };
    const int c_major = 1, a_minor = 1 + 12 + 9, f_sharp_major = 1 + 6, g7 = 1 + 24 + 7;
    EXPECT_EQ(to_from(c_major, c_major), 0.0f);
    // A transition is the logarithm of the share of common tones. C major and A minor share C and
    // E, two of three, and ln(2/3) = -0.4054651.
    EXPECT_NEAR(to_from(a_minor, c_major), -0.4054651f, 1e-6f);
    // No common tone gives the logarithm of zero. The sign is tested separately because isinf also
    // accepts plus infinity.
    EXPECT_TRUE(std::isinf(to_from(f_sharp_major, c_major)) && to_from(f_sharp_major, c_major) < 0);
    // The source's size divides: G7 shares G with C major, 1 of 4 tones.
    EXPECT_NEAR(to_from(c_major, g7), logf(0.25f), 1e-6f);
    EXPECT_NEAR(to_from(g7, c_major), logf(1.0f / 3.0f), 1e-6f);
    // Moving into or out of no chord costs nothing, which leaves a way between chords that share
    // no tone.
    for (int s = 0; s < n; ++s) {
        EXPECT_EQ(to_from(0, s), 0.0f);
        EXPECT_EQ(to_from(s, 0), 0.0f);
    }
    harmony_recognizer_close(&r);
}

TEST(HarmonyVocabulary, EmptyTemplatesNeverFollowOrPrecede)
{
    harmony_recognizer *r =
        harmony_recognizer_open(32.0f, "Cmaj", true, false, false, 16, true, false, false);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(harmony_recognizer_initialize(r));
    const int n = r->state_count;
    // The one allowed chord may still follow itself at no cost.
    EXPECT_EQ(r->transitions[(size_t)1 * n + 1], 0.0f);
    // The two triads share two tones, but A minor is not in the vocabulary and its template is
    // empty, so the result is minus infinity. In the opposite direction the empty template is the
    // source, whose size is the divisor, and the result must again be minus infinity and not NaN.
    const float a_minor_from_c = r->transitions[(size_t)(1 + 12 + 9) * n + 1];
    const float c_from_a_minor = r->transitions[(size_t)1 * n + (1 + 12 + 9)];
    EXPECT_TRUE(std::isinf(a_minor_from_c) && a_minor_from_c < 0);
    EXPECT_TRUE(std::isinf(c_from_a_minor) && c_from_a_minor < 0);
    harmony_recognizer_close(&r);
}

TEST(HarmonyVocabulary, RootMotionIsMeasuredUpward)
{
    struct motion_case {
        int from, to;
        float cost;
    };
    // The cost depends on (to - from) modulo 12. Going from 11 to 0 is one semitone up and costs
    // the same as 0 to 1, whereas 1 to 0 counts as eleven up and matches 0 to 11. A root of -1 on
    // either side, as no chord has, costs nothing.
    const motion_case cases[] = {
        {0, 1, -1.3863f}, {11, 0, -1.3863f}, {1, 0, -0.1054f}, {0, 11, -0.1054f},
        {0, 6, -1.3863f}, {6, 0, -1.3863f},  {0, 7, -0.1054f}, {4, 4, 0.0f},
        {-1, 3, 0.0f},    {3, -1, 0.0f},
    };
    for (const motion_case &c : cases)
        EXPECT_EQ(harmony_root_motion(c.from, c.to), c.cost) << c.from << "->" << c.to;
}

TEST(HarmonyVocabulary, ChordTonesMasks)
{
    struct tones_case {
        int type;
        bool reduced;
        int32_t count;
        uint32_t mask;
    };
    // Bit i stands for a tone i semitones above the root: 0x91 has bits 0, 4 and 7. Reducing thins
    // out the mask but leaves the count alone, so type 2 goes from 0x491 to 0x410, bits 4 and 10,
    // and still reports 4. Types 0 and 4 are the same either way. Unknown types such as -1 and 49
    // succeed with count 0 and mask 0.
    const tones_case cases[] = {
        {0, false, 3, 0x91},      {2, false, 4, 0x491},    {8, false, 4, 0x891},
        {2, true, 4, 0x410},      {8, true, 4, 0x811},     {9, true, 4, 0x409},
        {31, true, 5, 0x4410},    {32, true, 6, 0x24400},  {33, true, 7, 0x224410},
        {10, true, 4, 0x421},     {0, true, 3, 0x91},      {4, true, 4, 0x249},
        {4, false, 4, 0x249},     {-1, false, 0, 0},       {-1, true, 0, 0},
        {49, false, 0, 0},        {-7, true, 0, 0},        {48, false, 3, 0x51},
        {15, false, 7, 0x244891},
    };
    for (const tones_case &c : cases) {
        // The odd starting values show that the zeros for unknown types are really written.
        int32_t count = -5;
        uint32_t mask = 0xdead;
        ASSERT_TRUE(chord_tones(c.type, c.reduced, &count, &mask)) << c.type;
        EXPECT_EQ(count, c.count) << c.type << (c.reduced ? " reduced" : "");
        EXPECT_EQ(mask, c.mask) << c.type << (c.reduced ? " reduced" : "");
    }
    int32_t count;
    uint32_t mask;
    // Both outputs are required, and a null for either one makes the call fail.
    EXPECT_FALSE(chord_tones(0, false, nullptr, &mask));
    EXPECT_FALSE(chord_tones(0, false, &count, nullptr));
}

TEST(HarmonyVocabulary, ChordQuality)
{
    // Several types share a quality: 3 and 4 both give 3, and 48 gives 0 as type 0 does. The
    // answer -1 covers types outside the table, such as 49, but also some inside it, such as 6, 7
    // and 47.
    const std::pair<int, int> cases[] = {{-1, -1}, {0, 0},  {1, 1},  {2, 5},  {3, 3},
                                         {4, 3},   {5, 2},  {6, -1}, {7, -1}, {28, 4},
                                         {29, 1},  {47, -1}, {48, 0}, {49, -1}};
    for (const auto &c : cases) EXPECT_EQ(chord_quality(c.first), c.second) << c.first;
}

TEST(HarmonyVocabulary, EveryTypeHasItsToneCountOfIntervals)
{
    for (int type = 0; type < HARMONY_TYPE_COUNT; ++type) {
        // The mask and the tone count must agree, since the count selects the norm. Each type
        // includes its root, bit 0, and no interval lies above 22, the last one with a weight; a
        // higher tone would be counted but weigh nothing.
        uint32_t mask = chord_type_interval_mask(type);
        EXPECT_EQ(__builtin_popcount(mask), chord_type_tone_count(type)) << type;
        EXPECT_TRUE(mask & 1u) << type;
        EXPECT_EQ(mask >> 23, 0u) << type;
    }
}
