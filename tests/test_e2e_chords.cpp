// Chords through the public interface: a synthesized progression converted
// to MIDI-as-CSV text, and held triads followed in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/midi_csv.h"
#include "support/signals.h"

namespace {

// The analysis rate. A block of 512 samples lasts 32 ms at this rate, which the block counts in
// the real-time tests rely on.
const int32_t rate = 16000;

using midi_csv::CsvRecord;
using midi_csv::lines_of;
using midi_csv::parse_csv;

// The chord's notes as harmonic tones sounding together.
std::vector<float> chord_tones(const std::vector<int> &notes, float seconds, int32_t at_rate = rate)
{
    std::vector<float> sum = signals::silence(seconds, at_rate);
    for (int n : notes) {
        // Each note gets an equal share of 0.6: 0.2 in a triad, 0.15 in a four-note chord. The
        // level passed in total is thus the same however many notes a chord has.
        const std::vector<float> tone =
            signals::harmonic(signals::note_frequency((float)n), seconds, at_rate, 6, 0.6f / (float)notes.size());
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += tone[i];
    }
    return sum;
}

// sung is what the audio contains, while root and intervals describe what should be recognized.
// The written notes are derived from the latter two, so they may lie in another octave or order
// than the sung ones.
struct Chord {
    const char *name;
    std::vector<int> sung;      // the notes of the fixture
    int root;                   // pitch class
    std::vector<int> intervals; // above the root
    // A minor is type 1 on root 9, so 12 + 9 = 21; G7 is type 2 on root 7, so 24 + 7 = 31.
    int code;                   // type x 12 + root
};

const Chord c_major = {"C", {60, 64, 67}, 0, {0, 4, 7}, 0};
const Chord a_minor = {"Am", {57, 60, 64}, 9, {0, 3, 7}, 21};
const Chord g_seventh = {"G7", {55, 59, 62, 65}, 7, {0, 4, 7, 10}, 31};
// Copies the chords above, so it must stay below them: objects in one source file are initialized
// in order of definition. C major comes back at the end, so a chord that returns is covered too.
const std::vector<Chord> progression = {c_major, a_minor, g_seventh, c_major};
// Equal to four beats at 120 BPM, the longest a written chord may last in the checks below.
const float chord_seconds = 2.0f;

// The notes the writer plays for a chord: from C of the chord octave, either
// all tones inside that octave (close) or stacked above the root (open).
std::set<int> written_notes(const Chord &c, bool close_position, int octave)
{
    // Octave 4 starts at note 60. There an open G7 is 67, 71, 74, 77. In close position the tones
    // above B wrap down through the modulo, giving 62, 65, 67, 71.
    const int base = 12 * (octave + 1);
    std::set<int> notes;
    for (int t : c.intervals) notes.insert(close_position ? base + (c.root + t) % 12 : base + c.root + t);
    return notes;
}

struct Conversion {
    std::string csv;
    std::string side;
};

// One way to set up the instance, together with the output expected from it. tracks is the count
// in the header record and chords_track the number of the track to inspect.
struct Configuration {
    const char *name;
    bool library_defaults; // meter, notes and key detection as the library has them
    bool close_position;
    int octave;
    int tracks;
    int chords_track;
    // Expected lines of the side file, in order. An empty string marks a line whose text isn't
    // compared.
    std::vector<std::string> side;
    int32_t file_rate = rate;
    int32_t file_channels = 1;
};

// Runs the whole path from synthesized audio through a WAV file and ombrel_decode to the two
// output texts. The window defaults of -1 leave the output unrestricted. Failures are recorded
// with EXPECT, since a function that returns a value can't use ASSERT.
Conversion convert_progression(const Configuration &setup, float start_ms = -1.0f, float end_ms = -1.0f)
{
    audio_files::TempDir dir;
    std::vector<float> audio;
    for (const Chord &c : progression) signals::append(audio, chord_tones(c.sung, chord_seconds, setup.file_rate));
    if (setup.file_channels == 2) {
        // The same signal on both channels.
        std::vector<float> stereo;
        // Stereo samples are interleaved, so each value is written twice in a row, once per
        // channel.
        for (float v : audio) stereo.insert(stereo.end(), {v, v});
        audio.swap(stereo);
    }
    const std::string input = dir.file("progression.wav");
    EXPECT_TRUE(audio_files::write(input, audio, setup.file_rate, setup.file_channels));

    // Opened at the analysis rate, not at setup.file_rate, so the 44.1 kHz case makes the decoder
    // do the rate conversion.
    ombrel_instance *in = ombrel_open(rate, 512);
    EXPECT_NE(in, nullptr);
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_CHORDS, ombrel_bool(true)));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_CHORD_CLOSE_POSITION, ombrel_bool(setup.close_position)));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_CHORD_OCTAVE, ombrel_int(setup.octave)));
    // Switching these off leaves the chords as the one detected part. With library_defaults set,
    // nothing is touched and the chords move to a later track.
    if (!setup.library_defaults) {
        EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_METER, ombrel_bool(false)));
        EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(false)));
        EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(false)));
    }
    ombrel_instrument voice = instance::voice();
    EXPECT_TRUE(instance::initialize_like_processor(in, &voice));
    const std::string output = dir.file("progression.csv");
    EXPECT_EQ(OMBREL_OK, ombrel_decode(in, input.c_str(), output.c_str(), nullptr, start_ms, end_ms, nullptr));
    ombrel_finalize(in);
    ombrel_close(&in);
    // The side file has the output's name with the extension txt. Both texts are read here while
    // dir is still in scope, and after the instance has been finalized and closed.
    return Conversion{audio_files::read_text(output), audio_files::read_text(dir.file("progression.txt"))};
}

// A chord as the track plays it: the notes switched on at one tick and
// switched off together.
struct Played {
    int on_tick = 0;
    // Stays -1 until played_chords has gathered the note-offs.
    int off_tick = -1;
    std::set<int> notes;
    std::map<int, int> offs; // note -> tick of its note-off
};

// Groups note-ons that share a tick into chords, then pairs the note-offs with them. Along the way
// it checks what each chords track must satisfy: channel 0, valid velocities, no note twice in a
// chord, and a common end for all notes of a chord.
std::vector<Played> played_chords(const std::vector<CsvRecord> &records, int track)
{
    std::vector<Played> chords;
    for (const CsvRecord &r : records) {
        if (r.track != track) continue;
        if (r.type == "Note_on_c") {
            EXPECT_EQ(3u, r.fields.size()) << r.line;
            EXPECT_EQ("0", r.fields[0]) << "channel: " << r.line;
            const int note = std::atoi(r.fields[1].c_str());
            const int velocity = std::atoi(r.fields[2].c_str());
            // In MIDI a note-on with velocity 0 acts as a note-off, so it would not start a note.
            EXPECT_GE(velocity, 1) << r.line;
            EXPECT_LE(velocity, 127) << r.line;
            if (chords.empty() || chords.back().on_tick != r.tick) chords.push_back(Played{r.tick, -1, {}, {}});
            EXPECT_TRUE(chords.back().notes.insert(note).second) << "twice: " << r.line;
        } else if (r.type == "Note_off_c") {
            EXPECT_EQ("0", r.fields[0]) << "channel: " << r.line;
            const int note = std::atoi(r.fields[1].c_str());
            bool matched = false;
            for (Played &p : chords) {
                // The oldest chord in which the note is still sounding gets the note-off.
                // Neighbouring chords can share notes: in close position at octave 3, C is 48, 52,
                // 55 and Am is 48, 52, 57, so the note number alone doesn't identify the chord.
                if (!matched && p.notes.count(note) && !p.offs.count(note) && p.on_tick <= r.tick) {
                    p.offs[note] = r.tick;
                    matched = true;
                }
            }
            EXPECT_TRUE(matched) << "a note-off without its note-on: " << r.line;
        }
    }
    for (Played &p : chords) {
        EXPECT_EQ(p.notes.size(), p.offs.size()) << "a note left sounding from tick " << p.on_tick;
        for (const auto &off : p.offs) {
            // The first note-off sets the end of the chord, and every other note of it has to
            // match that tick.
            if (p.off_tick < 0) p.off_tick = off.second;
            EXPECT_EQ(p.off_tick, off.second) << "note " << off.first << " from tick " << p.on_tick;
        }
    }
    return chords;
}

// Each setup converts the same four chords, then the header, the start of the chords track, the
// notes and their timing, the end of the track and the side file are checked in turn.
TEST(EndToEndChords, ProgressionBecomesTheChordsTrack)
{
    const std::vector<std::string> only_chords = {
        "Tempo:  120 (default)", "Key:    C (default)", "Beats:  excluded",
        "Notes:  excluded",      "Chords: included",    "Melody: excluded"};
    const Configuration setups[] = {
        {"chords alone", false, false, 4, 4, 4, only_chords},
        {"close position, octave 3", false, true, 3, 4, 4, only_chords},
        // Mixed down and resampled before the analysis.
        {"stereo file at 44.1 kHz", false, false, 4, 4, 4, only_chords, 44100, 2},
        // Beats, notes and the detected key come before the chords.
        {"library defaults", true, false, 4, 6, 6,
         {"", "Key:    C (detected)", "Beats:  included (meter)", "Notes:  included", "Chords: included",
          "Melody: excluded"}},
    };
    for (const Configuration &setup : setups) {
        SCOPED_TRACE(setup.name);
        const Conversion result = convert_progression(setup);
        const std::vector<CsvRecord> records = parse_csv(result.csv);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ("0, 0, Header, 1, " + std::to_string(setup.tracks) + ", 960", records.front().line);
        EXPECT_EQ("0, 0, End_of_file", records.back().line);

        // Milliseconds per tick from the tempo track.
        const int tempo_us = midi_csv::tempo_us(records);
        ASSERT_GT(tempo_us, 0);
        const double ms_per_tick = tempo_us / 1000.0 / 960.0;
        const double beat_ms = tempo_us / 1000.0;

        const int t = setup.chords_track;
        // The first four records of the track, which must be its start, title, instrument name and
        // program, all at tick 0.
        std::vector<std::string> head;
        for (const CsvRecord &r : records)
            if (r.track == t && head.size() < 4) head.push_back(r.line);
        const std::string n = std::to_string(t);
        EXPECT_EQ((std::vector<std::string>{n + ", 0, Start_track", n + ", 0, Title_t, \"Chords\"",
                                            n + ", 0, Instrument_name_t, \"Acoustic Grand Piano\"",
                                            n + ", 0, Program_c, 0, 0"}),
                  head);

        const std::vector<Played> chords = played_chords(records, t);
        // A chord that was split, missed or invented would change the count, and the index k below
        // would no longer match the progression.
        ASSERT_EQ(progression.size(), chords.size()) << result.csv;
        for (size_t k = 0; k < chords.size(); ++k) {
            const Chord &expected = progression[k];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(written_notes(expected, setup.close_position, setup.octave), chords[k].notes);
            const double onset_ms = chords[k].on_tick * ms_per_tick;
            // Chords begin at 0, 2000, 4000 and 6000 ms in the audio; recognition may place them
            // up to 150 ms off.
            EXPECT_NEAR(k * chord_seconds * 1000.0, onset_ms, 150.0);
            ASSERT_GT(chords[k].off_tick, chords[k].on_tick);
            const double length_ms = (chords[k].off_tick - chords[k].on_tick) * ms_per_tick;
            // Held for most of its two seconds, never longer than four beats.
            EXPECT_GT(length_ms, 1500.0);
            // The extra millisecond, about two ticks at 120 BPM, leaves room for rounding to whole
            // ticks.
            EXPECT_LE(length_ms, 4.0 * beat_ms + 1.0);
            if (k > 0) {
                EXPECT_GE(chords[k].on_tick, chords[k - 1].off_tick);
            }
        }
        // The track ends on its last event.
        int last_tick = -1;
        std::string end_line;
        for (const CsvRecord &r : records) {
            if (r.track != t) continue;
            if (r.type == "End_track") end_line = r.line;
            else last_tick = r.tick;
        }
        EXPECT_EQ(n + ", " + std::to_string(last_tick) + ", End_track", end_line);

        const std::vector<std::string> side = lines_of(result.side);
        ASSERT_EQ(setup.side.size(), side.size()) << result.side;
        for (size_t k = 0; k < side.size(); ++k) {
            // With the library defaults the tempo is detected, so its value isn't fixed here; the
            // check after the loop looks for the "(detected)" mark instead.
            if (setup.side[k].empty()) continue;
            EXPECT_EQ(setup.side[k], side[k]);
        }
        if (setup.library_defaults) {
            EXPECT_NE(std::string::npos, side[0].find(" (detected)")) << side[0];
        }
    }
}

TEST(EndToEndChords, OutputWindowKeepsTheChordsStartingInside)
{
    const std::vector<std::string> side = {"Tempo:  120 (default)", "Key:    C (default)", "Beats:  excluded",
                                           "Notes:  excluded",      "Chords: included",    "Melody: excluded"};
    const Configuration setup = {"chords alone", false, false, 4, 4, 4, side};
    // The conversion without a window is the reference. The expected result of each window is
    // computed from it, so small recognition offsets cancel out.
    const std::vector<Played> whole = played_chords(parse_csv(convert_progression(setup).csv), 4);
    ASSERT_EQ(progression.size(), whole.size());
    // 120 BPM at 960 ticks per quarter note.
    const double ticks_per_ms = 1.92;
    struct Window {
        float start_ms, end_ms;
    };
    // From inside the first chord to inside the third; from the second on.
    for (const Window w : {Window{500.0f, 5000.0f}, Window{1500.0f, -1.0f}}) {
        SCOPED_TRACE(testing::Message() << "window " << w.start_ms << " to " << w.end_ms);
        const Conversion result = convert_progression(setup, w.start_ms, w.end_ms);
        const std::vector<Played> kept = played_chords(parse_csv(result.csv), 4);
        std::vector<Played> expected;
        for (const Played &p : whole) {
            const double on_ms = p.on_tick / ticks_per_ms;
            // The onset decides. A chord already sounding when the window opens is dropped as a
            // whole, not shortened: from 500 ms on, the first C major is gone and A minor comes
            // first.
            if (on_ms < w.start_ms || (w.end_ms >= 0.0f && on_ms > w.end_ms)) continue;
            Played shifted = p;
            double off_ms = p.off_tick / ticks_per_ms;
            // A chord that runs past the end is cut there. With the window from 500 to 5000 ms,
            // the G7 ends at 4500 ms of the output, which is tick 8640.
            if (w.end_ms >= 0.0f) off_ms = std::min(off_ms, (double)w.end_ms);
            shifted.on_tick = (int)std::lround((on_ms - w.start_ms) * ticks_per_ms);
            shifted.off_tick = (int)std::lround((off_ms - w.start_ms) * ticks_per_ms);
            expected.push_back(shifted);
        }
        ASSERT_EQ(expected.size(), kept.size()) << result.csv;
        // Makes sure the window really removed something; otherwise the comparison would just
        // repeat the reference.
        ASSERT_LT(expected.size(), whole.size());
        for (size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(expected[k].notes, kept[k].notes) << k;
            // Two ticks are about one millisecond, enough for the rounding on the way from ticks
            // to milliseconds and back.
            EXPECT_NEAR(expected[k].on_tick, kept[k].on_tick, 2) << k;
            EXPECT_NEAR(expected[k].off_tick, kept[k].off_tick, 2) << k;
        }
        // The window moves the results, not the key.
        bool key_at_zero = false;
        for (const CsvRecord &r : parse_csv(result.csv))
            key_at_zero = key_at_zero || r.line == "3, 0, Key_signature, 0, major";
        EXPECT_TRUE(key_at_zero);
        EXPECT_EQ(side, lines_of(result.side));
    }
}

// The first run uses a fresh instance, the second one that was reset, the third one that was
// finalized and initialized again. All three outputs must be identical, so no state of an earlier
// run may leak into the next.
TEST(EndToEndChords, ResetOrReinitialisedInstanceConvertsAlike)
{
    audio_files::TempDir dir;
    std::vector<float> audio = chord_tones(c_major.sung, 2.0f);
    signals::append(audio, chord_tones(a_minor.sung, 2.0f));
    const std::string input = dir.file("two.wav");
    ASSERT_TRUE(audio_files::write(input, audio, rate));
    ombrel_instance *in = ombrel_open(rate, 512);
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_CHORDS, ombrel_bool(true)));
    ombrel_instrument voice = instance::voice();
    ASSERT_TRUE(instance::initialize_like_processor(in, &voice));
    std::vector<std::string> outputs;
    for (int run = 0; run < 3; ++run) {
        // A reset before the second run; finalising and initialising anew
        // before the third.
        if (run == 1) ombrel_reset(in);
        // The chords setting isn't made again here, so the equal third output also shows that
        // settings outlast ombrel_finalize.
        if (run == 2) {
            ombrel_finalize(in);
            ASSERT_TRUE(instance::initialize_like_processor(in, &voice));
        }
        const std::string output = dir.file("run" + std::to_string(run) + ".csv");
        ASSERT_EQ(OMBREL_OK, ombrel_decode(in, input.c_str(), output.c_str(), nullptr, -1.0f, -1.0f, nullptr));
        outputs.push_back(audio_files::read_text(output));
    }
    ombrel_close(&in);
    // The library's defaults with chords: tempo, key, beats and notes too.
    EXPECT_EQ(0u, outputs[0].rfind("0, 0, Header, 1, 6, 960\n", 0));
    // With the library's other parts switched on, the chords are the sixth and last track.
    const std::vector<Played> chords = played_chords(parse_csv(outputs[0]), 6);
    ASSERT_EQ(2u, chords.size());
    EXPECT_EQ(written_notes(c_major, false, 4), chords[0].notes);
    EXPECT_EQ(written_notes(a_minor, false, 4), chords[1].notes);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

// Feeds the audio in blocks of 512 and returns the chord code after each block.
std::vector<int> chord_codes(ombrel_instance *in, const std::vector<float> &audio)
{
    std::vector<int> codes;
    // Only full blocks are fed, so a remainder is left out: 2 s are 32000 samples, which make 62
    // blocks with 256 samples unused.
    for (size_t i = 0; i + 512 <= audio.size(); i += 512) {
        EXPECT_NE(nullptr, ombrel_process(in, audio.data() + i, 512, nullptr));
        codes.push_back(instance::get_int(in, OMBREL_KEY_CURRENT_CHORD));
    }
    return codes;
}

// The instrument stays with the caller for the instance's life.
ombrel_instance *open_listener(bool chords, bool realtime_output, ombrel_instrument *voice)
{
    // Settings are made between opening and initializing, as in the offline tests. Passing the two
    // flags separately lets a test switch off either the recognizer or the real-time output alone.
    ombrel_instance *in = ombrel_open(rate, 512);
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(realtime_output)));
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_CHORDS, ombrel_bool(chords)));
    *voice = instance::voice();
    EXPECT_TRUE(instance::initialize_like_processor(in, voice));
    return in;
}

TEST(EndToEndChords, HeldChordGivesItsCodeInRealTime)
{
    for (const Chord &c : {c_major, a_minor, g_seventh}) {
        SCOPED_TRACE(c.name);
        ombrel_instrument voice;
        ombrel_instance *in = open_listener(true, true, &voice);
        // -1 stands for no chord and is what the key holds before the first block.
        EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_CURRENT_CHORD));
        const std::vector<int> codes = chord_codes(in, chord_tones(c.sung, 3.0f));
        // From the second second on the chord holds in every block.
        for (size_t k = codes.size() / 3; k < codes.size(); ++k) {
            ASSERT_EQ(c.code, codes[k]) << "block " << k;
        }
        ombrel_close(&in);
    }
}

TEST(EndToEndChords, RealTimeChordFollowsAChange)
{
    ombrel_instrument voice;
        ombrel_instance *in = open_listener(true, true, &voice);
    std::vector<float> audio = chord_tones(c_major.sung, 2.0f);
    signals::append(audio, chord_tones(a_minor.sung, 2.0f));
    const std::vector<int> codes = chord_codes(in, audio);
    // Four seconds give 125 blocks, so half is 62. Block 62 holds the change itself, at sample
    // 32000, and the loop below ends at block 61, which is still pure C major.
    const size_t half = codes.size() / 2;
    // The last quarter second of each chord.
    for (size_t k = half - 8; k < half; ++k) {
        EXPECT_EQ(c_major.code, codes[k]) << "block " << k;
    }
    // Blocks 117 to 124, late enough in the second chord for the recognizer to have followed the
    // change.
    for (size_t k = codes.size() - 8; k < codes.size(); ++k) {
        EXPECT_EQ(a_minor.code, codes[k]) << "block " << k;
    }
    ombrel_close(&in);
}

TEST(EndToEndChords, NoChordCodeWithoutTheRecognizerOrRealTimeOutput)
{
    const std::vector<float> audio = chord_tones(c_major.sung, 2.0f);
    for (bool chords : {false, true}) {
        ombrel_instrument voice;
        // The negation switches on exactly one of the two in each round: first real-time output
        // without the recognizer, then the recognizer without real-time output. Neither alone may
        // produce a code.
        ombrel_instance *in = open_listener(chords, !chords, &voice);
        for (int code : chord_codes(in, audio)) {
            ASSERT_EQ(-1, code) << "chords " << chords;
        }
        ombrel_close(&in);
    }
}

} // namespace
