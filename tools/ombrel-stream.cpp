// ombrel-stream IN [--block N] [--scale chromatic|automatic|TONIC:major|TONIC:minor]
// Streams a WAVE or AIFF file through an analysis set up as the plug-in's
// real-time one, in blocks of N frames at the file's own rate, and prints
// one line per recognised note: onset and offset in seconds of input (when
// the current note changed; not compensated for latency), the note and its
// mean deviation in cents.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis_setup.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: ombrel-stream IN [--block N] [--scale chromatic|automatic|"
                         "TONIC:major|TONIC:minor]\n");
    return 64;
}

struct NoteTracker {
    int note = -1;
    double onset = 0.0;
    double cents_sum = 0.0;
    long blocks = 0;

    void update(int current, int cents, double now)
    {
        if (current != note) {
            finish(now);
            note = current;
            onset = now;
            cents_sum = 0.0;
            blocks = 0;
        }
        if (note >= 0) {
            cents_sum += cents;
            ++blocks;
        }
    }
    void finish(double now)
    {
        if (note >= 0)
            std::printf("%.3f,%.3f,%d,%.1f\n", onset, now, note, blocks ? cents_sum / blocks : 0.0);
        note = -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    const char *input = nullptr;
    int block = 512;
    analysis_setup::Scale scale;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--block" && i + 1 < argc) {
            block = std::atoi(argv[++i]);
            if (block < 1) return usage();
        } else if (arg == "--scale" && i + 1 < argc) {
            if (!analysis_setup::parse_scale(argv[++i], &scale)) return usage();
        } else if (!input) {
            input = argv[i];
        } else {
            return usage();
        }
    }
    if (!input) return usage();

    SF_INFO info = {};
    SNDFILE *file = sf_open(input, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "ombrel-stream: cannot read %s: %s\n", input, sf_strerror(nullptr));
        return 1;
    }
    if (info.channels < 1 || info.channels > 2) {
        std::fprintf(stderr, "ombrel-stream: %s has %d channels; one or two are supported\n", input,
                     info.channels);
        sf_close(file);
        return 1;
    }

    ombrel_instance *in = ombrel_open(info.samplerate, block);
    analysis_setup::apply_realtime(in);
    analysis_setup::apply_scale(in, scale);
    ombrel_instrument voice;
    if (!analysis_setup::initialize(in, &voice)) {
        std::fprintf(stderr, "ombrel-stream: the analysis cannot run at %d Hz\n", info.samplerate);
        ombrel_close(&in);
        sf_close(file);
        return 1;
    }
    float latency_ms = 0.0f;
    ombrel_get(in, OMBREL_KEY_LATENCY_MS, &latency_ms);
    std::printf("# latency_ms %.2f\n", latency_ms);

    // The plug-in analyses one channel: the first, or both mixed.
    std::vector<float> frames((size_t)block * (size_t)info.channels);
    std::vector<float> mono((size_t)block);
    NoteTracker tracker;
    long consumed = 0;
    for (;;) {
        const sf_count_t n = sf_readf_float(file, frames.data(), block);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i)
            mono[(size_t)i] = info.channels == 2 ? frames[2 * (size_t)i] + 0.70710677f * frames[2 * (size_t)i + 1]
                                                 : frames[(size_t)i];
        ombrel_process(in, mono.data(), (int32_t)n, nullptr);
        consumed += (long)n;
        int32_t note = -1, cents = 0;
        ombrel_get(in, OMBREL_KEY_CURRENT_NOTE, &note);
        ombrel_get(in, OMBREL_KEY_CENTS, &cents);
        tracker.update(note, cents, (double)consumed / info.samplerate);
    }
    tracker.finish((double)consumed / info.samplerate);
    ombrel_close(&in);
    sf_close(file);
    return 0;
}
