// Tuner over the real front end: synthesized E2 tones through the window, the
// transform and the log-frequency points, read back as cents off the open
// sixth string.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "base/numeric.h"
#include "recognizers/tuner.h"
#include "spectral/interpolator.h"
#include "spectral/stft.h"
#include "spectral/window.h"
#include "support/signals.h"

namespace {

const uint8_t standard[6] = {40, 45, 50, 55, 59, 64};
const int32_t rate = 16000;
const int32_t hop = 512;
const int32_t window_length = 2048;
const int32_t fft_size = 4096;
const int32_t scale_lowest = 15;
const int32_t points = 105;

// Cents the tuner reports for the sixth string and the current note after
// two seconds of the tone.
void tune(float frequency, int32_t *string_cents, int32_t *note, int32_t *note_cents)
{
    std::vector<float> window_values((size_t)window_length);
    analysis_window window = {};
    window.values = window_values.data();
    sine_window(&window, window_length, false, true);
    std::vector<float> work((size_t)fft_size), magnitudes((size_t)fft_size),
        phases((size_t)fft_size), previous((size_t)fft_size / 2, 0.0f);
    stft *s = stft_open(&window, hop, work.data(), fft_size);
    ASSERT_NE(s, nullptr);
    std::vector<float> omega;
    for (int32_t k = 0; k < points; ++k)
        omega.push_back(midi_to_omega((float)(scale_lowest + k), 440.0f, rate));
    interpolator *spectrum = interpolator_open(rate, fft_size, hop, omega.data(), points);
    // The decomposition is not under test: the E2 activation is given.
    std::vector<float> activations(50, 1.1920929e-7f);
    activations[0] = 0.6f;
    tuner *t = tuner_open(standard, 6, 440.0f, activations.data(), 40, 88, false);
    ASSERT_NE(t, nullptr);

    const std::vector<float> audio = signals::harmonic(frequency, 2.0f, rate, 8, 0.5f);
    int32_t results[6][2] = {};
    uint8_t current = 0;
    int32_t cents = 0;
    for (size_t start = 0; start + hop <= audio.size(); start += hop) {
        stft_feed(s, audio.data() + start, hop, magnitudes.data(), phases.data());
        ASSERT_TRUE(tuner_feed(t, spectrum, scale_lowest, phases.data(), previous.data(), results,
                               &current, &cents));
        for (int32_t b = 0; b < fft_size / 2; ++b) previous[(size_t)b] = phases[(size_t)b];
    }
    EXPECT_EQ(results[0][0], 1);
    *string_cents = results[0][1];
    *note = current;
    *note_cents = cents;
    tuner_close(&t);
    interpolator_close(&spectrum);
    stft_close(&s);
}

TEST(TunerSignal, OpenSixthStringInTuneAndFlat)
{
    struct Case {
        float cents_off;
        int32_t expected;
    };
    for (Case c : {Case{0.0f, 0}, Case{-50.0f, -50}, Case{30.0f, 30}}) {
        int32_t string_cents = 999, note = 0, note_cents = 999;
        tune(82.406891f * powf(2.0f, c.cents_off / 1200.0f), &string_cents, &note, &note_cents);
        EXPECT_NEAR(string_cents, c.expected, 3) << c.cents_off;
        EXPECT_EQ(note, 40);
        EXPECT_NEAR(note_cents, c.expected, 3) << c.cents_off;
    }
}

} // namespace
