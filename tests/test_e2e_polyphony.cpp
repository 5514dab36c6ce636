// Polyphonic notes through the public interface: piano-like chords converted
// to a note list and to MIDI-as-CSV text, and followed in real time as
// note-on and note-off events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/midi_csv.h"
#include "support/midi_file.h"
#include "support/signals.h"

namespace {

using midi_csv::CsvRecord;
using midi_csv::lines_of;
using midi_csv::parse_csv;

// Makes a block of 512 samples last 32 ms. The real-time test converts between block numbers and
// milliseconds on that basis.
const int32_t rate = 16000;

// A struck string: harmonic partials, a 5 ms attack and an exponential decay.
std::vector<float> struck(int note, float seconds, float decay_seconds, float amplitude)
{
    std::vector<float> tone = signals::harmonic(signals::note_frequency((float)note), seconds, rate, 8, amplitude);
    for (size_t i = 0; i < tone.size(); ++i) {
        const float t = (float)i / rate;
        // Rises in a straight line over the first 80 samples and is capped at 1, so the tone
        // starts from zero instead of with a step.
        const float attack = std::fmin(1.0f, t / 0.005f);
        // With a decay of 1.5 s, a note struck for 2 s still has about a quarter of its level when
        // it is cut off. Its end is therefore a definite point that the offset checks can aim at.
        tone[i] *= attack * std::exp(-t / decay_seconds);
    }
    return tone;
}

// The notes struck together at `at` seconds into `audio`, sounding for `seconds`.
void strike(std::vector<float> &audio, const std::vector<int> &notes, float at, float seconds)
{
    const size_t start = (size_t)std::lround(at * rate);
    const size_t end = start + (size_t)std::lround(seconds * rate);
    // Grows the buffer but does not shorten it, and fills with silence, so a pause between two
    // strikes needs no code of its own.
    if (audio.size() < end) audio.resize(end, 0.0f);
    for (int n : notes) {
        // The amplitude is shared among the notes: two get 0.25 each, three about 0.17, so a
        // larger chord does not become louder in total.
        const std::vector<float> tone = struck(n, seconds, 1.5f, 0.5f / (float)notes.size());
        // Adds to what is there, which is what mixes the notes of a chord.
        for (size_t i = 0; i < tone.size(); ++i) audio[start + i] += tone[i];
    }
}

// Onset and offset are in milliseconds, unlike the seconds of a Strike; the tests multiply by 1000
// before comparing.
struct ListedNote {
    double onset, offset;
    int note;
    double level;
};

std::vector<ListedNote> parse_note_list(const std::string &text)
{
    std::vector<ListedNote> notes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ListedNote n{};
        char tail = 0;
        // The final %c converts only if something follows the level, which would raise the count
        // to 5. Exactly 4 therefore means four complete fields and nothing after them.
        EXPECT_EQ(4, std::sscanf(line.c_str(), "Note %lf %lf %d %lf%c", &n.onset, &n.offset, &n.note, &n.level, &tail))
            << line;
        // Added even when the line failed to parse, so the number of notes equals the number of
        // lines.
        notes.push_back(n);
    }
    return notes;
}

// Times in seconds from the start of the audio. Within a strike the notes are written in rising
// order, because the note list test compares them in that order.
struct Strike {
    std::vector<int> notes;
    float at, seconds;
};

// A two-note chord, a pause, a three-note chord, then silence.
const std::vector<Strike> fixture = {{{60, 64}, 0.0f, 2.0f}, {{57, 62, 65}, 2.5f, 2.0f}};

// Shared by the file and the real-time tests. The caller owns the returned instance and has to
// close it.
ombrel_instance *open_piano(bool offline, int32_t transposition, ombrel_instrument *piano)
{
    ombrel_instance *in = ombrel_open(rate, 512);
    EXPECT_NE(nullptr, in);
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(true)));
    // Set ahead of ombrel_initialize; the real-time test finds this number again as the value of
    // each event.
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_TRANSPOSITION, ombrel_int(transposition)));
    // File conversion leaves both settings at their defaults. Streaming needs the two together:
    // without real-time output no events are handed out, as the last test shows.
    if (!offline) {
        EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
        EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(true)));
    }
    // Null notes and count 0 take the piano's own range.
    *piano = ombrel_instrument{0, nullptr, 0, 0};
    EXPECT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_PIANO, piano, 440.0f, nullptr));
    return in;
}

struct Converted {
    std::string text;
    std::string side; // empty when no side file was written
    std::vector<std::string> files;
};

Converted convert_fixture(const std::string &output_name, int32_t transposition)
{
    audio_files::TempDir dir;
    std::vector<float> audio;
    for (const Strike &s : fixture) strike(audio, s.notes, s.at, s.seconds);
    // Half a second of silence after the last strike brings the file to 5 s, so the second chord
    // ends inside the audio and not at the end of the file.
    audio.resize(audio.size() + rate / 2, 0.0f);
    const std::string input = dir.file("fixture.wav");
    EXPECT_TRUE(audio_files::write(input, audio, rate));
    ombrel_instrument piano;
    ombrel_instance *in = open_piano(true, transposition, &piano);
    // Confirms that the empty note list was replaced by the full 88-key range.
    EXPECT_EQ(88, instance::get_int(in, OMBREL_KEY_NOTE_COUNT));
    const std::string output = dir.file(output_name);
    EXPECT_EQ(OMBREL_OK, ombrel_decode(in, input.c_str(), output.c_str(), nullptr, -1.0f, -1.0f, nullptr));
    ombrel_finalize(in);
    ombrel_close(&in);
    Converted c;
    c.text = audio_files::read_text(output);
    // Replaces the extension of the output, so notes.csv and notes.mid both lead to notes.txt.
    const std::string side = output.substr(0, output.rfind('.')) + ".txt";
    // When the output is itself notes.txt the two names are equal, and without the comparison the
    // note list would be taken for a side file.
    if (side != output && audio_files::exists(side)) c.side = audio_files::read_text(side);
    // Lists the whole directory, which lets the tests notice a file that should not have been
    // written.
    c.files = audio_files::list(dir.path);
    return c;
}

// Converts with a transposition of 7, so a list that applied it would show 67 instead of 60.
TEST(EndToEndPolyphony, NoteListHoldsTheStruckNotes)
{
    const Converted c = convert_fixture("notes.txt", 7);
    // A note list has no side file beside it.
    EXPECT_EQ((std::vector<std::string>{"fixture.wav", "notes.txt"}), c.files);
    const std::vector<ListedNote> notes = parse_note_list(c.text);
    // Has to hold before the loop below, which takes five entries by index without checking again.
    ASSERT_EQ(5u, notes.size()) << c.text;
    // Runs on across both strikes: entries 0 and 1 belong to the first chord, 2 to 4 to the
    // second.
    size_t k = 0;
    for (const Strike &s : fixture) {
        // Same onset and duration: listed by note, lowest first. The list
        // shows the recognizer's notes untransposed.
        for (int expected : s.notes) {
            const ListedNote &n = notes[k++];
            EXPECT_EQ(expected, n.note);
            // Onsets may be off by two blocks of 32 ms. Offsets get 250 ms, since the end of a
            // decaying tone is harder to place than its attack.
            EXPECT_NEAR(s.at * 1000.0, n.onset, 64.0) << expected;
            EXPECT_NEAR((s.at + s.seconds) * 1000.0, n.offset, 250.0) << expected;
            EXPECT_GT(n.level, 0.2) << expected;
            EXPECT_LE(n.level, 1.0) << expected;
        }
    }
    // Sorted by onset first.
    for (size_t i = 1; i < notes.size(); ++i) {
        EXPECT_LE(notes[i - 1].onset, notes[i].onset);
    }
}

// The note list from a separate conversion serves as the reference, so the two formats are checked
// against each other and not just against the fixture.
TEST(EndToEndPolyphony, NotesTrackPlaysTheChords)
{
    const Converted list = convert_fixture("notes.txt", 0);
    const std::vector<ListedNote> listed = parse_note_list(list.text);
    struct Case {
        int32_t transposition;
    };
    // The reference list is made once without transposition. At 12 the track must hold 72 where
    // the list holds 60, at unchanged times.
    for (Case tc : {Case{0}, Case{12}}) {
        SCOPED_TRACE(tc.transposition);
        const Converted c = convert_fixture("notes.csv", tc.transposition);
        EXPECT_EQ((std::vector<std::string>{"fixture.wav", "notes.csv", "notes.txt"}), c.files);
        const std::vector<CsvRecord> records = parse_csv(c.text);
        ASSERT_FALSE(records.empty());
        // Time signature, tempo, key, beats and notes with the library's defaults.
        EXPECT_EQ("0, 0, Header, 1, 5, 960", records.front().line);
        const int tempo_us = midi_csv::tempo_us(records);
        ASSERT_GT(tempo_us, 0);
        // Ticks have a length in time only through the tempo found in this file. At 120 BPM one
        // tick would be 500 / 960 = 0.52 ms.
        const double ms_per_tick = tempo_us / 1000.0 / 960.0;

        std::vector<std::string> head;
        // Points into records, which must stay unchanged while the events are examined.
        std::vector<const CsvRecord *> events;
        for (const CsvRecord &r : records) {
            if (r.track != 5) continue;
            if (head.size() < 4) head.push_back(r.line);
            if (r.type == "Note_on_c" || r.type == "Note_off_c") events.push_back(&r);
        }
        EXPECT_EQ((std::vector<std::string>{"5, 0, Start_track", "5, 0, Title_t, \"Notes\"",
                                            "5, 0, Instrument_name_t, \"Acoustic Grand Piano\"",
                                            "5, 0, Program_c, 0, 0"}),
                  head);

        // Every listed note appears once, transposed, with its velocity from
        // its level, switched on and off at its times.
        std::map<int, int> on_tick;
        std::multiset<int> seen;
        for (const CsvRecord *r : events) {
            ASSERT_EQ(3u, r->fields.size()) << r->line;
            EXPECT_EQ("0", r->fields[0]) << r->line;
            const int note = std::atoi(r->fields[1].c_str());
            // The track carries the transposed pitch and the list the original one, so the
            // transposition is taken off before looking up the note.
            const int original = note - tc.transposition;
            const ListedNote *match = nullptr;
            // A note-on is matched by its own time, a note-off by the time of the note-on
            // remembered for that pitch. Using its own tick would compare an end with an onset.
            for (const ListedNote &n : listed)
                if (n.note == original && std::fabs(n.onset - (r->type == "Note_on_c" ? r->tick : on_tick[note]) * ms_per_tick) < 2.0)
                    match = &n;
            ASSERT_NE(nullptr, match) << r->line;
            if (r->type == "Note_on_c") {
                on_tick[note] = r->tick;
                seen.insert(original);
                const int velocity = std::atoi(r->fields[2].c_str());
                // The list rounds the level to two places.
                EXPECT_NEAR(127.0 * std::sqrt(match->level), velocity, 1.5) << r->line;
            } else {
                EXPECT_NEAR(match->offset, r->tick * ms_per_tick, 2.0) << r->line;
            }
        }
        // A multiset keeps repeats, so a note switched on twice would fail here where a set would
        // hide it.
        EXPECT_EQ((std::multiset<int>{57, 60, 62, 64, 65}), seen);

        const std::vector<std::string> side = lines_of(c.side);
        ASSERT_EQ(6u, side.size()) << c.side;
        // The tempo itself is left open, because two chords do not fix it; what matters is that it
        // was measured rather than taken as the default.
        EXPECT_NE(std::string::npos, side[0].find(" (detected)")) << side[0];
        EXPECT_EQ("Beats:  included (meter)", side[2]);
        EXPECT_EQ("Notes:  included", side[3]);
        EXPECT_EQ("Chords: excluded", side[4]);
        EXPECT_EQ("Melody: excluded", side[5]);
    }
}

TEST(EndToEndPolyphony, NotesTrackNamesTheInstrument)
{
    struct Case {
        int32_t type, subtype;
        const char *instrument;
        int program;
    };
    // The subtype changes the name and program within a family, as with the four members of the
    // violin family, while the input stays the same.
    const Case cases[] = {
        {OMBREL_INSTRUMENT_GUITAR, 1, "Acoustic Guitar (nylon)", 24},
        {OMBREL_INSTRUMENT_GUITAR, 2, "Acoustic Guitar (steel)", 25},
        {OMBREL_INSTRUMENT_GUITAR, 0, "Electric Guitar (jazz)", 26},
        {OMBREL_INSTRUMENT_BASS, 0, "Electric Bass (finger)", 33},
        {OMBREL_INSTRUMENT_VOICE, 1, "Synth Voice", 54},
        {OMBREL_INSTRUMENT_PIANO, 2, "Acoustic Grand Piano", 0},
        {OMBREL_INSTRUMENT_VIOLIN_FAMILY, 1, "Violin", 40},
        {OMBREL_INSTRUMENT_VIOLIN_FAMILY, 2, "Viola", 41},
        {OMBREL_INSTRUMENT_VIOLIN_FAMILY, 3, "Cello", 42},
        {OMBREL_INSTRUMENT_VIOLIN_FAMILY, 4, "Contrabass", 43},
    };
    audio_files::TempDir dir;
    // Middle C lies in every instrument's default range.
    const std::string input = dir.file("c4.wav");
    ASSERT_TRUE(audio_files::write(input, struck(60, 1.5f, 1.5f, 0.5f), rate));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.instrument);
        ombrel_instance *in = ombrel_open(rate, 512);
        // Without meter there is no beat track, so the notes move up from track 5 to track 4, and
        // nothing but the instrument varies between cases.
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_METER, ombrel_bool(false)));
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(false)));
        ombrel_instrument instrument = {c.subtype, nullptr, 0, 0};
        ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, c.type, &instrument, 440.0f, nullptr));
        // Each case writes to the same name, so the text has to be read before the next case
        // begins.
        const std::string output = dir.file("c4.csv");
        ASSERT_EQ(OMBREL_OK, ombrel_decode(in, input.c_str(), output.c_str(), nullptr, -1.0f, -1.0f, nullptr));
        ombrel_close(&in);
        // Time signature, tempo, the default key, then the notes.
        std::vector<std::string> track;
        std::vector<int> notes;
        for (const CsvRecord &r : parse_csv(audio_files::read_text(output))) {
            if (r.track != 4) continue;
            track.push_back(r.line);
            if (r.type == "Note_on_c") notes.push_back(std::atoi(r.fields.at(1).c_str()));
        }
        // Protects the fixed indexes 1 to 3 that follow.
        ASSERT_GE(track.size(), 4u);
        EXPECT_EQ("4, 0, Title_t, \"Notes\"", track[1]);
        EXPECT_EQ(std::string("4, 0, Instrument_name_t, \"") + c.instrument + "\"", track[2]);
        EXPECT_EQ("4, 0, Program_c, 0, " + std::to_string(c.program), track[3]);
        // One struck note must give exactly one note-on. An extra octave or a repeated note would
        // make the list longer.
        EXPECT_EQ(std::vector<int>{60}, notes);
    }
}

// The programs ({channel, program}) and the note-ons ({tick, note}) of a track.
std::vector<std::pair<int, int>> programs_of(const std::vector<midi_file::MidiEvent> &track)
{
    std::vector<std::pair<int, int>> programs;
    // The upper four bits of a status byte give the kind of message, 0xC being a program change,
    // and the lower four the channel: 0xC9 is a program change on channel 9.
    for (const midi_file::ChannelMessage &c : midi_file::channel_messages(track))
        if (c.status >> 4 == 0xC) programs.push_back({c.status & 15, c.a});
    return programs;
}

std::vector<std::pair<long, int>> note_ons_of(const std::vector<midi_file::MidiEvent> &track)
{
    std::vector<std::pair<long, int>> note_ons;
    // Ticks are widened to long so that the pairs have the same type as those built from the CSV
    // text and can be compared directly.
    for (const midi_file::TrackNote &n : midi_file::track_notes(track)) note_ons.push_back({(long)n.on, n.note});
    return note_ons;
}

// Converts the same fixture to text and to a binary file and compares the two, so the text format,
// tested above, vouches for the binary one.
TEST(EndToEndPolyphony, StandardMidiFileCarriesTheNotesTrack)
{
    const Converted csv = convert_fixture("notes.csv", 0);
    const Converted midi = convert_fixture("notes.mid", 0);
    EXPECT_EQ((std::vector<std::string>{"fixture.wav", "notes.mid", "notes.txt"}), midi.files);
    EXPECT_EQ(csv.side, midi.side);

    // The note-ons the text gives the "Notes" track.
    std::vector<std::pair<long, int>> expected;
    for (const CsvRecord &r : parse_csv(csv.text))
        if (r.track == 5 && r.type == "Note_on_c") expected.push_back({(long)r.tick, std::atoi(r.fields.at(1).c_str())});
    ASSERT_EQ(5u, expected.size());

    // Every track ends once, with every note switched off.
    const midi_file::MidiFile m = midi_file::read_midi(std::vector<uint8_t>(midi.text.begin(), midi.text.end()));
    // Stops here if the file could not be read properly, before its tracks are indexed.
    ASSERT_EQ("", m.problem);
    EXPECT_EQ(1, m.format);
    EXPECT_EQ(5, m.track_count);
    EXPECT_EQ(960, m.division);
    ASSERT_EQ(5u, m.tracks.size());
    // The vector counts from 0, while the text numbers tracks from 1. Index 4 is therefore track 5
    // of the text, and index 3 below is the beat track.
    const std::vector<midi_file::MidiEvent> &notes = m.tracks[4];
    // The number before the colon is the type of the MIDI meta event: 3 is a track name, 4 an
    // instrument name.
    EXPECT_EQ((std::vector<std::string>{"3:Notes", "4:Acoustic Grand Piano"}), midi_file::track_texts(notes));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), programs_of(notes));
    EXPECT_EQ(expected, note_ons_of(notes));
    // The beats play on the percussion channel.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{9, 0}}), programs_of(m.tracks[3]));
}

// Keeps the number of the block that delivered the event, so that its time stamp can be compared
// with the position in the stream.
struct Event {
    int block;
    ombrel_event e;
};

TEST(EndToEndPolyphony, RealTimeEventsForAChordThatStops)
{
    const std::vector<std::vector<int>> chords = {{60, 64}, {57, 62, 65}, {60, 64, 67}};
    for (const std::vector<int> &chord : chords) {
        SCOPED_TRACE(chord.size());
        // A quarter second of silence, the chord for 1.5 s, one second of silence.
        std::vector<float> audio(rate / 4, 0.0f);
        strike(audio, chord, 0.25f, 1.5f);
        // The silence after the chord gives the recognizer time to switch the notes off; a note
        // still sounding after it fails the test.
        audio.resize(audio.size() + rate, 0.0f);
        ombrel_instrument piano;
        ombrel_instance *in = open_piano(false, 5, &piano);
        std::vector<Event> events;
        std::vector<int> active;
        for (size_t i = 0; i + 512 <= audio.size(); i += 512) {
            // An impossible count, so the check below fails if the call does not write one.
            int32_t count = -7;
            const ombrel_event *e = ombrel_process(in, audio.data() + i, 512, &count);
            ASSERT_NE(nullptr, e);
            ASSERT_GE(count, 0);
            // Events are copied out right after each call instead of keeping the returned pointer
            // across the next one.
            for (int32_t k = 0; k < count; ++k) events.push_back(Event{(int)(i / 512), e[k]});
            // One entry per block, so an index into active is a block number.
            active.push_back(instance::get_int(in, OMBREL_KEY_ACTIVE_NOTES));
        }
        ombrel_close(&in);

        std::map<int, int> on_block;
        std::map<int, std::vector<std::pair<int, int>>> spans; // note -> [on, off) blocks
        for (const Event &ev : events) {
            const ombrel_event &e = ev.e;
            // One hop per block: the event's time is that of its frame.
            EXPECT_FLOAT_EQ(32.0f * (float)ev.block, e.time);
            EXPECT_EQ(-1, e.string);
            EXPECT_EQ(5, e.value) << "the transposition at initialisation";
            // Type 2 is a note-on and type 1 a note-off; the assertion in the other branch rejects
            // further types.
            if (e.type == 2) {
                EXPECT_FALSE(on_block.count(e.note)) << "note-on twice: " << (int)e.note;
                on_block[e.note] = ev.block;
                EXPECT_GT(e.level, 0.0f);
            } else {
                ASSERT_EQ(1, e.type);
                ASSERT_TRUE(on_block.count(e.note)) << "note-off before its note-on: " << (int)e.note;
                spans[e.note].push_back({on_block[e.note], ev.block});
                // Removing the note allows it to start again later, and whatever is left in the
                // map at the end was not switched off.
                on_block.erase(e.note);
            }
        }
        EXPECT_TRUE(on_block.empty()) << "notes left sounding after the chord stopped";
        const int strike_block = 8;             // 256 ms
        // 1750 / 32 = 54.7, cut to block 54. The tolerance of 4 blocks allows about 128 ms around
        // it.
        const int stop_block = (int)(1.75 * 1000 / 32); // 1750 ms
        for (int n : chord) {
            SCOPED_TRACE(n);
            // Looking up a chord note that was not heard creates an empty entry, so a missing note
            // fails here with size 0 and a note struck again with size 2.
            ASSERT_EQ(1u, spans[n].size());
            EXPECT_NEAR(strike_block, spans[n][0].first, 2);
            EXPECT_NEAR(stop_block, spans[n][0].second, 4);
        }
        // Anything else is at most a blip of the attack.
        for (const auto &s : spans) {
            if (std::find(chord.begin(), chord.end(), s.first) != chord.end()) continue;
            for (const auto &span : s.second) {
                // Three blocks are 96 ms. Longer stray notes would count as wrong pitches, not as
                // a side effect of the attack.
                EXPECT_LE(span.second - span.first, 3) << "note " << s.first;
            }
        }
        // The sounding notes are counted while the chord holds, none after.
        EXPECT_EQ((int)chord.size(), active[30]);
        EXPECT_EQ(0, active.back());
    }
}

TEST(EndToEndPolyphony, NoEventsWithoutRealTimeOutput)
{
    std::vector<float> audio;
    strike(audio, {60, 64, 67}, 0.0f, 1.0f);
    ombrel_instance *in = ombrel_open(rate, 512);
    // Set by hand rather than through open_piano, which would switch on real-time output together
    // with streaming.
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
    ombrel_instrument piano = {0, nullptr, 0, 0};
    ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_PIANO, &piano, 440.0f, nullptr));
    int active = 0;
    for (size_t i = 0; i + 512 <= audio.size(); i += 512) {
        int32_t count = -7;
        // The return value is non-null even though no events come with it, so success is read from
        // the pointer and the number of events from count.
        ASSERT_NE(nullptr, ombrel_process(in, audio.data() + i, 512, &count));
        EXPECT_EQ(0, count);
        // Takes the maximum over the whole chord, so even one block with a counted note would
        // show.
        active = std::max(active, instance::get_int(in, OMBREL_KEY_ACTIVE_NOTES));
    }
    // Notes count as sounding only through the events taken from the
    // recognizer, so nothing is counted either.
    EXPECT_EQ(0, active);
    ombrel_close(&in);
}

} // namespace
