// The product's analysis settings: what each road sets, the key and scale
// each "scale" choice sends, and the latency a host is told.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis_setup.h"
#include "support/instance.h"

using namespace instance;

namespace {

// A fresh instance at the file road's rate and block size, closed at the end of the scope, so no
// setting leaks from one test or case into another.
struct Opened {
    ombrel_instance *in = ombrel_open(analysis_setup::file_rate, analysis_setup::file_block);
    ~Opened() { ombrel_close(&in); }
};

struct IntSetting {
    int32_t key;
    int32_t value;
};
// Kept apart from the integer settings because a slot's bytes must be read back as the type stored
// in them: get_float here, get_int there.
struct FloatSetting {
    int32_t key;
    float value;
};

// The conditioning and decomposition both roads share.
const IntSetting shared_ints[] = {
    {OMBREL_KEY_LOUDNESS_METER, 0}, {OMBREL_KEY_LEVELER, 0}, {OMBREL_KEY_EQ_BAND1_TYPE, 0},
    {OMBREL_KEY_PENALTY_MODE, 1},   {OMBREL_KEY_METRICAL_LEVELS, 0}, {OMBREL_KEY_NOTES, 0},
    {OMBREL_KEY_CHORDS, 0},         {OMBREL_KEY_MELODY, 1},          {OMBREL_KEY_MELODY_LINES, 1},
};
const FloatSetting shared_floats[] = {
    {OMBREL_KEY_LOW_CUT_FREQUENCY, 65.40639f}, {OMBREL_KEY_EQ_BAND1_FREQUENCY, 163.52f},
    {OMBREL_KEY_EQ_BAND1_GAIN, 1.96f},         {OMBREL_KEY_EQ_BAND2_GAIN, -3.0f},
    {OMBREL_KEY_EQ_BAND3_GAIN, -6.0f},         {OMBREL_KEY_HARMONIC_DECAY, 2.0f},
    {OMBREL_KEY_PENALTY_WEIGHT_1, 1.0f},       {OMBREL_KEY_PENALTY_WEIGHT_2, 1.0f},
    {OMBREL_KEY_PENALTY_WEIGHT_3, 1.0f},
};

// Call after a road's settings have been applied. Many expected values are 0, yet a key that
// cannot be read still fails, since the getters then return -12345. The key is printed because all
// checks share two lines.
void expect_shared_settings(ombrel_instance *in)
{
    for (const IntSetting &s : shared_ints) EXPECT_EQ(s.value, get_int(in, s.key)) << "key " << s.key;
    for (const FloatSetting &s : shared_floats) EXPECT_FLOAT_EQ(s.value, get_float(in, s.key)) << "key " << s.key;
}

TEST(AnalysisSetup, RealTimeRoadListensForTheMelodyAloneWithBoundedPasses)
{
    Opened o;
    // Never given any settings, so it supplies the library's own defaults for comparison and the
    // test needs no copy of their values.
    Opened defaults;
    analysis_setup::apply_realtime_settings(o.in);
    expect_shared_settings(o.in);
    EXPECT_EQ(1, get_int(o.in, OMBREL_KEY_REALTIME_OUTPUT));
    EXPECT_EQ(0, get_int(o.in, OMBREL_KEY_OFFLINE));
    EXPECT_EQ(0, get_int(o.in, OMBREL_KEY_POST_PROCESSING));
    EXPECT_EQ(100, get_int(o.in, OMBREL_KEY_MAX_ITERATIONS));
    EXPECT_FLOAT_EQ(0.001f, get_float(o.in, OMBREL_KEY_TOLERANCE));
    // The meter recognizer keeps the library's default.
    EXPECT_EQ(get_int(defaults.in, OMBREL_KEY_METER), get_int(o.in, OMBREL_KEY_METER));
}

TEST(AnalysisSetup, FileConversionKeepsTheLibraryDefaultsOfTheRealTimeKeys)
{
    Opened o;
    Opened defaults;
    analysis_setup::apply_file_settings(o.in);
    expect_shared_settings(o.in);
    // Here the two roads differ: this one switches the meter recognizer off, while the real-time
    // road leaves it at its default.
    EXPECT_EQ(0, get_int(o.in, OMBREL_KEY_METER));
    for (int32_t key : {OMBREL_KEY_REALTIME_OUTPUT, OMBREL_KEY_OFFLINE, OMBREL_KEY_POST_PROCESSING,
                        OMBREL_KEY_MAX_ITERATIONS})
        EXPECT_EQ(get_int(defaults.in, key), get_int(o.in, key)) << "key " << key;
    // Compared exactly, unlike the shared floats: both sides should be the same untouched default.
    EXPECT_EQ(get_float(defaults.in, OMBREL_KEY_TOLERANCE), get_float(o.in, OMBREL_KEY_TOLERANCE));
}

TEST(AnalysisSetup, EachScaleChoiceSendsItsKeyScaleAndDetection)
{
    using analysis_setup::ScaleChoice;
    // The scale is what goes in; key, sent and detection are what must be read back from the
    // instance.
    struct Case {
        const char *name;
        analysis_setup::Scale scale;
        ombrel_key key;
        ombrel_scale sent;
        int32_t detection;
    };
    // The first two cases pass the same mode 1 and tonic 5 as the custom A minor, yet expect a key
    // of -1, -1: outside Custom those two numbers must have no effect. The tonic index is not a
    // pitch class, as 5 becomes 9 in the minor case and 6 becomes 7 in the major one.
    const Case cases[] = {
        {"chromatic", {ScaleChoice::Chromatic, 1, 5}, {-1, -1}, {12, 0, -1}, 0},
        {"automatic", {ScaleChoice::Automatic, 1, 5}, {-1, -1}, {-1, 0, -1}, 1},
        // A natural minor: the sixth mode on pitch class 9.
        {"custom A minor", {ScaleChoice::Custom, 1, 5}, {1, 5}, {2, 6, 9}, 0},
        {"custom G major", {ScaleChoice::Custom, 0, 6}, {0, 6}, {2, 1, 7}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        ASSERT_TRUE(analysis_setup::apply_key_and_scale(o.in, c.scale));
        EXPECT_EQ(c.detection, get_int(o.in, OMBREL_KEY_KEY_DETECTION));
        const auto *key = static_cast<const ombrel_key *>(get_pointer(o.in, OMBREL_KEY_KEY));
        // Must stop the test when null, as the lines below read through the pointer.
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(c.key.mode, key->mode);
        EXPECT_EQ(c.key.tonic_index, key->tonic_index);
        const auto *scale = static_cast<const ombrel_scale *>(get_pointer(o.in, OMBREL_KEY_SCALE));
        ASSERT_NE(nullptr, scale);
        EXPECT_EQ(c.sent.kind, scale->kind);
        EXPECT_EQ(c.sent.scale_type, scale->scale_type);
        EXPECT_EQ(c.sent.tonic_pc, scale->tonic_pc);
    }
}

TEST(AnalysisSetup, ScaleValuesOutsideTheChoicesAreChromatic)
{
    using analysis_setup::ScaleChoice;
    EXPECT_EQ(ScaleChoice::Chromatic, analysis_setup::scale_choice(0));
    EXPECT_EQ(ScaleChoice::Automatic, analysis_setup::scale_choice(1));
    EXPECT_EQ(ScaleChoice::Custom, analysis_setup::scale_choice(2));
    // Covers both sides of the valid range 0 to 2, with 3 as the first value past it.
    for (int other : {-1, 3, 12, 255}) EXPECT_EQ(ScaleChoice::Chromatic, analysis_setup::scale_choice(other)) << other;
}

TEST(AnalysisSetup, InitialisesTheVoiceWithTheProcessorsGeometry)
{
    Opened o;
    ombrel_instrument voice;
    ASSERT_TRUE(analysis_setup::initialize_voice(o.in, &voice));
    EXPECT_EQ(1, voice.subtype);
    // Both ends count: 86 - 36 + 1 = 51. The notes array is checked as a lowest and highest pair,
    // not as a list of 51 pitches.
    EXPECT_EQ(51, voice.count);
    ASSERT_NE(nullptr, voice.notes);
    EXPECT_EQ(36, voice.notes[0]);
    EXPECT_EQ(86, voice.notes[1]);
    EXPECT_EQ(51, get_int(o.in, OMBREL_KEY_NOTE_COUNT));
    // Half the FFT size: 4096 points.
    EXPECT_EQ(2048, get_int(o.in, OMBREL_KEY_SPECTRUM_BINS));
}

// The latency is given in samples at 16 kHz and scaled to the host's rate before rounding. With
// 428.24 at 48 kHz that is 1284.72, so 1285; rounding first would give 428 x 3 = 1284.
TEST(AnalysisSetup, HostLatencyRoundsToTheNearestTiesToEven)
{
    // 125 samples at 16 kHz are exactly 2^-7 s, so these products are exact.
    struct Case {
        double rate;
        int samples;
    };
    // At 125 / 16000 = 1/128 s the products are 0.5, 1.5, 2.5, 3.5 and 125. The four ties go to 0,
    // 2, 2 and 4; rounding halves up would give 1 and 3 for the first and third.
    for (const Case &c : {Case{64.0, 0}, Case{192.0, 2}, Case{320.0, 2}, Case{448.0, 4}, Case{16000.0, 125}})
        EXPECT_EQ(c.samples, analysis_setup::host_latency_samples(125.0f, c.rate)) << c.rate;
    // At 48 kHz a host hears three samples for each of the library's.
    EXPECT_EQ(1285, analysis_setup::host_latency_samples(428.24f, 48000.0));
    EXPECT_EQ(0, analysis_setup::host_latency_samples(0.0f, 44100.0));
}

} // namespace
