/*
 * Drives an instance through open, initialise, process, finalise and close, and checks what
 * survives each step. ombrel_open takes the input rate and the largest block; the input ring,
 * event array and spectra exist only between a successful ombrel_initialize and ombrel_finalize.
 * Analysis runs at 16 kHz whatever the input rate, so hop, window and FFT sizes count 16 kHz
 * samples. A refused initialisation returns false and leaves the readable sizes as they were
 * before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "instance/instance.h"
#include "support/instance.h"

using namespace instance;

namespace {

// The result is the length of the whole text, 15 characters, even when the buffer is shorter. Four
// bytes hold three characters and the terminator, so a caller detects a cut by comparing: 15 >= 4.
TEST(Version, FullAndCutText)
{
    char text[256];
    EXPECT_EQ(15, ombrel_version(text, sizeof text));
    EXPECT_STREQ("2.7.58 20250721", text);
    char small[4];
    EXPECT_EQ(15, ombrel_version(small, sizeof small));
    EXPECT_STREQ("2.7", small);
}

TEST(Lifecycle, RepeatedCycleAndDoubleClose)
{
    ombrel_instance *in = ombrel_open(48000, 512);
    ombrel_instrument instrument = voice();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(initialize_like_processor(in, &instrument)) << "round " << round;
        EXPECT_TRUE(in->initialized);
        // A hop of 512 samples at 16 kHz takes 512 * 3 = 1536 frames at 48 kHz, so the three
        // blocks complete exactly one hop and finalising follows real analysis, not just
        // buffering.
        const std::vector<float> tone(1536, 0.25f);
        ombrel_process(in, tone.data(), 512, nullptr);
        ombrel_process(in, tone.data() + 512, 512, nullptr);
        ombrel_process(in, tone.data() + 1024, 512, nullptr);
        ombrel_finalize(in);
        EXPECT_FALSE(in->initialized);
        EXPECT_EQ(nullptr, in->input_ring);
        EXPECT_EQ(nullptr, in->event_array);
        EXPECT_EQ(nullptr, get_pointer(in, OMBREL_KEY_SPECTRUM));
        // Sizes of the last initialisation stay readable; the tuner result
        // and the chroma read cleared storage.
        EXPECT_EQ(51, get_int(in, OMBREL_KEY_NOTE_COUNT));
        const float *chroma = static_cast<const float *>(get_pointer(in, OMBREL_KEY_CHROMA));
        const int32_t *tuner = static_cast<const int32_t *>(get_pointer(in, OMBREL_KEY_TUNER_RESULT));
        ASSERT_NE(nullptr, chroma);
        ASSERT_NE(nullptr, tuner);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(0.0f, chroma[i]);
            EXPECT_EQ(0, tuner[i]);
        }
    }
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    ombrel_close(&in); // finalises first
    // Close takes the address of the handle and nulls it, which turns the second close into a call
    // on a null instance; the calls after it pass null directly.
    EXPECT_EQ(nullptr, in);
    ombrel_close(&in);
    ombrel_close(nullptr);
    ombrel_reset(nullptr);
    ombrel_finalize(nullptr);
    ombrel_print(nullptr);
}

TEST(Lifecycle, ProcessorGeometry)
{
    ombrel_instance *in = ombrel_open(48000, 512);
    ombrel_instrument instrument = voice();
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    EXPECT_EQ(51, get_int(in, OMBREL_KEY_NOTE_COUNT));
    // One atom more than there are notes. The 87 log-spectrum points lie a semitone apart from
    // note 31 to note 117.
    EXPECT_EQ(52, get_int(in, OMBREL_KEY_ATOMS));
    EXPECT_EQ(87, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS));
    EXPECT_EQ(2048, get_int(in, OMBREL_KEY_SPECTRUM_BINS));
    // Overlap is window minus hop, 2048 - 512. A hop lasts 512 / 16000 s = 32 ms, and 60000 / 32
    // gives 1875 frames a minute.
    EXPECT_EQ(1536, in->overlap);
    EXPECT_EQ(1875, in->frames_per_minute);
    EXPECT_FLOAT_EQ(32.0f, in->frame_ms);
    // The ring grows with the block as well as the hop: 3094 is 2 * 1547, and the 5643 further
    // down is 4096 + 1547, where 1547 is slightly more than one hop of 1536 input frames.
    EXPECT_EQ(3094, in->input_ring_frames);
    EXPECT_NE(nullptr, get_pointer(in, OMBREL_KEY_SPECTRUM));
    EXPECT_NE(nullptr, get_pointer(in, OMBREL_KEY_LOG_SPECTRUM));
    const float *activations = static_cast<const float *>(get_pointer(in, OMBREL_KEY_ACTIVATIONS));
    ASSERT_NE(nullptr, activations);
    EXPECT_EQ(std::ldexp(1.0f, -23), activations[0]);
    EXPECT_EQ(-1, get_int(in, OMBREL_KEY_CURRENT_NOTE));
    // Both values give the same delay: 428.24 samples at 16 kHz are 428.24 / 16 = 26.765 ms, so
    // the count is not in input frames.
    EXPECT_NEAR(428.24f, get_float(in, OMBREL_KEY_LATENCY_SAMPLES), 0.01f);
    EXPECT_NEAR(26.765f, get_float(in, OMBREL_KEY_LATENCY_MS), 0.01f);
    ombrel_close(&in);

    in = ombrel_open(48000, 4096);
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    EXPECT_EQ(5643, in->input_ring_frames);
    ombrel_close(&in);
}

TEST(Lifecycle, FftSizeIsRoundedUpToAPowerOfTwo)
{
    ombrel_instrument instrument = voice();
    for (int32_t requested : {3000, 4096, 2048}) {
        ombrel_instance *in = ombrel_open(16000, 512);
        ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, requested, OMBREL_INSTRUMENT_VOICE,
                                      &instrument, 440.0f, nullptr))
            << requested;
        EXPECT_EQ(requested == 2048 ? 1024 : 2048, get_int(in, OMBREL_KEY_SPECTRUM_BINS));
        ombrel_close(&in);
    }
}

// One set of values that must be refused. The rate goes to ombrel_open and the asymmetric flag to
// ombrel_set; the other numbers are arguments of ombrel_initialize.
struct Refusal {
    const char *what;
    int32_t rate, channels, hop, window, fft, type;
    float pitch;
    bool asymmetric;
};

TEST(Lifecycle, RefusedInitialisationsLeaveTheInstanceUntouched)
{
    const float nan = std::nanf("");
    // Some limits need arithmetic. A hop of 1000000 samples lasts 62.5 s, less than one frame a
    // minute. An FFT of 2000000000 would round up to 2^31, one more than int32 holds. A window of
    // 256 under a hop of 512 would make the overlap negative. NaN compares false with both pitch
    // bounds, so a check written as "below 400 or above 450" would let it pass.
    const Refusal cases[] = {
        {"pitch 399.99", 48000, 1, 512, 2048, 4096, 2, 399.99f, true},
        {"pitch 450.01", 48000, 1, 512, 2048, 4096, 2, 450.01f, true},
        {"pitch NaN", 48000, 1, 512, 2048, 4096, 2, nan, true},
        {"no channels", 48000, 0, 512, 2048, 4096, 2, 440, true},
        {"three channels", 48000, 3, 512, 2048, 4096, 2, 440, true},
        {"hop 0", 48000, 1, 0, 2048, 4096, 2, 440, true},
        {"hop longer than a minute", 48000, 1, 1000000, 1000000, 1048576, 2, 440, true},
        {"window below hop", 48000, 1, 512, 256, 4096, 2, 440, true},
        {"FFT below window", 48000, 1, 512, 2048, 1024, 2, 440, true},
        {"FFT beyond int32", 48000, 1, 512, 2048, 2000000000, 2, 440, true},
        {"rate 4000", 4000, 1, 512, 2048, 4096, 2, 440, true},
        {"rate 0", 0, 1, 512, 2048, 4096, 2, 440, true},
        {"type 9", 48000, 1, 512, 2048, 4096, 9, 440, true},
        {"type -1", 48000, 1, 512, 2048, 4096, -1, 440, true},
        {"window 2, asymmetric", 16000, 1, 2, 2, 4, 2, 440, true},
        {"window 1, symmetric", 16000, 1, 1, 1, 1, 2, 440, false},
    };
    for (const Refusal &c : cases) {
        ombrel_instance *in = ombrel_open(c.rate, 512);
        ombrel_instrument instrument = voice();
        ombrel_set(in, OMBREL_KEY_VERBOSE, ombrel_bool(true));
        ombrel_set(in, OMBREL_KEY_ASYMMETRIC_WINDOW, ombrel_bool(c.asymmetric));
        EXPECT_FALSE(ombrel_initialize(in, c.channels, c.hop, c.window, c.fft, c.type, &instrument,
                                       c.pitch, nullptr))
            << c.what;
        EXPECT_FALSE(in->initialized) << c.what;
        // Zero sizes and penalty mode 1 are the values right after open. Success changes these
        // three, the mode to 3, so a partial write before the refusal would show.
        EXPECT_EQ(0, get_int(in, OMBREL_KEY_NOTE_COUNT)) << c.what;
        EXPECT_EQ(0, get_int(in, OMBREL_KEY_SPECTRUM_BINS)) << c.what;
        EXPECT_EQ(1, get_int(in, OMBREL_KEY_PENALTY_MODE)) << c.what;
        ombrel_close(&in);
    }
}

// The accepted side of the limits: 400 and 450 are themselves allowed, and hop, window and FFT may
// be equal, which makes the overlap 0.
TEST(Lifecycle, EdgesThatPass)
{
    ombrel_instrument instrument = voice();
    struct Case { float pitch; int32_t hop, window, fft; };
    for (const Case &c : {Case{400, 512, 2048, 4096}, Case{450, 512, 2048, 4096},
                          Case{440, 2048, 2048, 2048}}) {
        ombrel_instance *in = ombrel_open(48000, 512);
        EXPECT_TRUE(ombrel_initialize(in, 1, c.hop, c.window, c.fft, OMBREL_INSTRUMENT_VOICE,
                                      &instrument, c.pitch, nullptr))
            << c.pitch << " " << c.hop;
        ombrel_close(&in);
    }
}

TEST(Lifecycle, SecondInitialisationChangesNothing)
{
    ombrel_instance *in = ombrel_open(48000, 512);
    ombrel_instrument instrument = voice();
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    float *ring = in->input_ring;
    // Had this call taken effect, the instance would read 2 channels and 512 bins. The unchanged
    // ring address shows that the running buffers were not replaced.
    EXPECT_FALSE(ombrel_initialize(in, 2, 256, 1024, 1024, OMBREL_INSTRUMENT_VOICE, &instrument,
                                   440.0f, nullptr));
    EXPECT_EQ(ring, in->input_ring);
    EXPECT_EQ(1, in->channels);
    EXPECT_EQ(2048, get_int(in, OMBREL_KEY_SPECTRUM_BINS));
    ombrel_close(&in);
}

TEST(Lifecycle, RefusalKeepsTheLastGoodGeometry)
{
    ombrel_instance *in = ombrel_open(48000, 512);
    ombrel_instrument instrument = voice();
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    ombrel_finalize(in);
    // A 1000 Hz limit ends the scale below the voice's top note, so the next call is refused. The
    // sizes still describe the finalised round, because a refusal must come before they are
    // overwritten.
    ombrel_set(in, OMBREL_KEY_HIGHEST_FREQUENCY, ombrel_float(1000.0f));
    EXPECT_FALSE(initialize_like_processor(in, &instrument));
    EXPECT_EQ(87, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS));
    EXPECT_EQ(51, get_int(in, OMBREL_KEY_NOTE_COUNT));
    ombrel_close(&in);
}

TEST(Lifecycle, HighestFrequencyLimitsTheScale)
{
    static const uint8_t narrow[] = {36, 80};
    ombrel_instrument instrument = {1, narrow, 45, 0};
    ombrel_instance *in = ombrel_open(48000, 512);
    ombrel_set(in, OMBREL_KEY_HIGHEST_FREQUENCY, ombrel_float(1000.0f));
    ASSERT_TRUE(initialize_like_processor(in, &instrument));
    // Note 83, about 988 Hz, is the last one under 1000 Hz: 83 - 31 + 1 = 53.
    EXPECT_EQ(53, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS));
    ombrel_close(&in);

    // A limit below the instrument's notes is refused, never trusted.
    ombrel_instrument full = voice();
    // The full voice spans 51 notes from 36 to 86. Note 86 is about 1175 Hz, so even the 1000 Hz
    // limit cuts into the range.
    for (float limit : {1000.0f, 10.0f}) {
        in = ombrel_open(48000, 512);
        ombrel_set(in, OMBREL_KEY_HIGHEST_FREQUENCY, ombrel_float(limit));
        EXPECT_FALSE(initialize_like_processor(in, &full)) << limit;
        ombrel_close(&in);
    }
    // A limit that is no frequency at all means no limit.
    for (float limit : {std::nanf(""), -5.0f, 0.0f, INFINITY, -INFINITY}) {
        in = ombrel_open(48000, 512);
        ombrel_set(in, OMBREL_KEY_HIGHEST_FREQUENCY, ombrel_float(limit));
        EXPECT_TRUE(initialize_like_processor(in, &full)) << limit;
        EXPECT_EQ(87, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS)) << limit;
        ombrel_close(&in);
    }
}

TEST(Lifecycle, OtherInstrumentsUseTheWiderScale)
{
    ombrel_instrument guitar = {0, nullptr, 0, 0};
    ombrel_instance *in = ombrel_open(44100, 512);
    ASSERT_TRUE(ombrel_initialize(in, 2, 512, 2048, 4096, OMBREL_INSTRUMENT_GUITAR, &guitar, 440.0f,
                                  nullptr));
    EXPECT_EQ(49, get_int(in, OMBREL_KEY_NOTE_COUNT));
    EXPECT_EQ(105, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS)); // notes 15 to 119
    ombrel_close(&in);

    // A voice range below the voice scale (which starts at note 31) is refused.
    static const uint8_t low[] = {24, 74};
    // The count is right, 74 - 24 + 1 = 51, but note 24 lies seven semitones below the first point
    // of the scale.
    ombrel_instrument low_voice = {1, low, 51, 0};
    in = ombrel_open(48000, 512);
    EXPECT_FALSE(initialize_like_processor(in, &low_voice));
    ombrel_close(&in);
}

// The second call uses the same instance and differs only in its null path, so a failed dictionary
// load must leave nothing that blocks another attempt.
TEST(Lifecycle, UnreadableDictionaryFailsCleanly)
{
    ombrel_instance *in = ombrel_open(16000, 512);
    ombrel_instrument instrument = voice();
    EXPECT_FALSE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &instrument,
                                   440.0f, "/nonexistent/dictionary.bin"));
    EXPECT_FALSE(in->initialized);
    EXPECT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &instrument,
                                  440.0f, nullptr));
    ombrel_close(&in);
}

TEST(Lifecycle, DictionaryFileMustHoldEveryAtom)
{
    // The voice at 16 kHz: 52 atoms over 87 points.
    const size_t values = 52 * 87;
    char full[] = "/tmp/melodrix-dictionary-XXXXXX";
    const int fd = mkstemp(full);
    ASSERT_GE(fd, 0);
    std::vector<float> rows(values, 0.25f);
    FILE *file = fdopen(fd, "wb");
    ASSERT_EQ(values, fwrite(rows.data(), sizeof(float), values, file));
    fclose(file);
    ombrel_instrument instrument = voice();
    ombrel_instance *in = ombrel_open(16000, 512);
    EXPECT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &instrument,
                                  440.0f, full));
    // Without this step the next call would return false merely because the instance is still
    // initialised, and the short file would prove nothing.
    ombrel_finalize(in);
    ASSERT_EQ(0, truncate(full, (off_t)((values - 1) * sizeof(float))));
    EXPECT_FALSE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &instrument,
                                   440.0f, full));
    EXPECT_FALSE(in->initialized);
    ombrel_close(&in);
    unlink(full);
}

// Includes rates with no whole number of input frames per hop: at 11025 Hz a hop takes 352.8. Only
// initialisation is exercised, no audio.
TEST(Lifecycle, ResamplerRatesFrom8kTo384k)
{
    ombrel_instrument instrument = voice();
    for (int32_t rate : {8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000}) {
        for (int32_t block : {64, 512, 4096}) {
            ombrel_instance *in = ombrel_open(rate, block);
            EXPECT_TRUE(initialize_like_processor(in, &instrument)) << rate << " " << block;
            ombrel_close(&in);
        }
    }
}

// The event array holds the events of every hop one block can complete; when
// that count no longer fits the instance's 32-bit sizes, initialisation is
// refused instead of sizing the array from a wrapped number.
TEST(Lifecycle, AnEventArrayTooLargeToCountIsRefused)
{
    ombrel_instrument voice_range = voice();
    // At 8 kHz a hop of 16 takes 8 input frames, so a block of 400 million
    // frames completes 50 million hops: 5.1e9 events for 51 notes.
    ombrel_instance *in = ombrel_open(8000, 400000000);
    EXPECT_FALSE(ombrel_initialize(in, 1, 16, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice_range,
                                   440.0f, nullptr));
    EXPECT_FALSE(in->initialized);
    // The refusal comes before anything is stored: no buffer exists, and sizes and penalty mode
    // read as after open.
    EXPECT_EQ(nullptr, in->event_array);
    EXPECT_EQ(nullptr, in->input_ring);
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_NOTE_COUNT));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_SPECTRUM_BINS));
    EXPECT_EQ(0, get_int(in, OMBREL_KEY_LOG_SPECTRUM_POINTS));
    EXPECT_EQ(1, get_int(in, OMBREL_KEY_PENALTY_MODE));
    EXPECT_EQ(nullptr, get_pointer(in, OMBREL_KEY_LOG_SPECTRUM));

    // The same rate and hop initialise for blocks whose events can be counted.
    ombrel_close(&in);
    in = ombrel_open(8000, 4096);
    ASSERT_TRUE(ombrel_initialize(in, 1, 16, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice_range,
                                  440.0f, nullptr));
    EXPECT_GT(in->event_capacity, 0);
    // Capacity comes in whole hops of 2 * 51 = 102 events, two per note.
    EXPECT_EQ(0, in->event_capacity % (2 * 51));
    ombrel_close(&in);
}

} // namespace
