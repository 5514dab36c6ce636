// Which audio a conversion analyses: the maximum duration, the start time,
// trimmed silence, normalisation, and post-processing switched off.
#include <gtest/gtest.h>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

// Blocks of the processing pass at 16 kHz: 524 frames each, the last shorter.
int blocks_for(int64_t frames) { return (int)((frames + 523) / 524); }

class Span : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_progress();
        ASSERT_TRUE(c.ok);
    }
    int convert(const std::string &input, const std::string &output)
    {
        return ombrel_decode(c.in, input.c_str(), output.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                             record_progress);
    }
    std::vector<TrackNote> melody(const std::string &path)
    {
        const MidiFile m = read_midi_file(path);
        EXPECT_EQ(m.problem, "");
        return m.tracks.empty() ? std::vector<TrackNote>{} : track_notes(m.tracks.back());
    }
    Converter c;
    audio_files::TempDir dir, temp;
};

TEST_F(Span, MaximumDuration)
{
    const std::string input = dir.file("tone.wav");
    ASSERT_TRUE(audio_files::write(input, signals::harmonic(220.0f, 20.0f, 16000), 16000));
    struct Case {
        float seconds;
        int64_t frames;
    };
    for (const Case &k : {Case{0.0f, 320000}, Case{10.0f, 160000}, Case{30.0f, 320000}}) {
        Converter conv;
        set_float(conv.in, OMBREL_KEY_MAX_DURATION, k.seconds);
        reset_progress();
        ASSERT_EQ(ombrel_decode(conv.in, input.c_str(), dir.file("out.mid").c_str(), temp.path.c_str(),
                                -1.0f, -1.0f, record_progress),
                  OMBREL_OK);
        EXPECT_EQ(stage_count(1), blocks_for(k.frames)) << k.seconds;
    }
}

// With trimming, the start time counts from the end of the leading silence.
TEST_F(Span, StartTimeAfterTheLeadingSilence)
{
    const std::string input = dir.file("late.wav");
    std::vector<float> x = signals::silence(8.0f, 16000);
    signals::append(x, signals::harmonic(signals::note_frequency(60), 6.0f, 16000));
    signals::append(x, signals::harmonic(signals::note_frequency(67), 4.0f, 16000));
    ASSERT_TRUE(audio_files::write(input, x, 16000));
    set_float(c.in, OMBREL_KEY_START_TIME, 5.0f);
    set_int(c.in, OMBREL_KEY_VERBOSE, 1);
    Capture capture(stdout);
    const std::string out = dir.file("out.mid");
    const int result = convert(input, out);
    const std::string printed = capture.stop();
    ASSERT_EQ(result, OMBREL_OK);
    EXPECT_NE(printed.find("  8.00 seconds\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Fast forward to 5.00 seconds...\n"), std::string::npos) << printed;
    // 18 s of audio less 8 s of silence and 5 s skipped: 5 s analysed, from 13 s.
    EXPECT_EQ(stage_count(1), blocks_for(80000));
    const std::vector<TrackNote> notes = melody(out);
    ASSERT_FALSE(notes.empty());
    // The change of pitch at 14 s lies 1 s into the analysis: tick 1920.
    EXPECT_EQ(notes.front().note, 60);
    EXPECT_LE(notes.front().on, 2u * 62u);
    const TrackNote *second = nullptr;
    for (const TrackNote &n : notes)
        if (n.note == 67 && !second) second = &n;
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR((double)second->on, 1920.0, 3 * 62.0);
}

TEST_F(Span, StartInsideTheTrailingSilence)
{
    const std::string input = dir.file("tail.wav");
    std::vector<float> x = signals::harmonic(signals::note_frequency(64), 2.0f, 16000);
    signals::append(x, signals::silence(3.0f, 16000));
    ASSERT_TRUE(audio_files::write(input, x, 16000));
    set_float(c.in, OMBREL_KEY_START_TIME, 3.0f);
    const std::string out = dir.file("out.mid");
    ASSERT_EQ(convert(input, out), OMBREL_OK);
    EXPECT_EQ(stage_count(1), 0);
    EXPECT_EQ(progress_calls().size(), 3u);
    // The fixed tracks are still written; the melody track is empty.
    const MidiFile m = read_midi_file(out);
    ASSERT_EQ(m.problem, "");
    EXPECT_EQ(m.track_count, 4);
    EXPECT_TRUE(track_notes(m.tracks.back()).empty());
}

TEST_F(Span, NormalisationGain)
{
    struct Case {
        const char *name;
        float amplitude;
        float gain; // dB
    };
    // A sine of peak 0.1 has an RMS level of -23.01 dBFS: 3.01 dB short of
    // the target; one at -80 dBFS lies below the noise floor and gets none.
    const Case cases[] = {{"-23 dBFS", 0.1f, 3.0103f}, {"-83 dBFS", 0.0001f, 0.0f}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string input = dir.file(std::string(k.name) + ".wav");
        ASSERT_TRUE(audio_files::write(input, signals::sine(440.0f, 2.0f, 16000, k.amplitude), 16000, 1,
                                       SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        Converter conv;
        set_int(conv.in, OMBREL_KEY_TRIM_SILENCE, 0);
        set_int(conv.in, OMBREL_KEY_AMPLIFIER, 0);
        ASSERT_EQ(ombrel_decode(conv.in, input.c_str(), dir.file("out.mid").c_str(), temp.path.c_str(),
                                -1.0f, -1.0f, nullptr),
                  OMBREL_OK);
        EXPECT_EQ(instance::get_int(conv.in, OMBREL_KEY_AMPLIFIER), 1);
        EXPECT_NEAR(instance::get_float(conv.in, OMBREL_KEY_AMPLIFIER_GAIN), k.gain, 0.02f);
    }
}

TEST_F(Span, PostProcessingOffStillReportsStageThree)
{
    const std::string input = dir.file("melody.wav");
    ASSERT_TRUE(audio_files::write(input, melody_signal(16000), 16000));
    Converter off;
    set_int(off.in, OMBREL_KEY_POST_PROCESSING, 0);
    // Set before initialising, as the conversion reads it there too.
    Converter off_before(false);
    set_int(off_before.in, OMBREL_KEY_POST_PROCESSING, 0);
    ombrel_instrument voice = instance::voice();
    ASSERT_TRUE(instance::initialize_like_processor(off_before.in, &voice));
    for (Converter *conv : {&off, &off_before}) {
        reset_progress();
        const std::string out = dir.file("off.mid");
        ASSERT_EQ(ombrel_decode(conv->in, input.c_str(), out.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                                record_progress),
                  OMBREL_OK);
        const size_t n = progress_calls().size();
        ASSERT_GE(n, 3u);
        EXPECT_EQ(progress_calls()[n - 2].stage, 2);
        EXPECT_EQ(progress_calls()[n - 1].stage, 3);
        EXPECT_GT(stage_count(1), 100);
        // No lists: the melody track stays empty although the audio has a melody.
        EXPECT_TRUE(melody(out).empty());
    }
    // With post-processing the same audio gives notes.
    ASSERT_EQ(convert(input, dir.file("on.mid")), OMBREL_OK);
    EXPECT_FALSE(melody(dir.file("on.mid")).empty());
}

} // namespace
