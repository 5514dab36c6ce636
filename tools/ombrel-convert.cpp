// ombrel-convert IN OUT [--scale chromatic|automatic|TONIC:major|TONIC:minor]
//                       [--dynamics X] [--notes] [--piano] [-v]
// Converts an audio file as the plug-in's file conversion does; OUT's
// extension chooses a MIDI file, a ".csv" text or a ".txt" note list. Exits
// with the conversion's result code. --notes adds the polyphonic "Notes"
// track (and fills the ".txt" note list); --piano analyses the piano's range
// instead of the voice's. Everything it prints goes to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver_options.h"

namespace {

constexpr int usage_status = 64;

// The figure as last shown: a block moves it by far less than a tenth of a
// percent on long files, and standard error writes at once, so the figure
// goes out only when it changes.
char shown_progress[16] = "";

void report(bool *, float progress, int32_t stage)
{
    if (stage == 1) {
        char figure[sizeof shown_progress];
        std::snprintf(figure, sizeof figure, "%5.1f", progress * 100.0f);
        if (std::strcmp(figure, shown_progress) == 0) return;
        std::memcpy(shown_progress, figure, sizeof figure);
        std::fprintf(stderr, "\r%s %%", figure);
    } else if (stage == 2) {
        std::fprintf(stderr, "\r100.0 %%\n");
    }
}

int usage()
{
    std::fprintf(stderr, "usage: ombrel-convert IN OUT [--scale chromatic|automatic|TONIC:major|"
                         "TONIC:minor] [--dynamics X] [--notes] [--piano] [-v]\n");
    return usage_status;
}

int bad_value(const char *option, const char *value, const char *wanted)
{
    std::fprintf(stderr, "ombrel-convert: %s needs %s, not \"%s\"\n", option, wanted, value);
    return usage();
}

const char *const scale_values = "chromatic, automatic or TONIC:major|TONIC:minor";
const char *const dynamics_values = "a number of 0 or more";

} // namespace

int main(int argc, char **argv)
{
    // The library prints its progress lines (and the MIDI converter its
    // summary) on standard output; here they are progress like the rest, and
    // standard output stays clean for scripts.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const char *input = nullptr;
    const char *output = nullptr;
    analysis_setup::Scale scale;
    const char *scale_text = "chromatic";
    float dynamics = 0.5f;
    const char *dynamics_text = "0.5";
    bool verbose = false;
    bool notes = false;
    bool piano = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--scale" || arg == "--dynamics") {
            if (!has_value) return usage();
            const char *value = argv[++i];
            if (arg == "--scale") {
                scale_text = value;
                if (!driver_options::parse_scale(value, &scale)) return bad_value("--scale", value, scale_values);
            } else {
                dynamics_text = value;
                if (!driver_options::parse_number(value, 0.0, &dynamics))
                    return bad_value("--dynamics", value, dynamics_values);
            }
        } else if (arg == "--notes") {
            notes = true;
        } else if (arg == "--piano") {
            piano = true;
        } else if (arg == "-v") {
            verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ombrel-convert: unknown option %s\n", arg.c_str());
            return usage();
        } else if (!input) {
            input = argv[i];
        } else if (!output) {
            output = argv[i];
        } else {
            return usage();
        }
    }
    if (!input || !output) return usage();

    ombrel_instance *in = ombrel_open(analysis_setup::file_rate, analysis_setup::file_block);
    analysis_setup::apply_file_settings(in);
    if (!analysis_setup::apply_key_and_scale(in, scale)) {
        ombrel_close(&in);
        return bad_value("--scale", scale_text, scale_values);
    }
    if (notes) ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(true));
    ombrel_instrument instrument;
    const bool ready = piano ? analysis_setup::initialize_piano(in, &instrument)
                             : analysis_setup::initialize_voice(in, &instrument);
    if (!ready) {
        std::fprintf(stderr, "ombrel-convert: the analysis could not be initialised\n");
        ombrel_close(&in);
        return OMBREL_ERROR_NOT_INITIALIZED;
    }
    if (!ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(dynamics))) {
        ombrel_close(&in);
        return bad_value("--dynamics", dynamics_text, dynamics_values);
    }
    ombrel_set(in, OMBREL_KEY_VERBOSE, ombrel_bool(verbose));
    const int result = ombrel_decode(in, input, output, nullptr, -1.0f, -1.0f, report);
    ombrel_close(&in);
    if (result != OMBREL_OK) std::fprintf(stderr, "ombrel-convert: conversion failed with result %d\n", result);
    return result;
}
