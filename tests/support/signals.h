// Synthesized test audio with known answers.
#pragma once

#include <cstdint>
#include <vector>

namespace signals {

// A sine of `frequency` Hz, `seconds` long at `rate`, peak `amplitude`.
std::vector<float> sine(float frequency, float seconds, int32_t rate, float amplitude = 0.5f);

// A harmonic tone: `harmonics` partials with amplitude 1/k, normalised to
// peak `amplitude`, with optional vibrato (depth in cents, rate in Hz).
std::vector<float> harmonic(float frequency, float seconds, int32_t rate, int harmonics = 8,
                            float amplitude = 0.5f, float vibrato_cents = 0.0f,
                            float vibrato_hz = 5.0f);

// Uniform white noise in [-amplitude, amplitude], reproducible from `seed`.
std::vector<float> noise(float seconds, int32_t rate, float amplitude = 0.1f,
                         uint32_t seed = 1);

std::vector<float> silence(float seconds, int32_t rate);

// Frequency of MIDI note n at concert pitch 440 Hz.
float note_frequency(float n);

// Appends b to a.
void append(std::vector<float> &a, const std::vector<float> &b);

} // namespace signals
