// Tuner: open-string references, per-string and overall hysteresis, and the
// cents read from the instantaneous frequency of synthetic phase frames.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "base/numeric.h"
#include "recognizers/tuner.h"
#include "spectral/interpolator.h"

namespace {

// MIDI note numbers of the open strings, lowest first. A string's index here is also its row in
// the results, so E2 (40) is row 0 and E4 (64) is row 5.
const uint8_t standard[6] = {40, 45, 50, 55, 59, 64};
// A note's point index is the note minus this value: note 40 is point 25, and the 105 points cover
// notes 15 to 119.
const int32_t scale_lowest = 15; // note of log-frequency point 0 at 440 Hz
const int32_t points = 105;
const int32_t fft_size = 4096;
const int32_t hop = 512;
const float pi2 = 6.2831855f;

// A guitar range (E2 to E4 plus 24 frets), an interpolator over the
// instance's log-frequency points, and phase frames that make a point read a
// chosen frequency.
struct Bench {
    // One value per note from 40 to 88, plus one extra. The fill is tiny but not zero, far below
    // the level at which a string switches off.
    std::vector<float> activations = std::vector<float>(49 + 1, 1.1920929e-7f);
    std::vector<float> omega;
    std::vector<float> phases = std::vector<float>(fft_size, 0.0f);
    // Stays all zero, so the phases written by tone() are themselves the advance over one hop.
    std::vector<float> previous = std::vector<float>(fft_size / 2, 0.0f);
    interpolator *spectrum = nullptr;
    tuner *t = nullptr;
    // Each row holds the sounding flag, then the cents. The 77 put in every output matches no
    // value the tests expect to be written, so an output that was left alone shows.
    int32_t results[6][2];
    uint8_t note = 77;
    int32_t cents = 77;

    Bench(bool bypass = false)
    {
        for (int32_t k = 0; k < points; ++k)
            omega.push_back(midi_to_omega((float)(scale_lowest + k), 440.0f, 16000));
        spectrum = interpolator_open(16000, fft_size, hop, omega.data(), points);
        // The tuner keeps the activations pointer: tests change the values after opening and
        // feed() does not pass them again. The vector must therefore not be resized while the
        // tuner is open.
        t = tuner_open(standard, 6, 440.0f, activations.data(), 40, 88, bypass);
        for (auto &r : results) r[0] = r[1] = 77;
    }
    ~Bench()
    {
        // Also runs after a test has closed the tuner itself; the pointer is null by then and the
        // call just returns false.
        tuner_close(&t);
        interpolator_close(&spectrum);
    }
    float &activation(int note) { return activations[(size_t)(note - 40)]; }

    // Phases of the two bins around the note's point advance as a steady
    // sinusoid at f Hz would over one hop.
    void tone(int note, float f)
    {
        const int32_t point = note - scale_lowest;
        const int32_t bins[2] = {spectrum->lower_bin[point], spectrum->upper_bin[point]};
        for (int32_t b : bins) {
            // Solves f = (b + deviation * phase_scale) * bin_width for the deviation, the phase
            // beyond the bin's regular hop advance. Both bins get the same f, so a blend of the
            // two still reads f.
            const float deviation = (f / spectrum->bin_width - (float)b) / spectrum->phase_scale;
            phases[(size_t)b] = wrap_phase((float)b * spectrum->hop_advance + deviation);
        }
    }
    bool feed()
    {
        return tuner_feed(t, spectrum, scale_lowest, phases.data(), previous.data(), results,
                          &note, &cents);
    }
};

TEST(Tuner, ReferencesOfStandardTuning)
{
    Bench b;
    ASSERT_NE(b.t, nullptr);
    const float expected[6] = {82.41f, 110.00f, 146.83f, 196.00f, 246.94f, 329.63f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(b.t->references[i], expected[i], 0.005f) << i;
    // 255 stands for no current note.
    EXPECT_EQ(b.t->current_note, 255);
    // Both ends of the range count: 88 - 40 + 1 = 49.
    EXPECT_EQ(b.t->note_count, 49);
    EXPECT_TRUE(b.t->initialized);
}

TEST(Tuner, OpenRefusesWhatItCannotServe)
{
    float a[50] = {0};
    // Note 30 lies below the lowest activation note, 40, so that string would have no activation
    // to read.
    const uint8_t low[2] = {30, 45};
    EXPECT_EQ(tuner_open(nullptr, 6, 440.0f, a, 40, 88, false), nullptr);
    EXPECT_EQ(tuner_open(standard, 6, 440.0f, nullptr, 40, 88, false), nullptr);
    EXPECT_EQ(tuner_open(standard, 7, 440.0f, a, 40, 88, false), nullptr);
    EXPECT_EQ(tuner_open(standard, 0, 440.0f, a, 40, 88, false), nullptr);
    EXPECT_EQ(tuner_open(low, 2, 440.0f, a, 40, 88, false), nullptr);
    EXPECT_EQ(tuner_open(standard, 6, 440.0f, a, 88, 40, false), nullptr);
    EXPECT_FALSE(tuner_close(nullptr));
    tuner *none = nullptr;
    EXPECT_FALSE(tuner_close(&none));
    EXPECT_FALSE(tuner_clear(nullptr));
    EXPECT_FALSE(tuner_set_bypass(nullptr, true));
    EXPECT_FALSE(tuner_feed(nullptr, nullptr, 15, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(Tuner, InTuneAndFlatOpenStrings)
{
    struct Case {
        float cents_off;
        int expected;
    };
    for (Case c : {Case{0.0f, 0}, Case{-50.0f, -50}, Case{+23.0f, 23}, Case{-7.0f, -7}}) {
        // A new bench for each case, so no switch is left on by the case before.
        Bench b;
        b.activation(40) = 0.5f;
        // 1200 cents make an octave: -50 gives 82.407 * 2^(-50/1200), about 80.06 Hz.
        b.tone(40, 82.406891f * powf(2.0f, c.cents_off / 1200.0f));
        ASSERT_TRUE(b.feed());
        EXPECT_EQ(b.results[0][0], 1);
        EXPECT_NEAR(b.results[0][1], c.expected, 1) << c.cents_off;
        for (int i = 1; i < 6; ++i) {
            EXPECT_EQ(b.results[i][0], 0);
            EXPECT_EQ(b.results[i][1], 0);
        }
        EXPECT_EQ(b.note, 40);
        EXPECT_NEAR(b.cents, c.expected, 1);
    }
}

TEST(Tuner, StringHysteresis)
{
    Bench b;
    struct Step {
        float value;
        int sounding;
    };
    // On needs more than 0.1 and off needs 0.01 or less, so both limits are tried exactly and just
    // above. The value 0.05 reads off, on and off again, depending only on the state before it.
    const Step steps[] = {{0.05f, 0}, {0.1f, 0}, {0.1001f, 1}, {0.05f, 1},
                          {0.0101f, 1}, {0.01f, 0}, {0.05f, 0}};
    b.tone(45, 110.0f);
    for (const Step &s : steps) {
        b.activation(45) = s.value;
        ASSERT_TRUE(b.feed());
        EXPECT_EQ(b.results[1][0], s.sounding) << s.value;
        EXPECT_EQ(b.t->results[1].sounding, s.sounding);
        // The tone is still in the phases here, so the zero comes from the switch and not from the
        // frequency.
        if (!s.sounding) EXPECT_EQ(b.results[1][1], 0);
    }
}

TEST(Tuner, StrongestNoteSharesOneSwitch)
{
    Bench b;
    // Notes 52 and 57 are not open strings; the cents are measured from the strongest note itself.
    b.tone(52, 164.81378f);
    b.tone(57, 220.0f * powf(2.0f, 10.0f / 1200.0f));
    b.activation(52) = 0.08f;
    ASSERT_TRUE(b.feed());
    EXPECT_EQ(b.note, 255);
    EXPECT_EQ(b.cents, 0);
    b.activation(52) = 0.3f;
    ASSERT_TRUE(b.feed());
    EXPECT_EQ(b.note, 52);
    EXPECT_NEAR(b.cents, 0, 1);
    // While the switch stays on the note follows the largest activation,
    // even one below the on level.
    b.activation(52) = 0.02f;
    b.activation(57) = 0.05f;
    ASSERT_TRUE(b.feed());
    EXPECT_EQ(b.note, 57);
    EXPECT_NEAR(b.cents, 10, 1);
    b.activation(52) = 0.005f;
    // The largest activation is now exactly the off level, which is enough to switch off.
    b.activation(57) = 0.01f;
    ASSERT_TRUE(b.feed());
    EXPECT_EQ(b.note, 255);
    EXPECT_EQ(b.cents, 0);
}

TEST(Tuner, BypassedTunerWritesNothing)
{
    Bench b(true);
    b.activation(40) = 0.5f;
    b.tone(40, 82.4f);
    // An activation of 0.5 would switch the string on, so only the bypass can explain the false
    // result and the untouched 77s.
    EXPECT_FALSE(b.feed());
    EXPECT_EQ(b.results[0][0], 77);
    EXPECT_EQ(b.note, 77);
    EXPECT_EQ(b.cents, 77);
    EXPECT_TRUE(tuner_set_bypass(b.t, false));
    EXPECT_TRUE(b.feed());
    EXPECT_EQ(b.results[0][0], 1);
    EXPECT_EQ(b.note, 40);
    // Switching clears the strings and the current note.
    EXPECT_TRUE(tuner_set_bypass(b.t, true));
    EXPECT_EQ(b.t->results[0].sounding, 0);
    EXPECT_EQ(b.t->current_note, 255);
    EXPECT_FALSE(b.feed());
}

TEST(Tuner, ClearForgetsTheSwitches)
{
    Bench b;
    b.activation(64) = 0.5f;
    b.tone(64, 329.63f);
    ASSERT_TRUE(b.feed());
    EXPECT_EQ(b.results[5][0], 1);
    EXPECT_TRUE(tuner_clear(b.t));
    EXPECT_EQ(b.t->results[5].sounding, 0);
    EXPECT_EQ(b.t->current_note, 255);
    EXPECT_EQ(b.t->sounding, 0);
    // After clearing, 0.05 is below the on level again.
    b.activation(64) = 0.05f;
    ASSERT_TRUE(b.feed());
    EXPECT_EQ(b.results[5][0], 0);
    EXPECT_EQ(b.note, 255);
}

TEST(Tuner, MissingInputsAreRefused)
{
    Bench b;
    EXPECT_FALSE(tuner_feed(b.t, nullptr, scale_lowest, b.phases.data(), b.previous.data(),
                            b.results, &b.note, &b.cents));
    EXPECT_FALSE(
        tuner_feed(b.t, b.spectrum, scale_lowest, nullptr, b.previous.data(), b.results, &b.note,
                   &b.cents));
    EXPECT_EQ(b.results[0][0], 77);
    // Outputs may be left out.
    b.activation(40) = 0.5f;
    // The state still advances without outputs, so it is read from the tuner below.
    EXPECT_TRUE(tuner_feed(b.t, b.spectrum, scale_lowest, b.phases.data(), b.previous.data(),
                           nullptr, nullptr, nullptr));
    EXPECT_EQ(b.t->results[0].sounding, 1);
}

TEST(Tuner, PointOutsideTheScaleReadsZeroCents)
{
    Bench b;
    b.activation(40) = 0.5f;
    // A lowest scale note above the string: the point index is negative.
    ASSERT_TRUE(tuner_feed(b.t, b.spectrum, 41, b.phases.data(), b.previous.data(), b.results,
                           &b.note, &b.cents));
    // The activation alone decides whether a string sounds; the point, here 40 - 41 = -1, is
    // needed only for the cents.
    EXPECT_EQ(b.results[0][0], 1);
    EXPECT_EQ(b.results[0][1], 0);
}

TEST(Tuner, CloseNullsThePointer)
{
    Bench b;
    EXPECT_TRUE(tuner_close(&b.t));
    EXPECT_EQ(b.t, nullptr);
    EXPECT_FALSE(tuner_close(&b.t));
}

} // namespace
