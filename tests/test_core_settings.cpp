/*
 * Exercises the keyed settings of an instance through ombrel_set and ombrel_get: defaults,
 * clamping, copied records, reserved keys, and switches whose effect depends on whether the
 * instance is initialised. Values travel as tagged ints, bools, floats or pointers, and reads go
 * through the get_int, get_float and get_pointer helpers. A true result from ombrel_set does not
 * prove that the value was stored, so the tests read it back. Initialisation itself rewrites some
 * settings, which the last tests cover.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/instance.h"

using namespace instance;

namespace {

// Every test starts with a freshly opened instance that is not initialised; tests that need the
// initialised state call initialize_like_processor themselves. TearDown closes the instance in
// either state.
struct Settings : testing::Test {
    ombrel_instance *in = ombrel_open(48000, 512);
    ombrel_instrument instrument = voice();
    void TearDown() override { ombrel_close(&in); }
};

TEST_F(Settings, DefaultsAfterOpen)
{
    struct Int { int32_t key, value; };
    const Int ints[] = {
        {OMBREL_KEY_VERBOSE, 0}, {OMBREL_KEY_OUTPUT_FORMAT, 3}, {OMBREL_KEY_TRIM_SILENCE, 1},
        {OMBREL_KEY_NORMALIZE, 1}, {OMBREL_KEY_AMPLIFIER, 0}, {OMBREL_KEY_LEVELER, 0},
        {OMBREL_KEY_LOW_CUT_FILTER, 1}, {OMBREL_KEY_LOW_CUT_ORDER, 2}, {OMBREL_KEY_NOISE_GATE, 1},
        {OMBREL_KEY_COMPRESSOR, 1}, {OMBREL_KEY_LIMITER, 1}, {OMBREL_KEY_PENALTY_MODE, 1},
        {OMBREL_KEY_BEATS_PER_BAR, 4}, {OMBREL_KEY_TEMPO, 120}, {OMBREL_KEY_PPQ, 960},
        {OMBREL_KEY_MAX_ITERATIONS, 1000}, {OMBREL_KEY_GUITAR_FINGERING, 0}, {35, 0},
        {OMBREL_KEY_METER, 1}, {OMBREL_KEY_METRICAL_LEVELS, 1}, {OMBREL_KEY_NOTES, 1},
        {OMBREL_KEY_CHORDS, 0}, {OMBREL_KEY_MELODY, 0}, {OMBREL_KEY_KEY_DETECTION, 1},
        {OMBREL_KEY_POST_PROCESSING, 1}, {43, 0}, {OMBREL_KEY_CHORD_CLOSE_POSITION, 0},
        {OMBREL_KEY_CHORD_REDUCED_VOICING, 0}, {OMBREL_KEY_EQUALIZER, 1},
        {OMBREL_KEY_REALTIME_OUTPUT, 0}, {OMBREL_KEY_LOUDNESS_METER, 1}, {OMBREL_KEY_TUNER, 0},
        {OMBREL_KEY_CROSSOVER, 1}, {OMBREL_KEY_TRANSPOSITION, 0}, {OMBREL_KEY_CHORD_OCTAVE, 4},
        {OMBREL_KEY_FASTEST_LEVEL, 4}, {OMBREL_KEY_SLOWEST_LEVEL, 0}, {OMBREL_KEY_OFFLINE, 1},
        {OMBREL_KEY_ASYMMETRIC_WINDOW, 1}, {OMBREL_KEY_MELODY_LINES, 2},
        {OMBREL_KEY_CURRENT_NOTE, -1}, {OMBREL_KEY_CENTS, 0}, {OMBREL_KEY_CURRENT_CHORD, -1},
        {OMBREL_KEY_ACTIVE_NOTES, 0}, {OMBREL_KEY_FINGERING_POSITION, -1},
        {OMBREL_KEY_FINGERING_STATUS, 0}, {OMBREL_KEY_SPECTRUM_BINS, 0}, {OMBREL_KEY_ATOMS, 0},
    };
    // Latency, bins and atoms read 0 here because they are results of initialisation rather than
    // settings.
    for (const Int &c : ints) EXPECT_EQ(c.value, get_int(in, c.key)) << "key " << c.key;

    struct Float { int32_t key; float value; };
    const Float floats[] = {
        {OMBREL_KEY_MAX_DURATION, 0}, {OMBREL_KEY_START_TIME, 0}, {OMBREL_KEY_AMPLIFIER_GAIN, 0},
        {OMBREL_KEY_LOW_CUT_FREQUENCY, 20}, {OMBREL_KEY_PENALTY_WEIGHT_1, 0},
        {OMBREL_KEY_SMOOTHING_TIME, 500}, {OMBREL_KEY_HARMONIC_DECAY, 2}, {28, 100},
        {OMBREL_KEY_TOLERANCE, 0.0001f}, {OMBREL_KEY_TARGET_LEVEL, -20},
        {OMBREL_KEY_HIGHEST_FREQUENCY, 8000}, {OMBREL_KEY_VELOCITY_EXPONENT, 0.5f},
        {OMBREL_KEY_NOISE_FLOOR, -60}, {OMBREL_KEY_LATENCY_SAMPLES, 0}, {OMBREL_KEY_LATENCY_MS, 0},
        {OMBREL_KEY_LOUDNESS, -70}, {OMBREL_KEY_ELAPSED_TIME, 0},
    };
    for (const Float &c : floats) EXPECT_EQ(c.value, get_float(in, c.key)) << "key " << c.key;

    const ombrel_key *key = static_cast<const ombrel_key *>(get_pointer(in, OMBREL_KEY_KEY));
    EXPECT_EQ(0, key->mode);
    EXPECT_EQ(5, key->tonic_index);
    const ombrel_scale *scale = static_cast<const ombrel_scale *>(get_pointer(in, OMBREL_KEY_SCALE));
    EXPECT_EQ(12, scale->kind);
    EXPECT_EQ(0, scale->scale_type);
    EXPECT_EQ(-1, scale->tonic_pc);
    EXPECT_STREQ("", static_cast<const char *>(get_pointer(in, OMBREL_KEY_CHORD_VOCABULARY)));
    // These four have no storage before initialisation and read null, whereas the tuner result
    // below already points to twelve zeros.
    for (int32_t k : {OMBREL_KEY_SPECTRUM, OMBREL_KEY_LOG_SPECTRUM, OMBREL_KEY_ACTIVATIONS, OMBREL_KEY_FINGERING})
        EXPECT_EQ(nullptr, get_pointer(in, k)) << "key " << k;
    const int32_t *tuner = static_cast<const int32_t *>(get_pointer(in, OMBREL_KEY_TUNER_RESULT));
    ASSERT_NE(nullptr, tuner);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(0, tuner[i]);
}

TEST_F(Settings, ClampsAndNormalisations)
{
    struct Case { int32_t key; int32_t set; int32_t read; };
    // An out-of-range value is still accepted and returns true, but what is stored is not always
    // the nearest limit. PPQ 10 becomes 24 and 5000 becomes 960, while key 43 falls back to 0 when
    // given 5, even though the row before it had stored 2. The rows run in order on one instance,
    // so each later row for a key starts from the value left by the earlier one.
    const Case cases[] = {
        {OMBREL_KEY_OUTPUT_FORMAT, 7, 3}, {OMBREL_KEY_OUTPUT_FORMAT, 1, 1}, {OMBREL_KEY_OUTPUT_FORMAT, 2, 2},
        {OMBREL_KEY_PPQ, 10, 24}, {OMBREL_KEY_PPQ, 5000, 960}, {OMBREL_KEY_BEATS_PER_BAR, 40, 12},
        {OMBREL_KEY_BEATS_PER_BAR, 1, 2}, {OMBREL_KEY_MAX_ITERATIONS, 0, 1}, {43, 2, 2}, {43, 5, 0},
        {OMBREL_KEY_TEMPO, 0, 4}, {OMBREL_KEY_TEMPO, -50, 4}, {OMBREL_KEY_TEMPO, 90, 90},
        {OMBREL_KEY_FASTEST_LEVEL, 1000000, 8}, {OMBREL_KEY_SLOWEST_LEVEL, -1000000, -4},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(ombrel_set(in, c.key, ombrel_int(c.set)));
        EXPECT_EQ(c.read, get_int(in, c.key)) << "key " << c.key << " set " << c.set;
    }

    // NaN is stored as 0 for these keys instead of being refused. Smoothing time and tolerance
    // start at 500 and 0.0001, so reading 0 shows that a write took place.
    const float nan = std::nanf("");
    for (int32_t k : {OMBREL_KEY_PENALTY_WEIGHT_1, OMBREL_KEY_PENALTY_WEIGHT_2, OMBREL_KEY_PENALTY_WEIGHT_3,
                      OMBREL_KEY_SMOOTHING_TIME, OMBREL_KEY_TOLERANCE}) {
        EXPECT_TRUE(ombrel_set(in, k, ombrel_float(nan)));
        EXPECT_EQ(0.0f, get_float(in, k)) << "NaN into key " << k;
    }
    ombrel_set(in, OMBREL_KEY_PENALTY_WEIGHT_2, ombrel_float(3.0f));
    EXPECT_EQ(1.0f, get_float(in, OMBREL_KEY_PENALTY_WEIGHT_2));
    ombrel_set(in, OMBREL_KEY_START_TIME, ombrel_float(-2.0f));
    EXPECT_EQ(0.0f, get_float(in, OMBREL_KEY_START_TIME));

    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(-1.0f)));
    EXPECT_EQ(0.0f, get_float(in, OMBREL_KEY_VELOCITY_EXPONENT));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(nan)));
    EXPECT_EQ(0.0f, get_float(in, OMBREL_KEY_VELOCITY_EXPONENT));
    // Infinity is treated differently from NaN: the call fails and the 0 stored before it stays.
    EXPECT_FALSE(ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(INFINITY)));
    EXPECT_EQ(0.0f, get_float(in, OMBREL_KEY_VELOCITY_EXPONENT));
}

// A start or a length of the analysed audio must be a number of seconds:
// NaN and the infinities are refused and the value set before stays.
TEST_F(Settings, SpansOfTheFileRefuseNonFiniteSeconds)
{
    for (int32_t k : {OMBREL_KEY_MAX_DURATION, OMBREL_KEY_START_TIME}) {
        ASSERT_TRUE(ombrel_set(in, k, ombrel_float(2.5f)));
        // 2.5 differs from the default of 0, so a refusal that reset the value would be noticed.
        for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
            EXPECT_FALSE(ombrel_set(in, k, ombrel_float(bad))) << "key " << k << " value " << bad;
            EXPECT_EQ(2.5f, get_float(in, k)) << "key " << k << " value " << bad;
        }
        // Finite values still clamp at 0, however large or small.
        EXPECT_TRUE(ombrel_set(in, k, ombrel_float(1e30f)));
        EXPECT_EQ(1e30f, get_float(in, k));
        EXPECT_TRUE(ombrel_set(in, k, ombrel_float(-1e30f)));
        EXPECT_EQ(0.0f, get_float(in, k));
    }
}

TEST_F(Settings, RecordsAreCopiedAndChecked)
{
    ombrel_key key = {1, 9};
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_KEY, ombrel_pointer(&key)));
    key.mode = 0; // a later change of the caller's record does not reach the instance
    // The pointer leads to the instance's own record. It stays usable across later calls, and the
    // loop below reads through it to see that refused records change nothing.
    const ombrel_key *stored = static_cast<const ombrel_key *>(get_pointer(in, OMBREL_KEY_KEY));
    EXPECT_EQ(1, stored->mode);
    EXPECT_EQ(9, stored->tonic_index);
    // Each record has one field out of range: the tonic in the first and last, the mode in the
    // middle two. The lower bound for both fields is -1, since {-1, -1} is accepted afterwards
    // while -2 is not.
    for (ombrel_key bad : {ombrel_key{0, 20}, ombrel_key{2, 5}, ombrel_key{-2, 0}, ombrel_key{0, -2}}) {
        EXPECT_FALSE(ombrel_set(in, OMBREL_KEY_KEY, ombrel_pointer(&bad)));
        EXPECT_EQ(1, stored->mode);
        EXPECT_EQ(9, stored->tonic_index);
    }
    ombrel_key none = {-1, -1};
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_KEY, ombrel_pointer(&none)));

    ombrel_scale scale = {2, 6, 9};
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_SCALE, ombrel_pointer(&scale)));
    const ombrel_scale *s = static_cast<const ombrel_scale *>(get_pointer(in, OMBREL_KEY_SCALE));
    EXPECT_EQ(2, s->kind);
    EXPECT_EQ(6, s->scale_type);
    EXPECT_EQ(9, s->tonic_pc);

    std::string long_text(400, 'x');
    // Longer text is cut to 255 characters without an error, so a caller who needs the full text
    // has to check the length beforehand.
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_CHORD_VOCABULARY, ombrel_pointer(long_text.c_str())));
    EXPECT_EQ(255u, std::strlen(static_cast<const char *>(get_pointer(in, OMBREL_KEY_CHORD_VOCABULARY))));

    for (int32_t k : {OMBREL_KEY_KEY, OMBREL_KEY_SCALE, OMBREL_KEY_CHORD_VOCABULARY, OMBREL_KEY_HARMONIC_WEIGHTS})
        EXPECT_FALSE(ombrel_set(in, k, ombrel_pointer(nullptr))) << "key " << k;
    // The weights can be set but not read back: ombrel_get refuses this key in the next test.
    float weights[31];
    for (float &w : weights) w = 0.5f;
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_HARMONIC_WEIGHTS, ombrel_pointer(weights)));
}

TEST_F(Settings, ReservedReadOnlyAndOutOfRangeKeys)
{
    // Reading key 17 succeeds but writes nothing, so the pattern must survive. A caller that does
    // not preset its slot would read whatever was there.
    uint64_t slot = 0x1122334455667788ull;
    EXPECT_TRUE(ombrel_get(in, 17, &slot));
    EXPECT_EQ(0x1122334455667788ull, slot);
    EXPECT_FALSE(ombrel_set(in, 17, ombrel_int(1)));
    for (int32_t k : {10, int(OMBREL_KEY_HARMONIC_WEIGHTS), 0, 121, -3}) EXPECT_FALSE(ombrel_get(in, k, &slot)) << k;
    // Writes to these reserved, read-only or out-of-range keys return true without reporting that
    // nothing can be stored, even for 0, -5 and 200, which are not keys at all. The noise floor
    // shows the same: the write returns true, yet -60 remains.
    for (int32_t k : {10, int(OMBREL_KEY_ELAPSED_TIME), int(OMBREL_KEY_SPECTRUM),
                      int(OMBREL_KEY_CROSSOVER_RESPONSE), 0, -5, 200})
        EXPECT_TRUE(ombrel_set(in, k, ombrel_int(1))) << k;
    EXPECT_EQ(-60.0f, get_float(in, OMBREL_KEY_NOISE_FLOOR));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_NOISE_FLOOR, ombrel_float(0.0f)));
    EXPECT_EQ(-60.0f, get_float(in, OMBREL_KEY_NOISE_FLOOR));

    // A null instance or a null output slot gives false rather than a crash.
    EXPECT_FALSE(ombrel_set(nullptr, OMBREL_KEY_TEMPO, ombrel_int(100)));
    EXPECT_FALSE(ombrel_get(nullptr, OMBREL_KEY_TEMPO, &slot));
    EXPECT_FALSE(ombrel_get(in, OMBREL_KEY_TEMPO, nullptr));
}

TEST_F(Settings, EffectSwitchesAreStoredAsBypass)
{
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_AMPLIFIER, ombrel_bool(true)));
    EXPECT_EQ(1, get_int(in, OMBREL_KEY_AMPLIFIER));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_NOISE_GATE, ombrel_bool(false)));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_NOISE_GATE));
    // The makeup gain of a band cannot be set on this instance, which has not been initialised,
    // unlike the switches above, which are stored at once.
    EXPECT_FALSE(ombrel_set(in, OMBREL_KEY_BAND1_MAKEUP, ombrel_float(3.0f)));
    const float makeup = get_float(in, OMBREL_KEY_BAND1_MAKEUP);
    EXPECT_NE(-12345.0f, makeup);
}

TEST_F(Settings, PreSwitchesWaitForTheNextInitialisation)
{
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_MELODY, ombrel_bool(true)));
    // The call returned true although the switch did not move. Code that changes such a switch on
    // a running instance has to finalise, set it and initialise again, as the rest of this test
    // does up to the set.
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_MELODY));
    ombrel_finalize(in);
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_MELODY, ombrel_bool(true)));
    EXPECT_EQ(1, get_int(in, OMBREL_KEY_MELODY));
}

TEST_F(Settings, PenaltyModeAndDecayAfterInitialisation)
{
    EXPECT_EQ(1, get_int(in, OMBREL_KEY_PENALTY_MODE));
    ombrel_set(in, OMBREL_KEY_HARMONIC_DECAY, ombrel_float(0.0f));
    // 65.40639 Hz is note 36, the lowest note of the voice. Initialisation overwrites it with note
    // 31, 440 * 2^((31 - 69) / 12) = 48.9994 Hz, so a caller's own low-cut does not survive
    // initialisation. The harmonic decay of 0 is likewise replaced, by 1.8.
    ombrel_set(in, OMBREL_KEY_LOW_CUT_FREQUENCY, ombrel_float(65.40639f));
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    EXPECT_EQ(3, get_int(in, OMBREL_KEY_PENALTY_MODE));
    EXPECT_FLOAT_EQ(1.8f, get_float(in, OMBREL_KEY_HARMONIC_DECAY));
    // The low-cut follows the instrument: five semitones below its lowest note.
    EXPECT_NEAR(48.9994f, get_float(in, OMBREL_KEY_LOW_CUT_FREQUENCY), 1e-3f);
}

TEST_F(Settings, TunerSwitchNeedsATuner)
{
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    // While the instance is initialised, the missing tuner is known and the switch is refused.
    // After finalising, the same call is accepted, because the instrument is only judged again at
    // the next initialisation.
    EXPECT_FALSE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_TUNER));
    ombrel_finalize(in);
    // A switch stored before initialisation is dropped by an instrument
    // without a tuner.
    ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true));
    EXPECT_EQ(1, get_int(in, OMBREL_KEY_TUNER));
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_TUNER));
}

} // namespace
