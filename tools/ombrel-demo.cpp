// ombrel-demo OUT.wav
// Writes a short demo melody of synthesized harmonic tones with a little
// vibrato (a C major phrase at 96 BPM), so the main job has something of its
// own to convert.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ombrel-demo OUT.wav\n");
        return 64;
    }
    const int rate = 44100;
    struct Note { int midi; double beats; };
    const Note phrase[] = {{60, 1}, {62, 1}, {64, 1}, {65, 1}, {67, 2}, {69, 1},
                           {67, 1}, {65, 1}, {64, 1}, {62, 1}, {60, 2}};
    const double beat = 60.0 / 96.0;
    std::vector<float> samples;
    const double two_pi = 6.283185307179586;
    for (const Note &n : phrase) {
        const double f = 440.0 * std::pow(2.0, (n.midi - 69) / 12.0);
        const size_t count = (size_t)(n.beats * beat * rate);
        double phase = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double t = (double)i / rate;
            const double vibrato = std::pow(2.0, 15.0 * std::sin(two_pi * 5.0 * t) / 1200.0);
            // A short attack and release keep the notes apart.
            const double envelope = std::fmin(1.0, std::fmin(t / 0.02, (count - i) / (0.05 * rate)));
            double s = 0.0;
            for (int k = 1; k <= 6; ++k) s += std::sin(k * phase) / k;
            samples.push_back((float)(0.25 * envelope * s));
            phase += two_pi * f * vibrato / rate;
        }
    }
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(argv[1], SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "ombrel-demo: cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const bool ok = sf_write_float(file, samples.data(), (sf_count_t)samples.size()) == (sf_count_t)samples.size();
    if (sf_close(file) != 0 || !ok) {
        std::fprintf(stderr, "ombrel-demo: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
