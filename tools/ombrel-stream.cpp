// ombrel-stream IN [--block N] [--scale chromatic|automatic|TONIC:major|TONIC:minor]
// Streams an audio file through an analysis set up as the plug-in's
// real-time one, in blocks of N frames (1 to 65536, as a host's blocks) at
// the file's own rate, and prints one line per recognised note: onset and
// offset in seconds of input (when the current note changed; not
// compensated for latency), the note and its mean deviation in cents.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver_options.h"
#include "instance/audio_input.h"

namespace {

constexpr int usage_status = 64;
// The largest block a host hands a plug-in.
constexpr long largest_block = 65536;

int usage()
{
    std::fprintf(stderr, "usage: ombrel-stream IN [--block N] [--scale chromatic|automatic|"
                         "TONIC:major|TONIC:minor]\n");
    return usage_status;
}

// Prints the reason first and the usage text after it, then hands back the usage status, so a
// caller can return the result straight from main.
int bad_value(const char *option, const char *value, const char *wanted)
{
    std::fprintf(stderr, "ombrel-stream: %s needs %s, not \"%s\"\n", option, wanted, value);
    return usage();
}

const char *const scale_values = "chromatic, automatic or TONIC:major|TONIC:minor";

// Turns one reading per block into one line per note. A negative note means nothing is sounding.
// The same note struck again with no different reading between the two stays a single line.
struct NoteTracker {
    int note = -1;
    double onset = 0.0;
    double cents_sum = 0.0;
    long blocks = 0;

    void update(int current, int cents, double now)
    {
        // A change from 60 to 62 at 1.5 s prints 60 as ending at 1.5 and starts 62 there. A change
        // to -1 only ends the old note. The old line must go out before the onset and sums are
        // overwritten.
        if (current != note) {
            finish(now);
            note = current;
            onset = now;
            cents_sum = 0.0;
            blocks = 0;
        }
        // The block that brings the change already counts towards the new note. Readings of 4, 6
        // and -1 cents give a mean of 3.0, with every block weighing the same, even a shorter last
        // one.
        if (note >= 0) {
            cents_sum += cents;
            ++blocks;
        }
    }
    void finish(double now)
    {
        if (note >= 0)
            std::printf("%.3f,%.3f,%d,%.1f\n", onset, now, note, blocks ? cents_sum / blocks : 0.0);
        // With the note cleared, a second call prints nothing.
        note = -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    const char *input = nullptr;
    long block = 512;
    analysis_setup::Scale scale;
    const char *scale_text = "chromatic";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--block" || arg == "--scale") {
            if (i + 1 >= argc) return usage();
            const char *value = argv[++i];
            // The lower limit keeps the buffers below from being empty, and the upper one lets the
            // block size fit an int32_t.
            if (arg == "--block" && !driver_options::parse_whole_number(value, 1, largest_block, &block))
                return bad_value("--block", value, "a whole number from 1 to 65536");
            if (arg == "--scale") {
                scale_text = value;
                if (!driver_options::parse_scale(value, &scale)) return bad_value("--scale", value, scale_values);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ombrel-stream: unknown option %s\n", arg.c_str());
            return usage();
        } else if (!input) {
            // A lone "-" also lands here, since only longer arguments count as options.
            input = argv[i];
        } else {
            return usage();
        }
    }
    if (!input) return usage();

    audio_input file;
    const char *problem = nullptr;
    if (!audio_input_open(&file, input, &problem)) {
        std::fprintf(stderr, "ombrel-stream: cannot read %s: %s\n", input, problem);
        return 1;
    }
    const SF_INFO info = file.info;
    // The mixing below handles one or two interleaved channels only.
    if (info.channels < 1 || info.channels > 2) {
        std::fprintf(stderr, "ombrel-stream: %s has %d channels; one or two are supported\n", input,
                     info.channels);
        audio_input_close(&file);
        return 1;
    }

    ombrel_instance *in = ombrel_open(info.samplerate, (int32_t)block);
    analysis_setup::apply_realtime_settings(in);
    if (!analysis_setup::apply_key_and_scale(in, scale)) {
        ombrel_close(&in);
        audio_input_close(&file);
        // The text is kept from the option loop for this message, as a scale that parses can still
        // be refused here.
        return bad_value("--scale", scale_text, scale_values);
    }
    ombrel_instrument voice;
    if (!analysis_setup::initialize_voice(in, &voice)) {
        std::fprintf(stderr, "ombrel-stream: the analysis cannot run at %d Hz\n", info.samplerate);
        ombrel_close(&in);
        audio_input_close(&file);
        return 1;
    }
    float latency_ms = 0.0f;
    ombrel_get(in, OMBREL_KEY_LATENCY_MS, &latency_ms);
    // The leading "#" sets this line apart from the comma-separated note lines.
    std::printf("# latency_ms %.2f\n", latency_ms);

    // The plug-in analyses one channel: the first, or both mixed.
    const size_t channels = (size_t)info.channels;
    std::vector<float> frames((size_t)block * channels);
    std::vector<float> mono((size_t)block);
    NoteTracker tracker;
    long consumed = 0;
    for (;;) {
        const sf_count_t samples = audio_input_read(&file, frames.data(), (sf_count_t)frames.size());
        // The read counts single samples, so 1024 from a stereo file are 512 frames.
        const size_t n = (size_t)(samples > 0 ? samples : 0) / channels;
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i)
            mono[i] = channels == 2 ? frames[2 * i] + 0.70710677f * frames[2 * i + 1] : frames[i];
        ombrel_process(in, mono.data(), (int32_t)n, nullptr);
        consumed += (long)n;
        int32_t note = -1, cents = 0;
        ombrel_get(in, OMBREL_KEY_CURRENT_NOTE, &note);
        ombrel_get(in, OMBREL_KEY_CENTS, &cents);
        // The count already includes this block, so times mark block ends: a note first seen in
        // the tenth block of 512 at 48000 Hz starts at 5120 / 48000, printed as 0.107.
        tracker.update(note, cents, (double)consumed / info.samplerate);
    }
    // A note still held when the input ends has had no change to print it.
    tracker.finish((double)consumed / info.samplerate);
    ombrel_close(&in);
    audio_input_close(&file);
    return 0;
}
