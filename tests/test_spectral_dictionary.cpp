// Note dictionary: harmonic amplitudes, partial counts, the synthesised
// templates and the residual, the raw-float file and the transposed copy.
#include "base/numeric.h"
#include "spectral/dictionary.h"
#include "spectral/window.h"
#include "support/float_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The value is 2^-23, the gap between 1.0f and the next float. Tests below compare with it by
// equality, so a floored entry must hold exactly this number and not one close to it.
const float floor_value = 1.1920929e-7f;

TEST(dictionary, harmonic_amplitudes_and_level)
{
    // Index i holds harmonic i + 1. The series starts near 1/h and ends at the full exponent: the
    // second value is near 1/2, the third near 1/3, and the last is 31^-2 = 1/961 = 0.0010406.
    float amp[31];
    harmonic_amplitudes(31, 2.0f, nullptr, amp);
    EXPECT_FLOAT_EQ(amp[0], 1.0f);
    EXPECT_NEAR(amp[1], 0.49759f, 1e-5f);
    EXPECT_NEAR(amp[2], 0.32906f, 1e-5f);
    EXPECT_NEAR(amp[30], 0.0010406f, 1e-7f);
    EXPECT_NEAR(l1_norm(amp, 31), 3.4001858f, 3.4001858f * 1e-6f);
    EXPECT_NEAR(dictionary_level_factor(-20.0f), 0.14141647f, 0.14141647f * 1e-6f);
    float weights[31];
    // A single weight is halved. The unchanged amp[2] further down shows that a weight acts on its
    // own harmonic and that the series is not normalised again afterwards.
    for (int i = 0; i < 31; ++i) weights[i] = i == 1 ? 0.5f : 1.0f;
    float weighted[31];
    harmonic_amplitudes(31, 2.0f, weights, weighted);
    EXPECT_FLOAT_EQ(weighted[1], 0.5f * amp[1]);
    EXPECT_FLOAT_EQ(weighted[2], amp[2]);
}

// The rescale is the sum of the full series over the sum of the partials kept. With one partial
// kept the divisor is amp[0] = 1, so note 108 expects the whole 3.4001858. A rescale of 0 skips
// that check, which note 120 needs because nothing is kept and the divisor would be 0.
struct partial_case {
    int note;
    int kept;
    float rescale;
};

class partials : public ::testing::TestWithParam<partial_case> {};

TEST_P(partials, kept_under_the_default_top)
{
    const partial_case c = GetParam();
    // Note 119 lies at about 7902 Hz. Note 69 keeps 17 partials because 17 * 440 = 7480 fits under
    // it and 18 * 440 = 7920 does not; note 120 exceeds it with its fundamental and keeps none.
    const float top = midi_to_omega(119.0f, 440.0f, 16000);
    const int d = partials_kept(midi_to_omega((float)c.note, 440.0f, 16000), top, 0.0f, 31);
    EXPECT_EQ(d, c.kept);
    float amp[31];
    harmonic_amplitudes(31, 2.0f, nullptr, amp);
    if (c.rescale > 0.0f) {
        EXPECT_NEAR(l1_norm(amp, 31) / l1_norm(amp, d), c.rescale, 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(notes, partials,
                         ::testing::Values(partial_case{60, 30, 0.0f}, partial_case{69, 17, 0.0f},
                                           partial_case{86, 6, 1.4047501f},
                                           partial_case{108, 1, 3.4001858f},
                                           partial_case{120, 0, 0.0f}));

// The voice instance's geometry: notes 36..86 on the scale 31..117.
struct voice_dictionary : ::testing::Test {
    static constexpr int lowest = 36, highest = 86, scale_lowest = 31, points = 87;
    // 51 notes plus the residual, which takes the last row, give 52 atoms.
    static constexpr int atoms = highest - lowest + 2;
    std::vector<float> values = std::vector<float>(2048);
    analysis_window w{};
    std::vector<float> omega, scratch = std::vector<float>(2048), work = std::vector<float>(4096);
    interpolator *p = nullptr;
    std::vector<float> dict = std::vector<float>((size_t)atoms * points);

    void SetUp() override
    {
        w.values = values.data();
        sine_window(&w, 2048, false, true);
        // The vector may reallocate while it grows, so its data pointer is taken after this loop,
        // here by interpolator_open and later by synthesis().
        for (int n = scale_lowest; n < scale_lowest + points; ++n)
            omega.push_back(midi_to_omega((float)n, 440.0f, 16000));
        p = interpolator_open(16000, 4096, 512, omega.data(), points);
    }
    void TearDown() override { interpolator_close(&p); }
    // The result borrows the fixture's buffers and interpolator, so it is usable after SetUp and
    // within the running test. top_note limits the partials while highest_note fixes the rows, so
    // lowering the top leaves the table's shape alone.
    dictionary_synthesis synthesis(int top_note, const float *weights, float decay, int fft_size)
    {
        dictionary_synthesis d = {};
        d.lowest_note = lowest;
        d.highest_note = highest;
        d.concert_pitch = 440.0f;
        d.rate = 16000;
        d.top_note = top_note;
        d.harmonic_count = 31;
        d.inharmonicity = 0.0f;
        d.decay = decay;
        d.weights = weights;
        d.point_frequencies = omega.data();
        d.point_count = points;
        d.bin_interpolator = p;
        d.window = values.data();
        d.window_length = 2048;
        d.scratch = scratch.data();
        d.fft_work = work.data();
        d.fft_size = fft_size;
        d.target_level = -20.0f;
        return d;
    }
    bool build(int top_note, const float *weights = nullptr, float decay = 2.0f)
    {
        const dictionary_synthesis d = synthesis(top_note, weights, decay, 4096);
        return compute_dictionary(&d, dict.data());
    }
    float at(int atom, int point) const { return dict[(size_t)atom * points + point]; }
};

TEST_F(voice_dictionary, each_note_peaks_at_its_own_point_with_the_level_of_its_partials)
{
    ASSERT_TRUE(build(119));
    const float level = dictionary_level_factor(-20.0f);
    float amp[31];
    harmonic_amplitudes(31, 2.0f, nullptr, amp);
    const float total = l1_norm(amp, 31);
    const float top = midi_to_omega(119.0f, 440.0f, 16000);
    // Stops before the last row, since the residual has no peak to look for.
    for (int a = 0; a < atoms - 1; ++a) {
        const int note = lowest + a;
        int best = 0;
        for (int k = 0; k < points; ++k) {
            ASSERT_GE(at(a, k), floor_value);
            ASSERT_TRUE(std::isfinite(at(a, k)));
            if (at(a, k) > at(a, best)) best = k;
        }
        EXPECT_EQ(best, note - scale_lowest) << note;
        // The fundamental's magnitude: its share of the rescaled series.
        const int d = partials_kept(midi_to_omega((float)note, 440.0f, 16000), top, 0.0f, 31);
        // Partials cut off by the top hand their share to those that remain. For note 86 with 6
        // partials the fundamental should be 0.14141647 * 1.4047501, about 0.1987, so the peak
        // must lie between about 0.169 and 0.203.
        const float fundamental = level * total / l1_norm(amp, d);
        EXPECT_GT(at(a, best), 0.85f * fundamental) << note;
        EXPECT_LT(at(a, best), 1.02f * fundamental) << note;
        // The octave partial sits about 6 dB under (amp_2 is about 1/2).
        if (note + 12 <= 117 && d >= 2) {
            // Points are a semitone apart, so 12 points up is the octave.
            EXPECT_NEAR(at(a, best + 12) / at(a, best), amp[1], 0.08f) << note;
        }
    }
}

TEST_F(voice_dictionary, residual_falls_three_db_per_octave_around_the_mean_level)
{
    ASSERT_TRUE(build(119));
    const float *r = dict.data() + (size_t)(atoms - 1) * points;
    double mean = 0.0;
    for (int k = 0; k < points; ++k) mean += r[k];
    // The mean equals the level times the average harmonic amplitude: 0.14141647 * 3.4001858 / 31
    // = 0.015511.
    EXPECT_NEAR(mean / points, 0.0155110, 2e-6);
    // Twelve points are one octave, and an amplitude ratio of sqrt(2) is 3.01 dB.
    EXPECT_NEAR(r[0] / r[12], std::sqrt(2.0f), 1e-4f);
}

TEST_F(voice_dictionary, notes_above_the_top_keep_no_partial)
{
    // With the top at note 60, the fundamentals from note 61 up are already too high, so their
    // rows must be pure floor. Note 60 sits exactly on the limit and must still keep its
    // fundamental.
    ASSERT_TRUE(build(60));
    for (int note = 61; note <= highest; ++note)
        for (int k = 0; k < points; ++k) ASSERT_EQ(at(note - lowest, k), floor_value) << note;
    EXPECT_GT(at(60 - lowest, 60 - scale_lowest), 0.1f);
}

TEST_F(voice_dictionary, zero_weights_give_floor_rows_not_nan)
{
    // The kept partials now sum to 0, so a plain rescale would be 0/0. NaN compares unequal to
    // everything, so the equality below catches it, and the loop covers the residual row too.
    std::vector<float> zeros(31, 0.0f);
    ASSERT_TRUE(build(119, zeros.data()));
    for (float v : dict) ASSERT_EQ(v, floor_value);
}

TEST_F(voice_dictionary, refuses_sizes_the_transform_cannot_take)
{
    // Computed entries are at least the floor, so a surviving -1 shows that the refusal came
    // before the first entry was written. 3000 is refused because it is not a power of two.
    std::fill(dict.begin(), dict.end(), -1.0f);
    const dictionary_synthesis odd_size = synthesis(119, nullptr, 2.0f, 3000);
    EXPECT_FALSE(compute_dictionary(&odd_size, dict.data()));
    EXPECT_EQ(dict[0], -1.0f);
}

struct temp_file : float_file::TempFile {
    temp_file() : TempFile("ombrel_dictionary") {}
};

TEST_F(voice_dictionary, file_round_trip)
{
    ASSERT_TRUE(build(119));
    const float level = dictionary_level_factor(-20.0f);
    std::vector<float> raw(dict);
    // read_dictionary multiplies by the level factor, so the file has to hold values without it.
    // Dividing and multiplying again may round differently, hence the relative tolerance below.
    for (float &v : raw) v /= level;
    temp_file file;
    file.write(raw.data(), raw.size());
    std::vector<float> back(dict.size(), -5.0f);
    EXPECT_EQ(read_dictionary(file.path.c_str(), back.data(), atoms, points, -20.0f), atoms);
    for (size_t i = 0; i < dict.size(); ++i) ASSERT_NEAR(back[i], dict[i], dict[i] * 1e-6f) << i;
}

TEST(dictionary_file, short_file_scales_whole_rows_only)
{
    const int atoms = 4, points = 5;
    // 12 values at 5 per row make 2 whole rows and 2 spare values. The return value counts whole
    // rows; the spare values stay unscaled and the remainder of the table is zeroed.
    std::vector<float> data(12); // two rows and two values
    for (size_t i = 0; i < data.size(); ++i) data[i] = 1.0f + (float)i;
    temp_file file;
    file.write(data.data(), data.size());
    std::vector<float> d((size_t)atoms * points, -1.0f);
    EXPECT_EQ(read_dictionary(file.path.c_str(), d.data(), atoms, points, -20.0f), 2);
    const float level = dictionary_level_factor(-20.0f);
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(d[i], data[i] * level) << i;
    EXPECT_EQ(d[10], data[10]);
    EXPECT_EQ(d[11], data[11]);
    for (int i = 12; i < atoms * points; ++i) EXPECT_EQ(d[i], 0.0f) << i;

    // Extra data after the last row is ignored.
    std::vector<float> longer((size_t)atoms * points + 7, 2.0f);
    file.write(longer.data(), longer.size());
    EXPECT_EQ(read_dictionary(file.path.c_str(), d.data(), atoms, points, 0.0f), atoms);

    // An empty file is a successful read of 0 rows, unlike the -1 for a path that cannot be read.
    // The table is zeroed in both cases.
    file.write(nullptr, 0);
    std::fill(d.begin(), d.end(), -1.0f);
    EXPECT_EQ(read_dictionary(file.path.c_str(), d.data(), atoms, points, -20.0f), 0);
    for (float v : d) EXPECT_EQ(v, 0.0f);
}

TEST(dictionary_file, unreadable_paths_are_reported)
{
    std::vector<float> d(20, -1.0f);
    EXPECT_EQ(read_dictionary("/nonexistent/dictionary.raw", d.data(), 4, 5, -20.0f), -1);
    for (float v : d) EXPECT_EQ(v, 0.0f);
    // On Linux a directory can be opened for reading and fails at the read itself, so this covers
    // a read error as distinct from a failed open.
    EXPECT_EQ(read_dictionary("/tmp", d.data(), 4, 5, -20.0f), -1); // a directory fails to read
    EXPECT_EQ(read_dictionary(nullptr, d.data(), 4, 5, -20.0f), -1);
}

TEST(dictionary, transpose_is_point_major)
{
    const int atoms = 3, points = 4;
    std::vector<float> d(12), t(12);
    // Distinct values make a misplaced entry visible: atom 1, point 2 is d[6] and must land in t[2
    // * 3 + 1] = t[7].
    for (int i = 0; i < 12; ++i) d[i] = (float)i;
    transpose_dictionary(atoms, points, d.data(), t.data());
    for (int a = 0; a < atoms; ++a)
        for (int k = 0; k < points; ++k) EXPECT_EQ(t[k * atoms + a], d[a * points + k]);
}

} // namespace
