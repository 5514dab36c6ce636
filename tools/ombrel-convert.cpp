// ombrel-convert IN OUT [--scale chromatic|automatic|TONIC:major|TONIC:minor]
//                       [--dynamics X] [--notes] [--piano] [-v]
// Converts an audio file as the plug-in's file conversion does; OUT's
// extension chooses a MIDI file, a ".csv" text or a ".txt" note list. Exits
// with the conversion's result code. --notes adds the polyphonic "Notes"
// track (and fills the ".txt" note list); --piano analyses the piano's range
// instead of the voice's.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis_setup.h"

namespace {

void report(bool *, float progress, int32_t stage)
{
    if (stage == 1)
        std::fprintf(stderr, "\r%5.1f %%", progress * 100.0f);
    else if (stage == 2)
        std::fprintf(stderr, "\r100.0 %%\n");
}

int usage()
{
    std::fprintf(stderr, "usage: ombrel-convert IN OUT [--scale chromatic|automatic|TONIC:major|"
                         "TONIC:minor] [--dynamics X] [--notes] [--piano] [-v]\n");
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    const char *input = nullptr;
    const char *output = nullptr;
    analysis_setup::Scale scale;
    float dynamics = 0.5f;
    bool verbose = false;
    bool notes = false;
    bool piano = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            if (!analysis_setup::parse_scale(argv[++i], &scale)) return usage();
        } else if (arg == "--dynamics" && i + 1 < argc) {
            char *end = nullptr;
            dynamics = std::strtof(argv[++i], &end);
            if (!end || *end) return usage();
        } else if (arg == "--notes") {
            notes = true;
        } else if (arg == "--piano") {
            piano = true;
        } else if (arg == "-v") {
            verbose = true;
        } else if (!input) {
            input = argv[i];
        } else if (!output) {
            output = argv[i];
        } else {
            return usage();
        }
    }
    if (!input || !output) return usage();

    ombrel_instance *in = ombrel_open(16000, 512);
    analysis_setup::apply_offline(in);
    analysis_setup::apply_scale(in, scale);
    if (notes) ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(true));
    ombrel_instrument instrument;
    const bool ready = piano ? analysis_setup::initialize_piano(in, &instrument)
                             : analysis_setup::initialize(in, &instrument);
    if (!ready) {
        std::fprintf(stderr, "ombrel-convert: the analysis could not be initialised\n");
        ombrel_close(&in);
        return OMBREL_ERROR_NOT_INITIALIZED;
    }
    ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(dynamics));
    ombrel_set(in, OMBREL_KEY_VERBOSE, ombrel_bool(verbose));
    const int result = ombrel_decode(in, input, output, nullptr, -1.0f, -1.0f, report);
    ombrel_close(&in);
    if (result != OMBREL_OK) std::fprintf(stderr, "ombrel-convert: conversion failed with result %d\n", result);
    return result;
}
