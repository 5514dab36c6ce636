/*
 * Computes test audio sample by sample from formulas and returns it as vectors of floats. The
 * generators round seconds times rate to a sample count, so 1 second at 16000 gives 16000 samples,
 * and equal arguments give equal samples. Pieces are joined end to end with append.
 */
#include "support/signals.h"

#include <cmath>

namespace signals {

namespace {
constexpr double two_pi = 6.283185307179586;
}

std::vector<float> sine(float frequency, float seconds, int32_t rate, float amplitude)
{
    const size_t n = (size_t)std::lround(seconds * rate);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * (float)std::sin(two_pi * frequency * (double)i / rate);
    return out;
}

std::vector<float> harmonic(float frequency, float seconds, int32_t rate, int harmonics,
                            float amplitude, float vibrato_cents, float vibrato_hz)
{
    const size_t n = (size_t)std::lround(seconds * rate);
    std::vector<float> out(n);
    double norm = 0.0;
    for (int k = 1; k <= harmonics; ++k) norm += 1.0 / k;
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / rate;
        const double cents = vibrato_cents * std::sin(two_pi * vibrato_hz * t);
        const double f = frequency * std::pow(2.0, cents / 1200.0);
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k) {
            // Partials at or above half the rate would alias. At rate 16000 a 1000 Hz tone stops
            // before k = 8; norm still counts the partials left out.
            if (f * k >= rate / 2.0) break;
            s += std::sin(k * phase) / k;
        }
        out[i] = (float)(amplitude * s / norm);
        // Summing the phase keeps the wave continuous while the vibrato moves f.
        phase += two_pi * f / rate;
    }
    return out;
}

std::vector<float> noise(float seconds, int32_t rate, float amplitude, uint32_t seed)
{
    const size_t n = (size_t)std::lround(seconds * rate);
    std::vector<float> out(n);
    // Xorshift can't leave zero, so seed 0 runs as seed 1.
    uint32_t state = seed ? seed : 1;
    for (size_t i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = amplitude * (float)((double)state / 2147483647.5 - 1.0);
    }
    return out;
}

std::vector<float> silence(float seconds, int32_t rate)
{
    return std::vector<float>((size_t)std::lround(seconds * rate), 0.0f);
}

float note_frequency(float n) { return 440.0f * (float)std::pow(2.0, (n - 69.0) / 12.0); }

void append(std::vector<float> &a, const std::vector<float> &b) { a.insert(a.end(), b.begin(), b.end()); }

} // namespace signals
