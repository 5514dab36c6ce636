// ombrel_set, ombrel_get and the defaults behind every settings key.
#include <math.h>
#include <string.h>

#include "instance/instance.h"
#include "instance/instance_recognizers.h"
#include "base/slot.h"

namespace {

// fmaxf/fminf return the other argument for a NaN, so NaN clamps to the bound.
float at_least(float v, float low) { return fmaxf(v, low); }
float within(float v, float low, float high) { return fminf(fmaxf(v, low), high); }
int32_t within(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

bool truth(ombrel_value v) { return (uint32_t)v.i != 0; }

void write_int(void *out, int32_t v) { write_slot_int(out, v); }
void write_float(void *out, float v) { write_slot_float(out, v); }
void write_bool(void *out, bool v) { write_slot_int(out, v ? 1 : 0); }
void write_pointer(void *out, const void *p) { write_slot_pointer(out, p); }

bool valid_key(const ombrel_key *k)
{
    return k->mode >= -1 && k->mode <= 1 && k->tonic_index >= -1 && k->tonic_index <= 11;
}

// A span of the file in seconds: negative means none, and a value that is no
// number of seconds at all is refused.
bool set_seconds(float *field, float seconds)
{
    if (!isfinite(seconds)) return false;
    *field = at_least(seconds, 0.0f);
    return true;
}

// The recognizer switches only take effect at initialisation.
bool set_pre(ombrel_instance *in, bool *field, ombrel_value v)
{
    if (!in->initialized) *field = truth(v);
    return true;
}

// Bounds of the metrical-level search, wide enough for any musical use.
constexpr int32_t fastest_level_limit = 8;
constexpr int32_t slowest_level_limit = -4;

} // namespace

void ombrel_load_defaults(ombrel_instance *in)
{
    if (!in) return;
    ombrel_settings *s = &in->settings;
    s->verbose = false;
    s->trim_silence = true;
    s->normalize = true;
    s->start_time_s = 0.0f;
    s->max_duration_s = 0.0f;
    s->reserved_43 = 0;
    s->meter = true;
    s->metrical_levels = true;
    s->fastest_level = 4;
    s->slowest_level = 0;
    s->beats_per_bar = 4;
    s->ppq = 960;
    s->tick_exponent = 2;
    s->key_detection = true;
    s->key = ombrel_key{0, 5};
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
    in->polyphony = 16;
    s->asymmetric_window = true;
    s->harmonic_count = OMBREL_HARMONIC_COUNT;
    s->chord_vocabulary[0] = '\0';
    s->scale = ombrel_scale{OMBREL_SCALE_CHROMATIC, 0, -1};
    s->output_format = 3;
    effect_chain_load_defaults(&in->effects);
    s->max_iterations = 1000;
    s->penalty_weights[0] = s->penalty_weights[1] = s->penalty_weights[2] = 0.0f;
    s->tolerance = 0.0001f;
    s->smoothing_time_ms = 500.0f;
    s->velocity_exponent = 0.5f;
    s->reserved_28 = 100.0f;
    for (float &w : s->harmonic_weights) w = 1.0f;
}

bool ombrel_set(ombrel_instance *in, int32_t key, ombrel_value v)
{
    if (!in) return false;
    if (key < 1 || key > 105) return true;

    bool result = true;
    if (effect_chain_set_key(&in->effects, key, v, &result)) return result;

    ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_VERBOSE: s->verbose = truth(v); return true;
    case OMBREL_KEY_OUTPUT_FORMAT: s->output_format = (v.i == 1 || v.i == 2) ? v.i : 3; return true;
    case OMBREL_KEY_MAX_DURATION: return set_seconds(&s->max_duration_s, v.f);
    case OMBREL_KEY_TRIM_SILENCE: s->trim_silence = truth(v); return true;
    case OMBREL_KEY_START_TIME: return set_seconds(&s->start_time_s, v.f);
    case OMBREL_KEY_NORMALIZE: s->normalize = truth(v); return true;
    case 10: return true;
    case 17: return false;
    case OMBREL_KEY_PENALTY_MODE: s->penalty_mode = v.i; return true;
    case OMBREL_KEY_PENALTY_WEIGHT_1:
    case OMBREL_KEY_PENALTY_WEIGHT_2:
    case OMBREL_KEY_PENALTY_WEIGHT_3:
        s->penalty_weights[key - OMBREL_KEY_PENALTY_WEIGHT_1] = within(v.f, 0.0f, 1.0f);
        return true;
    case OMBREL_KEY_SMOOTHING_TIME: s->smoothing_time_ms = at_least(v.f, 0.0f); return true;
    case OMBREL_KEY_BEATS_PER_BAR: s->beats_per_bar = within(v.i, 2, 12); return true;
    // A tempo below 4 BPM would overflow the writer's microseconds per beat.
    case OMBREL_KEY_TEMPO: s->tempo = v.i < 4 ? 4 : v.i; return true;
    case OMBREL_KEY_PPQ: s->ppq = within(v.i, 24, 960); return true;
    case OMBREL_KEY_KEY: {
        const ombrel_key *k = static_cast<const ombrel_key *>(v.p);
        if (!k || !valid_key(k)) return false;
        s->key = *k;
        return true;
    }
    case OMBREL_KEY_HARMONIC_DECAY: s->harmonic_decay = v.f; return true;
    case 28: s->reserved_28 = v.f; return true;
    case OMBREL_KEY_MAX_ITERATIONS: s->max_iterations = v.i < 1 ? 1 : v.i; return true;
    case OMBREL_KEY_TOLERANCE: s->tolerance = at_least(v.f, 0.0f); return true;
    case OMBREL_KEY_GUITAR_FINGERING: s->guitar_fingering = truth(v); return true;
    case OMBREL_KEY_SCALE: {
        const ombrel_scale *scale = static_cast<const ombrel_scale *>(v.p);
        if (!scale) return false;
        s->scale = *scale;
        return true;
    }
    case OMBREL_KEY_TARGET_LEVEL: s->target_level = v.f; return true;
    case OMBREL_KEY_HIGHEST_FREQUENCY: s->highest_frequency = v.f; return true;
    case 35: s->reserved_35 = truth(v); return true;
    case OMBREL_KEY_METER: return set_pre(in, &s->meter, v);
    case OMBREL_KEY_METRICAL_LEVELS: return set_pre(in, &s->metrical_levels, v);
    case OMBREL_KEY_NOTES: return set_pre(in, &s->notes, v);
    case OMBREL_KEY_CHORDS: return set_pre(in, &s->chords, v);
    case OMBREL_KEY_MELODY: return set_pre(in, &s->melody, v);
    case OMBREL_KEY_KEY_DETECTION: return set_pre(in, &s->key_detection, v);
    case OMBREL_KEY_POST_PROCESSING: s->post_processing = truth(v); return true;
    case 43: s->reserved_43 = (v.i == 1 || v.i == 2) ? v.i : 0; return true;
    case OMBREL_KEY_CHORD_VOCABULARY: {
        const char *text = static_cast<const char *>(v.p);
        if (!text) return false;
        strncpy(s->chord_vocabulary, text, OMBREL_VOCABULARY_SIZE - 1);
        s->chord_vocabulary[OMBREL_VOCABULARY_SIZE - 1] = '\0';
        return true;
    }
    case OMBREL_KEY_CHORD_CLOSE_POSITION: s->chord_close_position = truth(v); return true;
    case OMBREL_KEY_CHORD_REDUCED_VOICING: s->chord_reduced_voicing = truth(v); return true;
    case OMBREL_KEY_REALTIME_OUTPUT: s->realtime_output = truth(v); return true;
    case OMBREL_KEY_VELOCITY_EXPONENT:
        // A negative exponent would push velocities above 127.
        if (isinf(v.f)) return false;
        s->velocity_exponent = at_least(v.f, 0.0f);
        return true;
    case OMBREL_KEY_TUNER:
        // Instruments without a tuner keep recognising; the switch only sticks
        // where a tuner exists or may still be opened.
        if (in->initialized && !in->tuner) return false;
        s->tuner = truth(v);
        return ombrel_tuner_set_bypass(in, !s->tuner);
    case OMBREL_KEY_HARMONIC_WEIGHTS: {
        const float *w = static_cast<const float *>(v.p);
        if (!w) return false;
        memcpy(s->harmonic_weights, w, sizeof s->harmonic_weights);
        return true;
    }
    case OMBREL_KEY_TRANSPOSITION: s->transposition = v.i; return true;
    case OMBREL_KEY_CHORD_OCTAVE: s->chord_octave = v.i; return true;
    case OMBREL_KEY_FASTEST_LEVEL: s->fastest_level = within(v.i, slowest_level_limit, fastest_level_limit); return true;
    case OMBREL_KEY_SLOWEST_LEVEL: s->slowest_level = within(v.i, slowest_level_limit, fastest_level_limit); return true;
    case OMBREL_KEY_OFFLINE: s->offline = truth(v); return true;
    case OMBREL_KEY_ASYMMETRIC_WINDOW: s->asymmetric_window = truth(v); return true;
    case OMBREL_KEY_MELODY_LINES: s->melody_lines = v.i; return true;
    default: return true; // read-only results ignore the value
    }
}

bool ombrel_get(ombrel_instance *in, int32_t key, void *out)
{
    if (!in || !out) return false;
    if (key < 1 || key > 120) return false;

    bool result = true;
    if (effect_chain_get_key(&in->effects, key, out, &result)) return result;

    const ombrel_settings *s = &in->settings;
    switch (key) {
    case OMBREL_KEY_VERBOSE: write_bool(out, s->verbose); return true;
    case OMBREL_KEY_OUTPUT_FORMAT: write_int(out, s->output_format); return true;
    case OMBREL_KEY_MAX_DURATION: write_float(out, s->max_duration_s); return true;
    case OMBREL_KEY_TRIM_SILENCE: write_bool(out, s->trim_silence); return true;
    case OMBREL_KEY_START_TIME: write_float(out, s->start_time_s); return true;
    case OMBREL_KEY_NORMALIZE: write_bool(out, s->normalize); return true;
    case 10: return false;
    case 17: return true;
    case OMBREL_KEY_PENALTY_MODE: write_int(out, s->penalty_mode); return true;
    case OMBREL_KEY_PENALTY_WEIGHT_1:
    case OMBREL_KEY_PENALTY_WEIGHT_2:
    case OMBREL_KEY_PENALTY_WEIGHT_3:
        write_float(out, s->penalty_weights[key - OMBREL_KEY_PENALTY_WEIGHT_1]);
        return true;
    case OMBREL_KEY_SMOOTHING_TIME: write_float(out, s->smoothing_time_ms); return true;
    case OMBREL_KEY_BEATS_PER_BAR: write_int(out, s->beats_per_bar); return true;
    case OMBREL_KEY_TEMPO: write_int(out, s->tempo); return true;
    case OMBREL_KEY_PPQ: write_int(out, s->ppq); return true;
    case OMBREL_KEY_KEY: write_pointer(out, &in->settings.key); return true;
    case OMBREL_KEY_HARMONIC_DECAY: write_float(out, s->harmonic_decay); return true;
    case 28: write_float(out, s->reserved_28); return true;
    case OMBREL_KEY_MAX_ITERATIONS: write_int(out, s->max_iterations); return true;
    case OMBREL_KEY_TOLERANCE: write_float(out, s->tolerance); return true;
    case OMBREL_KEY_GUITAR_FINGERING: write_bool(out, s->guitar_fingering); return true;
    case OMBREL_KEY_SCALE: write_pointer(out, &in->settings.scale); return true;
    case OMBREL_KEY_TARGET_LEVEL: write_float(out, s->target_level); return true;
    case OMBREL_KEY_HIGHEST_FREQUENCY: write_float(out, s->highest_frequency); return true;
    case 35: write_bool(out, s->reserved_35); return true;
    case OMBREL_KEY_METER: write_bool(out, s->meter); return true;
    case OMBREL_KEY_METRICAL_LEVELS: write_bool(out, s->metrical_levels); return true;
    case OMBREL_KEY_NOTES: write_bool(out, s->notes); return true;
    case OMBREL_KEY_CHORDS: write_bool(out, s->chords); return true;
    case OMBREL_KEY_MELODY: write_bool(out, s->melody); return true;
    case OMBREL_KEY_KEY_DETECTION: write_bool(out, s->key_detection); return true;
    case OMBREL_KEY_POST_PROCESSING: write_bool(out, s->post_processing); return true;
    case 43: write_int(out, s->reserved_43); return true;
    case OMBREL_KEY_CHORD_VOCABULARY: write_pointer(out, in->settings.chord_vocabulary); return true;
    case OMBREL_KEY_CHORD_CLOSE_POSITION: write_bool(out, s->chord_close_position); return true;
    case OMBREL_KEY_CHORD_REDUCED_VOICING: write_bool(out, s->chord_reduced_voicing); return true;
    case OMBREL_KEY_REALTIME_OUTPUT: write_bool(out, s->realtime_output); return true;
    case OMBREL_KEY_VELOCITY_EXPONENT: write_float(out, s->velocity_exponent); return true;
    case OMBREL_KEY_TUNER: write_bool(out, s->tuner); return true;
    case OMBREL_KEY_HARMONIC_WEIGHTS: return false;
    case OMBREL_KEY_TRANSPOSITION: write_int(out, s->transposition); return true;
    case OMBREL_KEY_CHORD_OCTAVE: write_int(out, s->chord_octave); return true;
    case OMBREL_KEY_FASTEST_LEVEL: write_int(out, s->fastest_level); return true;
    case OMBREL_KEY_SLOWEST_LEVEL: write_int(out, s->slowest_level); return true;
    case OMBREL_KEY_OFFLINE: write_bool(out, s->offline); return true;
    case OMBREL_KEY_ELAPSED_TIME: write_float(out, (float)in->frame_counter * in->frame_ms); return true;
    case OMBREL_KEY_NOISE_FLOOR: write_float(out, s->noise_floor); return true;
    case OMBREL_KEY_LATENCY_SAMPLES: write_float(out, ombrel_latency(in)); return true;
    case OMBREL_KEY_LATENCY_MS: write_float(out, ombrel_latency(in) / 16000.0f * 1000.0f); return true;
    case OMBREL_KEY_ASYMMETRIC_WINDOW: write_bool(out, s->asymmetric_window); return true;
    case OMBREL_KEY_ACTIVE_NOTES: write_int(out, in->active_note_count); return true;
    case OMBREL_KEY_CURRENT_NOTE: write_int(out, (int8_t)in->current_note); return true;
    case OMBREL_KEY_CENTS: write_int(out, in->cents); return true;
    case OMBREL_KEY_CURRENT_CHORD: write_int(out, in->current_chord); return true;
    case OMBREL_KEY_FINGERING: write_pointer(out, ombrel_fingering_frets(in)); return true;
    case OMBREL_KEY_FINGERING_POSITION: write_int(out, ombrel_fingering_position(in)); return true;
    case OMBREL_KEY_FINGERING_STATUS: write_int(out, ombrel_fingering_status(in)); return true;
    case OMBREL_KEY_MELODY_LINES: write_int(out, s->melody_lines); return true;
    case OMBREL_KEY_SPECTRUM: write_pointer(out, in->initialized ? in->spectral.power_buffer : nullptr); return true;
    case OMBREL_KEY_SPECTRUM_BINS: write_int(out, in->fft_size / 2); return true;
    case OMBREL_KEY_LOG_SPECTRUM: write_pointer(out, in->initialized ? in->spectral.log_spectrum : nullptr); return true;
    case OMBREL_KEY_LOG_SPECTRUM_POINTS: write_int(out, in->point_count); return true;
    case OMBREL_KEY_TUNER_RESULT: write_pointer(out, in->tuner_result); return true;
    case OMBREL_KEY_ACTIVATIONS: write_pointer(out, in->initialized ? in->spectral.activations : nullptr); return true;
    case OMBREL_KEY_ATOMS: write_int(out, in->atom_count); return true;
    case OMBREL_KEY_NOTE_COUNT: write_int(out, in->note_count); return true;
    case OMBREL_KEY_CHROMA: write_pointer(out, in->chroma.values); return true;
    default: return false;
    }
}
