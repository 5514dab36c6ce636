// Every result code of a whole-file conversion by the path that gives it, and
// what each failure leaves on disk: no output under its name, an existing
// output unchanged, and no temporary behind.
#include <gtest/gtest.h>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

// Compared byte for byte after a failure, so even a truncated or partly rewritten output is
// noticed.
const std::string old_output = "the previous conversion's file, which a failure must leave alone";

// Each test gets its own fixture with new folders. Tests of a failure either start with an empty
// output folder or call write_old_output() first, and tell expect_nothing_written() which of the
// two to expect.
class Results : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The progress record is reached through free functions and not through the fixture, so it
        // is cleared before each test.
        reset_progress();
        tone = dir.file("tone.wav");
        std::vector<float> x = signals::silence(0.3f, 16000);
        signals::append(x, signals::harmonic(signals::note_frequency(64), 1.2f, 16000));
        ASSERT_TRUE(audio_files::write(tone, x, 16000));
        // The output has a folder to itself, apart from the inputs, so that its whole listing can
        // be compared.
        output = out_dir.file("out.mid");
    }
    void write_old_output()
    {
        FILE *f = std::fopen(output.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(old_output.c_str(), f);
        std::fclose(f);
    }
    // Nothing new in the output folder (an old output unchanged) and no
    // temporary left in either folder.
    void expect_nothing_written(bool had_old_output)
    {
        // Comparing the full listing also catches a side file such as out.txt or a temporary left
        // next to the output, not just the output itself.
        if (had_old_output) {
            EXPECT_EQ(audio_files::list(out_dir.path), std::vector<std::string>{"out.mid"});
            EXPECT_EQ(audio_files::read_text(output), old_output);
        } else {
            EXPECT_EQ(audio_files::list(out_dir.path), std::vector<std::string>{});
        }
        EXPECT_EQ(leftovers(temp.path), std::vector<std::string>{});
    }
    // A null temp_dir leaves the choice of folder to the system's setting. Calls are noted by
    // record_progress, which is also what cancels when reset_progress() has asked for it.
    int convert(ombrel_instance *in, const std::string &input, const std::string &out,
                const char *temp_dir)
    {
        return ombrel_decode(in, input.c_str(), out.c_str(), temp_dir, -1.0f, -1.0f, record_progress);
    }
    // The short form for tests that vary only the input: a new converter for each call, with the
    // fixture's output and temporary folder.
    int convert(const std::string &input)
    {
        Converter c;
        EXPECT_TRUE(c.ok);
        return convert(c.in, input, output, temp.path.c_str());
    }
    audio_files::TempDir dir, out_dir, temp;
    std::string tone, output;
};

TEST_F(Results, NullInstanceReturnsAtOnceWithoutTheCallback)
{
    // Input and output are both usable here, so the code can only come from the missing instance.
    EXPECT_EQ(convert(nullptr, tone, output, nullptr), OMBREL_ERROR_NULL_INSTANCE);
    EXPECT_TRUE(progress_calls().empty());
    expect_nothing_written(false);
}

TEST_F(Results, UninitialisedInstanceReturnsBeforeTheFile)
{
    Converter c(false);
    // A missing input would give 8 had the file been opened.
    EXPECT_EQ(convert(c.in, dir.file("missing.wav"), output, nullptr), OMBREL_ERROR_NOT_INITIALIZED);
    // The same code for a good input shows that the answer does not depend on the file at all.
    EXPECT_EQ(convert(c.in, tone, output, nullptr), OMBREL_ERROR_NOT_INITIALIZED);
    expect_nothing_written(false);
}

TEST_F(Results, InputsThatDoNotOpen)
{
    const std::string garbage = dir.file("garbage.mp3");
    {
        std::vector<uint8_t> bytes(20000);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
        // unsigned arithmetic wraps at 32 bits, and the top byte is taken because the low bits of
        // such a generator repeat after short periods.
        uint32_t s = 12345;
        for (uint8_t &b : bytes) b = (uint8_t)((s = s * 1664525u + 1013904223u) >> 24);
        FILE *f = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string low = dir.file("4000.wav");
    ASSERT_TRUE(audio_files::write(low, signals::sine(440, 1.0f, 4000), 4000));
    // A header claiming 10 Hz: the resampler cannot serve it and the
    // conversion must not start.
    const std::string ten = dir.file("10.wav");
    // Written as a normal 8000 Hz file first; only the rate fields of its header are changed
    // below.
    ASSERT_TRUE(audio_files::write(ten, signals::sine(440, 1.0f, 8000), 8000));
    {
        std::vector<uint8_t> b = audio_files::read_bytes(ten);
        // A plain WAV header takes 44 bytes. The check makes sure that the patched positions exist
        // and that samples follow them.
        ASSERT_GT(b.size(), 44u);
        // The two fields must agree: 10 samples a second at 2 bytes each make 20 bytes a second.
        const uint32_t rate = 10, bytes_per_second = 20;
        // WAV numbers are stored with the lowest byte first, so the rate 10 becomes the bytes 10,
        // 0, 0, 0 from offset 24, and the byte rate follows from offset 28.
        for (int i = 0; i < 4; ++i) {
            b[24 + i] = (uint8_t)(rate >> (8 * i));
            b[28 + i] = (uint8_t)(bytes_per_second >> (8 * i));
        }
        FILE *f = std::fopen(ten.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Just above the 384000 Hz that RatesAtTheEdgesConvert expects to work, as 4000 Hz lies below
    // its 8000 Hz.
    const std::string high = dir.file("400000.wav");
    ASSERT_TRUE(audio_files::write(high, signals::sine(440, 0.5f, 400000), 400000));
    struct Case {
        const char *name;
        std::string path;
    };
    const Case cases[] = {
        {"missing", dir.file("missing.wav")}, {"a folder", dir.path}, {"garbage named .mp3", garbage},
        {"4000 Hz", low},                     {"10 Hz", ten},         {"400 kHz", high},
    };
    for (const Case &c : cases) {
        // Without this the calls of earlier cases would add up and the count of one would fail
        // from the second case on.
        reset_progress();
        EXPECT_EQ(convert(c.path), OMBREL_ERROR_OPEN_INPUT) << c.name;
        // Stage 0 comes before the input is opened; nothing after it.
        ASSERT_EQ(progress_calls().size(), 1u) << c.name;
        EXPECT_EQ(progress_calls()[0].stage, 0);
    }
    // Root can read a file whatever its mode, so the unreadable case means something only for
    // other users.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(tone.c_str(), 0), 0);
        EXPECT_EQ(convert(tone), OMBREL_ERROR_OPEN_INPUT) << "unreadable";
        chmod(tone.c_str(), 0644);
    }
    expect_nothing_written(false);
}

TEST_F(Results, ThreeChannels)
{
    const std::string three = dir.file("three.wav");
    // Three interleaved channels of 16000 frames, or one second of audio. Rate and length are
    // ordinary, so the channel count is the one thing to refuse.
    std::vector<float> x(3 * 16000, 0.1f);
    ASSERT_TRUE(audio_files::write(three, x, 16000, 3));
    EXPECT_EQ(convert(three), OMBREL_ERROR_TOO_MANY_CHANNELS);
    expect_nothing_written(false);
}

TEST_F(Results, RatesAtTheEdgesConvert)
{
    // The lowest and highest rates tested as accepted, with 352800 Hz as a second high one.
    for (int32_t rate : {8000, 352800, 384000}) {
        const std::string path = dir.file("edge" + std::to_string(rate) + ".wav");
        std::vector<float> x = signals::silence(0.2f, rate);
        signals::append(x, signals::harmonic(signals::note_frequency(69), 1.0f, rate));
        ASSERT_TRUE(audio_files::write(path, x, rate));
        reset_progress();
        EXPECT_EQ(convert(path), OMBREL_OK) << rate;
        EXPECT_EQ(midi_file_problem(output), "") << rate;
        ASSERT_FALSE(progress_calls().empty());
        EXPECT_EQ(progress_calls().back().stage, 3);
        // About 1.2 s of audio at 16 kHz in blocks of 524 frames or fewer.
        EXPECT_GE(stage_count(1), 30) << rate;
    }
}

TEST_F(Results, MissingOutputFolder)
{
    const std::string out = out_dir.file("no such folder/out.mid");
    Converter c;
    EXPECT_EQ(convert(c.in, tone, out, temp.path.c_str()), OMBREL_ERROR_OPEN_OUTPUT);
    // The output is tried first, so no temporary CSV was ever made.
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
    // The listing must be empty, which also shows that the missing folder was not created along
    // the way.
    expect_nothing_written(false);
}

TEST_F(Results, TemporaryFolderThatCannotTakeAFile)
{
    const std::string plain_file = dir.file("plain");
    {
        FILE *f = std::fopen(plain_file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    struct Case {
        const char *name;
        std::string folder;
    };
    // Three ways for the folder to fail: it does not exist, it is not a folder, or its name alone
    // fills PATH_MAX and leaves no room for a file name.
    std::vector<Case> cases = {
        {"missing", dir.file("missing")},
        {"a file", plain_file},
        {"a name too long", std::string(PATH_MAX, 'x')},
    };
    // Root may write into a folder despite mode 0500, so the read-only case would convert normally
    // there.
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0500), 0);
        cases.push_back({"read-only", dir.file("locked")});
    }
    // Written once for the whole loop: a failure may not touch it, so each case finds it as the
    // one before left it.
    write_old_output();
    for (const Case &c : cases) {
        Converter conv;
        EXPECT_EQ(convert(conv.in, tone, output, c.folder.c_str()), OMBREL_ERROR_TEMP_FILE) << c.name;
        expect_nothing_written(true);
    }
}

// The system's temporary folder is looked up even when a folder is given:
// the MIDI-as-CSV text always goes there.
TEST_F(Results, SystemTemporaryFolderThatDoesNotFit)
{
    const char *saved = std::getenv("TMPDIR");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("TMPDIR", std::string(PATH_MAX + 10, 'y').c_str(), 1);
    Converter conv;
    // Results are only stored while TMPDIR is changed and are checked after it is restored, so no
    // failed check can carry the bad value into later tests.
    const int given = convert(conv.in, tone, output, temp.path.c_str());
    Converter conv2;
    const int system = convert(conv2.in, tone, output, nullptr);
    // A variable that was not set is removed again instead of being left empty, which programs may
    // treat differently.
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(given, OMBREL_ERROR_TEMP_FILE);
    EXPECT_EQ(system, OMBREL_ERROR_TEMP_FILE);
    expect_nothing_written(false);
}

TEST_F(Results, SystemTemporaryFolderServesWhenNoneIsGiven)
{
    const char *saved = std::getenv("TMPDIR");
    const std::string restore = saved ? saved : "";
    // The fixture's folder plays the system's temporary folder, so its contents can be inspected
    // afterwards.
    setenv("TMPDIR", temp.path.c_str(), 1);
    Converter conv;
    const int result = convert(conv.in, tone, output, nullptr);
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(result, OMBREL_OK);
    EXPECT_EQ(midi_file_problem(output), "");
    // The full listing is used, not leftovers(), so a remaining file of any name counts, even
    // after a success.
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
}

TEST_F(Results, CancelAtEachStage)
{
    for (int stage : {0, 1, 2, 3}) {
        SCOPED_TRACE(stage);
        // Renewed for each stage, so that a stage that damaged the file would not spoil the
        // following ones.
        write_old_output();
        reset_progress(stage);
        EXPECT_EQ(convert(tone), OMBREL_ERROR_CANCELLED);
        // The conversion stops at the call that cancelled.
        ASSERT_FALSE(progress_calls().empty());
        EXPECT_EQ(progress_calls().back().stage, stage);
        // Stage 1 normally reports many times, so a count of one shows that the first refusal was
        // obeyed at once.
        EXPECT_EQ(stage_count(stage), 1);
        // This holds for stage 3 as well, so the new file may take the output's name only after
        // that last call has returned.
        expect_nothing_written(true);
    }
    // Cancelling at stage 0 comes before the input is opened.
    reset_progress(0);
    // The file does not exist, so an input opened before the callback would give the open error
    // instead.
    EXPECT_EQ(convert(dir.file("missing.wav")), OMBREL_ERROR_CANCELLED);
}

TEST_F(Results, CancelLaterInTheProcessingPass)
{
    // Cancels at the tenth call of stage 1. The 1.5 s tone has 24000 frames, about 46 blocks of
    // 524, so the tenth call falls well inside the pass.
    reset_progress(1, 10);
    EXPECT_EQ(convert(tone), OMBREL_ERROR_CANCELLED);
    EXPECT_EQ(stage_count(1), 10);
    EXPECT_EQ(stage_count(2), 0);
    expect_nothing_written(false);
}

TEST_F(Results, ProgressFractionsRiseToOne)
{
    const std::string ten = dir.file("ten.wav");
    ASSERT_TRUE(audio_files::write(ten, signals::harmonic(220.0f, 10.0f, 16000), 16000));
    EXPECT_EQ(convert(ten), OMBREL_OK);
    std::vector<float> fractions;
    for (const ProgressCall &c : progress_calls())
        if (c.stage == 1) fractions.push_back(c.progress);
    // 10 s at 16 kHz is 160000 frames, and in blocks of up to 524 that makes at least 306 calls,
    // comfortably over 250.
    ASSERT_GT(fractions.size(), 250u);
    // Strictly rising: a repeated fraction fails as well as a falling one.
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GT(fractions[i], fractions[i - 1]);
    EXPECT_GT(fractions.front(), 0.0f);
    // Exact equality is meant; a last fraction of 0.9999 would leave a progress bar unfinished.
    EXPECT_EQ(fractions.back(), 1.0f);
    const std::vector<int32_t> expected_tail = {1, 2, 3};
    const size_t n = progress_calls().size();
    // More than 250 calls are already certain, so n - 3 cannot wrap below zero. The tail 1, 2, 3
    // shows that stages 2 and 3 report once each, after the processing is done.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(progress_calls()[n - 3 + i].stage, expected_tail[i]);
}

TEST_F(Results, NoCallbackConvertsToo)
{
    Converter c;
    // Both optional arguments are null together: no callback and no temporary folder.
    EXPECT_EQ(ombrel_decode(c.in, tone.c_str(), output.c_str(), nullptr, -1.0f, -1.0f, nullptr), OMBREL_OK);
    EXPECT_EQ(midi_file_problem(output), "");
}

// --- A full disk ------------------------------------------------------------------

struct DiskCase {
    const char *name;
    // Applies to each file on its own, not to their sum, so a case can let one temporary through
    // and stop the next.
    size_t limit;         // bytes any one file may grow to
    int32_t rate;         // of the input
    float seconds;        // of input audio
    const char *extension;
    int expected;
    bool warning; // the read pass's warning on standard error
};

TEST_F(Results, FullDisk)
{
    // At 4 bytes a sample the first case needs 48000 x 4 = 192000 bytes against 65536. The second
    // reads 16000 x 4 = 64000, under 92160, but its copy at 16 kHz takes 128000. The last two have
    // about 64 samples, or 256 bytes, which fit into 300, so the CSV text is what fails.
    const DiskCase cases[] = {
        // The read pass's temporary, 4 bytes a sample, outgrows the limit.
        {"read pass", 64 * 1024, 16000, 3.0f, ".mid", OMBREL_ERROR_TEMP_FILE, true},
        // 8 kHz read fits, the 16 kHz resampled copy does not.
        {"resampling pass", 90 * 1024, 8000, 2.0f, ".mid", OMBREL_ERROR_TEMP_FILE, false},
        // Tiny audio; the 442-byte CSV text does not fit.
        {"temporary CSV", 300, 16000, 0.004f, ".mid", OMBREL_ERROR_TEMP_FILE, false},
        {"CSV output", 300, 16000, 0.004f, ".csv", OMBREL_ERROR_OPEN_OUTPUT, false},
    };
    for (const DiskCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file(std::string("disk-") + c.name + ".wav");
        // Made before the limit applies, since the recording itself may be larger than the limit.
        ASSERT_TRUE(audio_files::write(input, signals::sine(330.0f, c.seconds, c.rate, 0.3f), c.rate));
        // The fixture's output is changed so that write_old_output() puts the old file under the
        // name this case will use.
        output = out_dir.file(std::string("out") + c.extension);
        write_old_output();
        const std::string errors = dir.file("stderr.txt");
        const std::string temp_path = temp.path;
        const int code = run_with_file_limit(c.limit, [&] {
            if (!std::freopen(errors.c_str(), "w", stderr)) return 100;
            Converter conv;
            if (!conv.ok) return 101;
            return ombrel_decode(conv.in, input.c_str(), output.c_str(), temp_path.c_str(), -1.0f,
                                 -1.0f, nullptr);
        });
        EXPECT_EQ(code, c.expected);
        const std::string printed = audio_files::read_text(errors);
        // Compared as a truth value, so the warning must appear in the read pass case and must be
        // absent from the others.
        EXPECT_EQ(printed.find("Warning: Decoded data is possibly incomplete.\n") != std::string::npos,
                  c.warning)
            << printed;
        // expect_nothing_written() knows only out.mid, so the listing is checked here with the
        // extension of the case.
        EXPECT_EQ(audio_files::list(out_dir.path), std::vector<std::string>{std::string("out") + c.extension});
        EXPECT_EQ(audio_files::read_text(output), old_output);
        EXPECT_EQ(leftovers(temp.path), std::vector<std::string>{});
        // Otherwise out.mid would still be listed when the case that writes out.csv checks the
        // folder.
        std::remove(output.c_str());
    }
}

// The same limits with a file that fits convert: the limits above fail for
// the reason given, not for some other.
TEST_F(Results, FileLimitThatFitsConverts)
{
    const std::string input = dir.file("small.wav");
    ASSERT_TRUE(audio_files::write(input, signals::sine(330.0f, 0.004f, 16000, 0.3f), 16000));
    const std::string temp_path = temp.path;
    // The same tiny input as in the 300-byte cases. Its 256 bytes of samples and 442 bytes of CSV
    // text both stay below 600, so only the limit differs between failing and converting.
    const int code = run_with_file_limit(600, [&] {
        Converter conv;
        return ombrel_decode(conv.in, input.c_str(), output.c_str(), temp_path.c_str(), -1.0f, -1.0f,
                             nullptr);
    });
    EXPECT_EQ(code, OMBREL_OK);
    EXPECT_EQ(midi_file_problem(output), "");
}

TEST_F(Results, NonAsciiPath)
{
    audio_files::TempDir base;
    // Both the folder and the file names hold characters of several bytes, so a conversion that
    // altered or cut such bytes would miss the files.
    const std::string folder = base.file("mélodie ♪ ü");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string input = folder + "/Gesang – Ähre.wav";
    ASSERT_TRUE(audio_files::write(input, signals::harmonic(signals::note_frequency(64), 1.0f, 16000), 16000));
    const std::string out = folder + "/Gesang – Ähre.mid";
    Converter c;
    ASSERT_EQ(convert(c.in, input, out, temp.path.c_str()), OMBREL_OK);
    EXPECT_EQ(midi_file_problem(out), "");
    // The side file's name is the output's with another ending, so this shows that exchanging the
    // extension leaves the bytes before it intact.
    EXPECT_TRUE(audio_files::exists(folder + "/Gesang – Ähre.txt"));
}

} // namespace
