/*
 * Turns a fixed table of chord types into the numbers a Viterbi search over chords needs. The
 * table and a vocabulary string give one weighted pitch-class template per type and root, and the
 * state table maps each state above 0 to its template. Transitions and emissions both read
 * templates through that mapping, so templates and states must be filled first, and the norms
 * before the emissions. A chord the vocabulary leaves out keeps its state number but has an empty
 * template, which gives it a zero emission and no way in from another chord.
 */
#include "recognizers/harmony_vocabulary.h"

#include <math.h>
#include <string.h>

#include "base/numeric.h"
#include "ombrel.h"

namespace {

// Only the first tone_count intervals count. The rest are zero-filled and would read as extra
// roots, so loops over a type must stop at tone_count.
struct chord_type_entry {
    int32_t tone_count;
    int8_t intervals[7];
    int32_t quality;
};

enum {
    major = 0,
    minor = 1,
    augmented = 2,
    diminished = 3,
    half_diminished = 4,
    dominant = 5,
    no_quality = -1
};

// Intervals in semitones above the root, by chord type.
const chord_type_entry chord_types[HARMONY_TYPE_COUNT] = {
    {3, {0, 4, 7}, major},                    // maj
    {3, {0, 3, 7}, minor},                    // min
    {4, {0, 4, 7, 10}, dominant},             // 7
    {3, {0, 3, 6}, diminished},               // dim
    {4, {0, 3, 6, 9}, diminished},            // dim7
    {3, {0, 4, 8}, augmented},                // aug
    {3, {0, 2, 7}, no_quality},               // sus2
    {3, {0, 5, 7}, no_quality},               // sus4
    {4, {0, 4, 7, 11}, major},                // maj7
    {4, {0, 3, 7, 10}, minor},                // m7
    {4, {0, 5, 7, 10}, dominant},             // 7sus4
    {5, {0, 4, 7, 11, 14}, major},            // maj9
    {6, {0, 4, 7, 11, 14, 17}, major},        // maj11
    {7, {0, 4, 7, 11, 14, 17, 21}, major},    // maj13
    {6, {0, 4, 7, 11, 14, 18}, major},        // maj9#11
    {7, {0, 4, 7, 11, 14, 18, 21}, major},    // maj13#11
    {4, {0, 4, 7, 14}, major},                // add9
    {5, {0, 4, 7, 9, 14}, major},             // 6add9
    {4, {0, 4, 6, 11}, major},                // maj7b5
    {4, {0, 4, 8, 11}, major},                // maj7#5
    {4, {0, 3, 7, 9}, minor},                 // m6
    {5, {0, 3, 7, 10, 14}, minor},            // m9
    {6, {0, 3, 7, 10, 14, 17}, minor},        // m11
    {7, {0, 3, 7, 10, 14, 17, 21}, minor},    // m13
    {4, {0, 3, 7, 14}, minor},                // madd9
    {5, {0, 3, 7, 9, 14}, minor},             // m6add9
    {4, {0, 3, 7, 11}, minor},                // mmaj7
    {5, {0, 3, 7, 11, 14}, minor},            // mmaj9
    {4, {0, 3, 6, 10}, half_diminished},      // m7b5
    {4, {0, 3, 8, 10}, minor},                // m7#5
    {4, {0, 4, 7, 9}, major},                 // 6
    {5, {0, 4, 7, 10, 14}, dominant},         // 9
    {6, {0, 4, 7, 10, 14, 17}, dominant},     // 11
    {7, {0, 4, 7, 10, 14, 17, 21}, dominant}, // 13
    {4, {0, 4, 6, 10}, dominant},             // 7b5
    {4, {0, 4, 8, 10}, dominant},             // 7#5
    {5, {0, 4, 7, 10, 13}, dominant},         // 7b9
    {5, {0, 4, 7, 10, 15}, dominant},         // 7#9
    {5, {0, 4, 6, 10, 13}, dominant},         // 7(b5,b9)
    {5, {0, 4, 6, 10, 15}, dominant},         // 7(b5,#9)
    {5, {0, 4, 8, 10, 13}, dominant},         // 7(#5,b9)
    {5, {0, 4, 8, 10, 15}, dominant},         // 7(#5,#9)
    {5, {0, 4, 6, 10, 14}, dominant},         // 9b5
    {5, {0, 4, 8, 10, 14}, dominant},         // 9#5
    {7, {0, 4, 7, 10, 14, 18, 21}, dominant}, // 13#11
    {7, {0, 4, 7, 10, 13, 17, 21}, dominant}, // 13b9
    {6, {0, 4, 7, 10, 13, 17}, dominant},     // 11b9
    {4, {0, 2, 5, 7}, no_quality},            // sus2sus4
    {3, {0, 4, 6}, major},                    // -5
};

// Indices into chord_types, tied to its row order: inserting or moving a row there means changing
// these too, or reduced voicing strips the root from the wrong chords.
enum { type_dominant_seventh = 2, type_ninth = 31, type_eleventh = 32, type_thirteenth = 33 };

const char *const sharp_spellings[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
const char *const flat_spellings[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};

bool valid_type(int type) { return type >= 0 && type < HARMONY_TYPE_COUNT; }

// The first occurrence of `part` (length n) in `spelling` ends the spelling.
bool ends_spelling(const char *part, int32_t n, const char *spelling)
{
    int32_t length = static_cast<int32_t>(strlen(spelling));
    for (int32_t at = 0; at + n <= length; ++at) {
        // The first match decides. "C" is found in "C#" at 0 and ends at 1, not 2, so a plain C
        // does not pass for C sharp, while "C#" matches to the end.
        if (memcmp(spelling + at, part, static_cast<size_t>(n)) == 0) return at + n == length;
    }
    return false;
}

// Position of the first occurrence of `name` in the entry, -1 when absent.
int32_t find_in_entry(const char *entry, int32_t length, const char *name, int32_t name_length)
{
    for (int32_t at = 0; at + name_length <= length; ++at) {
        if (memcmp(entry + at, name, static_cast<size_t>(name_length)) == 0) return at;
    }
    return -1;
}

} // namespace

int32_t chord_type_tone_count(int type)
{
    return valid_type(type) ? chord_types[type].tone_count : 0;
}

uint32_t chord_type_interval_mask(int type)
{
    if (!valid_type(type)) return 0;
    uint32_t mask = 0;
    for (int32_t k = 0; k < chord_types[type].tone_count; ++k) {
        // Intervals are not folded into one octave, so a ninth sets bit 14 and not bit 2: {0, 4,
        // 7, 11, 14} gives 0x4891. The largest interval in the table is 21, which fits the 32
        // bits.
        mask |= 1u << chord_types[type].intervals[k];
    }
    return mask;
}

bool chord_tones(int type, bool reduced, int32_t *tone_count, uint32_t *tone_mask)
{
    if (!tone_count || !tone_mask) return false;
    if (!valid_type(type)) {
        *tone_count = 0;
        *tone_mask = 0;
        return true;
    }
    uint32_t mask = chord_type_interval_mask(type);
    if (reduced) {
        // Bit 7 is the perfect fifth only; an altered fifth at 6 or 8 stays because it colours the
        // chord. Type 33 ends with intervals 4, 10, 14, 17 and 21 in the mask while its count
        // still says 7, so the count must not be taken for the number of set bits.
        if (chord_types[type].tone_count > 3) mask &= ~(1u << 7);
        if (type == type_dominant_seventh || type == type_ninth || type == type_eleventh ||
            type == type_thirteenth)
            mask &= ~1u;
        if (type == type_eleventh) mask &= ~(1u << 4);
    }
    *tone_count = chord_types[type].tone_count;
    *tone_mask = mask;
    return true;
}

int32_t chord_quality(int type)
{
    return valid_type(type) ? chord_types[type].quality : no_quality;
}

float chord_interval_weight(int interval)
{
    static const float weights[12] = {0.96f, 0.08f, 0.16f, 0.64f, 0.72f, 0.16f,
                                      0.08f, 0.72f, 0.08f, 0.16f, 0.16f, 0.08f};
    if (interval < 0 || interval >= HARMONY_INTERVAL_COUNT) return 0.0f;
    // Intervals of an octave or more share one weight and do not wrap into the table: 18 weighs
    // 0.16 where 6 weighs 0.08.
    return interval < 12 ? weights[interval] : 0.16f;
}

bool vocabulary_entry_names(const char *entry, int32_t length, int type, int root)
{
    if (!entry || length <= 0 || !valid_type(type) || root < 0 || root > 11) return false;
    const char *name = chord_type_name(type);
    int32_t name_length = static_cast<int32_t>(strlen(name));
    if (name_length == 0) return false;
    int32_t at = find_in_entry(entry, length, name, name_length);
    // Position 0 would leave no root in front of the name, and text after the name means another
    // chord. With the name "7", the entry "Dm7" matches at 2 and leaves "Dm", which ends no root
    // spelling, so a minor seventh is not also taken for a dominant one.
    if (at <= 0 || at + name_length != length) return false;
    return ends_spelling(entry, at, sharp_spellings[root]) ||
           ends_spelling(entry, at, flat_spellings[root]);
}

void chord_templates(const char *vocabulary, int32_t type_count, pitch_class_profile *templates)
{
    if (!templates) return;
    if (type_count > HARMONY_TYPE_COUNT) type_count = HARMONY_TYPE_COUNT;
    if (!vocabulary) vocabulary = "";
    const bool allow_all = vocabulary[0] == '\0';
    for (int32_t type = 0; type < type_count; ++type) {
        for (int32_t root = 0; root < 12; ++root) {
            pitch_class_profile *t = &templates[12 * type + root];
            memset(t->values, 0, sizeof t->values);
            t->size = 0;
            bool allowed = allow_all;
            // Walks the comma-separated entries until one names this chord. The last entry has no
            // comma, so the step lands on the terminator and ends the loop. Spaces are not
            // trimmed: an entry that starts with a space leaves " D" as its root part, which
            // matches no spelling.
            for (const char *entry = vocabulary; !allowed && *entry;) {
                const char *comma = strchr(entry, ',');
                int32_t length = comma ? static_cast<int32_t>(comma - entry)
                                       : static_cast<int32_t>(strlen(entry));
                allowed = vocabulary_entry_names(entry, length, type, root);
                entry += comma ? length + 1 : length;
            }
            if (!allowed) continue;
            for (int32_t k = 0; k < chord_types[type].tone_count; ++k) {
                int32_t interval = chord_types[type].intervals[k];
                // Folding happens here, after the weight is looked up by the unfolded interval.
                // Type 2 on root 7 puts 0.96 on pitch class 7, 0.72 on 11, 0.72 on 2 and 0.16 on
                // 5.
                t->values[(root + interval) % 12] += chord_interval_weight(interval);
            }
            t->size = chord_types[type].tone_count;
        }
    }
}

void chord_norms(float norms[12])
{
    for (int32_t n = 0; n < 12; ++n) {
        norms[n] =
            n >= 2 && n <= 7 ? 1.0f / logistic(static_cast<float>(n), 3.0f, 0.1f, 3.0f) : 0.0f;
    }
}

// The 49 types give 589 states and the 11 core types 133; the transition matrix grows with the
// square of this.
int32_t harmony_state_count(int32_t type_count) { return 1 + 12 * type_count; }

void harmony_states(harmony_chord *states, int32_t state_count)
{
    if (!states || state_count < 1) return;
    states[0].type = -1;
    states[0].root = -1;
    // Inverts 1 + 12 x type + root: state 32 gives 31 / 12 = type 2 and 31 % 12 = root 7.
    for (int32_t s = 1; s < state_count; ++s) {
        states[s].type = (s - 1) / 12;
        states[s].root = (s - 1) % 12;
    }
}

namespace {

const pitch_class_profile *state_template(const pitch_class_profile *templates,
                                          const harmony_chord *state)
{
    return &templates[12 * state->type + state->root];
}

} // namespace

void chord_transitions(const pitch_class_profile *templates, const harmony_chord *states,
                       int32_t state_count, float *transitions)
{
    const float minus_infinity = -INFINITY;
    for (int32_t i = 0; i < state_count; ++i) {
        for (int32_t j = 0; j < state_count; ++j) {
            float *cell = &transitions[static_cast<size_t>(i) * static_cast<size_t>(state_count) +
                                       static_cast<size_t>(j)];
            // Has to come before the template lookups: state 0 holds type and root -1, which would
            // index the templates at -13.
            if (i == 0 || j == 0) {
                *cell = 0.0f;
                continue;
            }
            const pitch_class_profile *to = state_template(templates, &states[i]);
            const pitch_class_profile *from = state_template(templates, &states[j]);
            if (to->size == 0 || from->size == 0) {
                *cell = minus_infinity;
                continue;
            }
            // The ratio is taken over the chord being left, so the weight is not symmetric. From C
            // major to A minor two of three tones stay, ln(2/3) or about -0.41. From C7 to C major
            // three of four stay, about -0.29, while the way back keeps all three and costs 0, as
            // does staying on a chord.
            int32_t shared = 0;
            for (int32_t p = 0; p < 12; ++p)
                shared += to->values[p] != 0.0f && from->values[p] != 0.0f;
            // ln 0 is minus infinity: chords with no common tone never follow each other.
            *cell = shared == 0 ? minus_infinity
                                : logf(static_cast<float>(shared) / static_cast<float>(from->size));
        }
    }
}

float harmony_root_motion(int32_t from_root, int32_t to_root)
{
    if (from_root < 0 || to_root < 0 || from_root == to_root) return 0.0f;
    // The remainder of a negative number is negative in C++, so 12 is added before the second one:
    // 11 to 0 gives -11, then 1, a semitone up. The opposite move, 0 to 11, gives 11 and takes the
    // plain cost.
    int32_t d = ((to_root - from_root) % 12 + 12) % 12;
    return d == 1 || d == 6 ? harmony_awkward_motion : harmony_plain_motion;
}

void chord_emissions(const pitch_class_profile *templates, const harmony_chord *states,
                     const float norms[12], int32_t state_count, const pitch_class_profile *chroma,
                     float residual, float *emissions)
{
    emissions[0] = residual;
    for (int32_t s = 1; s < state_count; ++s) {
        const pitch_class_profile *t = state_template(templates, &states[s]);
        // Catches the empty templates of chords outside the vocabulary and also keeps the size a
        // valid index into the 12 norms.
        if (t->size <= 0 || t->size >= 12) {
            emissions[s] = 0.0f;
            continue;
        }
        float dot = 0.0f;
        for (int32_t p = 0; p < 12; ++p) dot += t->values[p] * chroma->values[p];
        // A chroma of 1 on C, E and G and 0 elsewhere gives C major 0.96 + 0.72 + 0.72 = 2.4
        // before the norm. The norm depends on the tone count alone, so chords of equal size are
        // ranked by the dot product.
        emissions[s] = dot * norms[t->size];
    }
}
