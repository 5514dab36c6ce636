/*
 * Completes and checks the caller's instrument record, then derives from it the figures the rest
 * of the library asks for. instrument_setup comes first: it fills gaps from static tables, rejects
 * records that break the rules and hands out polyphony, decay and penalty mode. instrument_range
 * relies on a record that passed, as it checks nothing itself. String instruments list one open
 * note per string, while voice and piano list just a lowest and a highest note, so count means
 * strings for the former and notes in the range for the latter.
 */
#include "base/instruments.h"

#include "base/numeric.h"

#include <math.h>

const uint8_t ombrel_default_voice_range[2] = {36, 86};

namespace {

const uint8_t guitar_tuning[6] = {40, 45, 50, 55, 59, 64};
const uint8_t bass_tuning[4] = {28, 33, 38, 43};
const uint8_t violin_tuning[4] = {55, 62, 69, 76};
const uint8_t piano_range[2] = {21, 108};

// General MIDI programs of the writer's instrument track.
enum {
    gm_grand_piano = 0,
    gm_nylon_guitar = 24,
    gm_steel_guitar = 25,
    gm_electric_guitar = 26,
    gm_electric_bass = 33,
    gm_violin = 40,
    gm_viola = 41,
    gm_cello = 42,
    gm_contrabass = 43,
    gm_synth_voice = 54
};

// What a string instrument may be: its default tuning, and its string and
// fret counts (a count of 0 in the caller's record takes the default).
struct string_rules {
    const uint8_t *tuning;
    int32_t default_strings;
    int32_t fewest_strings;
    int32_t most_strings;
    int32_t default_frets;
    int32_t fewest_frets;
    int32_t most_frets;
};

// After the tuning come default, fewest and most strings, then the same for frets. Equal limits
// leave no choice: a guitar has 6 strings and a violin 12 frets.
const string_rules guitar_rules = {guitar_tuning, 6, 6, 6, 24, 18, 24};
const string_rules bass_rules = {bass_tuning, 4, 4, 6, 24, 18, 24};
const string_rules violin_rules = {violin_tuning, 4, 4, 5, 12, 12, 12};

// The decomposition's penalty mode for every instrument: l1 minus l2.
constexpr int32_t instrument_penalty_mode = 3;

// Defaults are written only where the caller left a gap, so a shared record
// that is already complete is never written (the processor hands the same
// record to instances on two threads).
bool setup_strings(ombrel_instrument *in, const string_rules &rules)
{
    // Without a tuning the caller's count is replaced too, so it can never run past the end of the
    // default table.
    if (!in->notes) {
        in->notes = rules.tuning;
        in->count = rules.default_strings;
    }
    if (in->count == 0) in->count = rules.default_strings;
    if (in->count < rules.fewest_strings || in->count > rules.most_strings) return false;
    if (in->frets == 0) in->frets = rules.default_frets;
    if (in->frets < rules.fewest_frets || in->frets > rules.most_frets) return false;
    // Starting at -1 lets note 0 pass as the first string; after that each string must be higher
    // than the one before, which instrument_range needs to find the extremes at the two ends.
    int previous = -1;
    for (int32_t i = 0; i < in->count; ++i) {
        const int note = in->notes[i];
        if (note > highest_midi_note || note <= previous) return false;
        previous = note;
    }
    // The top fret of the highest string must still be a MIDI note: the default guitar reaches 64
    // + 24 = 88.
    return previous + in->frets <= highest_midi_note;
}

bool setup_range(ombrel_instrument *in, const uint8_t *range, int32_t default_count)
{
    if (!in->notes) {
        in->notes = range;
        in->count = default_count;
    }
    if (in->count == 0) in->count = default_count;
    // Read as signed so that bytes from 128 up turn negative and are refused below: 200 becomes
    // -56.
    const int lowest = static_cast<int8_t>(in->notes[0]);
    const int highest = static_cast<int8_t>(in->notes[1]);
    if (in->count < 1 || lowest < 0 || highest < 0 || lowest > highest) return false;
    // The count has to agree with the range, both ends included: 36 to 86 is 51 notes, 21 to 108
    // is 88.
    return highest - lowest + 1 == in->count;
}

} // namespace

// The three outputs may be null and are written only on success, though a refused record may
// already have received defaults.
bool instrument_setup(int32_t type, ombrel_instrument *instrument, int32_t *polyphony,
                      float *harmonic_decay, int32_t *penalty_mode)
{
    if (!instrument) return false;
    bool ok = false;
    int32_t voices = 0;
    float decay = 2.0f;
    switch (type) {
    case OMBREL_INSTRUMENT_GUITAR:
        ok = setup_strings(instrument, guitar_rules);
        voices = 6;
        break;
    case OMBREL_INSTRUMENT_BASS:
        ok = setup_strings(instrument, bass_rules);
        // Read after setup_strings, which may just have filled in the count.
        voices = instrument->count;
        break;
    case OMBREL_INSTRUMENT_VOICE:
        ok = setup_range(instrument, ombrel_default_voice_range, 51);
        voices = 4;
        decay = 1.8f;
        break;
    case OMBREL_INSTRUMENT_PIANO:
        ok = setup_range(instrument, piano_range, 88);
        voices = 10;
        decay = 4.0f;
        break;
    case OMBREL_INSTRUMENT_VIOLIN_FAMILY:
        ok = setup_strings(instrument, violin_rules);
        voices = instrument->count;
        decay = 1.5f;
        break;
    default: return false;
    }
    if (!ok) return false;
    if (polyphony) *polyphony = voices;
    // A decay the caller has set is kept; 0 and NaN both mean that none was given.
    if (harmonic_decay && (*harmonic_decay == 0.0f || isnan(*harmonic_decay)))
        *harmonic_decay = decay;
    if (penalty_mode) *penalty_mode = instrument_penalty_mode;
    return true;
}

void instrument_range(int32_t type, const ombrel_instrument *instrument, uint8_t *lowest,
                      uint8_t *highest)
{
    if (type == OMBREL_INSTRUMENT_VOICE || type == OMBREL_INSTRUMENT_PIANO) {
        *lowest = instrument->notes[0];
        *highest = instrument->notes[1];
    } else {
        *lowest = instrument->notes[0];
        *highest =
            static_cast<uint8_t>(instrument->notes[instrument->count - 1] + instrument->frets);
    }
}

// An unlisted subtype falls back to the electric guitar or the violin, and an unlisted type to the
// grand piano.
int32_t instrument_program(int32_t type, int32_t subtype)
{
    switch (type) {
    case OMBREL_INSTRUMENT_GUITAR:
        if (subtype == OMBREL_GUITAR_CLASSICAL) return gm_nylon_guitar;
        if (subtype == OMBREL_GUITAR_ACOUSTIC) return gm_steel_guitar;
        return gm_electric_guitar;
    case OMBREL_INSTRUMENT_BASS: return gm_electric_bass;
    case OMBREL_INSTRUMENT_VOICE: return gm_synth_voice;
    case OMBREL_INSTRUMENT_PIANO: return gm_grand_piano;
    case OMBREL_INSTRUMENT_VIOLIN_FAMILY:
        switch (subtype) {
        case OMBREL_VIOLIN_VIOLA: return gm_viola;
        case OMBREL_VIOLIN_CELLO: return gm_cello;
        case OMBREL_VIOLIN_CONTRABASS: return gm_contrabass;
        default: return gm_violin;
        }
    default: return gm_grand_piano;
    }
}

// Needs a positive, finite x, as the logarithm must fit an int32_t. Both 1000 and 1024 give 10.
int32_t ceil_log2(float x) { return static_cast<int32_t>(ceilf(log2f(x))); }

// Insertion sort, ascending and in place: no extra memory, but the work grows with the square of n
// when the values are out of order.
void sort_floats(float *values, int32_t n)
{
    for (int32_t i = 1; i < n; ++i) {
        const float v = values[i];
        int32_t j = i - 1;
        while (j >= 0 && values[j] > v) {
            values[j + 1] = values[j];
            --j;
        }
        values[j + 1] = v;
    }
}
