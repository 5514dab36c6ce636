// Bad MIDI-as-CSV lines, unusable streams and failing writes: each gives a
// failure result with its message, never an exit or a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "csvmidi/csvmidi.h"
#include "support/csv_to_midi.h"

namespace {

using csv_to_midi::conversion_result;
using csv_to_midi::convert;

const char *const in_track = "0, 0, Header, 1, 1, 96\n1, 0, Start_track\n";
const char *const outside = "0, 0, Header, 1, 1, 96\n";

struct line_case {
    const char *before; // valid lines in front of the bad one
    const char *line;   // as written in the input
    // Physical lines count, blank and comment lines included. A CR LF or LF CR pair is one line
    // end, which the last row pins down: its four lines use three kinds of line end and the bad
    // line must still be number 4.
    int number;         // its line number, counting from 0
    // Null when the message repeats `line` unchanged; set where blanks around the line are
    // trimmed, as in "1,   " shown as "1,".
    const char *shown;  // the line as the message shows it
    const char *message;
};

// Many rows go one step past a limit, such as channel 16 or pitch bend 16384 (14 bits hold 0 to
// 16383). Others fix which check comes first: a sysex of length 3 has its data in fields 5 to 7,
// so two values report field 7 missing although 999 is out of range. Tick 268435456 passes the
// time limit but not as a delta from tick 0, because four groups of seven bits end at 268435455. A
// number too large for 64 bits is clamped to 9223372036854775807 before its range check.
const line_case line_cases[] = {
    {in_track, "1, 0, Note_on_c, 16, 60, 100", 2, nullptr,
     "Field 4 (channel) out of range. Value (16) outside limits of 0 to 15."},
    {in_track, "1, 0, Note_off_c, 0, 128, 100", 2, nullptr,
     "Field 5 (note number) out of range. Value (128) outside limits of 0 to 127."},
    {in_track, "1, 0, Poly_aftertouch_c, 0, 60, -1", 2, nullptr,
     "Field 6 (value) out of range. Value (-1) outside limits of 0 to 127."},
    {in_track, "1, 0, Control_c, 0, 200, 1", 2, nullptr,
     "Field 5 (note number) out of range. Value (200) outside limits of 0 to 127."},
    {in_track, "1, 0, Program_c, 0, 128", 2, nullptr,
     "Field 5 (value) out of range. Value (128) outside limits of 0 to 127."},
    {in_track, "1, 0, Channel_aftertouch_c, 99, 1", 2, nullptr,
     "Field 4 (channel) out of range. Value (99) outside limits of 0 to 15."},
    {in_track, "1, 0, Pitch_bend_c, 0, 16384", 2, nullptr,
     "Field 5 (value) out of range. Value (16384) outside limits of 0 to 16383."},
    {in_track, "1, 0, Bogus, 1", 2, nullptr, "Unknown record type: \"Bogus\"."},
    {"0, 0, Header, 1, 1, 96\n1, 0, Start_track\n1, 10, Note_on_c, 0, 60, 1\n",
     "1, 9, Note_on_c, 0, 60, 1", 3, nullptr,
     "Events out of order; this event is before the previous."},
    {in_track, "0, 0, End_of_file", 2, nullptr, "Last track end missing."},
    {in_track, "1, 0, Start_track", 2, nullptr, "Previous track end missing."},
    {in_track, "2, 0, Note_on_c, 0, 60, 1", 2, nullptr, "Incorrect track number in event."},
    {in_track, "0, 0, End_track", 2, nullptr, "Incorrect track number in event."},
    {outside, "1, 0, Note_on_c, 0, 60, 1", 1, nullptr, "EVENT not within track."},
    // Track 0 is no track: outside one only file-level records belong.
    {outside, "0, 0, Note_on_c, 0, 60, 1", 1, nullptr, "EVENT not within track."},
    {outside, "0, 0, End_track", 1, nullptr, "EVENT not within track."},
    {outside, "3, 0, End_of_file", 1, nullptr, "EVENT not within track."},
    {outside, "0, 0, Header, 1, 1, 96", 1, nullptr, "Duplicate header record."},
    {in_track, "1, 0, Key_signature, 0, dorian", 2, nullptr,
     "Field 5 has invalid major/minor indicator: \"dorian\"."},
    {in_track, "1, 0, Key_signature, 0", 2, nullptr, "Missing field 5."},
    {in_track, "1, 0, Key_signature, 8, major", 2, nullptr,
     "Field 4 (key) out of range. Value (8) outside limits of -7 to 7."},
    {in_track, "1, 0, Key_signature, flat, major", 2, nullptr, "Invalid field 4."},
    {in_track, "1, 0, Note_on_c, 0, x, 1", 2, nullptr, "Invalid field 5."},
    {in_track, "1, 0, Note_on_c, 0, 60", 2, nullptr, "Missing field 6."},
    {in_track, "1, 0, Note_on_c, 0", 2, nullptr, "Missing field 5."},
    {in_track, "1, 0, Note_on_c, 0,", 2, nullptr, "Missing field 5."},
    {in_track, "1", 2, nullptr, "Missing absolute time (field 2)."},
    {in_track, "1,   ", 2, "1,", "Missing absolute time (field 2)."},
    {in_track, "1, 0", 2, nullptr, "Missing record type (field 3)."},
    {outside, "65536, 0, Start_track", 1, nullptr,
     "Field 1 (track) out of range. Value (65536) outside limits of 0 to 65535."},
    {"", "-1, 0, Header, 1, 1, 96", 0, nullptr,
     "Field 1 (track) out of range. Value (-1) outside limits of 0 to 65535."},
    {in_track, "1, -5, Note_on_c, 0, 60, 1", 2, nullptr,
     "Field 2 (time) out of range. Value (-5) outside limits of 0 to 2147483647."},
    {in_track, "1, 2147483648, Note_on_c, 0, 60, 1", 2, nullptr,
     "Field 2 (time) out of range. Value (2147483648) outside limits of 0 to 2147483647."},
    {in_track, "1, 0, Title_t", 2, nullptr, "Missing field 4."},
    {in_track, "1, 0, System_exclusive, 3, 1, 2", 2, nullptr, "Missing field 7."},
    {in_track, "1, 0, System_exclusive, 2, 1, z", 2, nullptr, "Invalid field 6."},
    {in_track, "1, 0, System_exclusive", 2, nullptr, "Missing field 4."},
    {in_track, "1, 0, System_exclusive_packet, 2, 1, 256", 2, nullptr,
     "Field 4 (sysex data byte) out of range. Value (256) outside limits of 0 to 255."},
    {in_track, "1, 0, System_exclusive, -1", 2, nullptr,
     "Field 4 (length) out of range. Value (-1) outside limits of 0 to 268435455."},
    // Every data field is checked for presence before any range.
    {in_track, "1, 0, System_exclusive, 3, 999, 1", 2, nullptr, "Missing field 7."},
    {in_track, "1, 0, Sequencer_specific, 2, 1, 300", 2, nullptr,
     "Field 4 (sequencer data byte) out of range. Value (300) outside limits of 0 to 255."},
    {in_track, "1, 0, Unknown_meta_event, 256, 0", 2, nullptr,
     "Field 4 (unknown meta type) out of range. Value (256) outside limits of 0 to 255."},
    {in_track, "1, 0, Unknown_meta_event, 1, 268435456", 2, nullptr,
     "Field 5 (unknown meta length) out of range. Value (268435456) outside limits of 0 to "
     "268435455."},
    {in_track, "1, 0, Unknown_meta_event, 1, 1, 999", 2, nullptr,
     "Unknown meta data byte out of range. Value (999) outside limits of 0 to 255."},
    {in_track, "1, 0, Unknown_meta_event, 1, 2, 5", 2, nullptr, "Missing field 7."},
    {in_track, "1, 0, Tempo, 16777216", 2, nullptr,
     "Field 4 (value) out of range. Value (16777216) outside limits of 0 to 16777215."},
    {in_track, "1, 0, Sequence_number, 65536", 2, nullptr,
     "Field 4 (sequence number) out of range. Value (65536) outside limits of 0 to 65535."},
    {in_track, "1, 0, Channel_prefix, 256", 2, nullptr,
     "Field 4 (number) out of range. Value (256) outside limits of 0 to 255."},
    {in_track, "1, 0, MIDI_port, -1", 2, nullptr,
     "Field 4 (number) out of range. Value (-1) outside limits of 0 to 255."},
    {in_track, "1, 0, SMPTE_offset, 1, 2, 3, 4, 256", 2, nullptr,
     "Field 8 (frame fraction) out of range. Value (256) outside limits of 0 to 255."},
    {in_track, "1, 0, SMPTE_offset, 1, 2, 3", 2, nullptr, "Missing field 7."},
    {in_track, "1, 0, Time_signature, 4, 2, 300, 8", 2, nullptr,
     "Field 6 (click) out of range. Value (300) outside limits of 0 to 255."},
    {"", "0, 0, Header, 3, 1, 96", 0, nullptr,
     "Field 4 (format) out of range. Value (3) outside limits of 0 to 2."},
    {"", "0, 0, Header, 1, 65536, 96", 0, nullptr,
     "Field 5 (number of tracks) out of range. Value (65536) outside limits of 0 to 65535."},
    {"", "0, 0, Header, 1, 1, -1", 0, nullptr,
     "Field 6 (pulses per quarter note) out of range. Value (-1) outside limits of 0 to 65535."},
    {"", "0, 0, Header, 1, 1", 0, nullptr, "Missing field 6."},
    // A delta that needs more than four bytes cannot be written.
    {in_track, "1, 268435456, Note_on_c, 0, 60, 1", 2, nullptr,
     "Field 2 (delta time) out of range. Value (268435456) outside limits of 0 to 268435455."},
    {in_track, "1, 0, Note_on_c, 99999999999999999999999, 60, 1", 2, nullptr,
     "Field 4 (channel) out of range. Value (9223372036854775807) outside limits of 0 to 15."},
    // Comments and blank lines count; the message shows the trimmed line.
    {"# first\n\n   \n; fourth\n0, 0, Header, 1, 1, 96\n", "   0, 0, Bogus   ", 5,
     "0, 0, Bogus", "Unknown record type: \"Bogus\"."},
    {"0, 0, Header, 1, 1, 96\r\n\r\n# x\r1, 0, Start_track\n\r", "1, 0, Marker_t", 4, nullptr,
     "Missing field 4."},
};

TEST(CsvMidiErrors, BadLinesStopWithTheirMessage) {
    for (const auto &c : line_cases) {
        // Bogus2 is a second error behind the first. A converter that went on would add its
        // message, and the exact comparison of the error text would fail.
        std::string input = std::string(c.before) + c.line +
                            "\n1, 0, Bogus2\n1, 0, End_track\n0, 0, End_of_file\n";
        conversion_result r = convert(input);
        std::string shown = c.shown ? c.shown : c.line;
        EXPECT_EQ(r.code, CSVMIDI_LINE_ERROR) << c.line;
        // Only the first error is reported: the conversion stops there.
        EXPECT_EQ(r.err, "csvmidi: Error on line " + std::to_string(c.number) + ": " + shown +
                             "\n" + c.message + "\n")
            << c.line;
    }
}

// Counterpart of the row with tick 9 after tick 10: the order check refuses an earlier time, not
// an equal one. Chords need this, and so does an End_track on the tick of the last note.
TEST(CsvMidiErrors, EqualTimesPass) {
    conversion_result r = convert(std::string(in_track) +
                                  "1, 10, Note_on_c, 0, 60, 1\n1, 10, Note_on_c, 0, 60, 0\n"
                                  "1, 10, End_track\n0, 0, End_of_file\n");
    EXPECT_EQ(r.code, CSVMIDI_OK) << r.err;
}

TEST(CsvMidiErrors, LongMessagesAreWhole) {
    std::string name(5000, 'q');
    conversion_result r = convert(std::string(in_track) + "1, 0, " + name + "\n");
    EXPECT_EQ(r.code, CSVMIDI_LINE_ERROR);
    EXPECT_EQ(r.err, "csvmidi: Error on line 2: 1, 0, " + name + "\nUnknown record type: \"" +
                         name + "\".\n");
}

// Each call gets one null and one usable stream and has its own capture of standard error, so each
// message can be tied to one argument. The converter must leave f open: it serves both calls and
// is closed here.
TEST(CsvMidiErrors, NullStreams) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStderr();
    int a = csvmidi_write_file(nullptr, f);
    std::string err_a = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    int b = csvmidi_write_file(f, nullptr);
    std::string err_b = testing::internal::GetCapturedStderr();
    fclose(f);
    EXPECT_EQ(a, CSVMIDI_STREAM_ERROR);
    EXPECT_EQ(err_a, "Unable to to access CSV input stream.\n");
    EXPECT_EQ(b, CSVMIDI_STREAM_ERROR);
    EXPECT_EQ(err_b, "Unable to to access MIDI output stream.\n");
}

// A stream that takes `budget` bytes, then fails every write.
struct sink {
    // Room left, not the starting size: sink_write counts it down, and at 0 the next write fails.
    size_t budget;
    std::vector<uint8_t> bytes;
};

// Write callback for fopencookie. It takes what fits and reports that count: with 13 bytes left
// and 14 offered it stores 13, returns 13 and leaves the budget at 0. As n never exceeds the
// budget, the unsigned subtraction cannot wrap.
ssize_t sink_write(void *cookie, const char *data, size_t size) {
    sink *s = (sink *)cookie;
    if (s->budget == 0) {
        errno = ENOSPC;
        return -1;
    }
    size_t n = size < s->budget ? size : s->budget;
    s->bytes.insert(s->bytes.end(), data, data + n);
    s->budget -= n;
    return (ssize_t)n;
}

// A complete, valid text with two tracks, so a failure in the tests that use it comes from the
// streams and not from a record.
const char *const small_file = "0, 0, Header, 1, 2, 96\n1, 0, Start_track\n"
                               "1, 0, Note_on_c, 0, 60, 100\n1, 96, Note_off_c, 0, 60, 0\n"
                               "1, 96, End_track\n2, 0, Start_track\n2, 0, End_track\n"
                               "0, 0, End_of_file\n";

// Converts small_file into s, returning the result code and leaving the error text in *err. s must
// outlive the stream, which holds its address as the cookie. Code and text are both taken before
// fclose, so csvmidi_write_file itself has to notice a failure; one found while closing would come
// too late to count.
int convert_into_sink(sink &s, bool unbuffered, std::string *err) {
    cookie_io_functions_t io = {nullptr, sink_write, nullptr, nullptr};
    FILE *out = fopencookie(&s, "w", io);
    EXPECT_NE(out, nullptr);
    // setvbuf has to come before the first write to the stream. Without a buffer the bytes reach
    // sink_write as they are written, so the budget runs out in the middle of the conversion.
    if (unbuffered) setvbuf(out, nullptr, _IONBF, 0);
    FILE *in = tmpfile();
    fputs(small_file, in);
    // C requires a flush or a repositioning between writing and reading the same stream; this does
    // it and returns to the start.
    rewind(in);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = csvmidi_write_file(in, out);
    testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    fclose(in);
    fclose(out);
    return result;
}

// The budgets sit around the boundaries: 13 and 14 at the end of the header, 21 and 22 at the
// first track head (14 + 8), 33 and 34 at the end of its data (22 + 12), and 45 lacks just the
// last byte. At 14, 22 and 34 a part fits completely, so the failure must come from the part after
// it.
TEST(CsvMidiErrors, ShortWritesFail) {
    // The small file is 14 + 8 + 12 + 8 + 4 = 46 bytes; run out of room at
    // every stage of it, written through without a buffer.
    for (size_t budget : {0, 1, 13, 14, 21, 22, 33, 34, 45}) {
        sink s{budget, {}};
        std::string err;
        EXPECT_EQ(convert_into_sink(s, true, &err), CSVMIDI_WRITE_ERROR) << budget;
        EXPECT_EQ(err, "csvmidi: Unable to write MIDI output stream.\n") << budget;
        EXPECT_LE(s.bytes.size(), budget);
    }
    // An exact fit must pass. The sink refuses a write once its room is used up, so this also
    // shows that nothing is written after byte 46.
    sink s{46, {}};
    std::string err;
    EXPECT_EQ(convert_into_sink(s, true, &err), CSVMIDI_OK) << err;
    EXPECT_EQ(s.bytes.size(), 46u);
}

// stdio delays this error: the 46 bytes wait in the stream's buffer, so a converter that checked
// fwrite alone would report success with nothing stored.
TEST(CsvMidiErrors, FailedFlushFails) {
    // Buffered: every fwrite succeeds and only the flush at the end finds out.
    sink s{0, {}};
    std::string err;
    EXPECT_EQ(convert_into_sink(s, false, &err), CSVMIDI_WRITE_ERROR);
    EXPECT_EQ(err, "csvmidi: Unable to write MIDI output stream.\n");
    sink ok{1000, {}};
    EXPECT_EQ(convert_into_sink(ok, false, &err), CSVMIDI_OK);
    EXPECT_EQ(ok.bytes.size(), 46u);
}

// The delayed failure again, on a real device: /dev/full can be opened, but writing to it fails
// with ENOSPC. The stream keeps its default buffer.
TEST(CsvMidiErrors, FullDisk) {
    FILE *out = fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr) << "Linux always has /dev/full";
    FILE *in = tmpfile();
    fputs(small_file, in);
    rewind(in);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = csvmidi_write_file(in, out);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    fclose(in);
    fclose(out);
    EXPECT_EQ(result, CSVMIDI_WRITE_ERROR);
    EXPECT_EQ(err, "csvmidi: Unable to write MIDI output stream.\n");
}

// An input that gives `text` and then fails.
struct source {
    std::string text;
    size_t position;
};

// Read callback for fopencookie. It hands out the whole text first and then returns -1 with EIO.
// Returning 0 there would mean a normal end of file, and the test would no longer produce a read
// error.
ssize_t source_read(void *cookie, char *data, size_t size) {
    source *s = (source *)cookie;
    if (s->position >= s->text.size()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, s->text.size() - s->position);
    memcpy(data, s->text.data() + s->position, n);
    s->position += n;
    return (ssize_t)n;
}

TEST(CsvMidiErrors, ReadErrorFails) {
    // Even a complete-looking text is not trusted when the read failed.
    source s{small_file, 0};
    cookie_io_functions_t io = {source_read, nullptr, nullptr, nullptr};
    FILE *in = fopencookie(&s, "r", io);
    ASSERT_NE(in, nullptr);
    FILE *out = tmpfile();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The text ends with End_of_file, so a converter that took the failed read for the end of the
    // input would return CSVMIDI_OK here.
    int result = csvmidi_write_file(in, out);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    fclose(in);
    fclose(out);
    EXPECT_EQ(result, CSVMIDI_STREAM_ERROR);
    EXPECT_EQ(err, "csvmidi: Unable to read CSV input stream.\n");
}

// The seed is fixed, so a failing round can be repeated, and it carries on from round to round, so
// the texts vary. Each text starts with a header and an open track, which lets the garbage reach
// the parsing of track records.
TEST(CsvMidiErrors, GarbageNeverCrashes) {
    // Arbitrary bytes, including NULs and stray quotes, give a result and
    // nothing else.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string text = "0, 0, Header, 1, 1, 96\n1, 0, Start_track\n";
        int length = (int)(seed % 400);
        for (int i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps modulo 2^32 by definition. Characters are picked from the
            // upper bits, as the low bits of such a generator repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            // Comma and blank are repeated to make field breaks common. The array includes its
            // terminator, hence the - 1 in the index.
            const char alphabet[] = "0123456789,,,,  \"\"\\\n\r#;-+xTempo_c";
            // Of the 256 values of the top byte 37 are multiples of 7, so about one character in
            // seven is an arbitrary byte from bits 16 to 23, NUL included. The rest come from the
            // alphabet.
            char ch = (seed >> 24) % 7 == 0 ? (char)(seed >> 16)
                                            : alphabet[(seed >> 16) % (sizeof alphabet - 1)];
            text += ch;
        }
        conversion_result r = convert(text);
        // Which of these codes comes back depends on the text. Stream and write errors are not
        // accepted, because nothing in this test makes a stream fail.
        EXPECT_TRUE(r.code == CSVMIDI_OK || r.code == CSVMIDI_NO_END_OF_FILE ||
                    r.code == CSVMIDI_LINE_ERROR)
            << r.code;
    }
}

} // namespace
