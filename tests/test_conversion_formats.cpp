// One synthesized melody in several audio formats converts to the same
// notes; the passes each format needs; MP3 files read to their real end;
// conversions on two threads; the command-line driver.
#include <gtest/gtest.h>

#include <thread>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

// Melody track of a converted file (the last track).
std::vector<TrackNote> melody_of(const std::string &path)
{
    const MidiFile m = read_midi_file(path);
    if (!m.problem.empty() || m.tracks.empty()) return {};
    return track_notes(m.tracks.back());
}

// One analysis frame at 120 BPM and 960 ticks per quarter note, in ticks.
constexpr int frame_ticks = 62;

std::string describe(const std::vector<TrackNote> &notes)
{
    std::string s;
    for (const TrackNote &n : notes)
        s += std::to_string(n.note) + "@" + std::to_string(n.on) + "-" + std::to_string(n.off) + "v" +
             std::to_string(n.velocity) + " ";
    return s;
}

// Same pitches in the same order; on and off within `frames` analysis frames,
// velocities within `velocities`.
void expect_same_notes(const std::vector<TrackNote> &a, const std::vector<TrackNote> &b, int frames,
                       int velocities, const std::string &what)
{
    ASSERT_EQ(a.size(), b.size()) << what << "\n" << describe(a) << "\n" << describe(b);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].note, b[i].note) << what << " note " << i;
        EXPECT_LE(std::abs((int)a[i].on - (int)b[i].on), frames * frame_ticks) << what << " note " << i;
        EXPECT_LE(std::abs((int)a[i].off - (int)b[i].off), frames * frame_ticks) << what << " note " << i;
        // Levels are measured after resampling, coding and normalising: close, not equal.
        EXPECT_LE(std::abs(a[i].velocity - b[i].velocity), velocities) << what << " note " << i;
    }
}

class Formats : public ::testing::Test {
protected:
    int convert(const std::string &input, const std::string &output, bool verbose = false,
                bool trim_and_normalise = true)
    {
        Converter c(false);
        analysis_setup::apply_conditioning(c.in);
        set_int(c.in, OMBREL_KEY_KEY_DETECTION, 0);
        const ombrel_key none = {-1, -1};
        ombrel_set(c.in, OMBREL_KEY_KEY, ombrel_pointer(&none));
        set_int(c.in, OMBREL_KEY_TRIM_SILENCE, trim_and_normalise ? 1 : 0);
        set_int(c.in, OMBREL_KEY_NORMALIZE, trim_and_normalise ? 1 : 0);
        ombrel_instrument voice = instance::voice();
        EXPECT_TRUE(instance::initialize_like_processor(c.in, &voice));
        set_int(c.in, OMBREL_KEY_VERBOSE, verbose ? 1 : 0);
        return ombrel_decode(c.in, input.c_str(), output.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                             record_progress);
    }
    audio_files::TempDir dir, temp;
};

TEST_F(Formats, SameMelodyFromEveryFormat)
{
    const std::string wav16 = dir.file("mono16k.wav");
    const std::string wav44 = dir.file("stereo44k.wav");
    const std::string aiff = dir.file("mono48k.aiff");
    const std::string mp3 = dir.file("mono44k.mp3");
    ASSERT_TRUE(audio_files::write(wav16, melody_signal(16000), 16000));
    ASSERT_TRUE(audio_files::write(wav44, to_stereo(melody_signal(44100)), 44100, 2));
    ASSERT_TRUE(audio_files::write(aiff, melody_signal(48000), 48000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_mp3(mp3, melody_signal(44100), 44100, 1, false));

    const std::vector<std::string> inputs = {wav16, wav44, aiff, mp3};
    std::vector<std::vector<TrackNote>> results;
    for (const std::string &input : inputs) {
        const std::string out = input + ".mid";
        ASSERT_EQ(convert(input, out), OMBREL_OK) << input;
        EXPECT_EQ(midi_file_problem(out), "") << input;
        results.push_back(melody_of(out));
    }
    // Resampling and the MP3 decoder delay the audio by a few milliseconds,
    // which may move a note's boundary by one frame.
    for (size_t i = 1; i < inputs.size(); ++i) expect_same_notes(results[0], results[i], 1, 3, inputs[i]);

    // The notes are the melody's.
    const std::vector<TrackNote> &notes = results[0];
    const std::vector<MelodyNote> melody = test_melody();
    ASSERT_EQ(notes.size(), melody.size()) << describe(notes);
    const std::vector<float> onsets = melody_onsets();
    const float ticks_per_second = 1920.0f;
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].note, melody[i].note) << i;
        // Times count from the end of the trimmed lead-in.
        const float expected = (onsets[i] - melody_lead_in) * ticks_per_second;
        EXPECT_NEAR((float)notes[i].on, expected, 3.0f * frame_ticks) << i;
        EXPECT_GT(notes[i].off, notes[i].on);
        EXPECT_GT(notes[i].velocity, 0);
    }
}

TEST_F(Formats, PassesEachInputNeeds)
{
    struct Case {
        const char *name;
        int32_t rate;
        int32_t channels;
        bool downmix;
        bool resample;
    };
    const Case cases[] = {
        {"16 kHz mono", 16000, 1, false, false},
        {"16 kHz stereo", 16000, 2, true, false},
        {"44.1 kHz mono", 44100, 1, false, true},
        {"44.1 kHz stereo", 44100, 2, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file(std::string(c.name) + ".wav");
        std::vector<float> x = signals::harmonic(signals::note_frequency(62), 1.0f, c.rate);
        if (c.channels == 2) x = to_stereo(x);
        ASSERT_TRUE(audio_files::write(input, x, c.rate, c.channels));
        Capture capture(stdout);
        const int result = convert(input, input + ".mid", true);
        const std::string printed = capture.stop();
        ASSERT_EQ(result, OMBREL_OK);
        EXPECT_EQ(midi_file_problem(input + ".mid"), "");
        const size_t downmix = printed.find("Downmixing...\n");
        const size_t resample = printed.find("Resampling...\n");
        EXPECT_EQ(downmix != std::string::npos, c.downmix) << printed;
        EXPECT_EQ(resample != std::string::npos, c.resample) << printed;
        if (c.downmix && c.resample) {
            EXPECT_LT(downmix, resample);
        }
        // Both passes come before the measurements.
        const size_t measuring = printed.find("Measuring silence from the beginning...\n");
        ASSERT_NE(measuring, std::string::npos);
        if (c.resample) {
            EXPECT_LT(resample, measuring);
        }
    }
}

TEST_F(Formats, LeadingSilenceIsTrimmedInWholeBlocks)
{
    const std::string input = dir.file("lead.wav");
    std::vector<float> x = signals::silence(0.25f, 16000);
    signals::append(x, signals::harmonic(signals::note_frequency(64), 1.0f, 16000));
    ASSERT_TRUE(audio_files::write(input, x, 16000));
    Capture capture(stdout);
    ASSERT_EQ(convert(input, input + ".mid", true), OMBREL_OK);
    const std::string printed = capture.stop();
    EXPECT_NE(printed.find("Measuring silence from the beginning...\n  0.20 seconds\n"), std::string::npos)
        << printed;
    EXPECT_EQ(midi_file_problem(input + ".mid"), "");
}

// A two-channel instance: a stereo file at another rate is mixed down before
// the resampler, which takes one channel, and a one-channel file goes in on
// the first channel. Either way the instance analyses the signal a
// one-channel instance analyses, and finds the same notes.
TEST_F(Formats, TwoChannelInstance)
{
    const std::string stereo = dir.file("stereo44k.wav"), mono = dir.file("mono16k.wav");
    ASSERT_TRUE(audio_files::write(stereo, to_stereo(melody_signal(44100)), 44100, 2));
    ASSERT_TRUE(audio_files::write(mono, melody_signal(16000), 16000));
    for (const std::string &input : {stereo, mono}) {
        SCOPED_TRACE(input);
        std::vector<std::vector<TrackNote>> found;
        std::vector<int> blocks;
        for (int32_t channels : {1, 2}) {
            Converter c(true, channels);
            ASSERT_TRUE(c.ok);
            const std::string out = input + std::to_string(channels) + ".mid";
            reset_progress();
            ASSERT_EQ(ombrel_decode(c.in, input.c_str(), out.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                                    record_progress),
                      OMBREL_OK);
            EXPECT_EQ(midi_file_problem(out), "");
            found.push_back(melody_of(out));
            blocks.push_back(stage_count(1));
        }
        // The whole file, read as frames of the data's own channel count.
        EXPECT_EQ(blocks[0], blocks[1]);
        EXPECT_GE(blocks[0], 150);
        expect_same_notes(found[0], found[1], 0, 8, "two channels");
    }
}

// libsndfile takes an MP3 file's length from its length header; without one
// the decoder only estimates it. The conversion must read the file to its end.
TEST_F(Formats, Mp3WithoutLengthHeaderIsReadToItsEnd)
{
    const std::string wav = dir.file("twin.wav");
    const std::string mp3 = dir.file("estimate.mp3");
    // Loud noise first makes the first frames large, so that an estimate from
    // them falls far short.
    std::vector<float> x = signals::noise(0.3f, 44100, 0.5f);
    for (int i = 0; i < 2; ++i) signals::append(x, melody_signal(44100));
    ASSERT_TRUE(write_mp3(mp3, x, 44100, 1, true));
    ASSERT_TRUE(strip_length_header(mp3)) << "the encoder wrote no length header";
    ASSERT_TRUE(audio_files::write(wav, x, 44100));

    SF_INFO info = {};
    SNDFILE *f = sf_open(mp3.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    // The fixture is what it should be: a length estimate well short of the audio.
    EXPECT_LT(info.frames, (sf_count_t)x.size() / 2);

    reset_progress();
    ASSERT_EQ(convert(wav, wav + ".mid", false, false), OMBREL_OK);
    const int wav_blocks = stage_count(1);
    reset_progress();
    ASSERT_EQ(convert(mp3, mp3 + ".mid", false, false), OMBREL_OK);
    const int mp3_blocks = stage_count(1);
    EXPECT_NEAR((double)mp3_blocks, (double)wav_blocks, 0.01 * wav_blocks);
    EXPECT_EQ(progress_calls()[progress_calls().size() - 3].progress, 1.0f);
    EXPECT_EQ(midi_file_problem(mp3 + ".mid"), "");
    const std::vector<TrackNote> a = melody_of(wav + ".mid"), b = melody_of(mp3 + ".mid");
    // The decoder's delay shifts the MP3 by a frame at most.
    EXPECT_FALSE(a.empty() && b.empty()) << "the melody recognizer found nothing";
    expect_same_notes(a, b, 1, 8, "mp3");
}

TEST_F(Formats, TwoThreadsGiveIdenticalFiles)
{
    const std::string input = dir.file("melody.wav");
    ASSERT_TRUE(audio_files::write(input, to_stereo(melody_signal(44100)), 44100, 2));
    const std::string serial = dir.file("serial.mid");
    ASSERT_EQ(convert(input, serial), OMBREL_OK);
    int results[2] = {-1, -1};
    auto run = [&](int i) {
        for (int round = 0; round < 2 && results[i] <= 0; ++round) {
            Converter c(false);
            analysis_setup::apply_conditioning(c.in);
            set_int(c.in, OMBREL_KEY_KEY_DETECTION, 0);
            const ombrel_key none = {-1, -1};
            ombrel_set(c.in, OMBREL_KEY_KEY, ombrel_pointer(&none));
            ombrel_instrument voice = instance::voice();
            if (!instance::initialize_like_processor(c.in, &voice)) return;
            const std::string out = dir.file("thread" + std::to_string(i) + "-" + std::to_string(round) + ".mid");
            results[i] = ombrel_decode(c.in, input.c_str(), out.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                                       nullptr);
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], OMBREL_OK);
    EXPECT_EQ(results[1], OMBREL_OK);
    const std::vector<uint8_t> expected = audio_files::read_bytes(serial);
    ASSERT_GT(expected.size(), 100u);
    for (const char *name : {"thread0-0.mid", "thread0-1.mid", "thread1-0.mid", "thread1-1.mid"}) {
        EXPECT_EQ(audio_files::read_bytes(dir.file(name)), expected) << name;
        EXPECT_EQ(midi_file_problem(dir.file(name)), "") << name;
    }
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
}

// The multi-pitch notes as a note list: one line per note in time order.
TEST_F(Formats, NoteListOfTheMultiPitchNotes)
{
    const std::string input = dir.file("melody.wav");
    ASSERT_TRUE(audio_files::write(input, melody_signal(16000), 16000));
    Converter c(false);
    set_int(c.in, OMBREL_KEY_NOTES, 1);
    set_int(c.in, OMBREL_KEY_KEY_DETECTION, 0);
    ombrel_instrument voice = instance::voice();
    ASSERT_TRUE(instance::initialize_like_processor(c.in, &voice));
    const std::string out = dir.file("notes.txt");
    ASSERT_EQ(ombrel_decode(c.in, input.c_str(), out.c_str(), nullptr, -1.0f, -1.0f, nullptr), OMBREL_OK);
    EXPECT_FALSE(audio_files::exists(dir.file("notes.txt.txt")));
    const std::string text = audio_files::read_text(out);
    float previous = -1.0f;
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "unterminated line";
        const std::string line = text.substr(at, end - at);
        float onset = 0, offset = 0, level = 0;
        int note = 0, used = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "Note %f %f %d %f%n", &onset, &offset, &note, &level, &used), 4)
            << line;
        EXPECT_EQ((size_t)used, line.size()) << line;
        EXPECT_EQ(line.substr(0, 5), "Note ");
        EXPECT_GE(onset, previous);
        EXPECT_GE(offset, onset);
        EXPECT_GE(note, 36);
        EXPECT_LE(note, 86);
        previous = onset;
        ++lines;
        at = end + 1;
    }
    // The file was made through the multi-pitch road; what it found goes in unchanged.
    Converter csv(false);
    set_int(csv.in, OMBREL_KEY_NOTES, 1);
    set_int(csv.in, OMBREL_KEY_KEY_DETECTION, 0);
    ombrel_instrument voice2 = instance::voice();
    ASSERT_TRUE(instance::initialize_like_processor(csv.in, &voice2));
    const std::string midi = dir.file("notes.mid");
    ASSERT_EQ(ombrel_decode(csv.in, input.c_str(), midi.c_str(), nullptr, -1.0f, -1.0f, nullptr), OMBREL_OK);
    ASSERT_EQ(midi_file_problem(midi), "");
    const MidiFile m = read_midi_file(midi);
    // Tracks: time signature, tempo, key, notes, melody.
    ASSERT_EQ(m.tracks.size(), 5u);
    size_t positive = 0;
    for (const TrackNote &n : track_notes(m.tracks[3])) positive += n.velocity > 0;
    EXPECT_LE(positive, lines);
}

// --- The command-line driver ----------------------------------------------------

int run_tool(const std::string &arguments, std::string *errors)
{
    const std::string command = std::string(MELODRIX_TOOLS_DIR) + "/ombrel-convert " + arguments +
                                " 2>&1 >/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[512];
    errors->clear();
    while (std::fgets(buffer, sizeof buffer, p)) *errors += buffer;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Formats, ConvertToolOnATenSecondMelody)
{
    const std::string input = dir.file("ten seconds.wav");
    std::vector<float> x;
    while (x.size() < 10u * 44100u) signals::append(x, melody_signal(44100));
    x.resize(10u * 44100u);
    ASSERT_TRUE(audio_files::write(input, x, 44100));
    const std::string out = dir.file("ten seconds.mid");
    std::string errors;
    EXPECT_EQ(run_tool("'" + input + "' '" + out + "' --scale C:major --dynamics 0.5 -v", &errors), 0)
        << errors;
    EXPECT_NE(errors.find("100.0 %"), std::string::npos) << errors;
    EXPECT_EQ(midi_file_problem(out), "");
    const MidiFile m = read_midi_file(out);
    EXPECT_EQ(m.track_count, 4); // a custom key gives the key track
    EXPECT_NE(audio_files::read_text(dir.file("ten seconds.txt")).find("Key:    C (default)\n"),
              std::string::npos);

    EXPECT_EQ(run_tool("'" + dir.file("missing.wav") + "' '" + out + "'", &errors), OMBREL_ERROR_OPEN_INPUT);
    EXPECT_EQ(run_tool("'" + input + "' '" + dir.file("no folder/x.mid") + "'", &errors),
              OMBREL_ERROR_OPEN_OUTPUT);
    EXPECT_NE(run_tool("'" + input + "'", &errors), 0);
    EXPECT_NE(errors.find("usage"), std::string::npos);
}

} // namespace
