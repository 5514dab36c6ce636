/*
 * Turns the fixed constants and a scale choice into settings on an analysis instance, then
 * initialises it with the shared geometry. The real-time and the file road both pass through the
 * same conditioning and the same melody-only switches, and differ in what they add around them.
 * The functions that apply a whole road drop the library's answers, while those for key, scale and
 * initialisation return them to the caller. Nothing is stored here between calls; the instance
 * carries all the state.
 */
#include "analysis_setup.h"

#include <cmath>

namespace analysis_setup {

namespace {

constexpr int reference_note = 69; // A4 sounds at the concert pitch
constexpr int32_t human_voice = 1;  // the voice's subtype "Human", with the peak test

bool set_int(ombrel_instance *instance, int32_t key, int32_t value)
{
    return ombrel_set(instance, key, ombrel_int(value));
}

bool set_float(ombrel_instance *instance, int32_t key, float value)
{
    return ombrel_set(instance, key, ombrel_float(value));
}

void apply_melody_alone(ombrel_instance *instance)
{
    set_int(instance, OMBREL_KEY_METRICAL_LEVELS, 0);
    set_int(instance, OMBREL_KEY_NOTES, 0);
    set_int(instance, OMBREL_KEY_CHORDS, 0);
    set_int(instance, OMBREL_KEY_MELODY, 1);
    set_int(instance, OMBREL_KEY_MELODY_LINES, 1);
}

} // namespace

float low_cut_frequency()
{
    const int lowest = ombrel_default_voice_range[0];
    // Dividing by 12.0 keeps the fraction of an octave: note 36 gives (36 - 69) / 12.0 = -2.75,
    // and 440 * 2^-2.75 is about 65.41 Hz. An integer division would stop at -2 and give 110 Hz.
    return (float)(concert_pitch * std::pow(2.0, (lowest - reference_note) / 12.0));
}

void apply_conditioning(ombrel_instance *instance)
{
    set_int(instance, OMBREL_KEY_LOUDNESS_METER, 0);
    set_int(instance, OMBREL_KEY_LEVELER, 0);
    set_float(instance, OMBREL_KEY_LOW_CUT_FREQUENCY, low_cut_frequency());
    // Band 1 gets a type and a frequency as well as a gain; bands 2 and 3 get only a gain, so
    // their other settings stay as the instance has them.
    set_int(instance, OMBREL_KEY_EQ_BAND1_TYPE, eq_band1_type);
    set_float(instance, OMBREL_KEY_EQ_BAND1_FREQUENCY, eq_band1_frequency);
    set_float(instance, OMBREL_KEY_EQ_BAND1_GAIN, eq_band1_gain);
    set_float(instance, OMBREL_KEY_EQ_BAND2_GAIN, eq_band2_gain);
    set_float(instance, OMBREL_KEY_EQ_BAND3_GAIN, eq_band3_gain);
    set_float(instance, OMBREL_KEY_HARMONIC_DECAY, harmonic_decay);
    set_int(instance, OMBREL_KEY_PENALTY_MODE, penalty_mode);
    set_float(instance, OMBREL_KEY_PENALTY_WEIGHT_1, penalty_weight);
    set_float(instance, OMBREL_KEY_PENALTY_WEIGHT_2, penalty_weight);
    set_float(instance, OMBREL_KEY_PENALTY_WEIGHT_3, penalty_weight);
}

ScaleChoice scale_choice(int value)
{
    // Comparing with the two named values, instead of casting, keeps a raw value such as 7 or -1
    // from becoming a ScaleChoice outside the enumeration.
    if (value == (int)ScaleChoice::Automatic) return ScaleChoice::Automatic;
    if (value == (int)ScaleChoice::Custom) return ScaleChoice::Custom;
    return ScaleChoice::Chromatic;
}

void apply_realtime_settings(ombrel_instance *instance)
{
    set_int(instance, OMBREL_KEY_REALTIME_OUTPUT, 1);
    set_int(instance, OMBREL_KEY_OFFLINE, 0);
    set_int(instance, OMBREL_KEY_POST_PROCESSING, 0);
    apply_conditioning(instance);
    // The shared conditioning leaves the pass limit and the tolerance alone, so a file conversion
    // keeps the library's own values for both.
    set_int(instance, OMBREL_KEY_MAX_ITERATIONS, realtime_max_iterations);
    set_float(instance, OMBREL_KEY_TOLERANCE, realtime_tolerance);
    apply_melody_alone(instance);
}

void apply_file_recognizers(ombrel_instance *instance)
{
    // The meter recognizer stays at the library's default in real time.
    set_int(instance, OMBREL_KEY_METER, 0);
    apply_melody_alone(instance);
}

void apply_file_settings(ombrel_instance *instance)
{
    apply_conditioning(instance);
    apply_file_recognizers(instance);
}

bool apply_automatic_key(ombrel_instance *instance, const Scale &scale)
{
    // The 0 is written out for the other choices, so that leaving the automatic choice also
    // switches detection off again.
    return set_int(instance, OMBREL_KEY_KEY_DETECTION, scale.choice == ScaleChoice::Automatic ? 1 : 0);
}

bool apply_custom_key(ombrel_instance *instance, const Scale &scale)
{
    // The pair of -1 goes out for the chromatic and automatic choices too, replacing a key that an
    // earlier custom choice had set.
    ombrel_key key = {-1, -1};
    if (scale.choice == ScaleChoice::Custom) key = ombrel_key{scale.mode, scale.tonic_index};
    return ombrel_set(instance, OMBREL_KEY_KEY, ombrel_pointer(&key));
}

bool apply_scale(ombrel_instance *instance, const Scale &scale)
{
    ombrel_scale s = {OMBREL_SCALE_CHROMATIC, 0, -1};
    if (scale.choice == ScaleChoice::Automatic) s = ombrel_scale{OMBREL_SCALE_AUTOMATIC, 0, -1};
    if (scale.choice == ScaleChoice::Custom)
        s = ombrel_scale{OMBREL_SCALE_FIXED, mode_to_scale_type(scale.mode),
                         key_tonic_pitch_class(scale.mode, scale.tonic_index)};
    return ombrel_set(instance, OMBREL_KEY_SCALE, ombrel_pointer(&s));
}

bool apply_key_and_scale(ombrel_instance *instance, const Scale &scale)
{
    bool ok = apply_automatic_key(instance, scale);
    // Each call stands to the left of "&& ok", so it runs even after an earlier refusal; the other
    // way round, the first failure would skip the remaining settings.
    ok = apply_custom_key(instance, scale) && ok;
    return apply_scale(instance, scale) && ok;
}

ombrel_instrument voice()
{
    // Both ends of the range count: 86 - 36 + 1 = 51 notes.
    const int32_t notes = ombrel_default_voice_range[1] - ombrel_default_voice_range[0] + 1;
    return ombrel_instrument{human_voice, ombrel_default_voice_range, notes, 0};
}

bool initialize(ombrel_instance *instance, int32_t instrument_type, ombrel_instrument *instrument)
{
    return ombrel_initialize(instance, channels, hop, window_length, fft_size, instrument_type, instrument,
                             concert_pitch, nullptr);
}

// The description is written into the caller's storage because the instance goes on pointing at it
// after this returns; a local would be gone by then.
bool initialize_voice(ombrel_instance *instance, ombrel_instrument *instrument)
{
    *instrument = voice();
    return initialize(instance, OMBREL_INSTRUMENT_VOICE, instrument);
}

bool initialize_piano(ombrel_instance *instance, ombrel_instrument *piano)
{
    // The library fills in the piano's range, 21 to 108.
    *piano = ombrel_instrument{1, nullptr, 0, 0};
    return initialize(instance, OMBREL_INSTRUMENT_PIANO, piano);
}

int host_latency_samples(float analysis_latency, double host_rate)
{
    // The seconds in single precision as the library gives them; the
    // product at the host's rate in double, the default rounding ties to even.
    const float seconds = analysis_latency / (float)analysis_rate;
    // For example 0.128 s at 44100 Hz is about 5644.8 and gives 5645 samples.
    return (int)std::nearbyint((double)seconds * host_rate);
}

} // namespace analysis_setup
