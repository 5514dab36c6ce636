// Spectral decomposition: the plain update against a hand computation, pass
// counts, penalty forms, the floor paths, and decomposition of dictionary
// spectra; activation smoothing.
#include "base/numeric.h"
#include "spectral/decomposition.h"
#include "spectral/dictionary.h"
#include "spectral/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// This is 2^-23. The tests compare with it exactly, so it must have the same bits as the floor the
// library applies.
const float floor_value = 1.1920929e-7f;

// Owns every buffer a decomposition needs. p.work and s.smoothed point into its own vectors, so
// those must not be resized, and a copy would still point at the original's buffers.
struct problem {
    int atoms, points;
    std::vector<float> dict, transposed, work, smoothed;
    decomposition_parameters p{};
    activation_smoothing s{};
    problem(int a, int k, std::vector<float> d)
        : atoms(a), points(k), dict(std::move(d)), transposed((size_t)a * k),
          work(2 * ((size_t)a + 2 * (size_t)k)), smoothed((size_t)a, 0.0f)
    {
        transpose_dictionary(a, k, dict.data(), transposed.data());
        decomposition_settings_defaults(&p.settings);
        p.work = work.data();
        s.smoothed = smoothed.data();
        s.half_time = 500.0f;
        // A half time of 500 against a step of 32 gives 1 - 0.5^(32 / 500), about 0.0434.
        s.coefficient = half_time_to_coefficient(500.0f, 32.0f);
    }
    // Updates a in place from the values it holds, so calling it again with the same vector is a
    // warm start.
    float run(const std::vector<float> &v, std::vector<float> &a)
    {
        return decompose_spectrum(&p, v.data(), points, a.data(), atoms, transposed.data(),
                                  dict.data(), &s);
    }
};

std::vector<float> small_dictionary()
{
    // Three atoms of four points, one atom after the other: the first is 0.5, 0.2, 0.1, 0.05.
    return {0.5f, 0.2f, 0.1f, 0.05f, 0.1f, 0.6f, 0.2f, 0.1f, 0.05f, 0.1f, 0.4f, 0.3f};
}

TEST(decomposition, one_plain_pass_matches_the_hand_computation)
{
    problem pr(3, 4, small_dictionary());
    pr.p.settings.max_iterations = 1;
    const std::vector<float> v = {0.3f, 0.4f, 0.2f, 0.1f};
    std::vector<float> a = {0.2f, 0.5f, 0.1f};
    // The update overwrites a, and the expected values need the activations from before it.
    const std::vector<float> a0 = a;
    pr.run(v, a);
    EXPECT_EQ(pr.p.passes, 1);
    for (int i = 0; i < 3; ++i) {
        // In double, from the starting activations only. For point 0 the model is 0.5 * 0.2 + 0.1
        // * 0.5 + 0.05 * 0.1 = 0.155. No penalty appears, so this counts on the default weights
        // being zero.
        double num = 0.0, den = 0.0;
        for (int k = 0; k < 4; ++k) {
            double m = 0.0;
            for (int j = 0; j < 3; ++j) m += pr.dict[j * 4 + k] * a0[j];
            num += pr.dict[i * 4 + k] * v[k] * std::pow(m, -4.0 / 3.0);
            den += pr.dict[i * 4 + k] * std::pow(m, -1.0 / 3.0);
        }
        const double expected = (num + floor_value) / (den + floor_value) * a0[i];
        EXPECT_NEAR(a[i], expected, 1e-5 * expected) << i;
    }
}

// The cost without penalties, summed in double; it is 0 where the model equals the spectrum. It is
// evaluated on the activations left by run(), because the returned cost is the one taken after the
// last update.
double data_cost(const problem &pr, const std::vector<float> &v, const std::vector<float> &a)
{
    double e = 0.0;
    for (int k = 0; k < pr.points; ++k) {
        double m = 0.0;
        for (int j = 0; j < pr.atoms; ++j) m += pr.dict[j * pr.points + k] * a[j];
        e += 2.0 * v[k] * std::pow(m, -1.0 / 3.0) + std::pow(m, 2.0 / 3.0) -
             3.0 * std::pow(v[k], 2.0 / 3.0);
    }
    return e;
}

TEST(decomposition, returns_the_cost_with_its_active_penalties)
{
    const std::vector<float> v = {0.3f, 0.4f, 0.2f, 0.1f};
    double scale = 0.0;
    for (float x : v) scale += std::pow(x, 2.0 / 3.0);
    // The penalties are expected to be multiplied by this, the sum of v^(2/3) raised to 1.5, so
    // each weight below appears as scale times the weight.
    scale = scale * std::sqrt(scale);
    {
        problem pr(3, 4, small_dictionary());
        std::vector<float> a(3, 0.1f);
        const float j = pr.run(v, a);
        EXPECT_NEAR(j, data_cost(pr, v, a), 1e-4);
    }
    {
        problem pr(3, 4, small_dictionary());
        pr.p.settings.weight_1 = 0.5f; // L1 form
        std::vector<float> a(3, 0.1f);
        const float j = pr.run(v, a);
        const double c = a[0] + a[1] + a[2];
        EXPECT_NEAR(j, data_cost(pr, v, a) + scale * 0.5 * c, 1e-4);
    }
    {
        problem pr(3, 4, small_dictionary());
        pr.p.settings.mode = 3;
        pr.p.settings.weight_1 = 0.5f;
        pr.p.settings.weight_2 = 0.25f;
        std::vector<float> a(3, 0.1f);
        const float j = pr.run(v, a);
        const double c = a[0] + a[1] + a[2];
        const double r = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        // The second penalty written out as products of distinct atoms, rather than as half the
        // squared sum less the squares.
        const double pairs = a[0] * a[1] + a[0] * a[2] + a[1] * a[2];
        EXPECT_NEAR(j, data_cost(pr, v, a) + scale * (0.5 * (c - r) + 0.25 * pairs), 1e-4);
    }
    {
        problem pr(3, 4, small_dictionary());
        pr.p.settings.weight_3 = 1.0f;
        // s.smoothed points at this vector's storage, so the new contents must keep its size of
        // three. run() does not move the smoothed values, which lets the check below reuse them.
        pr.smoothed = {0.05f, 0.3f, 0.0f};
        std::vector<float> a(3, 0.1f);
        const float j = pr.run(v, a);
        double p3 = 0.0;
        for (int i = 0; i < 3; ++i) p3 += 0.5 * (a[i] - pr.smoothed[i]) * (a[i] - pr.smoothed[i]);
        EXPECT_NEAR(j, data_cost(pr, v, a) + scale * p3, 1e-4);
    }
}

TEST(decomposition, pass_counts_follow_iterations_and_tolerance)
{
    const std::vector<float> v = {0.3f, 0.4f, 0.2f, 0.1f};
    problem pr(3, 4, small_dictionary());
    std::vector<float> a(3, floor_value);
    pr.p.settings.max_iterations = 1;
    pr.run(v, a);
    EXPECT_EQ(pr.p.passes, 1);
    pr.p.settings.max_iterations = 57;
    // With a tolerance of 0 no relative change in cost is small enough to stop, so the pass count
    // equals the limit.
    pr.p.settings.tolerance = 0.0f;
    pr.run(v, a);
    EXPECT_EQ(pr.p.passes, 57);
    pr.p.settings.max_iterations = 1000;
    pr.p.settings.tolerance = 0.01f;
    // Back to the floor, since activations left by the 57 passes could already be settled and end
    // the next run after one pass.
    std::fill(a.begin(), a.end(), floor_value);
    pr.run(v, a);
    EXPECT_GT(pr.p.passes, 1);
    EXPECT_LT(pr.p.passes, 1000);
}

TEST(decomposition, all_zero_dictionary_stops_after_one_pass_at_the_floor)
{
    // With every model value 0, dividing by it gives infinity, and a dictionary entry of 0 times
    // infinity is NaN. The clamp then yields the floor, because fmaxf returns its other argument
    // for a NaN, and a cost that is not finite ends the loop after the first pass.
    problem pr(3, 4, std::vector<float>(12, 0.0f));
    pr.p.settings.mode = 3;
    pr.p.settings.weight_1 = pr.p.settings.weight_2 = pr.p.settings.weight_3 = 1.0f;
    const std::vector<float> v = {0.3f, 0.4f, 0.2f, 0.1f};
    std::vector<float> a = {0.5f, 0.2f, 1.0f};
    pr.run(v, a);
    EXPECT_EQ(pr.p.passes, 1);
    for (float x : a) EXPECT_EQ(x, floor_value);
}

TEST(decomposition, penalty_forms_by_mode)
{
    const std::vector<float> v = {0.3f, 0.4f, 0.2f, 0.1f};
    // A fixed 20 passes with tolerance 0, so two modes that share a formula give identical vectors
    // and can be compared exactly.
    auto solve = [&](int mode, float w1) {
        problem pr(3, 4, small_dictionary());
        pr.p.settings.mode = mode;
        pr.p.settings.weight_1 = w1;
        pr.p.settings.max_iterations = 20;
        pr.p.settings.tolerance = 0.0f;
        std::vector<float> a(3, 0.1f);
        pr.run(v, a);
        return a;
    };
    const std::vector<float> l1 = solve(1, 0.3f);
    EXPECT_EQ(solve(7, 0.3f), l1); // any mode but 2 and 3 is the L1 form
    EXPECT_EQ(solve(0, 0.3f), l1);
    EXPECT_NE(solve(2, 0.3f), l1);
    EXPECT_NE(solve(3, 0.3f), l1);
    EXPECT_NE(solve(2, 0.3f), solve(3, 0.3f));
    // Without a weight the mode does not matter, and a weight that is not a
    // number counts as no penalty.
    EXPECT_EQ(solve(2, 0.0f), solve(1, 0.0f));
    EXPECT_EQ(solve(3, NAN), solve(1, 0.0f));
}

TEST(decomposition, every_activation_stays_within_floor_and_one)
{
    problem pr(3, 4, small_dictionary());
    pr.p.settings.tolerance = 0.0f;
    pr.p.settings.max_iterations = 50;
    // With all activations at 1 the model for the first point is only 0.5 + 0.1 + 0.05 = 0.65, far
    // below 300, so the updates push upwards until the upper limit holds them.
    const std::vector<float> loud = {300.0f, 400.0f, 200.0f, 100.0f};
    std::vector<float> a(3, 0.5f);
    pr.run(loud, a);
    for (float x : a) {
        EXPECT_GE(x, floor_value);
        EXPECT_LE(x, 1.0f);
    }
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 1.0f); // saturates by design
}

TEST(smoothing, coefficient_update_and_reset)
{
    EXPECT_NEAR(half_time_to_coefficient(500.0f, 32.0f), 0.04339f, 1e-5f);
    std::vector<float> smoothed = {0.0f, 1.0f}, a = {1.0f, 0.0f};
    activation_smoothing s{smoothed.data(), 500.0f, 0.25f};
    // Each value moves a quarter of the way to its activation: 0 + 0.25 * (1 - 0) = 0.25 and 1 +
    // 0.25 * (0 - 1) = 0.75.
    smooth_activations(&s, a.data(), 2);
    EXPECT_FLOAT_EQ(smoothed[0], 0.25f);
    EXPECT_FLOAT_EQ(smoothed[1], 0.75f);
    reset_activations(a.data(), 2);
    EXPECT_EQ(a[0], floor_value);
    EXPECT_EQ(a[1], floor_value);
}

// A voice dictionary explains its own templates and their mixtures.
struct voice : ::testing::Test {
    // The range 36..86 has 51 notes, and the 52nd atom is the residual in the last row. The 87
    // points are the notes 31..117, so they reach past the range at both ends.
    static constexpr int lowest = 36, highest = 86, points = 87, atoms = 52;
    std::vector<float> window = std::vector<float>(2048);
    std::vector<float> dict = std::vector<float>((size_t)atoms * points);
    void SetUp() override
    {
        analysis_window w{};
        w.values = window.data();
        sine_window(&w, 2048, false, true);
        std::vector<float> omega, scratch(2048), work(4096);
        for (int n = 31; n <= 117; ++n) omega.push_back(midi_to_omega((float)n, 440.0f, 16000));
        interpolator *p = interpolator_open(16000, 4096, 512, omega.data(), points);
        dictionary_synthesis d = {};
        d.lowest_note = lowest;
        d.highest_note = highest;
        d.concert_pitch = 440.0f;
        d.rate = 16000;
        d.top_note = 119;
        d.harmonic_count = 31;
        d.decay = 2.0f;
        d.point_frequencies = omega.data();
        d.point_count = points;
        d.bin_interpolator = p;
        d.window = window.data();
        d.window_length = 2048;
        d.scratch = scratch.data();
        d.fft_work = work.data();
        d.fft_size = 4096;
        d.target_level = -20.0f;
        compute_dictionary(&d, dict.data());
        // The interpolator is needed only while the dictionary is computed; the tests read nothing
        // but dict afterwards.
        interpolator_close(&p);
    }
    std::vector<float> row(int note) const
    {
        // Rows follow the notes from the lowest up: note 69 is row 33 and starts at 33 * 87 =
        // 2871.
        return std::vector<float>(dict.begin() + (note - lowest) * points,
                                  dict.begin() + (note - lowest + 1) * points);
    }
};

std::vector<int> ranking(const std::vector<float> &a)
{
    // One less than the activations, which leaves the residual atom out of the ranking.
    std::vector<int> order(a.size() - 1);
    for (size_t i = 0; i < order.size(); ++i) order[i] = (int)i;
    std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x] > a[y]; });
    return order;
}

TEST_F(voice, template_and_mixture_activate_their_atoms)
{
    for (int mode : {1, 3}) {
        problem pr(atoms, points, dict);
        pr.p.settings.mode = mode;
        pr.p.settings.weight_1 = pr.p.settings.weight_2 = pr.p.settings.weight_3 = 1.0f;
        std::vector<float> a(atoms, floor_value);
        for (int frame = 0; frame < 5; ++frame) {
            pr.run(row(69), a);
            // The penalties are on here, so the smoothed values follow each frame, as the next one
            // is pulled towards them.
            smooth_activations(&pr.s, a.data(), atoms);
        }
        EXPECT_EQ(ranking(a)[0], 69 - lowest) << mode;

        std::vector<float> mix = row(60);
        const std::vector<float> g = row(67);
        // The mixture is exactly row 60 plus 0.8 of row 67, so a good fit has activations near 1
        // and 0.8.
        for (int k = 0; k < points; ++k) mix[k] += 0.8f * g[k];
        std::vector<float> b(atoms, floor_value);
        // Keeps the default settings, so no penalty weight set above shifts the two levels being
        // checked.
        problem plain(atoms, points, dict);
        for (int frame = 0; frame < 5; ++frame) plain.run(mix, b);
        const std::vector<int> order = ranking(b);
        EXPECT_EQ(order[0], 60 - lowest);
        EXPECT_EQ(order[1], 67 - lowest);
        EXPECT_NEAR(b[60 - lowest], 1.0f, 0.1f);
        EXPECT_NEAR(b[67 - lowest], 0.8f, 0.1f);
    }
}

TEST_F(voice, silence_keeps_the_notes_at_the_floor)
{
    problem pr(atoms, points, dict);
    pr.p.settings.mode = 3;
    pr.p.settings.weight_1 = pr.p.settings.weight_2 = pr.p.settings.weight_3 = 1.0f;
    pr.p.settings.max_iterations = 100;
    pr.p.settings.tolerance = 0.001f;
    const std::vector<float> v(points, floor_value);
    std::vector<float> a(atoms, floor_value);
    // The activations are not reset between the runs, so any slow growth of a note would add up
    // over ten frames.
    for (int frame = 0; frame < 10; ++frame) pr.run(v, a);
    // Only the residual takes up the floor-level spectrum, and barely.
    for (int i = 0; i < atoms - 1; ++i) EXPECT_LT(a[i], 1e-6f) << i;
    // The residual is the last atom, index 51, and is allowed a limit ten times higher than the
    // notes.
    EXPECT_LT(a[atoms - 1], 1e-5f);
}

} // namespace
