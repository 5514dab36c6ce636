// The real-time road end to end: audio blocks at the host's rate in, the
// current melody note and its intonation out, set up as the plug-in does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis_setup.h"
#include "instance/instance.h"
#include "support/audio_files.h"
#include "support/counting_allocator.h"
#include "support/instance.h"
#include "support/signals.h"

using namespace instance;

namespace {

// Owns one open instance from construction to destruction. Tests push samples through feed and
// read the note and cents that stand after the latest block.
struct Listener {
    ombrel_instance *in = nullptr;
    ombrel_instrument voice{};
    int32_t block = 512;

    Listener(int32_t rate, int32_t block_size, analysis_setup::Scale scale = {}) : block(block_size)
    {
        in = ombrel_open(rate, block_size);
        analysis_setup::apply_realtime_settings(in);
        analysis_setup::apply_key_and_scale(in, scale);
        // Kept as a flag because a fatal gtest assertion cannot be used in a constructor; a test
        // that cares asserts it afterwards.
        initialized = analysis_setup::initialize_voice(in, &voice);
    }
    ~Listener() { ombrel_close(&in); }

    // Feeds the samples block by block; calls `each` after every block.
    template <typename F> void feed(const std::vector<float> &samples, F each)
    {
        for (size_t at = 0; at < samples.size(); at += (size_t)block) {
            // The last block may be short: 44100 samples in blocks of 512 make 86 full blocks and
            // one of 68. An empty vector makes no call at all.
            const int32_t n = (int32_t)std::min<size_t>((size_t)block, samples.size() - at);
            ombrel_process(in, samples.data() + at, n, nullptr);
            // The callback gets the running total of samples consumed, this block included, not
            // the block's own length.
            each(at + (size_t)n);
        }
    }
    void feed(const std::vector<float> &samples)
    {
        feed(samples, [](size_t) {});
    }
    int note() { return get_int(in, OMBREL_KEY_CURRENT_NOTE); }
    int cents() { return get_int(in, OMBREL_KEY_CENTS); }
    bool initialized = false;
};

TEST(RealtimeRoad, HopsAndElapsedTimeAtHostRates)
{
    for (int32_t rate : {44100, 48000}) {
        // Sizes 1 and 511 do not divide a hop evenly, and 4096 spans more than two hops at either
        // rate, so the hop count must not depend on how the input is cut.
        for (int32_t block : {1, 511, 512, 4096}) {
            Listener l(rate, block);
            ASSERT_TRUE(l.initialized);
            const std::vector<float> second = signals::sine(220.0f, 1.0f, rate, 0.3f);
            l.feed(second);
            // Each hop takes a whole number of input frames close to 32 ms.
            const int hops = l.in->frame_counter;
            // One second holds 1000 / 32 = 31.25 hops, so the tolerance admits 31 or 32.
            EXPECT_NEAR(31.25, hops, 1.0) << rate << " Hz, block " << block;
            // Elapsed time advances by whole hops, not by samples fed: 31 hops read as 992 ms.
            EXPECT_FLOAT_EQ(hops * 32.0f, get_float(l.in, OMBREL_KEY_ELAPSED_TIME));
        }
    }
}

TEST(RealtimeRoad, ToneGivesItsNoteAndIntonation)
{
    struct Case { float cents; };
    for (const Case &c : {Case{0.0f}, Case{-30.0f}, Case{20.0f}}) {
        Listener l(48000, 512);
        // An octave is 1200 cents, so -30 cents gives 440 * 2^(-0.025), about 432.4 Hz, still
        // nearest to note 69.
        const float f = 440.0f * std::pow(2.0f, c.cents / 1200.0f);
        l.feed(signals::harmonic(f, 1.0f, 48000, 6, 0.4f));
        EXPECT_EQ(69, l.note()) << c.cents;
        EXPECT_NEAR(c.cents, l.cents(), 4.0) << c.cents;
    }
}

TEST(RealtimeRoad, SilenceGivesNoNote)
{
    Listener l(48000, 512);
    l.feed(signals::silence(1.0f, 48000));
    EXPECT_EQ(-1, l.note());
    EXPECT_EQ(0, l.cents());
    // The same listener goes on from silence to very faint noise, which must not raise a note
    // either.
    l.feed(signals::noise(0.5f, 48000, 0.0005f));
    EXPECT_EQ(-1, l.note());
}

// The notes seen in the middle of each tone of a sequence.
std::vector<int> follow(Listener &l, const std::vector<int> &notes, float seconds, float vibrato)
{
    // Must equal the rate the listener was opened with, or the tones would be heard at other
    // pitches.
    const int32_t rate = 44100;
    std::vector<float> melody;
    for (int n : notes)
        signals::append(melody, signals::harmonic(signals::note_frequency((float)n), seconds, rate, 6,
                                                  0.4f, vibrato, 5.5f));
    const size_t per_note = (size_t)(seconds * rate);
    // -2 marks a tone not sampled yet, which keeps it apart from -1, the answer when no note is
    // heard.
    std::vector<int> seen(notes.size(), -2);
    l.feed(melody, [&](size_t consumed) {
        // After the final block consumed equals the whole length, so index can reach notes.size();
        // the bound below guards that.
        const size_t index = consumed / per_note;
        const size_t within = consumed % per_note;
        // Takes one reading per tone, at the first block ending in its last quarter, when the note
        // has had time to settle. With 22050 samples a tone and blocks of 512, the first tone is
        // read at sample 16896.
        if (index < seen.size() && within > per_note * 3 / 4 && seen[index] == -2) seen[index] = l.note();
    });
    return seen;
}

TEST(RealtimeRoad, FollowsAMelodyWithVibrato)
{
    Listener l(44100, 512);
    const std::vector<int> notes = {60, 62, 64, 65, 67, 69, 71, 72, 55, 48};
    EXPECT_EQ(notes, follow(l, notes, 0.5f, 25.0f));
}

TEST(RealtimeRoad, FixedScaleSnapsOutOfKeyNotes)
{
    const analysis_setup::Scale c_major = {analysis_setup::ScaleChoice::Custom, 0, 5};
    Listener l(44100, 512, c_major);
    // C, then C#: the C# snaps back to the C it follows.
    EXPECT_EQ((std::vector<int>{60, 60, 64}), follow(l, {60, 61, 64}, 0.6f, 0.0f));

    const analysis_setup::Scale automatic = {analysis_setup::ScaleChoice::Automatic};
    // A fresh listener, so nothing heard under the fixed scale carries over.
    Listener a(44100, 512, automatic);
    // No key is known yet: every note passes.
    EXPECT_EQ((std::vector<int>{60, 61}), follow(a, {60, 61}, 0.6f, 0.0f));
}

// The intonation of a snapped note is that of the pitch heard, measured
// where the recognised note lies, against the note it snapped to: a C#
// under C major is C at +100 cents.
TEST(RealtimeRoad, SnappedNoteCentsAreMeasuredAtTheRecognisedPitch)
{
    struct Case {
        int played;
        int note;
    };
    // Each note played lies one semitone above the note expected, hence the single expectation of
    // +100 cents below.
    const Case cases[] = {{61, 60}, {63, 62}, {66, 65}, {70, 69}};
    const analysis_setup::Scale c_major = {analysis_setup::ScaleChoice::Custom, 0, 5};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "played " << c.played);
        Listener l(44100, 512, c_major);
        // The tone is the first thing heard, so here the snap has no earlier note to lean on.
        l.feed(signals::harmonic(signals::note_frequency((float)c.played), 0.6f, 44100, 6, 0.4f));
        EXPECT_EQ(c.note, l.note());
        EXPECT_NEAR(100.0, l.cents(), 4.0);
    }
}

TEST(RealtimeRoad, ProcessAllocatesNothing)
{
#ifndef COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    Listener l(48000, 512);
    const std::vector<float> tone = signals::harmonic(330.0f, 2.0f, 48000, 6, 0.4f, 20.0f);
    // The first second warms the instance up uncounted. Both halves are copied out before counting
    // starts, since building the vectors allocates.
    std::vector<float> first(tone.begin(), tone.begin() + 48000);
    std::vector<float> rest(tone.begin() + 48000, tone.end());
    l.feed(first);
    uint64_t slot = 0;
    allocations = 0;
    counting = true;
    // The reads sit inside the callback so that they are counted along with the processing.
    l.feed(rest, [&](size_t) {
        ombrel_get(l.in, OMBREL_KEY_CURRENT_NOTE, &slot);
        ombrel_get(l.in, OMBREL_KEY_CENTS, &slot);
        ombrel_get(l.in, OMBREL_KEY_INPUT_LEVEL, &slot);
        ombrel_get(l.in, OMBREL_KEY_LOG_SPECTRUM, &slot);
    });
    counting = false;
    EXPECT_EQ(0, allocations);
    // 330 Hz lies nearest to note 64 (329.6 Hz); this shows the counted run was really tracking a
    // note.
    EXPECT_EQ(64, l.note());
#endif
}

TEST(StreamDriver, PrintsTheNotesOfAFile)
{
    audio_files::TempDir dir;
    std::vector<float> melody;
    for (int n : {57, 60, 64, 69})
        signals::append(melody, signals::harmonic(signals::note_frequency((float)n), 0.5f, 44100, 6, 0.4f));
    const std::string path = dir.file("melody.wav");
    ASSERT_TRUE(audio_files::write(path, melody, 44100));
    const std::string command = std::string(MELODRIX_TOOLS_DIR "/ombrel-stream ") + path;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[256];
    std::vector<std::string> lines;
    while (fgets(line, sizeof line, pipe)) lines.push_back(line);
    EXPECT_EQ(0, pclose(pipe));
    // One header line and at least four notes; this must hold before lines[0] is read.
    ASSERT_GE(lines.size(), 5u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, lines[0].rfind("# latency_ms ", 0));
    std::vector<int> notes;
    for (size_t i = 1; i < lines.size(); ++i) {
        double onset = 0, offset = 0, cents = 0;
        int note = 0;
        ASSERT_EQ(4, std::sscanf(lines[i].c_str(), "%lf,%lf,%d,%lf", &onset, &offset, &note, &cents)) << lines[i];
        EXPECT_LT(onset, offset);
        EXPECT_LT(std::fabs(cents), 10.0);
        notes.push_back(note);
    }
    // Comparing whole lists also catches surplus notes, which the minimum line count lets through.
    EXPECT_EQ((std::vector<int>{57, 60, 64, 69}), notes);

    FILE *missing = popen(MELODRIX_TOOLS_DIR "/ombrel-stream /nonexistent.wav 2>/dev/null", "r");
    ASSERT_NE(nullptr, missing);
    // Reads to the end before closing, so that a nonzero status cannot come from the child writing
    // to a closed pipe.
    while (fgets(line, sizeof line, missing)) {}
    EXPECT_NE(0, pclose(missing));
}

} // namespace
