// MP3 files damaged as downloads and old disks damage them: the conversion
// reads on past damage its decoder gives up on, to the real end of the file,
// and says on standard error how much it read when it could not.
#include <gtest/gtest.h>

#include <functional>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

constexpr int32_t mp3_rate = 44100;
constexpr int frame_ticks = 62; // one analysis frame at 120 BPM, 960 PPQ
constexpr float ticks_per_second = 1920.0f;

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

std::vector<uint8_t> noise_bytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    uint32_t s = 2463534242u;
    for (uint8_t &b : bytes) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = (uint8_t)s;
    }
    return bytes;
}

// Sets the frame count of the Xing or Info header; false without one.
bool claim_frames(std::vector<uint8_t> &d, uint32_t frames)
{
    const std::string head(d.begin(), d.begin() + (long)std::min<size_t>(d.size(), 4096));
    size_t at = head.find("Xing");
    if (at == std::string::npos) at = head.find("Info");
    if (at == std::string::npos || at + 12 > d.size() || !(d[at + 7] & 1)) return false;
    for (int i = 0; i < 4; ++i) d[at + 8 + i] = (uint8_t)(frames >> (24 - 8 * i));
    return true;
}

struct Damage {
    const char *name;
    bool variable_bitrate;
    std::function<bool(std::vector<uint8_t> &)> apply;
    bool to_the_end; // the audio after the damage can be read
};

struct Converted {
    int result = -1;
    int blocks = 0; // of the processing pass
    std::vector<TrackNote> melody;
    std::string errors;
};

class DamagedMp3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        SF_INFO mpeg = {};
        mpeg.samplerate = mp3_rate;
        mpeg.channels = 1;
        mpeg.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        ASSERT_TRUE(sf_format_check(&mpeg)) << "libsndfile cannot write MP3 here";
        // Loud noise first makes the first frames large, so that a length
        // estimated from them falls far short of the file.
        audio = signals::noise(0.3f, mp3_rate, 0.5f);
        signals::append(audio, melody_signal(mp3_rate));
        ASSERT_TRUE(write_mp3(dir.file("constant.mp3"), audio, mp3_rate, 1, false));
        ASSERT_TRUE(write_mp3(dir.file("variable.mp3"), audio, mp3_rate, 1, true));
        ASSERT_TRUE(audio_files::write(dir.file("twin.wav"), audio, mp3_rate));
        for (bool variable : {false, true}) {
            intact[variable] = audio_files::read_bytes(dir.file(variable ? "variable.mp3" : "constant.mp3"));
            ASSERT_GT(intact[variable].size(), 20000u);
        }
    }
    Converted convert(const std::string &input)
    {
        Converted c;
        Converter conv(false);
        analysis_setup::apply_conditioning(conv.in);
        set_int(conv.in, OMBREL_KEY_KEY_DETECTION, 0);
        // Trimming would move the times of the MP3 and of its twin differently.
        set_int(conv.in, OMBREL_KEY_TRIM_SILENCE, 0);
        ombrel_instrument voice = instance::voice();
        EXPECT_TRUE(instance::initialize_like_processor(conv.in, &voice));
        const std::string out = input + ".mid";
        reset_progress();
        Capture errors(stderr);
        c.result = ombrel_decode(conv.in, input.c_str(), out.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                                 record_progress);
        c.errors = errors.stop();
        c.blocks = stage_count(1);
        const MidiFile m = read_midi_file(out);
        EXPECT_EQ(m.problem, "") << input;
        if (!m.tracks.empty()) c.melody = track_notes(m.tracks.back());
        return c;
    }
    // Seconds of audio the warning says were read; -1 without a warning.
    static double seconds_in_warning(const std::string &errors)
    {
        const size_t at = errors.find("Warning: The MP3 decoder stopped early");
        if (at == std::string::npos) return -1.0;
        long long stop = 0, size = 0, lost = 0;
        double silence = 0.0, read = 0.0;
        const int fields = std::sscanf(errors.c_str() + at,
                                       "Warning: The MP3 decoder stopped early at byte %lld of %lld; %lld bytes "
                                       "could not be decoded and %lf seconds of silence stand in for them; %lf "
                                       "seconds of audio were read.",
                                       &stop, &size, &lost, &silence, &read);
        return fields == 5 ? read : -2.0;
    }
    audio_files::TempDir dir, temp;
    std::vector<float> audio;
    std::vector<uint8_t> intact[2]; // constant and variable bit rate
};

TEST_F(DamagedMp3, IntactFileReadsWithoutWarning)
{
    const Converted wav = convert(dir.file("twin.wav"));
    for (const char *name : {"constant.mp3", "variable.mp3"}) {
        const Converted mp3 = convert(dir.file(name));
        ASSERT_EQ(mp3.result, OMBREL_OK) << name;
        EXPECT_EQ(mp3.errors.find("Warning"), std::string::npos) << name << mp3.errors;
        EXPECT_NEAR(mp3.blocks, wav.blocks, 0.01 * wav.blocks) << name;
        EXPECT_EQ(mp3.melody.size(), test_melody().size()) << name;
    }
}

// Damage in the middle that the decoder gives up on, and length headers that
// claim too few frames: the audio after the damage is still converted, in
// time, and the warning names what was read.
TEST_F(DamagedMp3, ReadsPastDamageToTheRealEnd)
{
    const size_t stretch = 4096;
    const auto noise_in_the_middle = [&](std::vector<uint8_t> &d) {
        const std::vector<uint8_t> noise = noise_bytes(stretch);
        std::copy(noise.begin(), noise.end(), d.begin() + (long)(d.size() / 2));
        return true;
    };
    const auto zeros_in_the_middle = [&](std::vector<uint8_t> &d) {
        std::fill_n(d.begin() + (long)(d.size() / 2), stretch, 0);
        return true;
    };
    const auto noise_to_the_end = [](std::vector<uint8_t> &d) {
        const std::vector<uint8_t> noise = noise_bytes(d.size() - d.size() / 2);
        std::copy(noise.begin(), noise.end(), d.begin() + (long)(d.size() / 2));
        return true;
    };
    const uint32_t all_frames = (uint32_t)(audio.size() / 1152);
    const Damage cases[] = {
        {"4 KB of noise in the middle", false, noise_in_the_middle, true},
        {"4 KB of noise in the middle at a variable bit rate", true, noise_in_the_middle, true},
        {"4 KB of zeros in the middle", false, zeros_in_the_middle, true},
        {"4 KB of zeros in the middle at a variable bit rate", true, zeros_in_the_middle, true},
        {"a length header claiming no frames", true, [](std::vector<uint8_t> &d) { return claim_frames(d, 0); },
         true},
        {"a length header claiming a tenth of the frames", true,
         [&](std::vector<uint8_t> &d) { return claim_frames(d, all_frames / 10); }, true},
        {"noise from the middle to the end", true, noise_to_the_end, false},
    };
    const Converted wav = convert(dir.file("twin.wav"));
    ASSERT_EQ(wav.result, OMBREL_OK);
    ASSERT_EQ(wav.melody.size(), test_melody().size());
    const double seconds = (double)audio.size() / mp3_rate;
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = intact[c.variable_bitrate];
        ASSERT_TRUE(c.apply(bytes));
        const std::string path = dir.file("damaged.mp3");
        write_bytes(path, bytes);
        const Converted mp3 = convert(path);
        // Success stays success: the file was converted as far as it could be read.
        ASSERT_EQ(mp3.result, OMBREL_OK) << mp3.errors;
        const double read = seconds_in_warning(mp3.errors);
        EXPECT_GE(read, 0.0) << mp3.errors;
        ASSERT_FALSE(mp3.melody.empty());
        if (c.to_the_end) {
            // At most the damaged stretch is missing, and the silence that
            // stands in for it keeps the notes after it in time.
            EXPECT_NEAR(mp3.blocks, wav.blocks, 0.05 * wav.blocks);
            EXPECT_NEAR(read, seconds, 0.3 * seconds);
            EXPECT_GE(mp3.melody.size() + 2, wav.melody.size());
            EXPECT_EQ(mp3.melody.back().note, wav.melody.back().note);
            EXPECT_NEAR((double)mp3.melody.back().on, (double)wav.melody.back().on, 3.0 * frame_ticks);
        } else {
            // Half the file: what lies before the damage, and a warning that says so.
            EXPECT_NEAR(mp3.blocks, wav.blocks / 2, 0.1 * wav.blocks);
            EXPECT_NEAR(read, seconds / 2, 0.1 * seconds);
            EXPECT_LT(mp3.melody.back().on, (uint32_t)(0.6 * seconds * ticks_per_second));
            EXPECT_EQ(mp3.melody.front().note, wav.melody.front().note);
        }
    }
}

} // namespace
