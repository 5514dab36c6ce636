// The command-line drivers' option values: scales, whole numbers and
// numbers, each taken only when the whole text is one.
#pragma once

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "analysis_setup.h"

namespace driver_options {

inline int pitch_class_of(const std::string &name)
{
    static const char *sharps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char *flats[] = {"C", "Db", "D", "Eb", "Fb", "E#", "Gb", "G", "Ab", "A", "Bb", "Cb"};
    for (int pc = 0; pc < 12; ++pc)
        if (name == sharps[pc] || name == flats[pc]) return pc;
    return -1;
}

// "chromatic", "automatic" or "TONIC:major" / "TONIC:minor" (C, F#, Bb...).
inline bool parse_scale(const std::string &text, analysis_setup::Scale *scale)
{
    using analysis_setup::ScaleChoice;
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

} // namespace driver_options
