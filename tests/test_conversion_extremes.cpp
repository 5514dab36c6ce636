// Conversion settings at their extremes, through the public interface (the
// sanitizer build runs these too): start times and lengths beyond the file,
// values that are no number of seconds, transpositions to the ends of 32
// bits, and velocity exponents that would silence every note.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

class Extremes : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = dir.file("melody.wav");
        ASSERT_TRUE(audio_files::write(input, melody_signal(16000), 16000));
    }
    struct Result {
        int code = -1;
        int blocks = 0; // of the processing pass
        MidiFile midi;
    };
    // A conversion with the notes track too, after `configure` on the
    // initialised instance; without trimming, so that the span is the file's.
    template <typename Configure> Result convert(Configure configure)
    {
        Converter c(false);
        set_int(c.in, OMBREL_KEY_NOTES, 1);
        set_int(c.in, OMBREL_KEY_TRIM_SILENCE, 0);
        ombrel_instrument voice = instance::voice();
        EXPECT_TRUE(instance::initialize_like_processor(c.in, &voice));
        configure(c.in);
        Result r;
        reset_progress();
        const std::string out = dir.file("out.mid");
        r.code = ombrel_decode(c.in, input.c_str(), out.c_str(), temp.path.c_str(), -1.0f, -1.0f, record_progress);
        r.blocks = stage_count(1);
        r.midi = read_midi_file(out);
        EXPECT_EQ(r.midi.problem, "");
        return r;
    }
    static std::vector<int> pitches(const std::vector<MidiEvent> &track)
    {
        std::vector<int> p;
        for (const TrackNote &n : track_notes(track)) p.push_back(n.note);
        return p;
    }
    audio_files::TempDir dir, temp;
    std::string input;
};

// A start or a length beyond the file is the file's end; values that are no
// number of seconds are refused when set and change nothing.
TEST_F(Extremes, StartAndLengthBeyondTheFile)
{
    const int whole = convert([](ombrel_instance *) {}).blocks;
    ASSERT_GT(whole, 100);
    const double file_seconds = (double)melody_signal(16000).size() / 16000.0;
    struct Case {
        const char *name;
        int32_t key;
        float seconds;
        bool accepted;
        int blocks; // -1: the whole file
    };
    const Case cases[] = {
        {"start 1e30 s", OMBREL_KEY_START_TIME, 1e30f, true, 0},
        {"start at the largest float", OMBREL_KEY_START_TIME, FLT_MAX, true, 0},
        {"start at the file's end", OMBREL_KEY_START_TIME, (float)file_seconds, true, 0},
        {"start at infinity", OMBREL_KEY_START_TIME, INFINITY, false, -1},
        {"start at NaN", OMBREL_KEY_START_TIME, NAN, false, -1},
        {"length 1e30 s", OMBREL_KEY_MAX_DURATION, 1e30f, true, -1},
        {"length of the largest float", OMBREL_KEY_MAX_DURATION, FLT_MAX, true, -1},
        {"length of infinity", OMBREL_KEY_MAX_DURATION, INFINITY, false, -1},
        {"length of NaN", OMBREL_KEY_MAX_DURATION, NAN, false, -1},
        {"length of minus infinity", OMBREL_KEY_MAX_DURATION, -INFINITY, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool accepted = !c.accepted;
        const Result r = convert([&](ombrel_instance *in) { accepted = ombrel_set(in, c.key, ombrel_float(c.seconds)); });
        EXPECT_EQ(accepted, c.accepted);
        ASSERT_EQ(r.code, OMBREL_OK);
        EXPECT_EQ(r.blocks, c.blocks < 0 ? whole : c.blocks);
        ASSERT_FALSE(r.midi.tracks.empty());
        EXPECT_EQ(track_notes(r.midi.tracks.back()).empty(), c.blocks == 0);
    }
}

// Both the melody and the notes track transpose in 64 bits and keep the
// piano's range, whatever the 32-bit transposition.
TEST_F(Extremes, TranspositionsToTheEndsOfTheRange)
{
    const Result plain = convert([](ombrel_instance *) {});
    ASSERT_EQ(plain.code, OMBREL_OK);
    // Tracks: time signature, tempo, key, notes, melody.
    ASSERT_EQ(plain.midi.tracks.size(), 5u);
    const std::vector<int> notes = pitches(plain.midi.tracks[3]), melody = pitches(plain.midi.tracks[4]);
    ASSERT_EQ(melody.size(), test_melody().size());
    ASSERT_FALSE(notes.empty());
    for (int32_t t : {12, 48, -36, -100, INT32_MAX, INT32_MIN, INT32_MAX - 50, INT32_MIN + 50}) {
        SCOPED_TRACE(t);
        const Result r = convert([&](ombrel_instance *in) { set_int(in, OMBREL_KEY_TRANSPOSITION, t); });
        ASSERT_EQ(r.code, OMBREL_OK);
        ASSERT_EQ(r.midi.tracks.size(), 5u);
        for (int track : {3, 4}) {
            std::vector<int> expected;
            for (int n : track == 3 ? notes : melody)
                if ((int64_t)n + t >= 21 && (int64_t)n + t <= 108) expected.push_back(n + t);
            EXPECT_EQ(pitches(r.midi.tracks[(size_t)track]), expected) << "track " << track;
        }
    }
}

// However steep the velocity curve, every note written stays a note-on.
TEST_F(Extremes, SteepVelocityCurvesKeepEveryNote)
{
    const Result plain = convert([](ombrel_instance *) {});
    ASSERT_EQ(plain.code, OMBREL_OK);
    const size_t count = track_notes(plain.midi.tracks.back()).size();
    ASSERT_EQ(count, test_melody().size());
    for (float exponent : {16.0f, 1000.0f, FLT_MAX}) {
        SCOPED_TRACE(exponent);
        const Result r = convert([&](ombrel_instance *in) { set_float(in, OMBREL_KEY_VELOCITY_EXPONENT, exponent); });
        ASSERT_EQ(r.code, OMBREL_OK);
        for (size_t track : {(size_t)3, (size_t)4}) {
            size_t on = 0;
            for (const ChannelMessage &m : channel_messages(r.midi.tracks[track])) {
                if ((m.status >> 4) != 0x9) continue;
                EXPECT_GE(m.b, 1) << "track " << track << " note " << m.a;
                ++on;
            }
            if (track == 4) EXPECT_EQ(on, count);
        }
    }
}

} // namespace
