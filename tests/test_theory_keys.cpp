// Keys on the circle of fifths: conversions, relatives, comparisons and names.
#include <gtest/gtest.h>

#include <string>

#include "ombrel.h"
#include "theory/theory.h"

namespace {

// Tonic pitch class of index 0..11, major then minor.
const int major_tonics[12] = {1, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6};
// A minor key has the index of its relative major, so each entry is the major tonic minus 3 modulo
// 12: at index 0, 1 - 3 wraps to 10. In both tables one step up the index adds 7 semitones, a
// fifth.
const int minor_tonics[12] = {10, 5, 0, 7, 2, 9, 4, 11, 6, 1, 8, 3};
const char *const major_names[12] = {"Db", "Ab", "Eb", "Bb", "F", "C",
                                     "G",  "D",  "A",  "E",  "B", "F#"};
// Spelling follows the index and not the pitch class alone: pitch class 3 is Eb as a major tonic
// at index 2 but D# as a minor tonic at index 11.
const char *const minor_names[12] = {"Bb", "F",  "C",  "G",  "D",  "A",
                                     "E",  "B",  "F#", "C#", "G#", "D#"};

TEST(TheoryKeys, TonicPitchClassOfEveryIndex) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(key_tonic_pitch_class(0, i), major_tonics[i]) << "major index " << i;
        EXPECT_EQ(key_tonic_pitch_class(1, i), minor_tonics[i]) << "minor index " << i;
    }
    EXPECT_EQ(key_tonic_pitch_class(0, 5), 0);  // C major
    EXPECT_EQ(key_tonic_pitch_class(1, 5), 9);  // A minor
}

TEST(TheoryKeys, TonicPitchClassOfNoneAndOddArguments) {
    // A value of -1 for either the mode or the index means no key, and the result is then -1 as
    // well.
    EXPECT_EQ(key_tonic_pitch_class(-1, 5), -1);
    EXPECT_EQ(key_tonic_pitch_class(0, -1), -1);
    EXPECT_EQ(key_tonic_pitch_class(-1, -1), -1);
    // Any other index still lands on a pitch class, never below 0.
    for (int i = -200; i <= 200; ++i) {
        // -1 would otherwise wrap to 11, but it is reserved for no key and gives -1.
        if (i == -1) continue;
        int pc = key_tonic_pitch_class(0, i);
        EXPECT_GE(pc, 0) << i;
        EXPECT_LE(pc, 11) << i;
    }
    EXPECT_EQ(key_tonic_pitch_class(0, 12), key_tonic_pitch_class(0, 0));
    // Negative indices wrap upward: -7 + 12 = 5.
    EXPECT_EQ(key_tonic_pitch_class(0, -7), key_tonic_pitch_class(0, 5));
    // The remainder is 7. The index has to be reduced before it is multiplied by the 7 semitones
    // of a fifth, or the product would overflow an int.
    EXPECT_EQ(key_tonic_pitch_class(0, 2147483647), key_tonic_pitch_class(0, 2147483647 % 12));
    // A mode other than minor counts as major.
    EXPECT_EQ(key_tonic_pitch_class(2, 5), 0);
}

TEST(TheoryKeys, IndexFromPitchClass) {
    // Inverse of the tonic table: the index is 7 * p + 5 modulo 12 for major and 7 * p + 2 for
    // minor. For A minor, 7 * 9 + 2 = 65 gives 5.
    const int major_index[12] = {5, 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
    const int minor_index[12] = {2, 9, 4, 11, 6, 1, 8, 3, 10, 5, 0, 7};
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(key_index_from_pitch_class(0, p), major_index[p]) << p;
        EXPECT_EQ(key_index_from_pitch_class(1, p), minor_index[p]) << p;
    }
    EXPECT_EQ(key_index_from_pitch_class(1, 9), 5);
    EXPECT_EQ(key_index_from_pitch_class(-1, 3), -1);
    EXPECT_EQ(key_index_from_pitch_class(0, -1), -1);
    // Only -1 means no pitch class; other negative values wrap, so -2 becomes 10 and -30 becomes
    // 6.
    EXPECT_EQ(key_index_from_pitch_class(0, -2), key_index_from_pitch_class(0, 10));
    EXPECT_EQ(key_index_from_pitch_class(1, -30), key_index_from_pitch_class(1, 6));
}

TEST(TheoryKeys, IndexAndTonicAreInverse) {
    // Twelve indices that each come back unchanged must have twelve different tonics, so this one
    // direction proves the inverse for both modes.
    for (int m = 0; m <= 1; ++m)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(key_index_from_pitch_class(m, key_tonic_pitch_class(m, i)), i)
                << "mode " << m << " index " << i;
}

TEST(TheoryKeys, ModeToScaleType) {
    // Just modes 0 and 1 have a scale type, 1 and 6. The input 6 shows that a scale type passed by
    // mistake as a mode gives 0.
    const struct { int mode, type; } cases[] = {{0, 1}, {1, 6}, {-1, 0}, {2, 0}, {6, 0}, {-7, 0}};
    for (const auto &c : cases) EXPECT_EQ(mode_to_scale_type(c.mode), c.type) << c.mode;
}

TEST(TheoryKeys, KeyToScale) {
    // Type and tonic are converted separately, so one can be missing without the other: {0, -1}
    // keeps type 1 with no tonic. Mode 2 gives type 0, yet its tonic is still worked out as for
    // major.
    const struct {
        ombrel_key key;
        int type, tonic;
    } cases[] = {
        {{0, 5}, 1, 0},   {{1, 5}, 6, 9},   {{0, 11}, 1, 6},  {{1, 0}, 6, 10},
        {{-1, -1}, 0, -1}, {{-1, 5}, 0, -1}, {{0, -1}, 1, -1}, {{1, -1}, 6, -1},
        {{2, 5}, 0, 0},
    };
    for (const auto &c : cases) {
        ombrel_tonality t = key_to_scale(&c.key);
        EXPECT_EQ(t.scale_type, c.type) << c.key.mode << "," << c.key.tonic_index;
        EXPECT_EQ(t.tonic_pc, c.tonic) << c.key.mode << "," << c.key.tonic_index;
    }
    // A null key gives the same result as {-1, -1}.
    ombrel_tonality none = key_to_scale(nullptr);
    EXPECT_EQ(none.scale_type, 0);
    EXPECT_EQ(none.tonic_pc, -1);
}

TEST(TheoryKeys, RelativeKey) {
    // The relative key flips the mode and keeps the index. A mode other than 0 or 1 returns {-1,
    // -1}, so the index given with it is lost.
    const struct {
        ombrel_key in, out;
    } cases[] = {
        {{0, 5}, {1, 5}}, {{1, 5}, {0, 5}},     {{1, 11}, {0, 11}},
        {{0, 0}, {1, 0}}, {{-1, 3}, {-1, -1}}, {{2, 3}, {-1, -1}},
        {{-5, 3}, {-1, -1}},
    };
    for (const auto &c : cases) {
        ombrel_key r = relative_key(&c.in);
        EXPECT_EQ(r.mode, c.out.mode) << c.in.mode << "," << c.in.tonic_index;
        EXPECT_EQ(r.tonic_index, c.out.tonic_index) << c.in.mode << "," << c.in.tonic_index;
    }
    ombrel_key r = relative_key(nullptr);
    EXPECT_EQ(r.mode, -1);
    EXPECT_EQ(r.tonic_index, -1);
    // The relative minor of a major key shares its signature and lies a
    // minor third below.
    for (int i = 0; i < 12; ++i) {
        ombrel_key major = {0, i};
        ombrel_key minor = relative_key(&major);
        // For C major at index 5 the relative is A minor, and 9 + 3 wraps to 0.
        EXPECT_EQ((key_tonic_pitch_class(minor.mode, minor.tonic_index) + 3) % 12,
                  key_tonic_pitch_class(major.mode, major.tonic_index));
    }
}

TEST(TheoryKeys, NoneAndDiffer) {
    // One -1 is enough to make a key count as none, even when the other field is valid.
    const struct {
        int mode, index;
        bool none;
    } cases[] = {{0, 5, false}, {1, 0, false}, {-1, 5, true}, {0, -1, true}, {-1, -1, true}};
    for (const auto &c : cases) {
        ombrel_key k = {c.mode, c.index};
        EXPECT_EQ(key_is_none(&k), c.none) << c.mode << "," << c.index;
        EXPECT_EQ(key_values_none(c.mode, c.index), c.none) << c.mode << "," << c.index;
    }
    EXPECT_TRUE(key_is_none(nullptr));

    ombrel_key c_major = {0, 5}, a_minor = {1, 5}, g_major = {0, 6}, c_major2 = {0, 5};
    ombrel_key none = {-1, -1};
    EXPECT_FALSE(keys_differ(&c_major, &c_major2));
    EXPECT_TRUE(keys_differ(&c_major, &a_minor));
    EXPECT_TRUE(keys_differ(&c_major, &g_major));
    // Null is compared as the key {-1, -1}, so it equals an explicit none and differs from a real
    // key.
    EXPECT_FALSE(keys_differ(nullptr, &none));
    EXPECT_TRUE(keys_differ(nullptr, &c_major));
    EXPECT_FALSE(key_values_differ(1, 7, 1, 7));
    EXPECT_TRUE(key_values_differ(1, 7, 0, 7));
    EXPECT_TRUE(key_values_differ(1, 7, 1, 8));
    EXPECT_FALSE(key_values_differ(-1, -1, -1, -1));
}

TEST(TheoryKeys, TonicNamesAndSuffix) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_STREQ(key_tonic_name(0, i), major_names[i]) << i;
        EXPECT_STREQ(key_tonic_name(1, i), minor_names[i]) << i;
    }
    EXPECT_STREQ(key_tonic_name(1, 11), "D#");
    EXPECT_STREQ(key_tonic_name(0, 11), "F#");
    EXPECT_STREQ(key_tonic_name(-1, 5), "");
    EXPECT_STREQ(key_tonic_name(0, -1), "");
    // Unlike the tonic pitch class, the name lookup does not wrap: index 12 gives an empty string,
    // not the name at index 0.
    EXPECT_STREQ(key_tonic_name(0, 12), "");
    EXPECT_STREQ(key_tonic_name(1, -2), "");
    EXPECT_STREQ(key_tonic_name(2, 5), "C"); // not minor: the major name

    EXPECT_STREQ(key_mode_suffix(1), "m");
    EXPECT_STREQ(key_mode_suffix(0), "");
    // The suffix is "m" for mode 1 alone, so a missing key adds nothing to a display name.
    EXPECT_STREQ(key_mode_suffix(-1), "");
    EXPECT_STREQ(key_mode_suffix(2), "");
    // A key's display name is tonic and suffix.
    EXPECT_EQ(std::string(key_tonic_name(1, 6)) + key_mode_suffix(1), "Em");
}

TEST(TheoryKeys, PitchClassNames) {
    const char *const sharps[12] = {"C", "C#", "D", "D#", "E", "F",
                                    "F#", "G", "G#", "A", "A#", "B"};
    const char *const flats[12] = {"C", "Db", "D", "Eb", "E", "F",
                                   "Gb", "G", "Ab", "A", "Bb", "B"};
    for (int p = 0; p < 12; ++p) {
        EXPECT_STREQ(pitch_class_name(p, true), sharps[p]) << p;
        EXPECT_STREQ(pitch_class_name(p, false), flats[p]) << p;
    }
    // Pitch classes outside 0 to 11 give an empty name and are not reduced by octaves, so callers
    // have to reduce a note number first.
    EXPECT_STREQ(pitch_class_name(-1, true), "");
    EXPECT_STREQ(pitch_class_name(12, false), "");
}

TEST(TheoryKeys, PitchClassSpelledForKey) {
    // Flats below index 5, sharps from C major / A minor upward.
    for (int m = 0; m <= 1; ++m) {
        for (int i = 0; i < 12; ++i) {
            ombrel_key k = {m, i};
            // The mode plays no part in the spelling, because relative keys share an index and a
            // signature. F major at index 4 still takes flats, and its pitch class 10 is Bb.
            EXPECT_STREQ(key_pitch_class_name(&k, 1), i > 4 ? "C#" : "Db") << m << "," << i;
            EXPECT_STREQ(key_pitch_class_name(&k, 10), i > 4 ? "A#" : "Bb") << m << "," << i;
            // Natural notes have the same name in both spellings, so the index must not change
            // them.
            EXPECT_STREQ(key_pitch_class_name(&k, 0), "C");
        }
    }
    // The none key has a valid index on purpose: its mode alone must be enough to give an empty
    // name.
    ombrel_key none = {-1, 5}, f_major = {0, 4};
    EXPECT_STREQ(key_pitch_class_name(nullptr, 1), "");
    EXPECT_STREQ(key_pitch_class_name(&none, 1), "");
    EXPECT_STREQ(key_pitch_class_name(&f_major, 12), "");
    EXPECT_STREQ(key_pitch_class_name(&f_major, -1), "");
}

} // namespace
