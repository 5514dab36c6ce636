// The synthesized melody file the conversion benchmarks convert.
#pragma once

#include <math.h>
#include <sndfile.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace bench_melody {

// A melody of harmonic tones with vibrato over notes 40 to 84 and varied
// lengths, written in blocks so that the whole signal is never in memory.
inline bool write_melody(const std::string &path, double seconds, int32_t rate, int32_t channels)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const int64_t total = (int64_t)(seconds * rate);
    std::vector<float> block(4096 * (size_t)channels);
    uint32_t seed = 7;
    int64_t written = 0, note_end = 0;
    double note_frequency = 0.0, phase[6] = {};
    int64_t note_start = 0;
    while (written < total) {
        const int64_t n = total - written < 4096 ? total - written : 4096;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t t = written + i;
            if (t >= note_end) {
                seed = seed * 1664525u + 1013904223u;
                const int note = 40 + (int)(seed >> 8) % 45;
                note_frequency = 440.0 * pow(2.0, (note - 69) / 12.0);
                const double length = 0.2 + 0.1 * (double)((seed >> 20) % 8);
                note_start = t;
                note_end = t + (int64_t)(length * rate);
            }
            const double age = (double)(t - note_start) / rate;
            const double left = (double)(note_end - t) / rate;
            // 10 ms ramps, then a short gap before the next note.
            double envelope = fmin(1.0, fmin(age, left - 0.05) / 0.01);
            if (envelope < 0.0) envelope = 0.0;
            const double f = note_frequency * pow(2.0, 30.0 / 1200.0 * sin(2.0 * M_PI * 5.5 * age) / 1.0);
            double x = 0.0;
            for (int k = 0; k < 6; ++k) {
                phase[k] += 2.0 * M_PI * f * (k + 1) / rate;
                if (phase[k] > 2.0 * M_PI) phase[k] -= 2.0 * M_PI;
                x += sin(phase[k]) / (k + 1);
            }
            const float v = (float)(0.25 * envelope * x);
            for (int32_t c = 0; c < channels; ++c) block[(size_t)(i * channels + c)] = v;
        }
        if (sf_writef_float(file, block.data(), n) != n) {
            sf_close(file);
            return false;
        }
        written += n;
    }
    return sf_close(file) == 0;
}

} // namespace bench_melody
