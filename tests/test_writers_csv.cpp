// The output writers on result lists made by hand: the MIDI-as-CSV text line
// by line, ticks, velocities, windows, transposition, the side file, the note
// list, file names, and the failures of the writer itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "instance/instance.h"
#include "instance/writers.h"
#include "meter/beat_lists.h"
#include "support/midi_csv.h"
#include "support/record_lists.h"
#include "test_conversion_support.h"

using namespace conversion;

namespace {

using record_lists::list_of;

// Builds recognition results by hand, has the writer turn them into files in a temporary folder,
// and compares the text or the parsed MIDI with exact expected lines. Most tests put lists
// straight into the instance's fields, past any recognizer, and call csv() or write_output(), so
// timings and levels are known exactly. At tempo 120 and 960 ticks per quarter note one
// millisecond is 1.92 ticks, which underlies the expected ticks. A track's number depends on which
// tracks are switched on: the melody is track 4 alone and track 5 behind notes or beats.
ombrel_recognized_note note(float onset, float duration, int n, float level)
{
    return ombrel_recognized_note{onset, duration, (uint8_t)n, level, n == 255 ? -1 : 0};
}

// The start goes in twice, as the record's first and third values.
ombrel_section section(float start, float end, ombrel_key key) { return ombrel_section{start, end, start, key}; }

using midi_csv::lines_of;
using midi_csv::track_lines;

// googletest builds a new fixture for each test, so a setting or list changed in one test does not
// reach the next. The output and the temporary files have separate folders, which lets a test
// check that neither holds leftovers.
class Writer : public ::testing::Test {
protected:
    // Melody only, tempo 120, 960 ticks per quarter note, key detection on.
    void SetUp() override { ASSERT_TRUE(c.ok); }
    ombrel_instance *in() { return c.in; }
    // The defaults of -1 mean no window. The result is checked with EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value; after a failed write the text is still
    // read and returned. Each call writes the same out.csv, with its side file out.txt beside it.
    std::string csv(float start_ms = -1.0f, float end_ms = -1.0f)
    {
        const std::string path = dir.file("out.csv");
        EXPECT_EQ(write_output(c.in, path.c_str(), temp.path.c_str(), start_ms, end_ms), OMBREL_OK);
        return audio_files::read_text(path);
    }
    // Switches a recognizer's track on as if it had been on at initialisation.
    void with_notes_track() { c.in->settings.notes = true; }
    Converter c;
    audio_files::TempDir dir, temp;
};

// The plug-in's settings with one key section in E minor.
TEST_F(Writer, OneSectionInEMinor)
{
    // Mode 1 is minor, and index 6 lies one step past C's 5 on the circle of fifths. E minor
    // shares that index with G major, hence the one sharp in the expected key signature.
    const ombrel_key e_minor = {1, 6};
    in()->settings.key = e_minor;
    in()->key_sections = list_of({section(0.0f, 3168.0f, e_minor)});
    // Note 255 is a rest: note() gives it -1 as its last value where a sounding note gets 0.
    in()->melody_notes = list_of({note(0.0f, 320.0f, 255, 0.1f), note(320.0f, 1568.0f, 60, 0.5f)});
    const std::string text = csv();
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "0, 0, Header, 1, 4, 960");
    // Microseconds per quarter note: 60,000,000 / 120 = 500,000.
    EXPECT_EQ(track_lines(text, 2)[2], "2, 0, Tempo, 500000");
    // The key signature is expected twice at tick 0: once for the key setting, once for the
    // section that starts there.
    EXPECT_EQ(track_lines(text, 3), (std::vector<std::string>{"3, 0, Start_track",
                                                              "3, 0, Title_t, \"Key signature\"",
                                                              "3, 0, Key_signature, 1, minor",
                                                              "3, 0, Key_signature, 1, minor",
                                                              "3, 0, End_track"}));
    // The rest is skipped; the note's on is floored from 614.4 and its off
    // from 3624.96; 127 x 0.5^0.5 truncates to 89.
    EXPECT_EQ(track_lines(text, 4), (std::vector<std::string>{"4, 0, Start_track",
                                                              "4, 0, Title_t, \"Melody\"",
                                                              "4, 0, Instrument_name_t, \"Acoustic Grand Piano\"",
                                                              "4, 0, Program_c, 0, 0",
                                                              "4, 614, Note_on_c, 0, 60, 89",
                                                              "4, 3624, Note_off_c, 0, 60, 0",
                                                              "4, 3624, End_track"}));
    EXPECT_EQ(lines.back(), "0, 0, End_of_file");
    EXPECT_EQ(audio_files::read_text(dir.file("out.txt")), "Tempo:  120 (default)\n"
                                                          "Key:    Em (detected)\n"
                                                          "Beats:  excluded\n"
                                                          "Notes:  excluded\n"
                                                          "Chords: excluded\n"
                                                          "Melody: included\n");
}

// The melody track floors its ticks, the notes track rounds them.
TEST_F(Writer, TicksFlooredForTheMelodyRoundedElsewhere)
{
    with_notes_track();
    in()->notes = list_of({note(1000.0f, 568.0f, 62, 1.0f)});
    in()->melody_notes = list_of({note(1000.0f, 568.0f, 62, 1.0f)});
    const std::string text = csv();
    // Tracks: time signature, tempo, key (C major by default), notes, melody.
    const std::vector<std::string> notes = track_lines(text, 4), melody = track_lines(text, 5);
    // Seven lines are four of preamble (start, title, instrument, program), one on, one off and
    // the end. The indexes below rely on this, so the sizes are asserted first.
    ASSERT_EQ(notes.size(), 7u);
    ASSERT_EQ(melody.size(), 7u);
    EXPECT_EQ(notes[1], "4, 0, Title_t, \"Notes\"");
    EXPECT_EQ(notes[2], "4, 0, Instrument_name_t, \"Synth Voice\"");
    EXPECT_EQ(notes[3], "4, 0, Program_c, 0, 54");
    EXPECT_EQ(notes[4], "4, 1920, Note_on_c, 0, 62, 127");
    // The note ends at 1568 ms, which is 3010.56 ticks: rounded to 3011 here, floored to 3010 in
    // the melody. Its start, 1920 exactly, is the same in both.
    EXPECT_EQ(notes[5], "4, 3011, Note_off_c, 0, 62, 0");
    EXPECT_EQ(melody[4], "5, 1920, Note_on_c, 0, 62, 127");
    EXPECT_EQ(melody[5], "5, 3010, Note_off_c, 0, 62, 0");
}

TEST_F(Writer, Velocities)
{
    struct Case {
        float level;
        float exponent;
        int velocity;
    };
    const Case cases[] = {
        {0.25f, 0.5f, 63}, {1.5f, 0.5f, 127}, {1.0f, 0.5f, 127}, {0.5f, 1.0f, 63}, {0.5f, 0.0f, 127},
        // A note-on of velocity 0 would be a note-off: the softest is 1.
        {std::nanf(""), 0.5f, 1}, {-0.5f, 0.5f, 1}, {0.25f, 16.0f, 1}, {0.9f, 16.0f, 23},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.level);
        free_list(in()->melody_notes);
        in()->melody_notes = list_of({note(0.0f, 100.0f, 60, k.level)});
        in()->settings.velocity_exponent = k.exponent;
        const std::vector<std::string> melody = track_lines(csv(), 4);
        ASSERT_EQ(melody.size(), 7u);
        EXPECT_EQ(melody[4], "4, 0, Note_on_c, 0, 60, " + std::to_string(k.velocity));
    }
}

TEST_F(Writer, TranspositionKeepsThePianoRange)
{
    in()->settings.transposition = 12;
    // 100 + 12 = 112 lies above the piano's top note, 108, so that note is dropped rather than
    // clamped or folded down an octave. 96 + 12 = 108 is just inside and stays.
    in()->melody_notes = list_of({note(0.0f, 100.0f, 100, 0.5f), note(200.0f, 100.0f, 96, 0.5f)});
    const std::vector<std::string> melody = track_lines(csv(), 4);
    ASSERT_EQ(melody.size(), 7u);
    // The surviving note keeps its own time, 200 ms x 1.92 = 384; the dropped one does not shift
    // it.
    EXPECT_EQ(melody[4], "4, 384, Note_on_c, 0, 108, 89");
    EXPECT_EQ(melody[5], "4, 576, Note_off_c, 0, 108, 0");
}

TEST_F(Writer, OutputWindow)
{
    const ombrel_key c_major = {0, 5}, g_major = {0, 6};
    // The key setting stays at its default, C major, so the first key signature expected below
    // comes from the setting and not from the C major section.
    in()->key_sections = list_of({section(0.0f, 5000.0f, c_major), section(5000.0f, 30000.0f, g_major)});
    in()->melody_notes = list_of({note(9000.0f, 500.0f, 60, 1.0f), note(11000.0f, 500.0f, 62, 1.0f),
                                  note(19800.0f, 1000.0f, 64, 1.0f)});
    const std::string text = csv(10000.0f, 20000.0f);
    // The section that ends before the window is left out; the one running
    // into it starts the window.
    EXPECT_EQ(track_lines(text, 3), (std::vector<std::string>{"3, 0, Start_track",
                                                              "3, 0, Title_t, \"Key signature\"",
                                                              "3, 0, Key_signature, 0, major",
                                                              "3, 0, Key_signature, 1, major",
                                                              "3, 0, End_track"}));
    // 9 s starts before the window; 11 s is written 10 s earlier; 19.8 s is
    // cut at the window's end.
    const std::vector<std::string> melody = track_lines(text, 4);
    // Two of the three notes remain: four preamble lines, four events and the end.
    ASSERT_EQ(melody.size(), 9u);
    // Ticks count from the window's start: (11000 - 10000) x 1.92 = 1920.
    EXPECT_EQ(melody[4], "4, 1920, Note_on_c, 0, 62, 127");
    EXPECT_EQ(melody[5], "4, 2880, Note_off_c, 0, 62, 0");
    EXPECT_EQ(melody[6], "4, 18816, Note_on_c, 0, 64, 127");
    // The note would end at 20800 ms; cut at 20000 it ends at 10000 x 1.92 = 19200, which is also
    // the end of the track.
    EXPECT_EQ(melody[7], "4, 19200, Note_off_c, 0, 64, 0");
    EXPECT_EQ(melody[8], "4, 19200, End_track");
    // Section times in the side file are not moved by the window.
    EXPECT_EQ(lines_of(audio_files::read_text(dir.file("out.txt")))[1],
              "Key:    C (main) 00:00:00: C 00:05:00: G");
}

TEST_F(Writer, NotesThatWouldHangGiveNoEvents)
{
    in()->melody_notes = list_of({note(0.0f, 0.0f, 60, 1.0f), note(100.0f, 100.0f, 62, 1.0f),
                                  note(500.0f, 100.0f, 64, 1.0f), note(300.0f, -50.0f, 65, 1.0f),
                                  note(700.0f, 100.0f, 67, 0.0f)});
    const std::string path = dir.file("hang.mid");
    ASSERT_EQ(write_output(in(), path.c_str(), temp.path.c_str(), -1.0f, 500.0f), OMBREL_OK);
    const MidiFile m = read_midi_file(path);
    ASSERT_EQ(m.problem, "");
    // Only the note from 100 to 200 ms remains: zero length, negative length,
    // starting at the end of the window and silent notes give nothing.
    const std::vector<TrackNote> notes = track_notes(m.tracks.back());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].note, 62);
    EXPECT_EQ(channel_messages(m.tracks.back()).size(), 3u); // program, on, off
    ASSERT_TRUE(mido_available()) << "scripts/install-deps installs python3-mido";
    EXPECT_EQ(mido_problem(path, m), "");
}

TEST_F(Writer, OffBeforeOnAtTheSameTime)
{
    in()->melody_notes = list_of({note(0.0f, 500.0f, 60, 1.0f), note(500.0f, 500.0f, 60, 1.0f)});
    const std::vector<std::string> melody = track_lines(csv(), 4);
    ASSERT_EQ(melody.size(), 9u);
    // Both events fall on tick 960 with the same pitch. If the on came first, the off would
    // silence the note that has just begun.
    EXPECT_EQ(melody[5], "4, 960, Note_off_c, 0, 60, 0");
    EXPECT_EQ(melody[6], "4, 960, Note_on_c, 0, 60, 127");
}

TEST_F(Writer, BeatsTrack)
{
    in()->settings.meter = true;
    in()->settings.metrical_levels = true;
    // The first value is the time in milliseconds, the last two the note and velocity written. The
    // times are chosen to give whole ticks: 500, 750, 875 and 1000 ms are 960, 1440, 1680 and
    // 1920.
    const ombrel_beat beats[] = {{0.0f, 120, 0, 24, 112}, {500.0f, 120, 2, 24, 80}, {750.0f, 120, 3, 24, 33},
                                 {875.0f, 120, 4, 24, 16}, {1000.0f, 120, 1, 24, 96}};
    in()->beats = list_of({beats[0], beats[1], beats[2], beats[3], beats[4]});
    const std::string text = csv();
    // Five tracks: time signature, tempo, key, beats and melody.
    EXPECT_EQ(lines_of(text)[0], "0, 0, Header, 1, 5, 960");
    const std::vector<std::string> t = track_lines(text, 4);
    // Four preamble lines, an on and an off for each of the five beats, and the end.
    ASSERT_EQ(t.size(), 15u);
    EXPECT_EQ(t[1], "4, 0, Title_t, \"Beats\"");
    EXPECT_EQ(t[2], "4, 0, Instrument_name_t, \"Standard Kit\"");
    // Channel 9, counted from 0, is General MIDI's percussion channel, where the program selects a
    // drum kit.
    EXPECT_EQ(t[3], "4, 0, Program_c, 9, 0");
    EXPECT_EQ(t[4], "4, 0, Note_on_c, 9, 24, 112");
    // A beat sounds for 61 ticks, about 32 ms, whatever the distance to the next one; the last
    // therefore ends the track at 1920 + 61 = 1981.
    EXPECT_EQ(t[5], "4, 61, Note_off_c, 9, 24, 0");
    EXPECT_EQ(t[6], "4, 960, Note_on_c, 9, 24, 80");
    EXPECT_EQ(t[8], "4, 1440, Note_on_c, 9, 24, 33");
    EXPECT_EQ(t[10], "4, 1680, Note_on_c, 9, 24, 16");
    EXPECT_EQ(t[12], "4, 1920, Note_on_c, 9, 24, 96");
    EXPECT_EQ(t[14], "4, 1981, End_track");
    EXPECT_EQ(track_lines(text, 5)[1], "5, 0, Title_t, \"Melody\"");
    const std::vector<std::string> side = lines_of(audio_files::read_text(dir.file("out.txt")));
    EXPECT_EQ(side[2], "Beats:  included (meter)");
}

TEST_F(Writer, KeyLineOfTheSideFile)
{
    struct Case {
        const char *name;
        bool detection;
        std::vector<ombrel_section> sections; // none: no list
        // Tells an instance without a list from one with a list, which the sections alone could
        // not do.
        bool has_list;
        const char *line;
    };
    const ombrel_key c_major = {0, 5}, g_major = {0, 6};
    // The sections are spelled out only when detection is on and there is more than one; otherwise
    // the line shows the key setting. With detection off even two sections are ignored. 62450 ms
    // reads 01:02:45: one minute, two seconds, 45 hundredths.
    const Case cases[] = {
        {"two sections", true, {section(0.0f, 62450.0f, c_major), section(62450.0f, 90000.0f, g_major)}, true,
         "Key:    C (main) 00:00:00: C 01:02:45: G"},
        {"no list", true, {}, false, "Key:    C (detected)"},
        {"one section", true, {section(0.0f, 1000.0f, c_major)}, true, "Key:    C (detected)"},
        {"detection off", false, {section(0.0f, 1.0f, c_major), section(1.0f, 2.0f, g_major)}, true,
         "Key:    C (default)"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        free_list(in()->key_sections);
        // The pointer is cleared after the free because the case without a list assigns nothing
        // new, and the writer would otherwise follow a dangling pointer.
        in()->key_sections = nullptr;
        if (k.has_list) {
            in()->key_sections = new_list(nullptr, nullptr, 0);
            for (const ombrel_section &s : k.sections) {
                // Each node gets its own heap copy, since the table of cases keeps its sections.
                ombrel_section *copy = static_cast<ombrel_section *>(std::malloc(sizeof s));
                *copy = s;
                append_node(in()->key_sections, new_node(in()->key_sections->tail, nullptr, copy));
            }
        }
        in()->settings.key_detection = k.detection;
        in()->settings.key = c_major;
        const std::string path = dir.file("side.mid");
        // The side file is written directly, with no conversion. The path passed is the music
        // file's; the side file's name is derived from it, side.mid giving side.txt.
        ASSERT_EQ(write_metadata(in(), path.c_str()), OMBREL_OK);
        EXPECT_EQ(lines_of(audio_files::read_text(dir.file("side.txt")))[1], k.line);
    }
}

TEST_F(Writer, NoteListOfTheMultiPitchNotesSorted)
{
    // Given out of order, and with two notes at one onset. Of these the 67, which is both higher
    // and longer, must come first although it is listed second.
    in()->notes = list_of({note(320.0f, 1568.0f, 60, 0.5f), note(0.0f, 100.0f, 64, 0.25f),
                           note(320.0f, 2000.0f, 67, 0.125f)});
    // The capital extension checks that the note list is chosen whatever the letter case.
    const std::string path = dir.file("notes.TXT");
    ASSERT_EQ(write_output(in(), path.c_str(), nullptr, -1.0f, -1.0f), OMBREL_OK);
    // The second column is the end, not the duration: 320 + 1568 = 1888. Level 0.125 prints as
    // 0.12 because it is an exact tie and rounds to the even digit.
    EXPECT_EQ(audio_files::read_text(path), "Note      0.000    100.000  64 0.25\n"
                                            "Note    320.000   2320.000  67 0.12\n"
                                            "Note    320.000   1888.000  60 0.50\n");
    // A note list comes without a side file.
    EXPECT_EQ(audio_files::list(dir.path), std::vector<std::string>{"notes.TXT"});
}

TEST_F(Writer, CodesOfTheWriterItself)
{
    EXPECT_EQ(write_output(nullptr, dir.file("a.mid").c_str(), nullptr, -1.0f, -1.0f), OMBREL_ERROR_NULL_INSTANCE);
    // This instance is opened but not initialised, which must give a different code from a null
    // one.
    Converter idle(false);
    EXPECT_EQ(write_output(idle.in, dir.file("a.mid").c_str(), nullptr, -1.0f, -1.0f),
              OMBREL_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(write_output(in(), dir.file("missing/a.mid").c_str(), nullptr, -1.0f, -1.0f),
              OMBREL_ERROR_OPEN_OUTPUT);
    // None of the three failures may leave a file, not even a partial one.
    EXPECT_EQ(audio_files::list(dir.path), std::vector<std::string>{});
}

// Only plain files are outputs: a device or a folder of the output's name is
// never replaced, and nothing is made beside it.
TEST_F(Writer, OutputNamesThatAreNoPlainFile)
{
    // The device is looked at before and after, since a writer that renames a finished file into
    // place could swap the device node for a plain file.
    struct stat before;
    ASSERT_EQ(stat("/dev/full", &before), 0);
    EXPECT_EQ(write_output(in(), "/dev/full", temp.path.c_str(), -1.0f, -1.0f), OMBREL_ERROR_OPEN_OUTPUT);
    struct stat after;
    ASSERT_EQ(stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    // The device number shows that it is still the same device and not merely some character
    // device.
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    const std::string folder = dir.file("taken.mid");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(write_output(in(), folder.c_str(), temp.path.c_str(), -1.0f, -1.0f), OMBREL_ERROR_OPEN_OUTPUT);
    EXPECT_EQ(audio_files::list(dir.path), std::vector<std::string>{"taken.mid"});
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
}

// A tempo no caller can set gives a tempo line the converter refuses: the
// result says so, and nothing is left behind.
TEST_F(Writer, ConverterFailureIsResult13)
{
    const std::string path = dir.file("out.mid");
    // One beat per minute is 60,000,000 microseconds per quarter note, more than the 16,777,215
    // that the three bytes of a MIDI tempo event can hold. The field is set directly to get past
    // the setter.
    in()->settings.tempo = 1;
    Capture errors(stderr);
    const int result = write_output(in(), path.c_str(), temp.path.c_str(), -1.0f, -1.0f);
    // The capture ends before the checks, so that their own messages reach the real stderr.
    const std::string printed = errors.stop();
    EXPECT_EQ(result, OMBREL_ERROR_MIDI_CONVERSION);
    EXPECT_NE(printed.find("Tempo"), std::string::npos) << printed;
    EXPECT_EQ(audio_files::list(dir.path), std::vector<std::string>{});
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
}

// A side file whose name does not fit: neither file appears, and the
// message names the real cause.
TEST_F(Writer, SideFileThatDoesNotOpen)
{
    // Folders nested so deep that the output's temporary name just fits and
    // the side file's, four characters longer, does not.
    std::string folder = dir.path;
    const std::string name = "o";
    // The temporary adds ".<pid>-<serial>.part", the side file ".txt" before that.
    const size_t suffix = std::to_string((long)getpid()).size() + 7;
    const size_t target = PATH_MAX - 5 - suffix; // length of the output's path
    size_t needed = target - name.size() - 1 - folder.size();
    while (needed > 0) {
        size_t length = needed - 1 > 200 ? 200 : needed - 1;
        if (needed - 1 - length == 1) --length; // a lone "/" cannot follow
        folder += "/" + std::string(length, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
        needed -= length + 1;
    }
    const std::string path = folder + "/" + name;
    ASSERT_EQ(path.size() + suffix, (size_t)PATH_MAX - 5);
    Capture errors(stderr);
    const int result = write_output(in(), path.c_str(), temp.path.c_str(), -1.0f, -1.0f);
    const std::string printed = errors.stop();
    EXPECT_EQ(result, OMBREL_ERROR_OPEN_OUTPUT);
    EXPECT_NE(printed.find("write_metadata: " + path + ".txt: File name too long\n"), std::string::npos)
        << printed;
    EXPECT_EQ(audio_files::list(folder), std::vector<std::string>{});
    EXPECT_EQ(audio_files::list(temp.path), std::vector<std::string>{});
}

// An instrument type that initialisation refuses cannot reach the writer;
// should one, the notes track takes the guitar's program and the process goes on.
TEST_F(Writer, UnknownInstrumentFallsBackToTheGuitar)
{
    with_notes_track();
    // Set after initialisation, which would have refused it.
    in()->instrument_type = 9;
    Capture errors(stderr);
    const std::string text = csv();
    // The whole captured text is compared, so the message must appear once and alone.
    EXPECT_EQ(errors.stop(), "Bad instrument.\n");
    const std::vector<std::string> notes = track_lines(text, 4);
    ASSERT_GE(notes.size(), 4u);
    // The voice record's subtype 1 is the nylon-string guitar's.
    EXPECT_EQ(notes[2], "4, 0, Instrument_name_t, \"Acoustic Guitar (nylon)\"");
    EXPECT_EQ(notes[3], "4, 0, Program_c, 0, 24");
    // A valid type is put back before the fixture is torn down.
    in()->instrument_type = OMBREL_INSTRUMENT_VOICE;
}

// These functions work on names alone, so no instance or folder is needed.
TEST(WriterNames, FormatsAndSideFiles)
{
    struct Case {
        const char *output;
        int32_t format;
        const char *side;
    };
    // Only the last extension counts, in any letter case, and only within the file's name: the dot
    // in "dir.v2/out" belongs to the folder, so ".txt" is appended. In "song.txt.mid" just ".mid"
    // is replaced, and ".csv" is all extension, leaving ".txt".
    const Case cases[] = {
        {"X.TXT", OUTPUT_NOTE_LIST, "X.txt"},      {"x.CsV", OUTPUT_CSV, "x.txt"},
        {"noext", OUTPUT_MIDI, "noext.txt"},       {"dir.v2/out", OUTPUT_MIDI, "dir.v2/out.txt"},
        {"a/b.c/song.mid", OUTPUT_MIDI, "a/b.c/song.txt"}, {"song.txt.mid", OUTPUT_MIDI, "song.txt.txt"},
        {"dir.txt/out", OUTPUT_MIDI, "dir.txt/out.txt"},   {".csv", OUTPUT_CSV, ".txt"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(output_format_for_path(c.output), c.format) << c.output;
        char side[PATH_MAX];
        ASSERT_TRUE(side_file_path(c.output, side, sizeof side)) << c.output;
        EXPECT_STREQ(side, c.side);
    }
    char tiny[6];
    // "song.txt" needs nine bytes with its terminating null; six must give a refusal rather than a
    // shortened name.
    EXPECT_FALSE(side_file_path("song.mid", tiny, sizeof tiny));
}

TEST(WriterNames, SectionTimes)
{
    struct Case {
        float ms;
        const char *text;
    };
    // Minutes, seconds and hundredths, with no field for hours: 3599990 ms is the last time before
    // the hour, and one hour starts again at zero. NaN gives an empty text.
    const Case cases[] = {{0.0f, "00:00:00"}, {62450.0f, "01:02:45"}, {3599990.0f, "59:59:99"},
                          {3600000.0f, "00:00:00"}, {std::nanf(""), ""}};
    for (const Case &c : cases) {
        char text[16] = "";
        format_section_time(text, (int)sizeof text, c.ms);
        EXPECT_STREQ(text, c.text) << c.ms;
    }
}

} // namespace
