// Notes, scale degrees, diatonic chords, chord templates and codes, cents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ombrel.h"
#include "theory/theory.h"

namespace {

// Checks the note, scale, chord and cents functions against tables of expected values, with null,
// out-of-range and wrapped inputs among them. The label helper fills a buffer with '@' before
// calling note_label; on a zero return it wraps the whole buffer in "<0:...>", so a refusal that
// wrote something shows up, and otherwise it matches the returned length with the text. The chord
// tests build on the degree tests: a scale degree selects a chord type, and the type selects a
// template of intervals. The tests share no state, so their order does not matter.
std::string label(int note, const ombrel_key *key, int size = 16) {
    char buffer[32];
    std::memset(buffer, '@', sizeof buffer);
    // Keeps the buffer a C string even when note_label writes nothing; an untouched buffer then
    // reads as 31 '@' characters.
    buffer[sizeof buffer - 1] = '\0';
    int n = note_label(buffer, size, note, key);
    if (n == 0) return std::string("<0:") + buffer + ">";
    EXPECT_EQ((int)std::strlen(buffer), n);
    return buffer;
}

TEST(TheoryNotes, NoteLabels) {
    // The second field is 5 for keys without accidentals, 4 for one flat and 6 for one sharp, so F
    // major and D minor share 4.
    const ombrel_key f_major = {0, 4}, g_major = {0, 6}, a_minor = {1, 5}, d_minor = {1, 4};
    // A key of -1 acts like a null key: black notes get both spellings, as 66 does with "F#4/Gb4".
    const ombrel_key none = {-1, -1};
    // The octave number is note / 12 - 1, so 60 is C4 and 0 is C-1. A minor has no accidentals and
    // still spells 70 with a sharp. The last case, 317, has the low byte 61 and reads like 61.
    const struct {
        int note;
        const ombrel_key *key;
        const char *text;
    } cases[] = {
        {61, nullptr, "C#4/Db4"}, {61, &f_major, "Db4"}, {61, &g_major, "C#4"},
        {60, nullptr, "C4"},      {60, &f_major, "C4"},  {0, nullptr, "C-1"},
        {11, nullptr, "B-1"},     {127, nullptr, "G9"},  {70, &a_minor, "A#4"},
        {70, &d_minor, "Bb4"},    {69, nullptr, "A4"},   {66, &none, "F#4/Gb4"},
        {36, nullptr, "C2"},      {86, &g_major, "D6"},  {61 + 256, nullptr, "C#4/Db4"},
    };
    for (const auto &c : cases) EXPECT_EQ(label(c.note, c.key), c.text) << c.note;
}

TEST(TheoryNotes, NoteLabelRefusals) {
    // 31 fill characters are the 32-byte buffer less its terminator, so equality means that a
    // refusal left every byte as it was.
    const std::string untouched = "<0:" + std::string(31, '@') + ">";
    const ombrel_key g_major = {0, 6};
    EXPECT_EQ(label(-1, nullptr), untouched);      // no note
    EXPECT_EQ(label(255, &g_major), untouched);    // 255 as a signed byte is -1
    EXPECT_EQ(label(61, nullptr, 5), untouched);   // "C#4/Db4" needs 8
    EXPECT_EQ(label(61, nullptr, 7), untouched);
    EXPECT_EQ(label(61, nullptr, 8), "C#4/Db4");   // length plus terminator fits
    EXPECT_EQ(label(60, nullptr, 3), "C4");
    EXPECT_EQ(label(60, nullptr, 2), untouched);
    EXPECT_EQ(label(60, nullptr, 0), untouched);
    EXPECT_EQ(label(60, nullptr, -4), untouched);
    // Called directly because label passes its own buffer and cannot exercise a null one.
    EXPECT_EQ(note_label(nullptr, 16, 60, nullptr), 0);
}

TEST(TheoryNotes, OctaveStartAndLine) {
    // The value is 12 * (octave + 1) kept to 8 bits, with no clamp at 127: octave 10 gives 132,
    // octave 21 gives 264 - 256 = 8, and octave -2 gives -12 + 256 = 244.
    const struct { int octave, note; } starts[] = {
        {-1, 0}, {0, 12}, {4, 60}, {9, 120}, {10, 132}, {20, 252}, {21, 8}, {-2, 244}};
    for (const auto &s : starts) EXPECT_EQ(octave_start_note(s.octave), s.note) << s.octave;
    // Middle C is the split: 60 and up give 0, lower notes give 1. Only -1 means no note; the
    // other negative values tested, -5 and -128, count as low notes.
    const struct { int note, line; } lines[] = {
        {-1, -1}, {0, 1}, {59, 1}, {60, 0}, {127, 0}, {-5, 1}, {-128, 1}};
    for (const auto &l : lines) EXPECT_EQ(note_line((int8_t)l.note), l.line) << l.note;
}

TEST(TheoryNotes, ScaleDegreesInMajorAndMinor) {
    // The first field is the mode, 1 for major and 6 for minor, and the second is the tonic's
    // pitch class: 0 for C, 9 for A.
    const ombrel_tonality c_major = {1, 0}, a_minor = {6, 9};
    const int major_degrees[12] = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7}; // from C
    const int minor_degrees[12] = {1, 0, 2, 3, 0, 4, 0, 5, 6, 0, 7, 0}; // from A
    // k counts semitones above the tonic, and 60 and 57 are the tonics C and A, so both tables
    // start at degree 1.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(scale_degree(&c_major, 60 + k), major_degrees[k]) << 60 + k;
        EXPECT_EQ(scale_degree(&a_minor, 57 + k), minor_degrees[k]) << 57 + k;
    }
    EXPECT_EQ(scale_degree(&c_major, 64), 3);
    EXPECT_EQ(scale_degree(&c_major, 63), 0);
    EXPECT_EQ(scale_degree(&a_minor, 60), 3);
    // 68 is G#, the raised seventh. The minor table is the natural minor, so this note has no
    // degree.
    EXPECT_EQ(scale_degree(&a_minor, 68), 0);
    // Every octave gives the same degree.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ(scale_degree(&c_major, note), major_degrees[note % 12]) << note;
    // The note is taken as a signed byte: 64 + 256 is note 64.
    EXPECT_EQ(scale_degree(&c_major, 64 + 256), 3);
}

TEST(TheoryNotes, ScaleDegreesOfOtherModesAndNoScale) {
    // Other church modes give only the degrees shared by both tables.
    const ombrel_tonality d_dorian = {2, 2};
    // Only offsets 0, 2, 5 and 7 have the same degree in the major and minor tables. F, 3
    // semitones above D, is a third only in minor, and B, 9 above, is a sixth only in major, so
    // both give 0 although they belong to D dorian.
    const struct { int note, degree; } dorian[] = {
        {62, 1}, {64, 2}, {65, 0}, {67, 4}, {69, 5}, {71, 0}, {72, 0}};
    for (const auto &d : dorian) EXPECT_EQ(scale_degree(&d_dorian, d.note), d.degree) << d.note;

    // Either field can mark the absence of a scale: mode 0 or tonic -1.
    const ombrel_tonality no_type = {0, 0}, no_tonic = {1, -1};
    for (int note = 0; note < 128; ++note) {
        EXPECT_EQ(scale_degree(&no_type, note), 0) << note;
        EXPECT_EQ(scale_degree(&no_tonic, note), 0) << note;
    }
    EXPECT_EQ(scale_degree(nullptr, 60), 0);

    const ombrel_key c_major = {0, 5}, a_minor = {1, 5}, none = {-1, -1};
    EXPECT_EQ(key_scale_degree(&c_major, 64), 3);
    EXPECT_EQ(key_scale_degree(&a_minor, 60), 3);
    EXPECT_EQ(key_scale_degree(&a_minor, 69), 1);
    // Note 11 is the telling choice: -1 modulo 12 is 11, so a missing key taken for a tonic would
    // make this note degree 1.
    EXPECT_EQ(key_scale_degree(&none, 11), 0);
    EXPECT_EQ(key_scale_degree(nullptr, 60), 0);
}

TEST(TheoryChords, DiatonicChordTypes) {
    const int major_plain[7] = {0, 1, 1, 0, 0, 1, 3};
    // Differs from the plain row only at the fifth degree, where type 2, the dominant seventh,
    // replaces the major triad.
    const int major_seventh[7] = {0, 1, 1, 0, 2, 1, 3};
    // One row serves both flag values, because in minor the flag changes nothing and the fifth
    // degree stays a minor triad.
    const int minor[7] = {1, 3, 0, 1, 1, 0, 0};
    for (int d = 1; d <= 7; ++d) {
        EXPECT_EQ(degree_chord_type(1, d, false), major_plain[d - 1]) << d;
        EXPECT_EQ(degree_chord_type(1, d, true), major_seventh[d - 1]) << d;
        EXPECT_EQ(degree_chord_type(6, d, false), minor[d - 1]) << d;
        EXPECT_EQ(degree_chord_type(6, d, true), minor[d - 1]) << d;
        // Only modes 1 and 6 have diatonic chords; the other modes tried give -1 even for a valid
        // degree.
        for (int type : {0, 2, 3, 4, 5, 7, -1, 12}) EXPECT_EQ(degree_chord_type(type, d, true), -1);
    }
    EXPECT_EQ(degree_chord_type(1, 5, true), 2);
    EXPECT_EQ(degree_chord_type(6, 5, true), 1);
    EXPECT_EQ(degree_chord_type(5, 1, false), -1);
    for (int d : {0, 8, -1, 100}) {
        EXPECT_EQ(degree_chord_type(1, d, false), -1) << d;
        EXPECT_EQ(degree_chord_type(6, d, true), -1) << d;
    }
}

TEST(TheoryChords, Templates) {
    // Weights are indexed by semitones above the chord root. Only types 0 to 3 have a real
    // template, and the other types tried, named ones such as 4 and 48 included, fall back to the
    // root alone. Type 2 weights four intervals but has a tone_count of 3, so the count is not the
    // number of non-zero weights.
    const struct {
        int type;
        std::initializer_list<int> intervals;
        int tones;
    } cases[] = {
        {0, {0, 4, 7}, 3},     {1, {0, 3, 7}, 3}, {2, {0, 4, 7, 10}, 3}, {3, {0, 3, 6}, 3},
        {-1, {0}, 1},          {4, {0}, 1},       {8, {0}, 1},           {48, {0}, 1},
        {49, {0}, 1},          {-100, {0}, 1},
    };
    for (const auto &c : cases) {
        ombrel_chord_template t = chord_type_template(c.type);
        float expected[12] = {0};
        for (int i : c.intervals) expected[i] = 1.0f;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(t.weights[i], expected[i]) << "type " << c.type << " interval " << i;
        EXPECT_EQ(t.tone_count, c.tones) << c.type;
    }
}

TEST(TheoryChords, HarmonisingADegreeGivesDiatonicTones) {
    // Every chord on a degree of C major keeps to the scale (the dominant
    // seventh included).
    const ombrel_tonality c_major = {1, 0};
    for (int note = 60; note < 72; ++note) {
        int degree = scale_degree(&c_major, note);
        if (degree == 0) continue;
        // For note 67 the degree is 5 and the type 2, with intervals 0, 4, 7 and 10. The tones 67,
        // 71, 74 and 77 are G, B, D and F, all in C major.
        ombrel_chord_template t = chord_type_template(degree_chord_type(1, degree, true));
        for (int i = 0; i < 12; ++i) {
            if (t.weights[i] > 0.0f) {
                EXPECT_NE(scale_degree(&c_major, note + i), 0) << note << "+" << i;
            }
        }
    }
}

TEST(TheoryChords, Names) {
    // The position in this list is the chord type number that templates and chord codes also use,
    // so reordering names would change what a stored code means.
    const char *const names[49] = {
        "maj",      "min",      "7",        "dim",      "dim7",     "aug",      "sus2",
        "sus4",     "maj7",     "m7",       "7sus4",    "maj9",     "maj11",    "maj13",
        "maj9#11",  "maj13#11", "add9",     "6add9",    "maj7b5",   "maj7#5",   "m6",
        "m9",       "m11",      "m13",      "madd9",    "m6add9",   "mmaj7",    "mmaj9",
        "m7b5",     "m7#5",     "6",        "9",        "11",       "13",       "7b5",
        "7#5",      "7b9",      "7#9",      "7(b5,b9)", "7(b5,#9)", "7(#5,b9)", "7(#5,#9)",
        "9b5",      "9#5",      "13#11",    "13b9",     "11b9",     "sus2sus4", "-5"};
    for (int t = 0; t < 49; ++t) EXPECT_STREQ(chord_type_name(t), names[t]) << t;
    EXPECT_STREQ(chord_type_name(49), "");
    EXPECT_STREQ(chord_type_name(-1), "");

    const char *const degrees[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
    for (int d = 1; d <= 7; ++d) EXPECT_STREQ(degree_name(d), degrees[d - 1]) << d;
    EXPECT_STREQ(degree_name(0), "");
    EXPECT_STREQ(degree_name(8), "");
    EXPECT_STREQ(degree_name(-3), "");
}

TEST(TheoryChords, Codes) {
    // A code is type * 12 + root: 2 * 12 + 7 = 31, and the largest is 48 * 12 + 11 = 587. If
    // either part is -1 the code is -1.
    const struct { int type, root, code; } cases[] = {
        {2, 7, 31}, {0, 0, 0}, {48, 11, 587}, {1, 9, 21}, {-1, 3, -1}, {3, -1, -1}, {-1, -1, -1}};
    for (const auto &c : cases) EXPECT_EQ(chord_code(c.type, c.root), c.code);
    // 99 is neither a valid type nor a valid root, so a value left unwritten cannot pass.
    int type = 99, root = 99;
    split_chord_code(31, &type, &root);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(root, 7);
    split_chord_code(-1, &type, &root);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(root, -1);
    // Round trip over all 49 * 12 = 588 codes, which shows that no two pairs share a code.
    for (int t = 0; t < 49; ++t) {
        for (int r = 0; r < 12; ++r) {
            split_chord_code(chord_code(t, r), &type, &root);
            EXPECT_EQ(type, t);
            EXPECT_EQ(root, r);
        }
    }
    // A null output is skipped, the other one still written.
    type = root = 99;
    split_chord_code(31, nullptr, &root);
    EXPECT_EQ(root, 7);
    split_chord_code(31, &type, nullptr);
    EXPECT_EQ(type, 2);
    split_chord_code(31, nullptr, nullptr);
}

TEST(TheoryCents, Intervals) {
    // The result is 1200 * log2(f2 / f1), negative when the second frequency is lower. It is
    // rounded to the nearest cent, not truncated: 30.6 gives 31 and -30.4 gives -30.
    const struct { float f1, f2; int cents; } cases[] = {
        {440.0f, 880.0f, 1200},  {440.0f, 220.0f, -1200}, {440.0f, 440.0f, 0},
        {440.0f, 466.16376f, 100}, {440.0f, 415.30469f, -100},
        {440.0f, 440.0f * std::pow(2.0f, 30.0f / 1200.0f), 30},
        {440.0f, 440.0f * std::pow(2.0f, -30.4f / 1200.0f), -30},
        {440.0f, 440.0f * std::pow(2.0f, 30.6f / 1200.0f), 31},
        {440.0f, 440.0f * std::pow(2.0f, -30.6f / 1200.0f), -31},
    };
    for (const auto &c : cases) EXPECT_EQ(cents_between(c.f1, c.f2), c.cents) << c.f2;
}

TEST(TheoryCents, DegenerateFrequenciesGiveZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last pair is finite and positive, but its ratio of 1e60 exceeds the float range, so it
    // counts as degenerate too.
    const struct { float f1, f2; } cases[] = {
        {0.0f, 440.0f}, {440.0f, 0.0f}, {0.0f, 0.0f},  {-440.0f, 440.0f}, {440.0f, -1.0f},
        {nan, 440.0f},  {440.0f, nan},  {440.0f, inf}, {inf, 440.0f},     {inf, inf},
        {1e-30f, 1e30f},
    };
    for (const auto &c : cases) EXPECT_EQ(cents_between(c.f1, c.f2), 0) << c.f1 << " " << c.f2;
    // Extreme but finite ratios stay representable.
    EXPECT_EQ(cents_between(1.0f, 1e30f), (int)std::round(1200.0f * std::log2(1e30f)));
}

} // namespace
