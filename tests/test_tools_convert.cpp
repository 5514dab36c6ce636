// The conversion driver on a synthesized polyphonic fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_files.h"
#include "support/midi_csv.h"
#include "support/signals.h"
#include "test_conversion_support.h"

namespace {

// A struck, decaying harmonic tone, piano-like.
std::vector<float> struck(float frequency, float seconds, int32_t rate)
{
    std::vector<float> tone = signals::harmonic(frequency, seconds, rate, 8, 0.3f);
    // The level falls by exp(-1.5 t), to about a tenth after 1.5 seconds.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] *= std::exp(-1.5f * (float)i / rate);
    return tone;
}

std::vector<float> chord(const std::vector<int> &notes, float seconds, int32_t rate)
{
    std::vector<float> sum((size_t)(seconds * rate), 0.0f);
    for (int n : notes) {
        const std::vector<float> tone = struck(signals::note_frequency((float)n), seconds, rate);
        // Dividing by the number of notes keeps chords of different sizes at a similar level:
        // three notes are scaled by 0.5 each, two by 0.75.
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += tone[i] / (float)notes.size() * 1.5f;
    }
    return sum;
}

// Returns the raw status of std::system, not the exit code: on POSIX a normal exit leaves its code
// in the second byte. The arguments pass through the shell unquoted.
int run(const std::string &arguments)
{
    const std::string command = std::string(MELODRIX_TOOLS_DIR "/ombrel-convert ") + arguments + " 2>/dev/null";
    return std::system(command.c_str());
}

// Notes switched on in the given track of a MIDI-as-CSV text.
std::multiset<int> note_ons(const std::string &csv, int track)
{
    // A multiset keeps repeated notes, so a note struck twice differs from one struck once.
    std::multiset<int> notes;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        int t = 0, tick = 0, channel = 0, note = 0, velocity = 0;
        // Other record types stop matching at the literal name and yield fewer than five values.
        // Velocity 0 is skipped because MIDI treats such a note-on as a note-off.
        if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &t, &tick, &channel, &note, &velocity) == 5 &&
            t == track && velocity > 0)
            notes.insert(note);
    }
    return notes;
}

TEST(ConvertDriver, PolyphonicFixtureGivesTheNotesTrack)
{
    audio_files::TempDir dir;
    const int32_t rate = 44100;
    // Two chords without a common note, parted by silence, so each expected pitch has just one
    // onset.
    std::vector<float> audio = chord({60, 64, 67}, 1.5f, rate);
    signals::append(audio, signals::silence(0.3f, rate));
    signals::append(audio, chord({57, 62}, 1.5f, rate));
    signals::append(audio, signals::silence(0.5f, rate));
    const std::string input = dir.file("chords.wav");
    ASSERT_TRUE(audio_files::write(input, audio, rate));

    ASSERT_EQ(0, run("--notes --piano " + input + " " + dir.file("chords.csv")));
    const std::string csv = audio_files::read_text(dir.file("chords.csv"));
    // Time signature, tempo, notes and melody: no key with the chromatic scale.
    EXPECT_EQ(0u, csv.rfind("0, 0, Header, 1, 4, 960\n", 0));
    EXPECT_NE(std::string::npos, csv.find("3, 0, Title_t, \"Notes\"\n3, 0, Instrument_name_t, \"Acoustic Grand Piano\"\n3, 0, Program_c, 0, 0\n"));
    // Equality of multisets demands each of the five notes exactly once: a split note, a missing
    // one or an extra octave would fail.
    EXPECT_EQ((std::multiset<int>{57, 60, 62, 64, 67}), note_ons(csv, 3));
    // The converter also leaves a text report beside the output, under the same base name.
    EXPECT_NE(std::string::npos, audio_files::read_text(dir.file("chords.txt")).find("Notes:  included\n"));

    ASSERT_EQ(0, run("--notes --piano " + input + " " + dir.file("chords.mid")));
    ASSERT_EQ("", conversion::midi_file_problem(dir.file("chords.mid")));

    // Without --notes the plug-in's settings write no notes track.
    ASSERT_EQ(0, run(input + " " + dir.file("plain.csv")));
    EXPECT_EQ(std::string::npos, audio_files::read_text(dir.file("plain.csv")).find("\"Notes\""));
    EXPECT_NE(0, run("--bogus " + input + " " + dir.file("x.csv")));
    // Exit code 8 for an unreadable input, shifted into the place where std::system reports it.
    EXPECT_EQ(8 << 8, run(dir.file("missing.wav") + " " + dir.file("x.csv")));
}

// A driver's MIDI file passes the strict walk and mido, and carries the notes
// of its MIDI-as-CSV text: a file that only starts with "MThd" is not enough.
TEST(ConvertDriver, MidiFilePassesTheStrictCheckerAndCarriesTheCsvNotes)
{
    audio_files::TempDir dir;
    const int32_t rate = 44100;
    std::vector<float> audio = signals::silence(0.3f, rate);
    for (int n : {57, 60, 64, 62}) {
        signals::append(audio, signals::harmonic(signals::note_frequency((float)n), 0.6f, rate, 6, 0.3f));
        signals::append(audio, signals::silence(0.1f, rate));
    }
    const std::string input = dir.file("melody.wav");
    ASSERT_TRUE(audio_files::write(input, audio, rate));

    // Each option string ends in a space because the input path is appended directly. The passes
    // reuse the same two output names, so every run writes over the files of the previous one.
    for (const char *options : {"", "--notes --piano ", "--scale A:minor --dynamics 1 "}) {
        SCOPED_TRACE(options);
        const std::string csv = dir.file("melody.csv");
        const std::string mid = dir.file("melody.mid");
        // The same take is converted twice, and only the extension of the output selects text or
        // binary.
        ASSERT_EQ(0, run(std::string(options) + input + " " + csv));
        ASSERT_EQ(0, run(std::string(options) + input + " " + mid));
        ASSERT_EQ("", conversion::midi_file_problem(mid));

        const conversion::MidiFile m = conversion::read_midi_file(mid);
        const std::vector<midi_csv::CsvRecord> records = midi_csv::parse_csv(audio_files::read_text(csv));
        ASSERT_FALSE(records.empty());
        // The fields follow the record type, so for a header line such as "0, 0, Header, 1, 4,
        // 960" field 1 is the track count 4 and field 2 the division 960.
        EXPECT_EQ(std::atoi(records[0].fields.at(1).c_str()), m.track_count);
        EXPECT_EQ(std::atoi(records[0].fields.at(2).c_str()), m.division);
        // Has to hold before the loop, which indexes the tracks by the count from the header.
        ASSERT_EQ((size_t)m.track_count, m.tracks.size());
        size_t melody_notes = 0;
        for (int track = 1; track <= m.track_count; ++track) {
            std::multiset<int> from_midi;
            // Tracks are numbered from 1 in the text but stored from 0. Only pitches and their
            // counts are compared, not times.
            for (const conversion::TrackNote &n : conversion::track_notes(m.tracks[(size_t)track - 1]))
                from_midi.insert(n.note);
            EXPECT_EQ(note_ons(audio_files::read_text(csv), track), from_midi) << "track " << track;
            melody_notes += from_midi.size();
        }
        // Two empty outputs would agree on every track, so the total over all tracks must reach at
        // least the four notes played.
        EXPECT_GE(melody_notes, 4u);
    }
}

} // namespace
