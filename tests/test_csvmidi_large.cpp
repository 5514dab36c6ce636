// Long lines, long fields and long tracks grow the converter's buffers; two
// conversions on two threads at once give the files of serial runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "csvmidi/csvmidi.h"
#include "support/midi_file.h"

namespace {

typedef std::vector<uint8_t> bytes;

// Holds the output bytes rather than the error text, since these tests compare whole files. midi
// stays empty if no temporary file could be opened.
struct conversion_result {
    int code;
    bytes midi;
};

// Quiet: runs on any thread, so standard output is left alone.
conversion_result convert_plain(const std::string &csv) {
    conversion_result r;
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    // Gives -1 with no bytes and closes whichever file did open. It makes no googletest assertion,
    // as this also runs on the worker threads.
    if (!in || !out) {
        r.code = -1;
        if (in) fclose(in);
        if (out) fclose(out);
        return r;
    }
    fwrite(csv.data(), 1, csv.size(), in);
    rewind(in);
    r.code = csvmidi_write_file(in, out);
    // Flushes what the converter wrote and goes back to the start, so the same stream can be read.
    rewind(out);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) r.midi.insert(r.midi.end(), buffer, buffer + n);
    fclose(in);
    fclose(out);
    return r;
}

// For single-threaded tests. Capturing redirects standard output for the whole process, so two
// threads can't do it at once; that is why the work itself sits in convert_plain.
conversion_result convert(const std::string &csv) {
    testing::internal::CaptureStdout();
    conversion_result r = convert_plain(csv);
    testing::internal::GetCapturedStdout();
    return r;
}

// Builds a MIDI variable-length quantity, 7 bits to a byte with the highest group first,
// independently of the converter. For 255 the loop yields 7F and then 01 in front, and marking
// gives 81 7F.
bytes quantity(uint32_t v) {
    bytes groups;
    // The body runs at least once, so 0 becomes the single byte 00 and not an empty result.
    do {
        groups.insert(groups.begin(), (uint8_t)(v & 0x7F));
        v >>= 7;
    } while (v);
    // Bit 7 means that more bytes follow, so the last group is left without it.
    for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
    return groups;
}

uint32_t be32(const bytes &b, size_t p) { return midi_file::big_endian(b, p, 4); }

// The single track of a converted file, after checking its chunk framing.
bytes only_track(const bytes &midi) {
    // The size is tested first: 14 bytes of file header plus 8 of track header make 22, which
    // keeps the later reads in range. The chunk name is checked by its first and last letters
    // only.
    if (midi.size() < 22 || be32(midi, 4) != 6 || midi[14] != 'M' || midi[17] != 'k') {
        ADD_FAILURE() << "not a one-track file";
        return bytes();
    }
    uint32_t length = be32(midi, 18);
    EXPECT_EQ(midi.size(), 22u + length);
    // The EXPECT above only records a mismatch, so the function has to leave by itself; the empty
    // result then fails the caller's comparison too.
    if (midi.size() != 22u + length) return bytes();
    bytes t(midi.begin() + 22, midi.end());
    // FF 2F 00 is the end-of-track event, which has to close the track.
    EXPECT_EQ(bytes(t.end() - 3, t.end()), (bytes{0xFF, 0x2F, 0x00}));
    return t;
}

// Wraps event lines in a one-track file. lines must be empty or end in a newline, and end must not
// lie before the last event, or End_track would be refused as out of order.
std::string one_track(const std::string &lines, long end = 0) {
    return "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n" + lines + "1, " + std::to_string(end) +
           ", End_track\n0, 0, End_of_file\n";
}

TEST(CsvMidiLarge, LongTitles) {
    // Every length here is above 127 and so needs a length field of several bytes: 255 gives 81
    // 7F, 100000 gives 86 8D 20.
    for (size_t length : {255u, 256u, 257u, 1279u, 1280u, 3000u, 100000u}) {
        std::string title;
        for (size_t i = 0; i < length; ++i) title += (char)('a' + i % 26);
        conversion_result r = convert(one_track("1, 0, Title_t, \"" + title + "\"\n"));
        ASSERT_EQ(r.code, CSVMIDI_OK) << length;
        bytes expected = {0x00, 0xFF, 0x03};
        bytes q = quantity((uint32_t)length);
        expected.insert(expected.end(), q.begin(), q.end());
        expected.insert(expected.end(), title.begin(), title.end());
        expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
        // Compared inside EXPECT_TRUE so that a failure prints the length and not up to 100000
        // bytes.
        EXPECT_TRUE(only_track(r.midi) == expected) << length;
    }
}

TEST(CsvMidiLarge, LongSystemExclusive) {
    for (long length : {100000L, 20000L}) {
        std::string line = "1, 0, System_exclusive, " + std::to_string(length);
        bytes expected = {0x00, 0xF0};
        bytes q = quantity((uint32_t)length);
        expected.insert(expected.end(), q.begin(), q.end());
        for (long k = 0; k < length; ++k) {
            // 7 and 256 share no factor, so the values 3, 10, 17 and so on run through all 256
            // bytes before repeating, including those with bit 7 set.
            uint8_t v = (uint8_t)((k * 7 + 3) % 256);
            line += ", " + std::to_string(v);
            expected.push_back(v);
        }
        expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
        conversion_result r = convert(one_track(line + "\n"));
        ASSERT_EQ(r.code, CSVMIDI_OK);
        EXPECT_TRUE(only_track(r.midi) == expected) << length;
    }
}

TEST(CsvMidiLarge, LongUnknownMetaAndSequencerData) {
    // Takes three length bytes, 84 A2 70. Both events carry this much data in the same track, so
    // the second must be appended correctly after a first that is already large.
    const long length = 70000;
    std::string meta = "1, 0, Unknown_meta_event, 100, " + std::to_string(length);
    std::string sequencer = "1, 0, Sequencer_specific, " + std::to_string(length);
    bytes data;
    for (long k = 0; k < length; ++k) {
        // A period of 251 doesn't line up with power-of-two blocks, so a block that was lost,
        // doubled or moved would show.
        uint8_t v = (uint8_t)(k % 251);
        meta += "," + std::to_string(v);
        sequencer += "," + std::to_string(v);
        data.push_back(v);
    }
    conversion_result r = convert(one_track(meta + "\n" + sequencer + "\n"));
    ASSERT_EQ(r.code, CSVMIDI_OK);
    bytes q = quantity((uint32_t)length);
    bytes expected = {0x00, 0xFF, 100};
    expected.insert(expected.end(), q.begin(), q.end());
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), {0x00, 0xFF, 0x7F});
    expected.insert(expected.end(), q.begin(), q.end());
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_TRUE(only_track(r.midi) == expected);
}

TEST(CsvMidiLarge, ManyEventsInOneTrack) {
    // 60000 note events: several steps of the track buffer.
    std::string lines;
    bytes expected;
    long time = 0;
    for (int k = 0; k < 30000; ++k) {
        int note = 36 + k % 50;
        // Gaps run from 1 to 300, which mixes deltas of one and two bytes: k = 0 gives 01, k = 4
        // gives 149, written as 81 15.
        long gap = 1 + (k * 37) % 300;
        time += gap;
        lines += "1, " + std::to_string(time) + ", Note_on_c, 0, " + std::to_string(note) + ", 90\n";
        bytes q = quantity((uint32_t)gap);
        expected.insert(expected.end(), q.begin(), q.end());
        // Running status: a note-on with velocity 0 serves as the note-off, so the status 0x90
        // stays the same and is written just once for the whole track.
        if (k == 0) expected.push_back(0x90);
        expected.insert(expected.end(), {(uint8_t)note, 90});
        time += 100;
        lines += "1, " + std::to_string(time) + ", Note_on_c, 0, " + std::to_string(note) + ", 0\n";
        // 0x64 is the fixed delta of 100 from note-on to release. The next gap counts from this
        // release, so it goes into the file unchanged.
        expected.insert(expected.end(), {0x64, (uint8_t)note, 0});
    }
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    conversion_result r = convert(one_track(lines, time));
    ASSERT_EQ(r.code, CSVMIDI_OK);
    bytes t = only_track(r.midi);
    // The sizes are compared on their own because they print as two readable numbers.
    EXPECT_EQ(t.size(), expected.size());
    EXPECT_TRUE(t == expected);
}

TEST(CsvMidiLarge, LongCommentsAndBlankLines) {
    std::string comment = "# " + std::string(5000, 'c') + "\n";
    std::string blanks = std::string(3000, ' ') + "\n";
    // Blanks in front and tabs behind must be trimmed. The comments and blank lines leave no
    // bytes, so the marker and the track end are the whole result.
    std::string padded = std::string(2000, ' ') + "1, 0, Marker_t, \"m\"" + std::string(2000, '\t');
    conversion_result r = convert(one_track(comment + blanks + padded + "\n" + comment));
    ASSERT_EQ(r.code, CSVMIDI_OK);
    EXPECT_TRUE(only_track(r.midi) == (bytes{0x00, 0xFF, 0x06, 0x01, 'm', 0x00, 0xFF, 0x2F, 0x00}));
}

// Three tracks, with the notes in the third. Notes stay within 40 to 83 and velocities within 1 to
// 127, never 0, which would turn a note-on into a release.
std::string melody_text(int notes, int channel) {
    std::string text = "0, 0, Header, 1, 3, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                       "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n2, 0, Start_track\n"
                       "2, 0, Key_signature, -2, minor\n2, 0, End_track\n3, 0, Start_track\n"
                       "3, 0, Title_t, \"Melody\"\n";
    long t = 0;
    for (int k = 0; k < notes; ++k) {
        int note = 40 + (k * 5 + channel) % 44;
        text += "3, " + std::to_string(t) + ", Note_on_c, " + std::to_string(channel) + ", " +
                std::to_string(note) + ", " + std::to_string(1 + k % 127) + "\n";
        // Each note lasts 120 to 619 ticks, and the next one starts at the very time the last
        // ends, which the converter allows.
        t += 120 + k % 500;
        text += "3, " + std::to_string(t) + ", Note_off_c, " + std::to_string(channel) + ", " +
                std::to_string(note) + ", 0\n";
    }
    return text + "3, " + std::to_string(t) + ", End_track\n0, 0, End_of_file\n";
}

TEST(CsvMidiLarge, TwoThreadsAtOnceGiveSerialResults) {
    const std::string a = melody_text(4000, 0);
    std::string b = melody_text(2500, 9);
    // The second also carries a long system-exclusive message.
    std::string sysex = "3, 0, System_exclusive, 30000";
    for (int k = 0; k < 30000; ++k) sysex += ", " + std::to_string(k % 128);
    // Placed inside track 3 in front of its title, at time 0, so the event order still holds. The
    // search text must match what melody_text writes.
    b.insert(b.find("3, 0, Title_t"), sysex + "\n");

    // One capture on the main thread spans the serial runs and both workers, since the threads
    // can't capture for themselves.
    testing::internal::CaptureStdout();
    const conversion_result ra = convert_plain(a);
    const conversion_result rb = convert_plain(b);
    ASSERT_EQ(ra.code, CSVMIDI_OK);
    ASSERT_EQ(rb.code, CSVMIDI_OK);
    // The two files must differ, or data leaking from one conversion into the other could go
    // unnoticed.
    ASSERT_FALSE(ra.midi == rb.midi);

    const int rounds = 12;
    // One counter per thread, so no lock is needed. The workers only count, and the main thread
    // does the asserting.
    int mismatches[2] = {0, 0};
    std::thread first([&] {
        for (int i = 0; i < rounds; ++i) {
            conversion_result r = convert_plain(a);
            if (r.code != CSVMIDI_OK || r.midi != ra.midi) ++mismatches[0];
        }
    });
    std::thread second([&] {
        for (int i = 0; i < rounds; ++i) {
            conversion_result r = convert_plain(b);
            if (r.code != CSVMIDI_OK || r.midi != rb.midi) ++mismatches[1];
        }
    });
    // Both joins come before the counters are read and before the captured locals go out of scope.
    first.join();
    second.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

} // namespace
