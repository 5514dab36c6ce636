// Sets analysis instances up exactly as the plug-in does, for the
// command-line drivers.
#pragma once

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ombrel.h"

namespace analysis_setup {

enum class ScaleChoice { Chromatic, Automatic, Custom };

struct Scale {
    ScaleChoice choice = ScaleChoice::Chromatic;
    int mode = 0;        // 0 major, 1 minor
    int tonic_index = 5; // circle of fifths
};

inline int pitch_class_of(const std::string &name)
{
    static const char *sharps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char *flats[] = {"C", "Db", "D", "Eb", "Fb", "E#", "Gb", "G", "Ab", "A", "Bb", "Cb"};
    for (int pc = 0; pc < 12; ++pc)
        if (name == sharps[pc] || name == flats[pc]) return pc;
    return -1;
}

// "chromatic", "automatic" or "TONIC:major" / "TONIC:minor" (C, F#, Bb...).
inline bool parse_scale(const std::string &text, Scale *scale)
{
    if (text == "chromatic") {
        scale->choice = ScaleChoice::Chromatic;
        return true;
    }
    if (text == "automatic") {
        scale->choice = ScaleChoice::Automatic;
        return true;
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string mode = text.substr(colon + 1);
    if (mode != "major" && mode != "minor") return false;
    const int pc = pitch_class_of(text.substr(0, colon));
    if (pc < 0) return false;
    scale->choice = ScaleChoice::Custom;
    scale->mode = mode == "minor" ? 1 : 0;
    for (int index = 0; index < 12; ++index)
        if (key_tonic_pitch_class(scale->mode, index) == pc) scale->tonic_index = index;
    return true;
}

// The whole text as a whole number from low to high: no blanks, no trailing
// characters, nothing that overflows.
inline bool parse_whole_number(const char *text, long low, long high, long *value)
{
    if (!*text || std::isspace((unsigned char)*text)) return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// The whole text as a finite number of at least `low`.
inline bool parse_number(const char *text, double low, float *value)
{
    if (!*text || std::isspace((unsigned char)*text)) return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > FLT_MAX) return false;
    *value = (float)v;
    return true;
}

inline void set_float(ombrel_instance *in, int32_t key, float v) { ombrel_set(in, key, ombrel_float(v)); }
inline void set_int(ombrel_instance *in, int32_t key, int32_t v) { ombrel_set(in, key, ombrel_int(v)); }

// The input conditioning and decomposition both analyses share.
inline void apply_common(ombrel_instance *in)
{
    set_int(in, OMBREL_KEY_LOUDNESS_METER, 0);
    set_int(in, OMBREL_KEY_LEVELER, 0);
    set_float(in, OMBREL_KEY_LOW_CUT_FREQUENCY, 65.40639f);
    set_int(in, OMBREL_KEY_EQ_BAND1_TYPE, 0);
    set_float(in, OMBREL_KEY_EQ_BAND1_FREQUENCY, 163.52f);
    set_float(in, OMBREL_KEY_EQ_BAND1_GAIN, 1.96f);
    set_float(in, OMBREL_KEY_EQ_BAND2_GAIN, -3.0f);
    set_float(in, OMBREL_KEY_EQ_BAND3_GAIN, -6.0f);
    set_float(in, OMBREL_KEY_HARMONIC_DECAY, 2.0f);
    set_int(in, OMBREL_KEY_PENALTY_MODE, 1);
    set_float(in, OMBREL_KEY_PENALTY_WEIGHT_1, 1.0f);
    set_float(in, OMBREL_KEY_PENALTY_WEIGHT_2, 1.0f);
    set_float(in, OMBREL_KEY_PENALTY_WEIGHT_3, 1.0f);
}

// The plug-in's real-time analysis.
inline void apply_realtime(ombrel_instance *in)
{
    set_int(in, OMBREL_KEY_REALTIME_OUTPUT, 1);
    set_int(in, OMBREL_KEY_OFFLINE, 0);
    set_int(in, OMBREL_KEY_POST_PROCESSING, 0);
    apply_common(in);
    set_int(in, OMBREL_KEY_MAX_ITERATIONS, 100);
    set_float(in, OMBREL_KEY_TOLERANCE, 0.001f);
    set_int(in, OMBREL_KEY_METRICAL_LEVELS, 0);
    set_int(in, OMBREL_KEY_NOTES, 0);
    set_int(in, OMBREL_KEY_CHORDS, 0);
    set_int(in, OMBREL_KEY_MELODY, 1);
    set_int(in, OMBREL_KEY_MELODY_LINES, 1);
}

// The plug-in's file conversion.
inline void apply_offline(ombrel_instance *in)
{
    apply_common(in);
    set_int(in, OMBREL_KEY_METER, 0);
    set_int(in, OMBREL_KEY_METRICAL_LEVELS, 0);
    set_int(in, OMBREL_KEY_NOTES, 0);
    set_int(in, OMBREL_KEY_CHORDS, 0);
    set_int(in, OMBREL_KEY_MELODY, 1);
    set_int(in, OMBREL_KEY_MELODY_LINES, 1);
}

// Key detection, the fixed key and the scale, as the "scale", "mode" and
// "tonic" parameters give them. False when the library refuses any of them.
inline bool apply_scale(ombrel_instance *in, const Scale &scale)
{
    bool ok = ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(scale.choice == ScaleChoice::Automatic));
    ombrel_key key = {-1, -1};
    if (scale.choice == ScaleChoice::Custom) key = ombrel_key{scale.mode, scale.tonic_index};
    ok = ombrel_set(in, OMBREL_KEY_KEY, ombrel_pointer(&key)) && ok;
    ombrel_scale s = {OMBREL_SCALE_CHROMATIC, 0, -1};
    if (scale.choice == ScaleChoice::Automatic) s = ombrel_scale{OMBREL_SCALE_AUTOMATIC, 0, -1};
    if (scale.choice == ScaleChoice::Custom)
        s = ombrel_scale{OMBREL_SCALE_FIXED, mode_to_scale_type(scale.mode),
                         key_tonic_pitch_class(scale.mode, scale.tonic_index)};
    return ombrel_set(in, OMBREL_KEY_SCALE, ombrel_pointer(&s)) && ok;
}

// The plug-in's geometry: one channel, hop 512, window 2048, FFT 4096, the
// voice 36 to 86 at 440 Hz.
inline bool initialize(ombrel_instance *in, ombrel_instrument *voice)
{
    *voice = ombrel_instrument{1, ombrel_default_voice_range, 51, 0};
    return ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, voice, 440.0f, nullptr);
}

// The same geometry over the piano's range, 21 to 108.
inline bool initialize_piano(ombrel_instance *in, ombrel_instrument *piano)
{
    *piano = ombrel_instrument{1, nullptr, 0, 0};
    return ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_PIANO, piano, 440.0f, nullptr);
}

} // namespace analysis_setup
