// ombrel_set, ombrel_get and the defaults behind every settings key.
#include <math.h>
#include <string.h>

#include "base/numeric.h"
#include "base/slot.h"
#include "instance/instance.h"
#include "instance/instance_recognizers.h"
#include "instance/writers.h"
#include "meter/metrical_levels.h"

namespace {

// fmaxf/fminf return the other argument for a NaN, so NaN clamps to the bound.
float at_least(float v, float low) { return fmaxf(v, low); }
// The lower bound is applied first, so NaN becomes low and not high: within(NaN, 0, 1) gives 0.
float within(float v, float low, float high) { return fminf(fmaxf(v, low), high); }
// The integer form needs low <= high; with bounds 2 and 12, a 1 gives 2 and a 16 gives 12.
int32_t within(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : (v > high ? high : v);
}

// Any nonzero integer turns a switch on, negative ones included.
bool truth(ombrel_value v) { return static_cast<uint32_t>(v.i) != 0; }

void write_int(void *out, int32_t v) { write_slot_int(out, v); }
void write_float(void *out, float v) { write_slot_float(out, v); }
// A switch leaves as an int holding 1 or 0, so the caller has to read the slot as an int and not
// as a bool.
void write_bool(void *out, bool v) { write_slot_int(out, v ? 1 : 0); }
void write_pointer(void *out, const void *p) { write_slot_pointer(out, p); }

// The two fields are checked independently, and -1 passes in either. The writer subtracts 5 from
// the tonic index to get the key signature's count of sharps or flats, so widening this range
// changes what can reach the MIDI text.
bool valid_key(const ombrel_key *k)
{
    return k->mode >= -1 && k->mode <= 1 && k->tonic_index >= -1 && k->tonic_index <= 11;
}

// A span of the file in seconds: negative means none, and a value that is no
// number of seconds at all is refused.
bool set_seconds(float *field, float seconds)
{
    // NaN and both infinities leave the old value in place and make ombrel_set answer false,
    // whereas -3 is accepted and stored as 0.
    if (!isfinite(seconds)) return false;
    *field = at_least(seconds, 0.0f);
    return true;
}

// The recognizer switches only take effect at initialisation; later values
// are accepted and dropped.
void set_pre(ombrel_instance *in, bool *field, ombrel_value v)
{
    // The caller is not told that a late value was dropped: set_switch_key answers accepted either
    // way, and only reading the key back shows the switch that is in force.
    if (!in->initialized) *field = truth(v);
}

// The range of the keys: set writes up to the melody lines, get reads every
// result as well.
constexpr int32_t first_key = OMBREL_KEY_VERBOSE;
// Keys above this one and up to last_key can only be read; ombrel_set answers true for them
// without looking at the value.
constexpr int32_t last_settable_key = OMBREL_KEY_MELODY_LINES;
constexpr int32_t last_key = OMBREL_KEY_CROSSOVER_RESPONSE;

// Keys without a name: each keeps the answers it has always given, and
// nothing reads what the stored ones hold.
enum {
    reserved_key_ignored = 10, // set takes anything, get refuses
    reserved_key_refused = 17, // set refuses, get writes nothing
    reserved_key_float = 28,   // a float, 100 by default
    reserved_key_switch = 35,  // a switch, off by default
    reserved_key_choice = 43   // 1 or 2, anything else 0
};

// A tempo below 4 BPM would overflow the writer's microseconds per beat.
constexpr int32_t slowest_tempo = 4;
// What the writer's time signature and MIDI file division can hold.
constexpr int32_t fewest_beats_per_bar = 2;
constexpr int32_t most_beats_per_bar = 12;
// Both limits apply to the ticks per beat stored by set_writer_key, which write_csv prints in the
// header and uses to turn milliseconds into ticks.
constexpr int32_t fewest_ticks_per_beat = 24;
constexpr int32_t most_ticks_per_beat = 960;

// What a group of keys makes of a key: not one of its keys, or its answer.
enum key_outcome { not_in_group, refused, accepted };

// Turns a yes or no into an outcome for a key that was recognised. It never gives not_in_group, so
// the search through the groups ends here even when the value is refused.
key_outcome answer(bool ok) { return ok ? accepted : refused; }

// Keys of the whole-file conversion and of its print-outs.
key_outcome set_conversion_key(ombrel_instance *in, int32_t key, ombrel_value v)
{
    ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_VERBOSE: s->verbose = truth(v); return accepted;
    case OMBREL_KEY_OUTPUT_FORMAT:
        // An unknown format is not refused but becomes MIDI. The stored value is provisional,
        // since write_output replaces it with the format derived from the output's extension.
        s->output_format = (v.i == OUTPUT_NOTE_LIST || v.i == OUTPUT_CSV) ? v.i : OUTPUT_MIDI;
        return accepted;
    case OMBREL_KEY_MAX_DURATION: return answer(set_seconds(&s->max_duration_s, v.f));
    case OMBREL_KEY_TRIM_SILENCE: s->trim_silence = truth(v); return accepted;
    case OMBREL_KEY_START_TIME: return answer(set_seconds(&s->start_time_s, v.f));
    case OMBREL_KEY_NORMALIZE: s->normalize = truth(v); return accepted;
    case OMBREL_KEY_POST_PROCESSING: s->post_processing = truth(v); return accepted;
    case reserved_key_ignored: return accepted;
    case reserved_key_refused: return refused;
    default: return not_in_group;
    }
}

// Keys of the dictionary, the decomposition and the analysis window.
key_outcome set_analysis_key(ombrel_instance *in, int32_t key, ombrel_value v)
{
    ombrel_settings *s = &in->settings;
    switch (key) {
    // Stored unchecked. ombrel_process_short_hop copies it, together with the weights, the
    // tolerance and the iteration limit, into the decomposition settings of each hop.
    case OMBREL_KEY_PENALTY_MODE: s->penalty_mode = v.i; return accepted;
    case OMBREL_KEY_PENALTY_WEIGHT_1:
    case OMBREL_KEY_PENALTY_WEIGHT_2:
    case OMBREL_KEY_PENALTY_WEIGHT_3:
        // The index is the distance from the first weight's key, so the three keys must keep
        // consecutive numbers in this order: the third gives 2, the last element. Values outside
        // 0..1 are clamped, and NaN becomes 0.
        s->penalty_weights[key - OMBREL_KEY_PENALTY_WEIGHT_1] = within(v.f, 0.0f, 1.0f);
        return accepted;
    // A negative time or NaN is accepted as 0 rather than refused.
    case OMBREL_KEY_SMOOTHING_TIME: s->smoothing_time_ms = at_least(v.f, 0.0f); return accepted;
    case OMBREL_KEY_HARMONIC_DECAY: s->harmonic_decay = v.f; return accepted;
    case reserved_key_float: s->reserved_28 = v.f; return accepted;
    // Zero and negative limits become 1, so the decomposition is always allowed at least one
    // iteration.
    case OMBREL_KEY_MAX_ITERATIONS: s->max_iterations = v.i < 1 ? 1 : v.i; return accepted;
    case OMBREL_KEY_TOLERANCE: s->tolerance = at_least(v.f, 0.0f); return accepted;
    case OMBREL_KEY_TARGET_LEVEL: s->target_level = v.f; return accepted;
    case OMBREL_KEY_HIGHEST_FREQUENCY: s->highest_frequency = v.f; return accepted;
    case OMBREL_KEY_HARMONIC_WEIGHTS: {
        const float *w = static_cast<const float *>(v.p);
        if (!w) return refused;
        // The size comes from the destination, so the caller's array must hold at least as many
        // floats as the settings field. The values are copied without a check, and the caller may
        // free its array afterwards.
        memcpy(s->harmonic_weights, w, sizeof s->harmonic_weights);
        return accepted;
    }
    case OMBREL_KEY_ASYMMETRIC_WINDOW: s->asymmetric_window = truth(v); return accepted;
    default: return not_in_group;
    }
}

// The recognizer switches, which take effect at initialisation.
key_outcome set_switch_key(ombrel_instance *in, int32_t key, ombrel_value v)
{
    ombrel_settings *s = &in->settings;
    switch (key) {
    // Each of these goes through set_pre, which leaves the field alone once the instance is
    // initialised. A new recognizer switch belongs here if its recognizer is set up at
    // initialisation.
    case OMBREL_KEY_METER: set_pre(in, &s->meter, v); break;
    case OMBREL_KEY_METRICAL_LEVELS: set_pre(in, &s->metrical_levels, v); break;
    case OMBREL_KEY_NOTES: set_pre(in, &s->notes, v); break;
    case OMBREL_KEY_CHORDS: set_pre(in, &s->chords, v); break;
    case OMBREL_KEY_MELODY: set_pre(in, &s->melody, v); break;
    case OMBREL_KEY_KEY_DETECTION: set_pre(in, &s->key_detection, v); break;
    default: return not_in_group;
    }
    return accepted;
}

// What the recognizers, the tuner and the fingering read.
key_outcome set_recognizer_key(ombrel_instance *in, int32_t key, ombrel_value v)
{
    ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_GUITAR_FINGERING: s->guitar_fingering = truth(v); return accepted;
    case OMBREL_KEY_SCALE: {
        const ombrel_scale *scale = static_cast<const ombrel_scale *>(v.p);
        if (!scale) return refused;
        // Copied by value, so the caller's struct need not outlive the call. Its fields are taken
        // as they are; only a null pointer is refused.
        s->scale = *scale;
        return accepted;
    }
    case reserved_key_switch: s->reserved_35 = truth(v); return accepted;
    case reserved_key_choice: s->reserved_43 = (v.i == 1 || v.i == 2) ? v.i : 0; return accepted;
    case OMBREL_KEY_CHORD_VOCABULARY: {
        const char *text = static_cast<const char *>(v.p);
        if (!text) return refused;
        // strncpy writes no terminator when the text fills the whole count, so the line after it
        // sets the last byte. A longer vocabulary is cut to OMBREL_VOCABULARY_SIZE - 1 characters
        // and still accepted.
        strncpy(s->chord_vocabulary, text, OMBREL_VOCABULARY_SIZE - 1);
        s->chord_vocabulary[OMBREL_VOCABULARY_SIZE - 1] = '\0';
        return accepted;
    }
    case OMBREL_KEY_CHORD_CLOSE_POSITION: s->chord_close_position = truth(v); return accepted;
    case OMBREL_KEY_CHORD_REDUCED_VOICING: s->chord_reduced_voicing = truth(v); return accepted;
    case OMBREL_KEY_REALTIME_OUTPUT: s->realtime_output = truth(v); return accepted;
    case OMBREL_KEY_TUNER:
        // Instruments without a tuner keep recognising; the switch only sticks
        // where a tuner exists or may still be opened.
        if (in->initialized && !in->tuner) return refused;
        // The bypass is the opposite of the switch: turning the tuner on passes false. The answer
        // to the caller is that of ombrel_tuner_set_bypass. While the switch is on and a tuner
        // exists, each hop feeds the tuner instead of calling ombrel_analyse_frame.
        s->tuner = truth(v);
        return answer(ombrel_tuner_set_bypass(in, !s->tuner));
    case OMBREL_KEY_TRANSPOSITION: s->transposition = v.i; return accepted;
    case OMBREL_KEY_FASTEST_LEVEL:
        // A larger number means a faster level, which is why the slowest limit is the lower bound.
        // The fastest and the slowest level are clamped to the same range, each without regard to
        // the other.
        s->fastest_level = within(v.i, METRICAL_SLOWEST_LIMIT, METRICAL_FASTEST_LIMIT);
        return accepted;
    case OMBREL_KEY_SLOWEST_LEVEL:
        s->slowest_level = within(v.i, METRICAL_SLOWEST_LIMIT, METRICAL_FASTEST_LIMIT);
        return accepted;
    case OMBREL_KEY_OFFLINE: s->offline = truth(v); return accepted;
    case OMBREL_KEY_MELODY_LINES: s->melody_lines = v.i; return accepted;
    default: return not_in_group;
    }
}

// What the writer of the MIDI file reads.
key_outcome set_writer_key(ombrel_instance *in, int32_t key, ombrel_value v)
{
    ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_BEATS_PER_BAR:
        // Out-of-range bars are pulled to the nearest end, not refused: 1 becomes 2 and 16 becomes
        // 12.
        s->beats_per_bar = within(v.i, fewest_beats_per_bar, most_beats_per_bar);
        return accepted;
    // The MIDI tempo field is 24 bits wide and holds at most 16777215 microseconds per beat. At 4
    // BPM the value is 60000000 / 4 = 15000000, which fits, while 3 BPM would need 20000000. The
    // limit also keeps a zero out of that division.
    case OMBREL_KEY_TEMPO: s->tempo = v.i < slowest_tempo ? slowest_tempo : v.i; return accepted;
    case OMBREL_KEY_PPQ:
        s->ppq = within(v.i, fewest_ticks_per_beat, most_ticks_per_beat);
        return accepted;
    case OMBREL_KEY_KEY: {
        const ombrel_key *k = static_cast<const ombrel_key *>(v.p);
        // The null test must come first because valid_key reads through the pointer. A refused key
        // leaves the previous one in force.
        if (!k || !valid_key(k)) return refused;
        s->key = *k;
        return accepted;
    }
    case OMBREL_KEY_VELOCITY_EXPONENT:
        // A negative exponent would push velocities above 127.
        if (isinf(v.f)) return refused;
        // NaN becomes 0 here, and an exponent of 0 turns every level into 1, so all notes are
        // written at velocity 127.
        s->velocity_exponent = at_least(v.f, 0.0f);
        return accepted;
    case OMBREL_KEY_CHORD_OCTAVE: s->chord_octave = v.i; return accepted;
    default: return not_in_group;
    }
}

// The effect chain decides for itself which keys are its own. Its result only counts when it
// claims the key; otherwise the search moves on to the next group.
key_outcome set_effect_key(ombrel_instance *in, int32_t key, ombrel_value v)
{
    bool result = true;
    if (!effect_chain_set_key(&in->effects, key, v, &result)) return not_in_group;
    return answer(result);
}

using key_setter = key_outcome (*)(ombrel_instance *in, int32_t key, ombrel_value v);
// ombrel_set tries these in order and stops at the first group that knows the key, so a key listed
// in two groups is handled by the earlier one. A new group needs an entry here for writing and one
// in key_getters for reading.
const key_setter key_setters[] = {set_effect_key, set_conversion_key, set_analysis_key,
                                  set_switch_key, set_recognizer_key, set_writer_key};

// The reading side, group by group as above.
key_outcome get_conversion_key(ombrel_instance *in, int32_t key, void *out)
{
    const ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_VERBOSE: write_bool(out, s->verbose); return accepted;
    case OMBREL_KEY_OUTPUT_FORMAT: write_int(out, s->output_format); return accepted;
    case OMBREL_KEY_MAX_DURATION: write_float(out, s->max_duration_s); return accepted;
    case OMBREL_KEY_TRIM_SILENCE: write_bool(out, s->trim_silence); return accepted;
    case OMBREL_KEY_START_TIME: write_float(out, s->start_time_s); return accepted;
    case OMBREL_KEY_NORMALIZE: write_bool(out, s->normalize); return accepted;
    case OMBREL_KEY_POST_PROCESSING: write_bool(out, s->post_processing); return accepted;
    case reserved_key_ignored: return refused;
    // Answers true without touching the slot, so the caller still finds there whatever it held
    // before the call.
    case reserved_key_refused: return accepted;
    default: return not_in_group;
    }
}

key_outcome get_analysis_key(ombrel_instance *in, int32_t key, void *out)
{
    const ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_PENALTY_MODE: write_int(out, s->penalty_mode); return accepted;
    case OMBREL_KEY_PENALTY_WEIGHT_1:
    case OMBREL_KEY_PENALTY_WEIGHT_2:
    case OMBREL_KEY_PENALTY_WEIGHT_3:
        // Uses the same key arithmetic as the setter, so the two must change together if the
        // weight keys are renumbered.
        write_float(out, s->penalty_weights[key - OMBREL_KEY_PENALTY_WEIGHT_1]);
        return accepted;
    case OMBREL_KEY_SMOOTHING_TIME: write_float(out, s->smoothing_time_ms); return accepted;
    case OMBREL_KEY_HARMONIC_DECAY: write_float(out, s->harmonic_decay); return accepted;
    case reserved_key_float: write_float(out, s->reserved_28); return accepted;
    case OMBREL_KEY_MAX_ITERATIONS: write_int(out, s->max_iterations); return accepted;
    case OMBREL_KEY_TOLERANCE: write_float(out, s->tolerance); return accepted;
    case OMBREL_KEY_TARGET_LEVEL: write_float(out, s->target_level); return accepted;
    case OMBREL_KEY_HIGHEST_FREQUENCY: write_float(out, s->highest_frequency); return accepted;
    // The weights can be set but not read back; the slot stays untouched.
    case OMBREL_KEY_HARMONIC_WEIGHTS: return refused;
    case OMBREL_KEY_ASYMMETRIC_WINDOW: write_bool(out, s->asymmetric_window); return accepted;
    default: return not_in_group;
    }
}

// Reports the stored switches. After initialisation these are still the values that were in force
// at that moment, because set_pre drops later ones.
key_outcome get_switch_key(ombrel_instance *in, int32_t key, void *out)
{
    const ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_METER: write_bool(out, s->meter); return accepted;
    case OMBREL_KEY_METRICAL_LEVELS: write_bool(out, s->metrical_levels); return accepted;
    case OMBREL_KEY_NOTES: write_bool(out, s->notes); return accepted;
    case OMBREL_KEY_CHORDS: write_bool(out, s->chords); return accepted;
    case OMBREL_KEY_MELODY: write_bool(out, s->melody); return accepted;
    case OMBREL_KEY_KEY_DETECTION: write_bool(out, s->key_detection); return accepted;
    default: return not_in_group;
    }
}

key_outcome get_recognizer_key(ombrel_instance *in, int32_t key, void *out)
{
    const ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_GUITAR_FINGERING: write_bool(out, s->guitar_fingering); return accepted;
    // Hands out the address of the instance's own copy, not a snapshot: a later ombrel_set of the
    // scale changes what the caller sees, and the pointer must not be used after the instance is
    // gone.
    case OMBREL_KEY_SCALE: write_pointer(out, &s->scale); return accepted;
    case reserved_key_switch: write_bool(out, s->reserved_35); return accepted;
    case reserved_key_choice: write_int(out, s->reserved_43); return accepted;
    // This too points into the settings, so setting a new vocabulary rewrites the text under a
    // pointer obtained earlier.
    case OMBREL_KEY_CHORD_VOCABULARY: write_pointer(out, s->chord_vocabulary); return accepted;
    case OMBREL_KEY_CHORD_CLOSE_POSITION: write_bool(out, s->chord_close_position); return accepted;
    case OMBREL_KEY_CHORD_REDUCED_VOICING:
        write_bool(out, s->chord_reduced_voicing);
        return accepted;
    case OMBREL_KEY_REALTIME_OUTPUT: write_bool(out, s->realtime_output); return accepted;
    case OMBREL_KEY_TUNER: write_bool(out, s->tuner); return accepted;
    case OMBREL_KEY_TRANSPOSITION: write_int(out, s->transposition); return accepted;
    case OMBREL_KEY_FASTEST_LEVEL: write_int(out, s->fastest_level); return accepted;
    case OMBREL_KEY_SLOWEST_LEVEL: write_int(out, s->slowest_level); return accepted;
    case OMBREL_KEY_OFFLINE: write_bool(out, s->offline); return accepted;
    case OMBREL_KEY_MELODY_LINES: write_int(out, s->melody_lines); return accepted;
    default: return not_in_group;
    }
}

key_outcome get_writer_key(ombrel_instance *in, int32_t key, void *out)
{
    const ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_BEATS_PER_BAR: write_int(out, s->beats_per_bar); return accepted;
    case OMBREL_KEY_TEMPO: write_int(out, s->tempo); return accepted;
    case OMBREL_KEY_PPQ: write_int(out, s->ppq); return accepted;
    // The caller gets a pointer to the live key in the settings and should copy the struct if it
    // needs a stable value.
    case OMBREL_KEY_KEY: write_pointer(out, &s->key); return accepted;
    case OMBREL_KEY_VELOCITY_EXPONENT: write_float(out, s->velocity_exponent); return accepted;
    case OMBREL_KEY_CHORD_OCTAVE: write_int(out, s->chord_octave); return accepted;
    default: return not_in_group;
    }
}

// The read-only results of the running analysis.
key_outcome get_result_key(ombrel_instance *in, int32_t key, void *out)
{
    switch (key) {
    case OMBREL_KEY_ELAPSED_TIME:
        // The time is derived from completed hops, so audio still waiting in the input ring is not
        // counted. With 10 ms frames, 100 hops read as 1000 ms.
        write_float(out, static_cast<float>(in->frame_counter) * in->frame_ms);
        return accepted;
    case OMBREL_KEY_NOISE_FLOOR: write_float(out, in->settings.noise_floor); return accepted;
    // The latency in samples is written as a float, so the slot must be read as one, like the
    // millisecond form below it.
    case OMBREL_KEY_LATENCY_SAMPLES: write_float(out, ombrel_latency(in)); return accepted;
    case OMBREL_KEY_LATENCY_MS:
        write_float(out, internal_samples_to_ms(ombrel_latency(in)));
        return accepted;
    case OMBREL_KEY_ACTIVE_NOTES: write_int(out, in->active_note_count); return accepted;
    case OMBREL_KEY_CURRENT_NOTE:
        // Narrowing to a signed byte first makes a stored 255 read as -1; the int slot then
        // receives the sign-extended value.
        write_int(out, static_cast<int8_t>(in->current_note));
        return accepted;
    case OMBREL_KEY_CENTS: write_int(out, in->cents); return accepted;
    case OMBREL_KEY_CURRENT_CHORD: write_int(out, in->current_chord); return accepted;
    case OMBREL_KEY_FINGERING: write_pointer(out, ombrel_fingering_frets(in)); return accepted;
    case OMBREL_KEY_FINGERING_POSITION:
        write_int(out, ombrel_fingering_position(in));
        return accepted;
    case OMBREL_KEY_FINGERING_STATUS: write_int(out, ombrel_fingering_status(in)); return accepted;
    default: return not_in_group;
    }
}

// The buffers and sizes of the spectral front end, valid while initialised.
key_outcome get_spectrum_key(ombrel_instance *in, int32_t key, void *out)
{
    // Buffers that finalising freed read as null.
    const bool built = in->initialized;
    const front_end *fe = &in->spectral;
    switch (key) {
    // A null buffer still counts as accepted, so the caller has to test the pointer as well as the
    // return value. The buffer belongs to the front end, and a pointer kept across finalising
    // would dangle.
    case OMBREL_KEY_SPECTRUM: write_pointer(out, built ? fe->power_buffer : nullptr); break;
    // Half the transform length: an FFT of 4096 points reports 2048 bins.
    case OMBREL_KEY_SPECTRUM_BINS: write_int(out, in->fft_size / 2); break;
    case OMBREL_KEY_LOG_SPECTRUM: write_pointer(out, built ? fe->log_spectrum : nullptr); break;
    case OMBREL_KEY_LOG_SPECTRUM_POINTS: write_int(out, in->point_count); break;
    case OMBREL_KEY_TUNER_RESULT: write_pointer(out, in->tuner_result); break;
    case OMBREL_KEY_ACTIVATIONS: write_pointer(out, built ? fe->activations : nullptr); break;
    case OMBREL_KEY_ATOMS: write_int(out, in->atom_count); break;
    case OMBREL_KEY_NOTE_COUNT: write_int(out, in->note_count); break;
    case OMBREL_KEY_CHROMA: write_pointer(out, in->chroma.values); break;
    default: return not_in_group;
    }
    return accepted;
}

// As on the writing side, the result is only used when the chain claims the key.
key_outcome get_effect_key(ombrel_instance *in, int32_t key, void *out)
{
    bool result = true;
    if (!effect_chain_get_key(&in->effects, key, out, &result)) return not_in_group;
    return answer(result);
}

using key_getter = key_outcome (*)(ombrel_instance *in, int32_t key, void *out);
// The first four groups and the next two mirror the setters; the last two have no setter, which is
// why ombrel_set falls through to its final return for their keys.
const key_getter key_getters[] = {get_effect_key, get_conversion_key, get_analysis_key,
                                  get_switch_key, get_recognizer_key, get_writer_key,
                                  get_result_key, get_spectrum_key};

} // namespace

void ombrel_load_defaults(ombrel_instance *in)
{
    // A null instance is ignored without a message.
    if (!in) return;
    ombrel_settings *s = &in->settings;
    s->verbose = false;
    s->trim_silence = true;
    s->normalize = true;
    s->start_time_s = 0.0f;
    // Zero is also what set_seconds stores for a negative span, so the default and an explicit
    // "none" are the same value.
    s->max_duration_s = 0.0f;
    s->reserved_43 = 0;
    s->meter = true;
    s->metrical_levels = true;
    // Both levels are written directly, past the clamping in set_recognizer_key, so new defaults
    // must lie within the metrical limits by themselves.
    s->fastest_level = 4;
    s->slowest_level = 0;
    s->beats_per_bar = 4;
    s->ppq = 960;
    // The writer scales its ticks by 2 to the power of this value minus 2, so 2 gives a factor of
    // 1. No settings key in the groups above writes it.
    s->tick_exponent = 2;
    s->key_detection = true;
    // Tonic index 5 becomes 5 - 5 = 0 sharps or flats in the written key signature.
    s->key = ombrel_key{OMBREL_MODE_MAJOR, 5}; // C major
    s->transposition = 0;
    s->notes = true;
    s->melody = false;
    s->chords = false;
    s->chord_octave = 4;
    s->chord_close_position = false;
    s->chord_reduced_voicing = false;
    s->offline = true;
    s->post_processing = true;
    s->tempo = 120;
    s->reserved_35 = false;
    s->guitar_fingering = false;
    s->melody_lines = 2;
    // The polyphony lives in the instance itself and not in its settings, and no key group above
    // reads or writes it.
    in->polyphony = 16;
    s->asymmetric_window = true;
    s->harmonic_count = OMBREL_HARMONIC_COUNT;
    s->chord_vocabulary[0] = '\0';
    s->scale = ombrel_scale{OMBREL_SCALE_CHROMATIC, OMBREL_SCALE_TYPE_NONE, -1};
    s->output_format = OUTPUT_MIDI;
    effect_chain_load_defaults(&in->effects);
    s->max_iterations = 1000;
    s->penalty_weights[0] = s->penalty_weights[1] = s->penalty_weights[2] = 0.0f;
    s->tolerance = 0.0001f;
    s->smoothing_time_ms = 500.0f;
    // An exponent of 0.5 takes the square root of the level, which lifts soft notes: level 0.25
    // becomes velocity 63 instead of 31.
    s->velocity_exponent = 0.5f;
    s->reserved_28 = 100.0f;
    for (float &w : s->harmonic_weights) w = 1.0f;
}

bool ombrel_set(ombrel_instance *in, int32_t key, ombrel_value v)
{
    if (!in) return false;
    // A key outside the settable range is ignored and reported as success, so a true answer does
    // not prove that anything was stored. ombrel_get answers false for a key outside its range.
    if (key < first_key || key > last_settable_key) return true;
    for (key_setter set : key_setters) {
        const key_outcome outcome = set(in, key, v);
        // A refusal ends the search as surely as an acceptance; only not_in_group passes the key
        // on.
        if (outcome != not_in_group) return outcome == accepted;
    }
    return true; // read-only results ignore the value
}

bool ombrel_get(ombrel_instance *in, int32_t key, void *out)
{
    if (!in || !out) return false;
    if (key < first_key || key > last_key) return false;
    for (key_getter get : key_getters) {
        const key_outcome outcome = get(in, key, out);
        if (outcome != not_in_group) return outcome == accepted;
    }
    // Reached by a number inside the range that no group knows; the slot has not been written.
    return false;
}
