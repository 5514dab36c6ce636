// Keys, scales, note names, degrees, chord types and cents.
#include "theory/theory.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// Both tonic tables climb by fifths, and one index names a pair of relative keys: 5 is C major and
// A minor. relative_key and the pitch-class formulas rely on this order.
const char *const major_tonic_names[12] = {"Db", "Ab", "Eb", "Bb", "F", "C",
                                           "G",  "D",  "A",  "E",  "B", "F#"};
const char *const minor_tonic_names[12] = {"Bb", "F", "C",  "G",  "D",  "A",
                                           "E",  "B", "F#", "C#", "G#", "D#"};
const char *const sharp_names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
const char *const flat_names[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};
const char *const degree_names[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};

constexpr int chord_type_count = 49;

// chord_type_name indexes this directly by chord type number, so entries cannot be reordered; a
// list shorter than chord_type_count would end in null pointers.
const char *const chord_type_names[chord_type_count] = {
    "maj",     "min",      "7",     "dim",      "dim7",     "aug",      "sus2",
    "sus4",    "maj7",     "m7",    "7sus4",    "maj9",     "maj11",    "maj13",
    "maj9#11", "maj13#11", "add9",  "6add9",    "maj7b5",   "maj7#5",   "m6",
    "m9",      "m11",      "m13",   "madd9",    "m6add9",   "mmaj7",    "mmaj9",
    "m7b5",    "m7#5",     "6",     "9",        "11",       "13",       "7b5",
    "7#5",     "7b9",      "7#9",   "7(b5,b9)", "7(b5,#9)", "7(#5,b9)", "7(#5,#9)",
    "9b5",     "9#5",      "13#11", "13b9",     "11b9",     "sus2sus4", "-5"};

// Diatonic chord type per degree I..VII: major scale (plain fifth degree)
// and natural minor.
constexpr int maj = OMBREL_CHORD_MAJOR;
constexpr int min = OMBREL_CHORD_MINOR;
constexpr int dim = OMBREL_CHORD_DIMINISHED;
const int major_degree_chords[7] = {maj, min, min, maj, maj, min, dim};
const int minor_degree_chords[7] = {min, dim, maj, min, min, maj, maj};
constexpr int dominant_degree = 5;

// Intervals above a chord's root, in semitones.
enum { minor_third = 3, major_third = 4, diminished_fifth = 6, fifth = 7, minor_seventh = 10 };

// C's % keeps the dividend's sign; every wrap on the circle of fifths or the
// octave must land in 0..11 whatever the argument.
int wrap12(int x)
{
    int r = x % 12;
    return r < 0 ? r + 12 : r;
}

ombrel_key key_or_none(const ombrel_key *key)
{
    if (!key) return ombrel_key{OMBREL_MODE_NONE, -1};
    return *key;
}

} // namespace

int mode_to_scale_type(int mode)
{
    if (mode == OMBREL_MODE_MAJOR) return OMBREL_SCALE_TYPE_MAJOR;
    if (mode == OMBREL_MODE_MINOR) return OMBREL_SCALE_TYPE_MINOR;
    return OMBREL_SCALE_TYPE_NONE;
}

// One step along the tonic tables is a fifth, 7 semitones, so the index is offset to put C at a
// multiple of 12 and then multiplied by 7. C major, index 5: (7 + 5) * 7 = 84, pitch class 0; A
// minor, also index 5: (10 + 5) * 7 = 105, pitch class 9. A none key gives -1.
int key_tonic_pitch_class(int mode, int tonic_index)
{
    if (key_values_none(mode, tonic_index)) return -1;
    // Reduce first so that no index can overflow the product.
    return wrap12(((mode == OMBREL_MODE_MINOR ? 10 : 7) + wrap12(tonic_index)) * 7);
}

// Inverse of key_tonic_pitch_class: 7 * 7 = 49 leaves 1 modulo 12, so multiplying by 7 again
// undoes the step. G major, pitch class 7: 5 + 49 = 54, index 6.
int key_index_from_pitch_class(int mode, int pitch_class)
{
    if (mode == OMBREL_MODE_NONE || pitch_class == -1) return -1;
    return wrap12((mode == OMBREL_MODE_MINOR ? 2 : 5) + 7 * wrap12(pitch_class));
}

ombrel_tonality key_to_scale(const ombrel_key *key)
{
    ombrel_key k = key_or_none(key);
    ombrel_tonality t;
    t.scale_type = mode_to_scale_type(k.mode);
    t.tonic_pc = key_tonic_pitch_class(k.mode, k.tonic_index);
    return t;
}

ombrel_key relative_key(const ombrel_key *key)
{
    if (!key || (key->mode != OMBREL_MODE_MAJOR && key->mode != OMBREL_MODE_MINOR))
        return ombrel_key{OMBREL_MODE_NONE, -1};
    return ombrel_key{key->mode == OMBREL_MODE_MAJOR ? OMBREL_MODE_MINOR : OMBREL_MODE_MAJOR,
                      key->tonic_index};
}

bool key_is_none(const ombrel_key *key)
{
    if (!key) return true;
    return key_values_none(key->mode, key->tonic_index);
}

bool key_values_none(int mode, int tonic_index)
{
    return mode == OMBREL_MODE_NONE || tonic_index == -1;
}

// Null compares equal to mode none with index -1. The fields are compared as they stand, so mode
// none with another index still differs from null.
bool keys_differ(const ombrel_key *a, const ombrel_key *b)
{
    ombrel_key ka = key_or_none(a);
    ombrel_key kb = key_or_none(b);
    return key_values_differ(ka.mode, ka.tonic_index, kb.mode, kb.tonic_index);
}

bool key_values_differ(int mode1, int tonic_index1, int mode2, int tonic_index2)
{
    return !(mode1 == mode2 && tonic_index1 == tonic_index2);
}

const char *key_tonic_name(int mode, int tonic_index)
{
    if (key_values_none(mode, tonic_index)) return "";
    // An index outside 0..11 gives an empty name here, while key_tonic_pitch_class wraps it.
    if (tonic_index < 0 || tonic_index > 11) return "";
    return mode == OMBREL_MODE_MINOR ? minor_tonic_names[tonic_index]
                                     : major_tonic_names[tonic_index];
}

const char *key_mode_suffix(int mode) { return mode == OMBREL_MODE_MINOR ? "m" : ""; }

const char *pitch_class_name(int pitch_class, bool sharps)
{
    if (pitch_class < 0 || pitch_class > 11) return "";
    return sharps ? sharp_names[pitch_class] : flat_names[pitch_class];
}

const char *key_pitch_class_name(const ombrel_key *key, int pitch_class)
{
    if (key_is_none(key)) return "";
    // Indices 0..4 (Db to F in major) spell with flats, 5 and up with sharps, C major and A minor
    // included. The mode plays no part because relative keys share an index.
    return pitch_class_name(pitch_class, key->tonic_index > 4);
}

// Writes the label with its terminator, or leaves the buffer untouched and returns 0. A key
// selects one spelling; without one, a note whose sharp and flat names differ gets both: 61 has p
// = 1 and octave 61 / 12 - 1 = 4, so "C#4/Db4", while 60 is just "C4".
int note_label(char *buffer, int size, int note, const ombrel_key *key)
{
    int8_t n = static_cast<int8_t>(note);
    if (n == -1 || !buffer) return 0;
    int p = n % 12;
    int octave = n / 12 - 1;
    char text[16];
    int length;
    if (!key_is_none(key)) {
        length = snprintf(text, sizeof text, "%s%d", key_pitch_class_name(key, p), octave);
    } else {
        const char *sharp = pitch_class_name(p, true);
        const char *flat = pitch_class_name(p, false);
        if (strcmp(sharp, flat) == 0)
            length = snprintf(text, sizeof text, "%s%d", sharp, octave);
        else
            length = snprintf(text, sizeof text, "%s%d/%s%d", sharp, octave, flat, octave);
    }
    // The returned length excludes the terminator, hence the + 1: "C#4/Db4" has 7 characters and
    // needs a size of 8.
    if (length < 0 || size < length + 1) return 0;
    memcpy(buffer, text, static_cast<size_t>(length) + 1);
    return length;
}

const char *degree_name(int degree)
{
    if (degree < 1 || degree > 7) return "";
    return degree_names[degree - 1];
}

const char *chord_type_name(int type)
{
    if (type < 0 || type >= chord_type_count) return "";
    return chord_type_names[type];
}

// Octave 4 starts at (4 + 1) * 12 = 60 and octave -1 at 0, the same numbering as note_label.
uint8_t octave_start_note(int octave)
{
    // Unsigned arithmetic wraps like the byte it ends in, without overflow.
    return static_cast<uint8_t>((static_cast<unsigned>(octave) + 1u) * 12u);
}

// Splits the range at note 60: 59 gives 1 and 60 gives 0, while -1 passes through.
int note_line(int8_t note)
{
    if (note == -1) return -1;
    return note < 60 ? 1 : 0;
}

int scale_degree(const ombrel_tonality *tonality, int note)
{
    // Without a scale nothing is a degree, not even the tonic.
    if (!tonality || tonality->scale_type == OMBREL_SCALE_TYPE_NONE || tonality->tonic_pc == -1)
        return 0;
    // 132 is 11 * 12, so it lifts the difference without changing its remainder. Tonic 9 with note
    // 60: 60 - 9 + 132 = 183, s = 3, which is degree 3 in minor and no degree in major.
    int s = wrap12(static_cast<int>(static_cast<int8_t>(note)) - wrap12(tonality->tonic_pc) + 132);
    // These four degrees lie at the same distance in major and natural minor; only 3, 6 and 7
    // depend on the scale type.
    switch (s) {
    case 0: return 1;
    case 2: return 2;
    case 5: return 4;
    case 7: return 5;
    default: break;
    }
    if (tonality->scale_type == OMBREL_SCALE_TYPE_MAJOR) {
        if (s == 4) return 3;
        if (s == 9) return 6;
        if (s == 11) return 7;
    } else if (tonality->scale_type == OMBREL_SCALE_TYPE_MINOR) {
        if (s == 3) return 3;
        if (s == 8) return 6;
        if (s == 10) return 7;
    }
    return 0;
}

int key_scale_degree(const ombrel_key *key, int note)
{
    ombrel_tonality t = key_to_scale(key);
    return scale_degree(&t, note);
}

int degree_chord_type(int scale_type, int degree, bool seventh)
{
    if (degree < 1 || degree > 7) return OMBREL_CHORD_NONE;
    if (scale_type == OMBREL_SCALE_TYPE_MAJOR) {
        // The seventh flag matters only for the fifth degree of major; in minor that degree stays
        // a minor chord either way.
        if (degree == dominant_degree && seventh) return OMBREL_CHORD_DOMINANT_SEVENTH;
        return major_degree_chords[degree - 1];
    }
    if (scale_type == OMBREL_SCALE_TYPE_MINOR) return minor_degree_chords[degree - 1];
    return OMBREL_CHORD_NONE;
}

// Weights are indexed by semitones above the root, not by absolute pitch class. A type without a
// case below keeps the root alone, with a tone count of 1.
ombrel_chord_template chord_type_template(int type)
{
    ombrel_chord_template t;
    for (int i = 0; i < 12; ++i) t.weights[i] = 0.0f;
    t.weights[0] = 1.0f;
    t.tone_count = 1;
    switch (type) {
    case OMBREL_CHORD_MAJOR:
        t.weights[major_third] = t.weights[fifth] = 1.0f;
        t.tone_count = 3;
        break;
    case OMBREL_CHORD_MINOR:
        t.weights[minor_third] = t.weights[fifth] = 1.0f;
        t.tone_count = 3;
        break;
    case OMBREL_CHORD_DOMINANT_SEVENTH:
        // The harmonisation sounds the dominant seventh without its fifth,
        // so three tones although four weights are set.
        t.weights[major_third] = t.weights[fifth] = t.weights[minor_seventh] = 1.0f;
        t.tone_count = 3;
        break;
    case OMBREL_CHORD_DIMINISHED:
        t.weights[minor_third] = t.weights[diminished_fifth] = 1.0f;
        t.tone_count = 3;
        break;
    default: break;
    }
    return t;
}

// The root must be within 0..11 for split_chord_code to recover both parts. Type 2 with root 7
// gives 31, which splits back as 31 / 12 = 2 and 31 % 12 = 7.
int chord_code(int type, int root)
{
    if (type == -1 || root == -1) return -1;
    return type * 12 + root;
}

// A code of -1 yields -1 for both parts, and either output pointer may be null.
void split_chord_code(int code, int *type, int *root)
{
    int t = -1, r = -1;
    if (code != -1) {
        t = code / 12;
        r = code % 12;
    }
    if (type) *type = t;
    if (root) *root = r;
}

// The interval is signed, from f1 to f2: 440 to 880 gives 1200, 880 to 440 gives -1200.
int cents_between(float f1, float f2)
{
    float ratio = f2 / f1;
    // 0, negative, infinite or NaN frequencies have no interval; converting
    // their log to int would be undefined.
    if (!(isfinite(ratio) && ratio > 0.0f)) return 0;
    return static_cast<int>(roundf(1200.0f * log2f(ratio)));
}
