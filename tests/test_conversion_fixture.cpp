// One second of digital silence converted with the library's defaults and the
// melody recognizer: the exact CSV text, MIDI bytes, side file, printed lines
// and the file names each output extension gives.
#include <gtest/gtest.h>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

// Converts one second of silence and compares everything the converter leaves behind with literals
// held here: CSV text, MIDI bytes, side file, printed lines and file names. `silent_midi` builds
// the expected MIDI file by hand from `append` and `chunk`, without using the library, so the
// expectation can't share an encoding error with it. The `SilentFile` tests share one fixture that
// writes the input and runs the conversion. The final test damages those same bytes to show that
// the reader used for checking rejects them.
const char *const silent_csv = "0, 0, Header, 1, 4, 960\n"
                               "1, 0, Start_track\n"
                               "1, 0, Title_t, \"Time signature\"\n"
                               "1, 0, Time_signature, 4, 2, 24, 8\n"
                               "1, 0, End_track\n"
                               "2, 0, Start_track\n"
                               "2, 0, Title_t, \"Tempo\"\n"
                               "2, 0, Tempo, 500000\n"
                               "2, 0, End_track\n"
                               "3, 0, Start_track\n"
                               "3, 0, Title_t, \"Key signature\"\n"
                               "3, 0, Key_signature, 0, major\n"
                               "3, 0, End_track\n"
                               "4, 0, Start_track\n"
                               "4, 0, Title_t, \"Melody\"\n"
                               "4, 0, Instrument_name_t, \"Acoustic Grand Piano\"\n"
                               "4, 0, Program_c, 0, 0\n"
                               "4, 0, End_track\n"
                               "0, 0, End_of_file\n";

// Silence still yields a detected key, C. `PluginScaleChoices` looks for the other wordings of the
// Key line.
const char *const silent_side_file = "Tempo:  120 (default)\n"
                                     "Key:    C (detected)\n"
                                     "Beats:  excluded\n"
                                     "Notes:  excluded\n"
                                     "Chords: excluded\n"
                                     "Melody: included\n";

// Takes ints so that callers can mix literals such as 0xFF with computed values without casts;
// each is cut to its low eight bits.
void append(std::vector<uint8_t> &v, std::initializer_list<int> bytes)
{
    for (int b : bytes) v.push_back((uint8_t)b);
}
// Copies up to the terminating zero and leaves that out, so zero bytes have to go through the
// overload above.
void append(std::vector<uint8_t> &v, const char *text) { v.insert(v.end(), text, text + std::strlen(text)); }

// Wraps a track's events as a MIDI chunk: the tag, the body's length, then the body.
std::vector<uint8_t> chunk(const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> c;
    append(c, "MTrk");
    const uint32_t n = (uint32_t)body.size();
    // MIDI lengths are big-endian: a body of 41 bytes gives 0, 0, 0, 0x29. The shift binds tighter
    // than the `&`, so each byte is moved down before it is masked.
    append(c, {int(n >> 24), int(n >> 16 & 255), int(n >> 8 & 255), int(n & 255)});
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// The tracks of a silent conversion, with or without the key track.
std::vector<uint8_t> silent_midi(bool with_key)
{
    std::vector<uint8_t> file;
    append(file, "MThd");
    // Header length 6, format 1, the track count, then 0x03C0 = 960 ticks per quarter note. The
    // count has to agree with the key track skipped in the loop below.
    append(file, {0, 0, 0, 6, 0, 1, 0, with_key ? 4 : 3, 0x03, 0xC0});
    std::vector<uint8_t> time_signature, tempo, key, melody;
    // A name event: delta time 0, FF 03, then the length of the text appended next. The lengths
    // are written by hand, 0x0E = 14 for "Time signature", so a changed name needs a changed
    // length here and in the tracks below.
    append(time_signature, {0, 0xFF, 0x03, 0x0E});
    append(time_signature, "Time signature");
    // 4/4, with the denominator stored as a power of two (2 means 4), 0x18 = 24 clocks per
    // metronome click and 8 thirty-seconds per quarter. The closing 0, FF 2F 00 is the
    // end-of-track event each body needs.
    append(time_signature, {0, 0xFF, 0x58, 4, 4, 2, 0x18, 8, 0, 0xFF, 0x2F, 0});
    append(tempo, {0, 0xFF, 0x03, 5});
    append(tempo, "Tempo");
    // 0x07A120 = 500000 microseconds per quarter note, which is 120 BPM.
    append(tempo, {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0});
    append(key, {0, 0xFF, 0x03, 0x0D});
    append(key, "Key signature");
    append(key, {0, 0xFF, 0x59, 2, 0, 0, 0, 0xFF, 0x2F, 0});
    append(melody, {0, 0xFF, 0x03, 6});
    append(melody, "Melody");
    append(melody, {0, 0xFF, 0x04, 0x14});
    append(melody, "Acoustic Grand Piano");
    // Program 0 on the first channel and then the end of the track: silence gives no note events.
    append(melody, {0, 0xC0, 0, 0, 0xFF, 0x2F, 0});
    // The bodies are listed in file order and held by address, so that the key track can be
    // recognised by identity rather than by content.
    for (const auto *body : {&time_signature, &tempo, &key, &melody}) {
        if (body == &key && !with_key) continue;
        const std::vector<uint8_t> c = chunk(*body);
        file.insert(file.end(), c.begin(), c.end());
    }
    return file;
}

// GoogleTest makes a new fixture for each test, so both folders start fresh and the exact
// directory listings hold whatever ran before.
class SilentFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = dir.file("silence.wav");
        ASSERT_TRUE(audio_files::write(input, signals::silence(1.0f, 16000), 16000));
    }
    int convert(const std::string &output, bool verbose = false)
    {
        Converter c;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(c.ok);
        set_int(c.in, OMBREL_KEY_VERBOSE, verbose ? 1 : 0);
        return ombrel_decode(c.in, input.c_str(), output.c_str(), temp.path.c_str(), -1.0f, -1.0f,
                             record_progress);
    }
    audio_files::TempDir dir, temp;
    std::string input;
};

TEST_F(SilentFile, MidiBytesSideFileAndTheProgressStages)
{
    // The recorded calls outlive a conversion, so they are cleared first; the count of three below
    // depends on it.
    reset_progress();
    const std::string out = dir.file("out.mid");
    ASSERT_EQ(convert(out), OMBREL_OK);

    const std::vector<uint8_t> bytes = audio_files::read_bytes(out);
    // 14 header bytes plus four chunks of 8 + 30, 8 + 20, 8 + 27 and 8 + 41 bytes make 164.
    EXPECT_EQ(bytes.size(), 164u);
    EXPECT_EQ(bytes, silent_midi(true));
    EXPECT_EQ(midi_file_problem(out), "");
    EXPECT_EQ(audio_files::read_text(dir.file("out.txt")), silent_side_file);

    // Nothing to analyse: no stage 1, and stage 3 follows stage 2.
    const std::vector<ProgressCall> &calls = progress_calls();
    ASSERT_EQ(calls.size(), 3u);
    const int32_t stages[] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].stage, stages[i]);
        EXPECT_EQ(calls[i].progress, 2.0f);
    }
    EXPECT_EQ(leftovers(temp.path), std::vector<std::string>{});
    EXPECT_EQ(audio_files::list(dir.path), (std::vector<std::string>{"out.mid", "out.txt", "silence.wav"}));
}

TEST_F(SilentFile, VerboseLinesAndConverterLinesOnStandardOutput)
{
    const std::string out = dir.file("out.mid");
    Capture capture(stdout);
    const int result = convert(out, true);
    // Capturing ends before the first assertion, so that a failure message reaches the real
    // standard output.
    const std::string printed = capture.stop();
    ASSERT_EQ(result, OMBREL_OK);
    // The track sizes are the body lengths in `silent_midi`, without the 8 bytes of tag and
    // length.
    EXPECT_EQ(printed, "Measuring silence from the beginning...\n  1.00 seconds\n"
                       "Measuring silence from the end...\n  1.00 seconds\n"
                       "Measuring signal level...\n  -100.00 dBFS\n"
                       "Processing...\n"
                       "Writing output to \"" +
                           out +
                           "\"...\n"
                           "Format 1 MIDI file. 4 tracks, 960 ticks per quarter note.\n"
                           "Track 1: 30 bytes\nTrack 2: 20 bytes\nTrack 3: 27 bytes\nTrack 4: 41 bytes\n");
}

TEST_F(SilentFile, CsvTextInAnyLetterCaseWithItsSideFile)
{
    ASSERT_EQ(convert(dir.file("x.CsV")), OMBREL_OK);
    const std::string csv = audio_files::read_text(dir.file("x.CsV"));
    EXPECT_EQ(csv, silent_csv);
    EXPECT_EQ(csv.size(), 442u);
    EXPECT_EQ(audio_files::read_text(dir.file("x.txt")), silent_side_file);
    EXPECT_EQ(audio_files::list(dir.path), (std::vector<std::string>{"silence.wav", "x.CsV", "x.txt"}));
    // No MIDI file is made, so no temporary CSV either.
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
}

TEST_F(SilentFile, UpperCaseTxtIsANoteListWithoutSideFile)
{
    ASSERT_EQ(convert(dir.file("X.TXT")), OMBREL_OK);
    // The expected text is empty, so this check is what shows that the file was made.
    EXPECT_TRUE(audio_files::exists(dir.file("X.TXT")));
    EXPECT_EQ(audio_files::read_text(dir.file("X.TXT")), "");
    EXPECT_EQ(audio_files::list(dir.path), (std::vector<std::string>{"X.TXT", "silence.wav"}));
}

TEST_F(SilentFile, PathWithoutExtensionIsAMidiFileWithTxtAppended)
{
    ASSERT_EQ(convert(dir.file("noext")), OMBREL_OK);
    EXPECT_EQ(audio_files::read_bytes(dir.file("noext")), silent_midi(true));
    EXPECT_EQ(audio_files::read_text(dir.file("noext.txt")), silent_side_file);
}

TEST_F(SilentFile, DotInAFolderNameIsNoExtension)
{
    ASSERT_EQ(mkdir(dir.file("dir.v2").c_str(), 0755), 0);
    ASSERT_EQ(convert(dir.file("dir.v2/out")), OMBREL_OK);
    EXPECT_EQ(audio_files::read_bytes(dir.file("dir.v2/out")), silent_midi(true));
    EXPECT_EQ(audio_files::read_text(dir.file("dir.v2/out.txt")), silent_side_file);
    // Taking the last dot of the whole path as the extension's start would turn "dir.v2/out" into
    // "dir.txt".
    EXPECT_FALSE(audio_files::exists(dir.file("dir.txt")));
    EXPECT_EQ(audio_files::list(dir.file("dir.v2")), (std::vector<std::string>{"out", "out.txt"}));
}

TEST_F(SilentFile, AnExistingOutputIsReplaced)
{
    const std::string out = dir.file("out.mid");
    FILE *f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("an older, much longer file that the conversion replaces as a whole ...........", f);
    // Closing flushes the old text to disk before the conversion opens the same path.
    std::fclose(f);
    ASSERT_EQ(convert(out), OMBREL_OK);
    EXPECT_EQ(audio_files::read_bytes(out), silent_midi(true));
}

// The plug-in's choices: chromatic and automatic send no key, so there is no
// key track; a custom C major gives the four-track file with a default key.
TEST_F(SilentFile, PluginScaleChoices)
{
    struct Case {
        const char *name;
        ombrel_key key;
        bool detection;
        size_t bytes;
        const char *key_line;
    };
    // Leaving out the key track saves its 27-byte body and 8 bytes of chunk header: 164 - 35 =
    // 129.
    const Case cases[] = {
        {"chromatic", {-1, -1}, false, 129, "Key:     (default)\n"},
        {"automatic", {-1, -1}, true, 129, "Key:     (detected)\n"},
        {"custom C major", {0, 5}, false, 164, "Key:    C (default)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that output from an earlier case can't satisfy a later one.
        audio_files::TempDir out_dir;
        const std::string out = out_dir.file("out.mid");
        Converter conv(false);
        analysis_setup::apply_conditioning(conv.in);
        set_int(conv.in, OMBREL_KEY_KEY_DETECTION, c.detection ? 1 : 0);
        ombrel_set(conv.in, OMBREL_KEY_KEY, ombrel_pointer(&c.key));
        ombrel_instrument voice = instance::voice();
        // The settings go in before the instance is initialised, hence `Converter(false)` above.
        ASSERT_TRUE(instance::initialize_like_processor(conv.in, &voice));
        ASSERT_EQ(ombrel_decode(conv.in, input.c_str(), out.c_str(), nullptr, -1.0f, -1.0f, nullptr),
                  OMBREL_OK);
        const std::vector<uint8_t> bytes = audio_files::read_bytes(out);
        EXPECT_EQ(bytes.size(), c.bytes);
        // The expected size also tells whether the key track belongs in the file.
        EXPECT_EQ(bytes, silent_midi(c.bytes == 164));
        EXPECT_EQ(midi_file_problem(out), "");
        const std::string side = audio_files::read_text(out_dir.file("out.txt"));
        EXPECT_NE(side.find(c.key_line), std::string::npos) << side;
    }
}

TEST_F(SilentFile, MidoReadsTheFile)
{
    ASSERT_TRUE(mido_available()) << "scripts/install-deps installs python3-mido";
    const std::string out = dir.file("out.mid");
    ASSERT_EQ(convert(out), OMBREL_OK);
    const MidiFile m = read_midi_file(out);
    // The file must parse here first, since the parsed result is what mido's reading is compared
    // with.
    ASSERT_EQ(m.problem, "");
    EXPECT_EQ(mido_problem(out, m), "");
}

// The strict reader itself must refuse what mido lets through.
TEST(MidiReader, RefusesBrokenFiles)
{
    const std::vector<uint8_t> good = silent_midi(true);
    // The undamaged bytes must be accepted, or the refusals below would prove nothing.
    ASSERT_EQ(read_midi(good).problem, "");
    struct Case {
        const char *name;
        size_t at;
        int value; // -1: cut the file here
    };
    // Offsets count from the file's start: 14 header bytes, then the first track's tag and length.
    // Offset 18 is the top byte of that length, so 0x1E makes it 0x1E00001E, far past the end.
    // Offset 51 is the last byte of the 30-byte body; setting it to 1 makes the end-of-track event
    // claim a data byte the chunk doesn't hold.
    const Case cases[] = {
        {"little-endian track length", 14 + 4, 0x1E},
        {"header length 7", 7, 7},
        {"header counts five tracks", 11, 5},
        {"end of track missing its data length", 14 + 8 + 26 + 3, 1},
        {"cut inside the last track", good.size() - 2, -1},
    };
    for (const Case &c : cases) {
        // Starts from the good bytes each time, so that every refusal has a single cause.
        std::vector<uint8_t> bad = good;
        if (c.value < 0)
            bad.resize(c.at);
        else
            bad[c.at] = (uint8_t)c.value;
        EXPECT_NE(read_midi(bad).problem, "") << c.name;
    }
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    EXPECT_NE(read_midi(trailing).problem, "") << "a byte after the last chunk";
}

} // namespace
