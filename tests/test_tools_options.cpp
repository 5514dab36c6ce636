// The drivers' options and streams: numbers parsed whole and within range,
// values the library refuses reported with a usage message, inputs that are
// not plain files refused without hanging, and a converter whose standard
// output stays clean for scripts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/audio_files.h"
#include "support/signals.h"

namespace {

// A driver that hangs is ended here and fails the test instead of CI.
constexpr const char *time_limit = "timeout 120 ";
constexpr int usage_status = 64;

struct Finished {
    int code = -1; // exit status; 124 when the time limit ended it
    std::string out, err;
};

class Drivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = dir.file("take.wav");
        std::vector<float> x = signals::silence(0.2f, 16000);
        for (int note : {60, 64, 67}) {
            signals::append(x, signals::harmonic(signals::note_frequency((float)note), 0.5f, 16000));
            signals::append(x, signals::silence(0.15f, 16000));
        }
        ASSERT_TRUE(audio_files::write(input, x, 16000));
    }
    // Runs a driver with the given arguments (already quoted).
    Finished run(const std::string &tool, const std::string &arguments)
    {
        const std::string out = logs.file("out.txt"), err = logs.file("err.txt");
        const std::string command = std::string(time_limit) + MELODRIX_TOOLS_DIR "/" + tool + " " + arguments +
                                    " >'" + out + "' 2>'" + err + "' </dev/null";
        const int status = std::system(command.c_str());
        Finished r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = audio_files::read_text(out);
        r.err = audio_files::read_text(err);
        return r;
    }
    std::string quoted(const std::string &path) const { return "'" + path + "'"; }
    audio_files::TempDir dir, logs;
    std::string input;
};

struct OptionCase {
    const char *tool;
    std::string arguments; // after the input
    const char *complaint; // on standard error; empty for accepted values
};

TEST_F(Drivers, NumbersAndScalesAreParsedStrictly)
{
    const char *const block = "--block needs a whole number from 1 to 65536";
    const char *const dynamics = "--dynamics needs a number of 0 or more";
    const char *const scale = "--scale needs chromatic, automatic or TONIC:major|TONIC:minor";
    const std::string out = " " + quoted(dir.file("out.mid"));
    const std::vector<OptionCase> cases = {
        {"ombrel-stream", "--block 0", block},
        {"ombrel-stream", "--block -1", block},
        {"ombrel-stream", "--block 65537", block},
        {"ombrel-stream", "--block 1215752191", block},
        {"ombrel-stream", "--block 2147483647", block},
        {"ombrel-stream", "--block 99999999999", block},
        {"ombrel-stream", "--block 99999999999999999999999", block},
        {"ombrel-stream", "--block ''", block},
        {"ombrel-stream", "--block 12x", block},
        {"ombrel-stream", "--block ' 12'", block},
        {"ombrel-stream", "--block 1e3", block},
        {"ombrel-stream", "--block", "usage"},
        {"ombrel-stream", "--scale C:dorian", scale},
        {"ombrel-stream", "--scale ''", scale},
        {"ombrel-stream", "--bogus", "unknown option --bogus"},
        {"ombrel-stream", "--block 1", ""},
        {"ombrel-stream", "--block 65536", ""},
        {"ombrel-stream", "--block 480 --scale A:minor", ""},
        {"ombrel-convert", out + " --dynamics inf", dynamics},
        {"ombrel-convert", out + " --dynamics nan", dynamics},
        {"ombrel-convert", out + " --dynamics ''", dynamics},
        {"ombrel-convert", out + " --dynamics -1", dynamics},
        {"ombrel-convert", out + " --dynamics 1e39", dynamics},
        {"ombrel-convert", out + " --dynamics 0.5x", dynamics},
        {"ombrel-convert", out + " --dynamics", "usage"},
        {"ombrel-convert", out + " --scale H:major", scale},
        {"ombrel-convert", out + " --scale 'chromatic '", scale},
        {"ombrel-convert", out + " --dynamics 0", ""},
        {"ombrel-convert", out + " --dynamics 16 --scale Bb:major", ""},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const Finished r = run(c.tool, quoted(input) + " " + c.arguments);
        if (*c.complaint) {
            EXPECT_EQ(r.code, usage_status);
            EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(audio_files::exists(dir.file("out.mid")));
        } else {
            EXPECT_EQ(r.code, 0) << r.err;
        }
        std::remove(dir.file("out.mid").c_str());
        std::remove(dir.file("out.txt").c_str());
    }
}

// The notes of ombrel-stream's lines "onset,offset,note,cents", after its
// latency line.
std::vector<int> streamed_notes(const std::string &text)
{
    std::vector<int> notes;
    for (size_t at = text.find('\n') + 1; at > 0 && at < text.size(); at = text.find('\n', at) + 1) {
        double on = 0, off = 0, cents = 0;
        int note = 0;
        if (std::sscanf(text.c_str() + at, "%lf,%lf,%d,%lf", &on, &off, &note, &cents) == 4) notes.push_back(note);
    }
    return notes;
}

// Blocks of a single frame give the notes of the plug-in's usual blocks.
TEST_F(Drivers, StreamInBlocksOfOneFrame)
{
    const Finished usual = run("ombrel-stream", quoted(input));
    ASSERT_EQ(usual.code, 0) << usual.err;
    EXPECT_EQ(streamed_notes(usual.out), (std::vector<int>{60, 64, 67})) << usual.out;
    const Finished single = run("ombrel-stream", quoted(input) + " --block 1");
    ASSERT_EQ(single.code, 0) << single.err;
    EXPECT_EQ(streamed_notes(single.out), streamed_notes(usual.out)) << single.out;
}

// The converter's standard output stays empty: its progress, the library's
// verbose lines and the MIDI converter's summary all go to standard error.
TEST_F(Drivers, ConvertKeepsStandardOutputClean)
{
    const Finished r = run("ombrel-convert", quoted(input) + " " + quoted(dir.file("out.mid")) + " -v");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char *line : {"Processing...\n", "Format 1 MIDI file. 3 tracks, 960 ticks per quarter note.\n",
                             "Track 1: 30 bytes\n", "100.0 %\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
}

// Inputs that are not plain files are refused by both drivers, at once.
TEST_F(Drivers, InputsThatAreNotPlainFiles)
{
    const std::string pipe = dir.file("live.mp3");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char *reason;
    };
    const Case cases[] = {{pipe, "is a pipe"}, {"/dev/zero", "is a device"}, {dir.path, "is a folder"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Finished convert = run("ombrel-convert", quoted(c.path) + " " + quoted(dir.file("out.mid")));
        EXPECT_EQ(convert.code, 8) << convert.err;
        EXPECT_NE(convert.err.find(c.path + ": " + c.reason), std::string::npos) << convert.err;
        const Finished stream = run("ombrel-stream", quoted(c.path));
        EXPECT_EQ(stream.code, 1) << stream.err;
        EXPECT_NE(stream.err.find(c.path + ": " + c.reason), std::string::npos) << stream.err;
        EXPECT_EQ(stream.out, "");
        EXPECT_FALSE(audio_files::exists(dir.file("out.mid")));
    }
}

// The report that started it all: converting a take onto itself.
TEST_F(Drivers, ConvertNeverReplacesItsInput)
{
    const std::vector<uint8_t> before = audio_files::read_bytes(input);
    const Finished r = run("ombrel-convert", quoted(input) + " " + quoted(input));
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("would replace the input file"), std::string::npos) << r.err;
    EXPECT_EQ(audio_files::read_bytes(input), before);
    EXPECT_EQ(audio_files::list(dir.path), std::vector<std::string>{"take.wav"});
}

} // namespace
