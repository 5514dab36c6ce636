// MIDI-as-CSV records to Standard MIDI File bytes: chunks, delta times,
// running status, channel, system-exclusive and meta events, field syntax.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "csvmidi/csvmidi.h"
#include "support/csv_to_midi.h"
#include "support/midi_file.h"

namespace {

// MIDI data as unsigned values from 0 to 255. The tests seldom compare these vectors directly:
// both sides go through to_hex first, so a failed check prints readable hex.
typedef std::vector<uint8_t> bytes;

using csv_to_midi::conversion_result;
using csv_to_midi::convert;

// Turns hex digits into bytes. Other characters are skipped, even between the two digits of one
// byte, so expected data can be grouped freely: "0001 01E0" gives 00 01 01 E0. A single digit left
// at the end is dropped, which makes a mistyped string one byte short.
bytes hex(const std::string &text) {
    bytes b;
    int nibbles = 0, value = 0;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else continue;
        // The first digit moves up four bits when the second arrives: for "4D", 4 and then 4 * 16
        // + 13 = 77.
        value = value * 16 + v;
        if (++nibbles == 2) {
            b.push_back((uint8_t)value);
            nibbles = value = 0;
        }
    }
    return b;
}

// Writes each byte as two upper-case digits and a blank, the last byte too. Passing expected text
// through hex and then to_hex brings it to this form, so its own spacing and letter case do not
// affect a comparison.
std::string to_hex(const bytes &b) {
    std::string s;
    // Holds exactly two digits, the blank and the terminator.
    char buffer[4];
    for (uint8_t v : b) {
        snprintf(buffer, sizeof buffer, "%02X ", v);
        s += buffer;
    }
    return s;
}

// The file read strictly; tracks may leave notes sounding, as single
// records do.
midi_file::MidiFile read(const bytes &b) { return midi_file::read_midi(b, midi_file::Notes::may_sound); }

// The bytes one record writes inside a track that starts at tick 0.
// The track ends at end_tick, the tick of the last record.
bytes event_bytes(const std::string &line, long end_tick = 0) {
    // The line goes between a fixed header with Start_track and an End_track at end_tick. end_tick
    // must equal the tick of the last record: an earlier one is refused as out of order, and a
    // later one gives the end of track a delta other than 0, which the cut at the end does not
    // allow for.
    conversion_result r = convert("0, 0, Header, 1, 1, 96\n1, 0, Start_track\n" + line + "\n1, " +
                                  std::to_string(end_tick) + ", End_track\n0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK) << line << "\n" << r.err;
    const midi_file::MidiFile f = read(r.midi);
    if (!f.problem.empty() || f.track_bytes.size() != 1) {
        // ASSERT macros need a function that returns void, so the failure is recorded here and an
        // empty result returned. That also keeps track_bytes[0] from being read when there is no
        // track.
        ADD_FAILURE() << "unreadable file for " << line << " (" << f.problem << "): " << to_hex(r.midi);
        return bytes();
    }
    // Leave out the delta 0 in front and the end of track behind.
    const bytes &t = f.track_bytes[0];
    // Less than one delta byte and the four bytes of the end of track; the iterators below would
    // cross.
    if (t.size() < 5) return bytes();
    // Takes "00 90 3C 64 00 FF 2F 00" to "90 3C 64". Cutting one byte in front is right only if
    // the first record is at tick 0; at tick 128 the delta is 81 00 and its second byte would stay
    // in the result.
    return bytes(t.begin() + 1, t.end() - 4);
}

// Traces a whole file by hand. The second note-on and the second note-off leave out their status
// byte, as it repeats the one before. The delta 480 is 3 * 128 + 96, written 83 60. Track 1 then
// has 4 + 3 + 5 + 3 + 4 = 19 bytes, hex 13 in its chunk head, and the file 14 + 8 + 19 + 8 + 4 =
// 53.
TEST(CsvMidiRecords, TwoTrackFixture) {
    conversion_result r = convert("0, 0, Header, 1, 2, 480\n"
                                  "1, 0, Start_track\n"
                                  "1, 0, Note_on_c, 0, 60, 100\n"
                                  "1, 0, Note_on_c, 0, 64, 100\n"
                                  "1, 480, Note_off_c, 0, 60, 0\n"
                                  "1, 480, Note_off_c, 0, 64, 0\n"
                                  "1, 480, End_track\n"
                                  "2, 0, Start_track\n"
                                  "2, 0, End_track\n"
                                  "0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK);
    // The printed sizes are those of the track data, without the eight bytes of the chunk head.
    EXPECT_EQ(r.out, "Format 1 MIDI file. 2 tracks, 480 ticks per quarter note.\n"
                     "Track 1: 19 bytes\n"
                     "Track 2: 4 bytes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_hex(r.midi), to_hex(hex("4D546864 00000006 0001 0002 01E0"
                                         "4D54726B 00000013 00903C64 004064 8360803C00 004000 "
                                         "00FF2F00"
                                         "4D54726B 00000004 00FF2F00")));
    EXPECT_EQ(r.midi.size(), 53u);
}

// Tracks that hold nothing but meta events, and a melody track without notes, must still come out
// complete. The size adds up as 14 for the header, 4 * 8 for the track heads and 30 + 20 + 27 + 41
// = 118 for the data, 164 in all.
TEST(CsvMidiRecords, ConductorTracksAndAnEmptyMelody) {
    // The text the file writer produces for a silent recording.
    conversion_result r = convert("0, 0, Header, 1, 4, 960\n"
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
                                  "0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK);
    EXPECT_EQ(r.out, "Format 1 MIDI file. 4 tracks, 960 ticks per quarter note.\n"
                     "Track 1: 30 bytes\nTrack 2: 20 bytes\nTrack 3: 27 bytes\n"
                     "Track 4: 41 bytes\n");
    EXPECT_EQ(r.midi.size(), 164u);
    const midi_file::MidiFile f = read(r.midi);
    ASSERT_EQ(f.problem, "");
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.track_count, 4);
    EXPECT_EQ(f.division, 960);
    // Has to stop the test on a mismatch, because the checks below index tracks 0 to 3.
    ASSERT_EQ(f.track_bytes.size(), 4u);
    auto text = [](const char *s) { return bytes(s, s + strlen(s)); };
    auto join = [](std::initializer_list<bytes> parts) {
        bytes all;
        for (const bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    EXPECT_EQ(to_hex(f.track_bytes[0]), to_hex(join({hex("00 FF 03 0E"), text("Time signature"),
                                                hex("00 FF 58 04 04 02 18 08 00 FF 2F 00")})));
    // The length byte 05 counts the letters of "Tempo". The tempo 500000 is three bytes, high byte
    // first: 7 * 65536 + 161 * 256 + 32, or 07 A1 20.
    EXPECT_EQ(to_hex(f.track_bytes[1]), to_hex(join({hex("00 FF 03 05"), text("Tempo"),
                                                hex("00 FF 51 03 07 A1 20 00 FF 2F 00")})));
    EXPECT_EQ(to_hex(f.track_bytes[2]), to_hex(join({hex("00 FF 03 0D"), text("Key signature"),
                                                hex("00 FF 59 02 00 00 00 FF 2F 00")})));
    EXPECT_EQ(to_hex(f.track_bytes[3]),
              to_hex(join({hex("00 FF 03 06"), text("Melody"), hex("00 FF 04 14"),
                           text("Acoustic Grand Piano"), hex("00 C0 00 00 FF 2F 00")})));
}

// The header's numbers are written as given, two bytes each with the high byte first, so 960
// becomes 03 C0 and 65535 becomes FF FF. None of these inputs has a track: the declared count is
// not compared with the tracks that follow, and the output is the 14-byte header alone.
TEST(CsvMidiRecords, HeaderChunk) {
    const struct {
        const char *line;
        const char *chunk;
        const char *printed;
    } cases[] = {
        {"0, 0, Header, 0, 1, 96", "4D546864 00000006 0000 0001 0060",
         "Format 0 MIDI file. 1 tracks, 96 ticks per quarter note.\n"},
        {"0, 0, Header, 2, 65535, 65535", "4D546864 00000006 0002 FFFF FFFF",
         "Format 2 MIDI file. 65535 tracks, 65535 ticks per quarter note.\n"},
        {"0, 0, Header, 1, 0, 0", "4D546864 00000006 0001 0000 0000",
         "Format 1 MIDI file. 0 tracks, 0 ticks per quarter note.\n"},
        {"0, 0, Header, 1, 4, 960", "4D546864 00000006 0001 0004 03C0",
         "Format 1 MIDI file. 4 tracks, 960 ticks per quarter note.\n"},
    };
    for (const auto &c : cases) {
        conversion_result r = convert(std::string(c.line) + "\n0, 0, End_of_file\n");
        EXPECT_EQ(r.code, CSVMIDI_OK) << c.line;
        EXPECT_EQ(to_hex(r.midi), to_hex(hex(c.chunk))) << c.line;
        EXPECT_EQ(r.out, c.printed);
    }
}

// The summary numbers tracks by their order in the output: the records say track 3, the printed
// line says Track 1. The four bytes are a delta of 0 and the end-of-track event.
TEST(CsvMidiRecords, EmptyTrackIsFourBytes) {
    conversion_result r =
        convert("0, 0, Header, 1, 1, 96\n3, 0, Start_track\n3, 0, End_track\n0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK);
    EXPECT_EQ(to_hex(r.midi), to_hex(hex("4D546864 00000006 0001 0001 0060 "
                                         "4D54726B 00000004 00FF2F00")));
    EXPECT_NE(r.out.find("Track 1: 4 bytes\n"), std::string::npos);
}

// A quantity holds seven bits per byte, high group first, with the top bit set on all bytes but
// the last: 480 is 3 * 128 + 96, so 83 60. The values stand on both sides of each change in
// length, 127 and 128, 16383 and 16384, 2097151 and 2097152, and end at the largest that fits in
// four bytes.
TEST(CsvMidiRecords, DeltaTimesAsVariableLengthQuantities) {
    const struct {
        long ticks;
        const char *quantity;
    } cases[] = {
        {0, "00"},          {1, "01"},           {127, "7F"},          {128, "81 00"},
        {480, "83 60"},     {16383, "FF 7F"},    {16384, "81 80 00"},  {2097151, "FF FF 7F"},
        {2097152, "81 80 80 00"}, {268435455, "FF FF FF 7F"},
    };
    for (const auto &c : cases) {
        std::string line = "1, " + std::to_string(c.ticks) + ", Note_on_c, 0, 60, 100";
        bytes expected = hex(c.quantity);
        bytes rest = hex("90 3C 64");
        expected.insert(expected.end(), rest.begin(), rest.end());
        // event_bytes drops one leading byte: put a tick-0 event first.
        bytes got = event_bytes("1, 0, Marker_t, \"\"\n" + line, c.ticks);
        // The empty marker loses its own delta in event_bytes and is left as FF 06 00. The bytes
        // after it start with the delta under test, still whole. A marker is a meta event, so the
        // note's status byte is written in any case.
        bytes marker = hex("FF 06 00");
        ASSERT_GE(got.size(), marker.size()) << c.ticks;
        EXPECT_EQ(to_hex(bytes(got.begin() + marker.size(), got.end())), to_hex(expected))
            << c.ticks;
    }
}

// Deltas over one byte show the arithmetic: 200 is 1 * 128 + 72, so 81 48, and 700 is 5 * 128 +
// 60, so 85 3C. End_track has a delta like other events, here the 700 ticks since the last note.
// If the time carried over from track 1, tick 50 after tick 1000 would be refused.
TEST(CsvMidiRecords, DeltaIsMeasuredFromThePreviousEventOfTheTrack) {
    conversion_result r = convert("0, 0, Header, 1, 2, 96\n"
                                  "1, 0, Start_track\n"
                                  "1, 100, Note_on_c, 0, 60, 1\n"
                                  "1, 300, Note_on_c, 0, 60, 0\n"
                                  "1, 300, Note_on_c, 0, 61, 2\n"
                                  "1, 1000, End_track\n"
                                  "2, 0, Start_track\n"
                                  "2, 50, Note_on_c, 0, 60, 1\n"
                                  "2, 50, End_track\n"
                                  "0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK);
    const midi_file::MidiFile f = read(r.midi);
    ASSERT_EQ(f.problem, "");
    ASSERT_EQ(f.track_bytes.size(), 2u);
    // 100, 200, 0 and 700 ticks; the second track counts from its own start.
    EXPECT_EQ(to_hex(f.track_bytes[0]), to_hex(hex("64 90 3C 01 81 48 3C 00 00 3D 02 85 3C FF 2F 00")));
    EXPECT_EQ(to_hex(f.track_bytes[1]), to_hex(hex("32 90 3C 01 00 FF 2F 00")));
}

// With running status a channel event leaves out its status byte when it equals the one
// remembered. Readers can tell because data bytes are below 80 hex and status bytes are not. The
// rows check when the remembered status is used, replaced or cleared. In the last row each change
// of kind writes a new status (B2, C2, E2) and the repeat after it writes a delta and data alone,
// as in "00 06" for the second program change.
TEST(CsvMidiRecords, RunningStatus) {
    const struct {
        const char *lines;
        const char *track;
    } cases[] = {
        // Two note-ons on one channel: one status.
        {"1, 0, Note_on_c, 0, 60, 90\n1, 0, Note_on_c, 0, 62, 90",
         "00 90 3C 5A 00 3E 5A 00 FF 2F 00"},
        // A note-off between them writes 80, then 90 again.
        {"1, 0, Note_on_c, 0, 60, 90\n1, 0, Note_off_c, 0, 60, 0\n1, 0, Note_on_c, 0, 62, 90",
         "00 90 3C 5A 00 80 3C 00 00 90 3E 5A 00 FF 2F 00"},
        // A meta event clears the remembered status.
        {"1, 0, Note_on_c, 0, 60, 90\n1, 0, Marker_t, \"x\"\n1, 0, Note_on_c, 0, 62, 90",
         "00 90 3C 5A 00 FF 06 01 78 00 90 3E 5A 00 FF 2F 00"},
        // So do system-exclusive messages of both kinds.
        {"1, 0, Note_on_c, 0, 60, 90\n1, 0, System_exclusive, 1, 5\n1, 0, Note_on_c, 0, 62, 90",
         "00 90 3C 5A 00 F0 01 05 00 90 3E 5A 00 FF 2F 00"},
        {"1, 0, Note_on_c, 0, 60, 90\n1, 0, System_exclusive_packet, 1, 5\n"
         "1, 0, Note_on_c, 0, 62, 90",
         "00 90 3C 5A 00 F7 01 05 00 90 3E 5A 00 FF 2F 00"},
        // Another channel is another status.
        {"1, 0, Note_on_c, 0, 60, 90\n1, 0, Note_on_c, 1, 60, 90\n1, 0, Note_on_c, 1, 61, 90",
         "00 90 3C 5A 00 91 3C 5A 00 3D 5A 00 FF 2F 00"},
        // Runs of every channel message kind.
        {"1, 0, Control_c, 2, 7, 1\n1, 0, Control_c, 2, 10, 2\n1, 0, Program_c, 2, 5\n"
         "1, 0, Program_c, 2, 6\n1, 0, Pitch_bend_c, 2, 0\n1, 0, Pitch_bend_c, 2, 16383",
         "00 B2 07 01 00 0A 02 00 C2 05 00 06 00 E2 00 00 00 7F 7F 00 FF 2F 00"},
    };
    for (const auto &c : cases) {
        conversion_result r = convert(std::string("0, 0, Header, 1, 1, 96\n1, 0, Start_track\n") +
                                      c.lines + "\n1, 0, End_track\n0, 0, End_of_file\n");
        EXPECT_EQ(r.code, CSVMIDI_OK) << c.lines;
        const midi_file::MidiFile f = read(r.midi);
        ASSERT_EQ(f.problem, "") << c.lines;
        ASSERT_EQ(f.track_bytes.size(), 1u);
        EXPECT_EQ(to_hex(f.track_bytes[0]), to_hex(hex(c.track))) << c.lines;
    }
}

// Both tracks use status 90. Track chunks are read independently, so the second must write it
// again; a status remembered across the boundary would leave its first event without one.
TEST(CsvMidiRecords, EachTrackStartsWithoutRunningStatus) {
    conversion_result r = convert("0, 0, Header, 1, 2, 96\n"
                                  "1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 90\n1, 0, End_track\n"
                                  "2, 0, Start_track\n2, 0, Note_on_c, 0, 62, 90\n2, 0, End_track\n"
                                  "0, 0, End_of_file\n");
    const midi_file::MidiFile f = read(r.midi);
    ASSERT_EQ(f.problem, "");
    ASSERT_EQ(f.track_bytes.size(), 2u);
    EXPECT_EQ(to_hex(f.track_bytes[1]), to_hex(hex("00 90 3E 5A 00 FF 2F 00")));
}

// Byte order differs by record. Pitch bend puts the low seven bits first: 8192 is 64 * 128 + 0, so
// 00 40, and 129 gives 01 01. Sequence_number and Tempo put the high byte first: 258 gives 01 02.
// Negative keys are two's complement bytes, -3 being FD and -7 F9. Sysex data is copied as listed
// after its length: the F7 at the end of the first sysex row is the 247 from the input, and
// nothing is added when it is absent.
TEST(CsvMidiRecords, EveryRecordType) {
    const struct {
        const char *line;
        const char *written;
    } cases[] = {
        {"1, 0, Note_off_c, 3, 60, 64", "83 3C 40"},
        {"1, 0, Note_on_c, 15, 127, 127", "9F 7F 7F"},
        {"1, 0, Poly_aftertouch_c, 3, 60, 10", "A3 3C 0A"},
        {"1, 0, Control_c, 15, 7, 100", "BF 07 64"},
        {"1, 0, Program_c, 0, 54", "C0 36"},
        {"1, 0, Channel_aftertouch_c, 1, 64", "D1 40"},
        {"1, 0, Pitch_bend_c, 2, 8192", "E2 00 40"},
        {"1, 0, Pitch_bend_c, 2, 16383", "E2 7F 7F"},
        {"1, 0, Pitch_bend_c, 2, 129", "E2 01 01"},
        {"1, 0, System_exclusive, 3, 67, 18, 247", "F0 03 43 12 F7"},
        {"1, 0, System_exclusive, 0", "F0 00"},
        {"1, 0, System_exclusive_packet, 2, 1, 2", "F7 02 01 02"},
        {"1, 0, Sequence_number, 258", "FF 00 02 01 02"},
        {"1, 0, Sequence_number, 65535", "FF 00 02 FF FF"},
        {"1, 0, Text_t, \"hi\"", "FF 01 02 68 69"},
        {"1, 0, Copyright_t, \"c\"", "FF 02 01 63"},
        {"1, 0, Title_t, \"Tempo\"", "FF 03 05 54 65 6D 70 6F"},
        {"1, 0, Instrument_name_t, \"v\"", "FF 04 01 76"},
        {"1, 0, Lyric_t, \"la\"", "FF 05 02 6C 61"},
        {"1, 0, Marker_t, \"x\"", "FF 06 01 78"},
        {"1, 0, Cue_point_t, \"q\"", "FF 07 01 71"},
        {"1, 0, Channel_prefix, 5", "FF 20 01 05"},
        {"1, 0, MIDI_port, 255", "FF 21 01 FF"},
        {"1, 0, Tempo, 500000", "FF 51 03 07 A1 20"},
        {"1, 0, Tempo, 16777215", "FF 51 03 FF FF FF"},
        {"1, 0, Tempo, 0", "FF 51 03 00 00 00"},
        {"1, 0, SMPTE_offset, 1, 2, 3, 4, 5", "FF 54 05 01 02 03 04 05"},
        {"1, 0, Time_signature, 4, 2, 24, 8", "FF 58 04 04 02 18 08"},
        {"1, 0, Key_signature, 1, minor", "FF 59 02 01 01"},
        {"1, 0, Key_signature, 0, major", "FF 59 02 00 00"},
        {"1, 0, Key_signature, -3, Major", "FF 59 02 FD 00"},
        {"1, 0, Key_signature, 7, MINOR", "FF 59 02 07 01"},
        {"1, 0, Key_signature, -7, major", "FF 59 02 F9 00"},
        {"1, 0, Sequencer_specific, 3, 1, 2, 3", "FF 7F 03 01 02 03"},
        {"1, 0, Unknown_meta_event, 96, 2, 7, 8", "FF 60 02 07 08"},
        {"1, 0, Unknown_meta_event, 255, 0", "FF FF 00"},
    };
    // Each record stands alone in its own track, so no running status can hide its status byte.
    for (const auto &c : cases)
        EXPECT_EQ(to_hex(event_bytes(c.line)), to_hex(hex(c.written))) << c.line;
}

TEST(CsvMidiRecords, QuotedAndUnquotedFields) {
    const struct {
        const char *text_field;
        const char *text;
    } cases[] = {
        {"\"a\"\"b\"", "61 22 62"},         // doubled quote keeps one
        {"\"\\101\"", "41"},                // octal escape: A
        {"\"\\q\"", ""},                    // 0 byte, then the text ends there
        {"\"x\\qy\"", "78"},
        {"\"\\\\\"", "5C"},                 // two backslashes for one
        {"\"\\7\\60\\1010\"", "07 30 41 30"}, // one to three digits
        {"\"\\777\"", "FF"},                // the low 8 bits of the value
        {"\"ab\"cd", "61 62 63 64"},        // kept after the closing quote
        {"\"a, b\"", "61 2C 20 62"},        // commas inside quotes
        {"\"ab  \"", "61 62 20 20"},        // trailing blanks inside quotes stay
        {"ab   , ignored", "61 62"},        // unquoted: trailing blanks go
        {"\"abc", "61 62 63"},              // no closing quote: to the line end
        {"\"\"", ""},
        {"plain text", "70 6C 61 69 6E 20 74 65 78 74"},
        {"\"a\\\"", "61"},                  // backslash then the closing quote
    };
    for (const auto &c : cases) {
        bytes text = hex(c.text);
        bytes expected = hex("FF 03");
        // One length byte is enough because these texts are far below 128 bytes; a longer one
        // would need a variable-length quantity here.
        expected.push_back((uint8_t)text.size());
        expected.insert(expected.end(), text.begin(), text.end());
        std::string line = std::string("1, 0, Title_t, ") + c.text_field;
        EXPECT_EQ(to_hex(event_bytes(line)), to_hex(expected)) << line;
    }
}

// Each spelling must give the same three bytes. A number is read up to its first character that is
// not a digit, so 60abc counts as 60; a sign, blanks or tabs in front and fields behind the last
// one needed change nothing. The name may be quoted.
TEST(CsvMidiRecords, RecordNamesIgnoreCaseAndExtraFieldsAreIgnored) {
    const bytes note_on = hex("90 3C 64");
    const char *const lines[] = {
        "1, 0, Note_on_c, 0, 60, 100",     "1, 0, note_on_c, 0, 60, 100",
        "1, 0, NOTE_ON_C, 0, 60, 100",     "1, 0, Note_on_c, 0, 60, 100, 55, junk",
        "  1 ,  0 ,  Note_on_c , 0 , 60 , 100  ", "1,0,Note_on_c,0,60,100",
        "1, 0, Note_on_c, 0, 60abc, 100x", "1, 0, Note_on_c, +0, +60, +100",
        "1, 0, \"Note_on_c\", 0, 60, 100", "\t1,\t0,\tNote_on_c,\t0,\t60,\t100",
    };
    for (const char *line : lines) EXPECT_EQ(to_hex(event_bytes(line)), to_hex(note_on)) << line;

    conversion_result r = convert("0, 0, HEADER, 1, 1, 96\n1, 0, start_TRACK\n1, 0, end_track\n"
                                  "0, 0, end_of_FILE\n");
    EXPECT_EQ(r.code, CSVMIDI_OK) << r.err;
    // The header chunk, then a track of an 8-byte head and the 4-byte end of track.
    EXPECT_EQ(r.midi.size(), 14u + 12u);
}

// Track and time are more lenient than data fields: text without a number counts as 0 there, while
// a channel or note of that kind is an error. For "none" this matters twice, because End_of_file
// outside a track is accepted with track 0 but not with, say, 3.
TEST(CsvMidiRecords, TrackAndTimeFieldsReadTextAsZero) {
    // Outside any track, "x" is track 0; "later" is time 0.
    conversion_result r = convert("x, later, Header, 1, 1, 96\n1, 0, Start_track\n"
                                  "1, soon, End_track\nnone, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK) << r.err;
    const midi_file::MidiFile f = read(r.midi);
    ASSERT_EQ(f.problem, "");
    ASSERT_EQ(f.track_bytes.size(), 1u);
    EXPECT_EQ(f.track_bytes[0].size(), 4u);
}

// Comments may start with # or ; and may be indented. Times 5 and 9 give the deltas 05 and 04, and
// the track has 8 bytes. This fixed result is checked first, so that the comparisons with
// `reference` below rest on known bytes.
TEST(CsvMidiRecords, CommentsBlankLinesAndLineEnds) {
    const std::string body = "0, 0, Header, 1, 1, 96\n# comment\n\n   \n; another, 1, 2\n"
                             "  1, 0, Start_track\n\t# indented comment\n1, 5, Note_on_c, 0, 60, 1\n"
                             "1, 9, End_track\n0, 0, End_of_file\n";
    conversion_result reference = convert(body);
    ASSERT_EQ(reference.code, CSVMIDI_OK) << reference.err;
    EXPECT_EQ(to_hex(reference.midi),
              to_hex(hex("4D546864 00000006 0001 0001 0060 4D54726B 00000008 "
                         "05 90 3C 01 04 FF 2F 00")));
    // The same text with every kind of line end.
    for (const char *end : {"\r\n", "\r", "\n\r"}) {
        std::string text;
        // Replaces each line feed of the body, including those of the blank and comment lines, so
        // one input differs from another in its line ends alone.
        for (char ch : body) {
            if (ch == '\n') text += end;
            else text += ch;
        }
        conversion_result r = convert(text);
        EXPECT_EQ(r.code, CSVMIDI_OK) << r.err;
        EXPECT_EQ(to_hex(r.midi), to_hex(reference.midi));
    }
    // No line end after the last record.
    conversion_result r = convert(body.substr(0, body.size() - 1));
    EXPECT_EQ(r.code, CSVMIDI_OK);
    EXPECT_EQ(to_hex(r.midi), to_hex(reference.midi));
}

// Track number 7 is used twice and a header stands between the two tracks, declaring 9 of them.
// The summary still counts Track 1 and Track 2, so a header does not restart that count.
TEST(CsvMidiRecords, EqualTimesAndCheckedNothingElse) {
    // Equal times pass; nothing checks that the header comes first, that
    // the track count matches it or that track numbers differ.
    conversion_result r = convert("7, 0, Start_track\n7, 10, Note_on_c, 0, 1, 1\n"
                                  "7, 10, Note_on_c, 0, 2, 1\n7, 10, End_track\n"
                                  "0, 0, Header, 1, 9, 96\n"
                                  "7, 0, Start_track\n7, 0, End_track\n0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK) << r.err;
    EXPECT_EQ(r.out, "Track 1: 11 bytes\nFormat 1 MIDI file. 9 tracks, 96 ticks per quarter "
                     "note.\nTrack 2: 4 bytes\n");
    // Terms in output order: the first track with its head, the header, the second track. The 11
    // bytes are 4 for the first note, 3 for the second under running status and 4 for the end of
    // track.
    EXPECT_EQ(r.midi.size(), (8u + 11u) + 14u + (8u + 4u));
}

// End_of_file notes that the record was seen but does not end the reading: the track behind it is
// converted and listed as well, and the result stays CSVMIDI_OK.
TEST(CsvMidiRecords, InputIsReadPastTheEndRecord) {
    conversion_result r = convert("0, 0, Header, 1, 1, 96\n0, 0, End_of_file\n"
                                  "1, 0, Start_track\n1, 0, End_track\n# done\n");
    EXPECT_EQ(r.code, CSVMIDI_OK);
    EXPECT_EQ(r.out, "Format 1 MIDI file. 1 tracks, 96 ticks per quarter note.\n"
                     "Track 1: 4 bytes\n");
}

// Unlike a bad line, this failure is known only when the input ends, so what was finished by then
// is already in the output. The header keeps its declared count of 2 with one track behind it. The
// open track leaves no bytes at all, not even its chunk head.
TEST(CsvMidiRecords, MissingEndOfFile) {
    conversion_result r = convert("0, 0, Header, 1, 2, 96\n1, 0, Start_track\n1, 0, End_track\n"
                                  "2, 0, Start_track\n2, 4, Note_on_c, 0, 60, 1\n");
    EXPECT_EQ(r.code, CSVMIDI_NO_END_OF_FILE);
    EXPECT_EQ(r.err, " Missing END_OF_FILE record.\n");
    // The header and the finished track are there; the open one is not.
    EXPECT_EQ(to_hex(r.midi), to_hex(hex("4D546864 00000006 0001 0002 0060 "
                                         "4D54726B 00000004 00FF2F00")));
    // Input without a single line takes the same route and writes nothing, as the header bytes
    // come from a Header record.
    conversion_result empty = convert("");
    EXPECT_EQ(empty.code, CSVMIDI_NO_END_OF_FILE);
    EXPECT_EQ(empty.err, " Missing END_OF_FILE record.\n");
    EXPECT_TRUE(empty.midi.empty());
}

} // namespace
