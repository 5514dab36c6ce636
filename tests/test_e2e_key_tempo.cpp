// Key and tempo through the public interface: melodies in known keys and
// click tracks converted to MIDI-as-CSV text, and the automatic scale of a
// real-time instance following the key it detects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_setup.h"
#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/midi_csv.h"
#include "support/signals.h"

namespace {

using midi_csv::CsvRecord;
using midi_csv::lines_of;
using midi_csv::parse_csv;

// At this rate a 512-sample block lasts 32 ms, the frame length behind the tempo tolerances below.
// Audio handed to convert() must be synthesised at this rate, since convert() writes the WAV file
// with it; the real-time tests use 44100 instead.
const int32_t rate = 16000;

// Semitones above the tonic, each note a quarter of a second.
const std::vector<int> major_tune = {0, 2, 4, 5, 7, 5, 4, 2, 0, 4, 7, 12, 11, 7, 9, 7, 5, 4, 2, 0};
// Eighteen notes, so one pass takes 4.5 s against 5 s for the twenty notes of the major tune. The
// step 11 is absent, so the raised seventh that the snap test plays later (G# in A minor) is
// foreign to what the detector has heard.
const std::vector<int> minor_tune = {0, 3, 7, 3, 0, 2, 3, 5, 7, 8, 7, 5, 3, 2, 0, 7, 10, 0};

// Folds tonics above F# down an octave, so for tonic_pc 0 to 11 the tune starts between 55 and 66.
// A (9) gives 57 rather than 69, while E (4) stays at 64.
int tune_base(int tonic_pc) { return 60 + tonic_pc - (tonic_pc > 6 ? 12 : 0); }

std::vector<float> sung(int tonic_pc, bool minor, int repeats, int32_t at_rate)
{
    // The mode picks the tune, so the length depends on it as well: three passes last 15 s in
    // major and 13.5 s in minor.
    const std::vector<int> &tune = minor ? minor_tune : major_tune;
    std::vector<float> audio;
    for (int r = 0; r < repeats; ++r)
        for (int step : tune)
            signals::append(audio, signals::harmonic(signals::note_frequency((float)(tune_base(tonic_pc) + step)),
                                                     0.25f, at_rate, 6, 0.4f));
    return audio;
}

// Both texts are held as strings, so they stay valid after the directory object local to convert()
// is gone.
struct Conversion {
    std::string csv;
    std::string side;
};

// Converts the audio to ".csv" with an instance that `configure` sets up.
template <typename F> Conversion convert(const std::vector<float> &audio, F configure)
{
    audio_files::TempDir dir;
    const std::string input = dir.file("input.wav");
    // The checks in this helper are EXPECT because googletest's ASSERT macros need a function that
    // returns void. A failure is recorded and the conversion still runs on to its end.
    EXPECT_TRUE(audio_files::write(input, audio, rate));
    ombrel_instance *in = ombrel_open(rate, 512);
    // The caller's settings go in between opening and initialization, so the voice is initialized
    // with them already in place.
    configure(in);
    ombrel_instrument voice;
    EXPECT_TRUE(analysis_setup::initialize_voice(in, &voice));
    const std::string output = dir.file("input.csv");
    EXPECT_EQ(OMBREL_OK, ombrel_decode(in, input.c_str(), output.c_str(), nullptr, -1.0f, -1.0f, nullptr));
    ombrel_finalize(in);
    ombrel_close(&in);
    // The decode call names just the CSV file. The side file appears beside it under the same
    // stem, so input.csv is accompanied by input.txt.
    return Conversion{audio_files::read_text(output), audio_files::read_text(dir.file("input.txt"))};
}

struct KeyCase {
    const char *name; // as the side file spells it
    int tonic_pc;
    bool minor;
    ombrel_key key;
    int sharps; // negative: flats
};

// Minor keys carry the signature of their relative major: E minor has one sharp, F minor four
// flats. C major and A minor both have 0, so there the word after the number is what tells the two
// apart.
const KeyCase key_cases[] = {
    {"C", 0, false, {0, 5}, 0},   {"A", 9, false, {0, 8}, 3},  {"Bb", 10, false, {0, 3}, -2},
    {"Em", 4, true, {1, 6}, 1},   {"Fm", 5, true, {1, 1}, -4}, {"Am", 9, true, {1, 5}, 0},
};

TEST(EndToEndKeyTempo, ConvertedMelodyCarriesItsDetectedKey)
{
    for (const KeyCase &c : key_cases) {
        SCOPED_TRACE(c.name);
        // The plug-in's conversion with the scale "Automatic".
        const Conversion result = convert(sung(c.tonic_pc, c.minor, 4, rate), [](ombrel_instance *in) {
            analysis_setup::apply_file_settings(in);
            analysis_setup::Scale automatic;
            automatic.choice = analysis_setup::ScaleChoice::Automatic;
            analysis_setup::apply_key_and_scale(in, automatic);
        });
        const std::vector<CsvRecord> records = parse_csv(result.csv);
        // An assertion rather than an expectation, because front() on an empty vector is
        // undefined.
        ASSERT_FALSE(records.empty());
        // Time signature, tempo, key signature and melody.
        EXPECT_EQ("0, 0, Header, 1, 4, 960", records.front().line);
        // Built without its track number so that the expected list can put "3" in front twice. Bb
        // major gives "3, 0, Key_signature, -2, major".
        const std::string signature =
            ", 0, Key_signature, " + std::to_string(c.sharps) + (c.minor ? ", minor" : ", major");
        std::vector<std::string> key_track;
        for (const CsvRecord &r : records)
            if (r.track == 3) key_track.push_back(r.line);
        // The instance's key, then its one section.
        EXPECT_EQ((std::vector<std::string>{"3, 0, Start_track", "3, 0, Title_t, \"Key signature\"",
                                            "3" + signature, "3" + signature, "3, 0, End_track"}),
                  key_track);
        // The melody track is recognised by its complete title line. The flag is accumulated over
        // the records, so the line may stand anywhere in the track.
        bool melody = false;
        for (const CsvRecord &r : records) melody = melody || (r.track == 4 && r.line == "4, 0, Title_t, \"Melody\"");
        EXPECT_TRUE(melody);
        // The side file has one line per topic in a fixed order. The later tests rely on that
        // order when they index it: 0 is the tempo, 1 the key, 2 the beats.
        EXPECT_EQ((std::vector<std::string>{"Tempo:  120 (default)", std::string("Key:    ") + c.name + " (detected)",
                                            "Beats:  excluded", "Notes:  excluded", "Chords: excluded",
                                            "Melody: included"}),
                  lines_of(result.side));
    }
}

// The C major part lasts 6 x 5 = 30 s and the E major part 8 x 5 = 40 s, which makes E the main
// key although C comes first.
TEST(EndToEndKeyTempo, KeyChangeGivesTwoSections)
{
    // Six passes in C major, then six in E major: two sections, the main key
    // the longer one.
    std::vector<float> audio = sung(0, false, 6, rate);
    signals::append(audio, sung(4, false, 8, rate));
    const Conversion result = convert(audio, [](ombrel_instance *in) {
        analysis_setup::apply_file_settings(in);
        analysis_setup::Scale automatic;
        automatic.choice = analysis_setup::ScaleChoice::Automatic;
        analysis_setup::apply_key_and_scale(in, automatic);
    });
    const std::vector<std::string> side = lines_of(result.side);
    ASSERT_EQ(6u, side.size()) << result.side;
    // Ends after the minutes of the change, leaving seconds and hundredths to be scanned. A change
    // at exactly 30 s would read "Key:    E (main) 00:00:00: C 00:30:00: E".
    const std::string prefix = "Key:    E (main) 00:00:00: C 00:";
    ASSERT_EQ(prefix, side[1].substr(0, prefix.size())) << side[1];
    // The change lies near 30 s into the file.
    int seconds = -1, hundredths = -1;
    // sscanf counts conversions, so a result of 2 does not prove that ": E" follows the numbers.
    // The check on the end of the line below covers that.
    ASSERT_EQ(2, std::sscanf(side[1].c_str() + prefix.size(), "%d:%d: E", &seconds, &hundredths)) << side[1];
    EXPECT_NEAR(30.0, seconds + hundredths / 100.0, 3.0) << side[1];
    // The line must end right after the E, which rules out a third section. If ": E" were missing,
    // npos + 3 would wrap to 2 and could not equal the length, since the prefix alone is longer.
    EXPECT_EQ(side[1].size(), side[1].rfind(": E") + 3) << side[1];

    // The key track: the main key, then each section at its tick.
    std::vector<const CsvRecord *> signatures;
    // Kept in a named variable because signatures stores pointers to its elements; it must live,
    // unmodified, as long as they are used.
    const std::vector<CsvRecord> records = parse_csv(result.csv);
    for (const CsvRecord &r : records)
        if (r.track == 3 && r.type == "Key_signature") signatures.push_back(&r);
    ASSERT_EQ(3u, signatures.size()) << result.csv;
    EXPECT_EQ("3, 0, Key_signature, 4, major", signatures[0]->line);
    EXPECT_EQ("3, 0, Key_signature, 0, major", signatures[1]->line);
    // Compares the fields instead of the whole line, since the tick in the line depends on where
    // the change was detected.
    EXPECT_EQ((std::vector<std::string>{"4", "major"}), signatures[2]->fields);
    // 120 BPM at 960 ticks per quarter: 1.92 ticks per ms.
    // The side file shows hundredths of a second, 19.2 ticks each.
    EXPECT_NEAR((seconds + hundredths / 100.0) * 1920.0, signatures[2]->tick, 20.0);
}

// Noise bursts every 60 / bpm seconds.
std::vector<float> clicks(float bpm, float seconds)
{
    std::vector<float> audio = signals::silence(seconds, rate);
    const double period = 60.0 / bpm;
    // A fixed starting seed, raised by one per click, gives each burst a seed of its own while
    // repeated runs use the same sequence.
    uint32_t seed = 7;
    // Stops 50 ms before the end so that the last burst fits whole. At 60 BPM and 20 s the clicks
    // fall at 0 to 19 s, twenty in all.
    for (double t = 0.0; t < seconds - 0.05; t += period) {
        const std::vector<float> burst = signals::noise(0.05f, rate, 0.6f, seed++);
        // Each start is rounded from the exact time, so rounding errors do not add up. At 140 BPM
        // the period is 6857.14 samples; adding a rounded period instead would drift further from
        // the tempo with every click.
        const size_t start = (size_t)std::lround(t * rate);
        // The decay constant of 15 ms is 240 samples, so a burst has faded to about 4 % of its
        // level when its 800 samples end. That leaves a sharp onset and no second edge.
        for (size_t i = 0; i < burst.size() && start + i < audio.size(); ++i)
            audio[start + i] += burst[i] * std::exp(-(float)i / (0.015f * rate));
    }
    return audio;
}

// The tempo one frame of beat period slower: beats fall on whole 32 ms frames.
double one_frame_slower(double bpm) { return 60000.0 / (60000.0 / bpm + 32.0); }

TEST(EndToEndKeyTempo, ClickTrackGivesItsTempoAndBeats)
{
    struct Case {
        float bpm;
        bool levels;
        // A beat period that is no whole number of frames can make the
        // tracker lock onto every second click.
        bool half_allowed;
    };
    // A click lasts 750 / 32 = 23.4 frames at 80 BPM and 12.5 at 150 BPM, the two cases that
    // accept half tempo. The 100 and 140 BPM cases switch the metrical levels off, so both forms
    // of the beat track are tested.
    const Case cases[] = {{60, true, false},  {75, true, false},  {80, true, true},   {90, true, false},
                          {100, false, false}, {120, true, false}, {140, false, false}, {150, true, true},
                          {180, true, false}};
    const float seconds = 20.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, levels " << c.levels);
        // Capturing the loop variable by reference is fine here because convert() calls the
        // function before it returns and does not keep it.
        const Conversion result = convert(clicks(c.bpm, seconds), [&](ombrel_instance *in) {
            analysis_setup::apply_conditioning(in);
            ombrel_set(in, OMBREL_KEY_METER, ombrel_bool(true));
            ombrel_set(in, OMBREL_KEY_METRICAL_LEVELS, ombrel_bool(c.levels));
            // With notes and key detection off, the beats become the fourth track, after time
            // signature, tempo and key signature, and the key line shows the default.
            ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(false));
            ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(false));
        });
        const std::vector<std::string> side = lines_of(result.side);
        ASSERT_EQ(6u, side.size()) << result.side;
        int tempo = 0;
        char tail[32] = {};
        // The width 31 leaves room for the terminator in the 32-byte buffer. The word after the
        // number tells a measured tempo from the default one.
        ASSERT_EQ(2, std::sscanf(side[0].c_str(), "Tempo:  %d %31s", &tempo, tail)) << side[0];
        EXPECT_EQ(std::string("(detected)"), tail);
        // At 60 BPM the period is 1000 ms, and one frame more makes 1032 ms or 58.1 BPM, so whole
        // tempos from 58 to 61 pass. At 180 BPM a frame weighs more and the range widens to 164 to
        // 181.
        const bool full = tempo <= c.bpm + 1.0 && tempo >= one_frame_slower(c.bpm) - 1.0;
        const bool half = c.half_allowed && tempo <= c.bpm / 2 + 1.0 && tempo >= one_frame_slower(c.bpm / 2) - 1.0;
        ASSERT_TRUE(full || half) << side[0];
        EXPECT_EQ(c.levels ? "Beats:  included (meter)" : "Beats:  included (pulse)", side[2]);
        EXPECT_EQ("Key:    C (default)", side[1]);

        const std::vector<CsvRecord> records = parse_csv(result.csv);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ("0, 0, Header, 1, 4, 960", records.front().line);
        const int tempo_us = midi_csv::tempo_us(records);
        // The tempo event must agree with the whole BPM number shown in the side file: 120 gives
        // 500000 microseconds per quarter, 58 gives 1034483.
        EXPECT_EQ((int)std::lround(60000000.0 / tempo), tempo_us);
        const double ms_per_tick = tempo_us / 1000.0 / 960.0;

        std::vector<std::string> head;
        std::vector<double> tactus;
        int faster = 0;
        for (const CsvRecord &r : records) {
            if (r.track != 4) continue;
            // Collected before the filter on note events, since the first four records of the
            // track are its start, title, instrument and program.
            if (head.size() < 4) head.push_back(r.line);
            if (r.type != "Note_on_c" && r.type != "Note_off_c") continue;
            ASSERT_EQ(3u, r.fields.size()) << r.line;
            EXPECT_EQ("9", r.fields[0]) << r.line;
            EXPECT_EQ("24", r.fields[1]) << r.line;
            // Note-offs have had their channel and note number checked by now; counting them too
            // would double every beat.
            if (r.type == "Note_off_c") continue;
            const int velocity = std::atoi(r.fields[2].c_str());
            if (!c.levels) {
                EXPECT_EQ(80, velocity) << r.line;
            }
            // Velocity separates the levels: 80, 96 and 112 count as beats, 16 and 33 as the
            // faster pulses between them.
            if (velocity >= 80) tactus.push_back(r.tick * ms_per_tick);
            else ++faster;
            EXPECT_TRUE(velocity == 16 || velocity == 33 || velocity == 80 || velocity == 96 || velocity == 112)
                << r.line;
        }
        EXPECT_EQ((std::vector<std::string>{"4, 0, Start_track", "4, 0, Title_t, \"Beats\"",
                                            "4, 0, Instrument_name_t, \"Standard Kit\"", "4, 0, Program_c, 9, 0"}),
                  head);
        // One beat per click (or per second click), each on its click.
        const double click_ms = 60000.0 / c.bpm;
        const double beat_ms = full ? click_ms : 2.0 * click_ms;
        // At 120 BPM 20 s hold 40 beats. If 80 BPM was tracked at half tempo, a beat takes 1500 ms
        // and about 13 are expected.
        EXPECT_NEAR(seconds * 1000.0 / beat_ms, (double)tactus.size(), 2.0);
        for (double t : tactus) {
            // Distance to the nearest click, early or late. With clicks every 1000 ms a beat at
            // 2030 ms is 30 ms off, inside the limit of 40 ms, which is a little more than one
            // frame.
            const double off = std::fabs(t - click_ms * std::round(t / click_ms));
            EXPECT_LT(off, 40.0) << "beat at " << t << " ms";
        }
        // The faster levels fill in between the beats.
        if (c.levels) {
            EXPECT_GT(faster, (int)tactus.size());
        } else {
            EXPECT_EQ(0, faster);
        }
    }
}

// Notes joined without a break: one phase runs through all of them.
std::vector<float> legato(const std::vector<int> &notes, float seconds, int32_t at_rate)
{
    std::vector<float> out;
    // norm is 1 + 1/2 + ... + 1/6 = 2.45, the largest sum the six partials could reach, so
    // dividing by it keeps the samples within 0.4 of zero.
    double phase = 0.0, norm = 0.0;
    for (int k = 1; k <= 6; ++k) norm += 1.0 / k;
    for (int n : notes) {
        const double f = signals::note_frequency((float)n);
        const size_t count = (size_t)std::lround(seconds * at_rate);
        for (size_t i = 0; i < count; ++i) {
            double v = 0.0;
            for (int k = 1; k <= 6; ++k) v += std::sin(k * phase) / k;
            out.push_back((float)(0.4 * v / norm));
            // The phase carries over from one note to the next while its step changes. Each
            // partial is a multiple of this phase, so the waveform has no jump at a note change
            // that could pass for a new attack.
            phase += 6.283185307179586 * f / at_rate;
        }
    }
    return out;
}

// The note before decides which way the foreign note goes. C# (61) lies midway between C and D, so
// it becomes 60 after a C and 62 after a D.
struct SnapCase {
    const char *name;
    int tonic_pc;
    bool minor;
    ombrel_key key;
    int scale_type;
    int before;     // an in-key note, or -1 for a rest
    int out_of_key;
    int snapped;    // the in-key neighbour nearest the note before
};

TEST(EndToEndKeyTempo, AutomaticScaleSnapsOnceTheKeyIsKnown)
{
    const int32_t host_rate = 44100;
    const SnapCase cases[] = {
        {"C major, C# after C", 0, false, {0, 5}, 1, 60, 61, 60},
        {"C major, C# after D", 0, false, {0, 5}, 1, 62, 61, 62},
        {"A minor, G# after A", 9, true, {1, 5}, 6, 69, 68, 69},
        {"E minor, D# after E", 4, true, {1, 6}, 6, 64, 63, 64},
        {"E minor, F after F#", 4, true, {1, 6}, 6, 66, 65, 66},
        {"D major, F after G", 2, false, {0, 7}, 1, 67, 65, 66},
        // With no note before, the lower neighbour.
        {"E minor, D# after a rest", 4, true, {1, 6}, 6, -1, 63, 62},
    };
    for (const SnapCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The chromatic run is the control: the same audio must report the foreign note itself,
        // which shows that the change in the automatic run comes from the scale and not from pitch
        // detection.
        for (bool automatic : {true, false}) {
            SCOPED_TRACE(automatic ? "automatic" : "chromatic");
            ombrel_instance *in = ombrel_open(host_rate, 512);
            analysis_setup::apply_realtime_settings(in);
            analysis_setup::Scale scale;
            if (automatic) scale.choice = analysis_setup::ScaleChoice::Automatic;
            analysis_setup::apply_key_and_scale(in, scale);
            ombrel_instrument voice;
            ASSERT_TRUE(analysis_setup::initialize_voice(in, &voice));
            std::vector<float> audio = sung(c.tonic_pc, c.minor, 3, host_rate);
            const size_t melody_end = audio.size();
            // Both branches append 1.2 s, a rest or the note before and then the foreign note, so
            // the foreign note is the last 0.6 s either way.
            if (c.before < 0) {
                signals::append(audio, signals::silence(0.6f, host_rate));
                signals::append(audio, legato({c.out_of_key}, 0.6f, host_rate));
            } else {
                signals::append(audio, legato({c.before, c.out_of_key}, 0.6f, host_rate));
            }
            const size_t out_start = audio.size() - (size_t)std::lround(0.6 * host_rate);
            std::vector<int> during_out;
            // Feeds whole blocks, as a host would; a remainder shorter than 512 samples at the end
            // is left out.
            for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
                ASSERT_NE(nullptr, ombrel_process(in, audio.data() + at, 512, nullptr));
                // Rounds down to the start of the block that contains the end of the melody. For a
                // melody of 661500 samples that is the block at 660992, so the key is read before
                // the notes that follow can influence it much.
                if (automatic && at == melody_end - melody_end % 512) {
                    // The key is known by the end of the melody.
                    const ombrel_key *key = nullptr;
                    ASSERT_TRUE(ombrel_get(in, OMBREL_KEY_KEY, &key));
                    EXPECT_EQ(c.key.mode, key->mode);
                    EXPECT_EQ(c.key.tonic_index, key->tonic_index);
                }
                // Skips the first quarter second of the foreign note, where the tracker may still
                // report the note before it, and collects one value per block from there on.
                if (at > out_start + (size_t)host_rate / 4)
                    during_out.push_back(instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
            }
            const ombrel_scale *s = nullptr;
            ASSERT_TRUE(ombrel_get(in, OMBREL_KEY_SCALE, &s));
            // Without this an empty list would let the loops below pass without comparing
            // anything.
            ASSERT_FALSE(during_out.empty());
            if (automatic) {
                // The scale still follows the key, and now holds its tonality.
                EXPECT_EQ(OMBREL_SCALE_AUTOMATIC, s->kind);
                EXPECT_EQ(c.scale_type, s->scale_type);
                EXPECT_EQ(c.tonic_pc, s->tonic_pc);
                for (int note : during_out) {
                    ASSERT_EQ(c.snapped, note);
                }
            } else {
                EXPECT_EQ(OMBREL_SCALE_CHROMATIC, s->kind);
                for (int note : during_out) {
                    ASSERT_EQ(c.out_of_key, note);
                }
            }
            ombrel_close(&in);
        }
    }
}

// The lines "onset,offset,note,cents" that the stream driver prints.
struct StreamedNote {
    double onset, offset;
    int note;
};

std::vector<StreamedNote> stream_file(const std::string &path, const std::string &scale)
{
    // The directory macro must expand to a string literal, because it is joined with the literal
    // that follows it at compile time.
    const std::string command = std::string(MELODRIX_TOOLS_DIR "/ombrel-stream ") + path + " --scale " + scale;
    FILE *pipe = popen(command.c_str(), "r");
    EXPECT_NE(nullptr, pipe);
    std::vector<StreamedNote> notes;
    // EXPECT does not leave the function, so this return keeps a failed popen from being read as a
    // stream.
    if (!pipe) return notes;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        if (line[0] == '#') continue;
        StreamedNote n{};
        // Parsed so that the count of four proves the line complete; the value is not kept.
        double cents = 0.0;
        EXPECT_EQ(4, std::sscanf(line, "%lf,%lf,%d,%lf", &n.onset, &n.offset, &n.note, &cents)) << line;
        notes.push_back(n);
    }
    // pclose waits for the driver and returns its exit status, so a driver that prints good lines
    // and then fails is still caught.
    EXPECT_EQ(0, pclose(pipe));
    return notes;
}

TEST(EndToEndKeyTempo, StreamDriverWithAutomaticScaleSnapsOnceTheKeyIsKnown)
{
    const int32_t file_rate = 44100;
    audio_files::TempDir dir;
    // Three passes of a tune in C major, then D gliding into C#.
    std::vector<float> audio = sung(0, false, 3, file_rate);
    // About 15 s, the point where the tune stops and the D begins. The checks on the notes use it
    // to tell the two parts apart.
    const double melody_seconds = (double)audio.size() / file_rate;
    signals::append(audio, legato({62, 61}, 0.6f, file_rate));
    const std::string path = dir.file("tune.wav");
    ASSERT_TRUE(audio_files::write(path, audio, file_rate));

    struct Case {
        const char *scale;
        int last; // the note heard at the end
    };
    // The fixed C major scale shows the result that the automatic scale must reach by itself: C#
    // after D is held at 62. The chromatic run lets the C# through as 61.
    for (const Case &c : {Case{"automatic", 62}, Case{"chromatic", 61}, Case{"C:major", 62}}) {
        SCOPED_TRACE(c.scale);
        const std::vector<StreamedNote> notes = stream_file(path, c.scale);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(c.last, notes.back().note);
        EXPECT_NEAR((double)audio.size() / file_rate, notes.back().offset, 0.05);
        bool d_heard = false;
        for (const StreamedNote &n : notes) {
            // The tune contains the same D, last struck at 14.5 s. Starting at 14.8 s leaves it
            // out, so d_heard depends on the D that was added, with 0.2 s of slack for an early
            // onset.
            if (n.onset < melody_seconds - 0.2) continue;
            d_heard = d_heard || n.note == 62;
            if (c.last != 61) {
                EXPECT_NE(61, n.note) << "at " << n.onset << " s";
            }
        }
        EXPECT_TRUE(d_heard);
    }
}

} // namespace
