// Tuner mode and the string results through the public interface: a guitar
// tuned by synthesized open-string tones, a voice that has no tuner, and the
// results after a reset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis_setup.h"
#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/signals.h"

namespace {

const float e2 = 82.406891f;

// Feeds the audio in blocks of `block` frames.
void feed(ombrel_instance *in, const std::vector<float> &audio, int32_t block)
{
    for (size_t at = 0; at + (size_t)block <= audio.size(); at += (size_t)block)
        ASSERT_NE(nullptr, ombrel_process(in, audio.data() + at, block, nullptr));
}

struct StringResult {
    int32_t sounding;
    int32_t cents;
};

const StringResult *tuner_result(ombrel_instance *in)
{
    return static_cast<const StringResult *>(instance::get_pointer(in, OMBREL_KEY_TUNER_RESULT));
}

// A guitar with the library's defaults (standard tuning from a null note
// array) at the host's rate.
ombrel_instance *open_guitar(int32_t rate, ombrel_instrument *guitar, bool fingering = false)
{
    ombrel_instance *in = ombrel_open(rate, 512);
    EXPECT_NE(nullptr, in);
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_GUITAR_FINGERING, ombrel_bool(fingering)));
    *guitar = ombrel_instrument{0, nullptr, 0, 0};
    EXPECT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_GUITAR, guitar, 440.0f, nullptr));
    return in;
}

TEST(EndToEndTuner, GuitarOpenSixthStringInTuneAndFlat)
{
    struct Case {
        int32_t rate;
        float cents_off;
    };
    const Case cases[] = {{16000, 0.0f}, {16000, -50.0f}, {44100, 0.0f}, {48000, -50.0f}, {44100, 25.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.cents_off << " cents");
        ombrel_instrument guitar;
        ombrel_instance *in = open_guitar(c.rate, &guitar);
        ASSERT_EQ(6, guitar.count);
        ASSERT_NE(nullptr, guitar.notes);
        EXPECT_EQ(40, guitar.notes[0]);
        EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_TUNER));
        // Switched on after initialisation, the tuner exists and takes over.
        EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
        EXPECT_EQ(1, instance::get_int(in, OMBREL_KEY_TUNER));
        // Nothing sounds yet.
        EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
        EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_CENTS));

        const float f = e2 * std::pow(2.0f, c.cents_off / 1200.0f);
        feed(in, signals::harmonic(f, 2.0f, c.rate, 8, 0.5f), 512);
        const StringResult *result = tuner_result(in);
        ASSERT_NE(nullptr, result);
        // Only the sixth string is judged: E2's upper partials fall on the
        // open B3 and E4 strings.
        EXPECT_EQ(1, result[0].sounding);
        EXPECT_NEAR(c.cents_off, result[0].cents, 3.0);
        EXPECT_EQ(40, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
        EXPECT_NEAR(c.cents_off, instance::get_int(in, OMBREL_KEY_CENTS), 3.0);
        ombrel_close(&in);
    }
}

TEST(EndToEndTuner, FifthStringFollowsItsOwnReference)
{
    // The open A2 string, 20 cents sharp.
    ombrel_instrument guitar;
    ombrel_instance *in = open_guitar(16000, &guitar);
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
    feed(in, signals::harmonic(110.0f * std::pow(2.0f, 20.0f / 1200.0f), 2.0f, 16000, 8, 0.5f), 512);
    const StringResult *result = tuner_result(in);
    EXPECT_EQ(1, result[1].sounding);
    EXPECT_NEAR(20.0, result[1].cents, 3.0);
    EXPECT_EQ(0, result[0].sounding) << "E2 is not sounding";
    EXPECT_EQ(45, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
    ombrel_close(&in);
}

TEST(EndToEndTuner, SwitchedBeforeInitialisationAndOffAgain)
{
    ombrel_instance *in = ombrel_open(16000, 512);
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(true)));
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_MELODY, ombrel_bool(true)));
    // No tuner exists yet, but the switch is kept for initialisation.
    EXPECT_FALSE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
    EXPECT_EQ(1, instance::get_int(in, OMBREL_KEY_TUNER));
    ombrel_instrument guitar = {0, nullptr, 0, 0};
    ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_GUITAR, &guitar, 440.0f, nullptr));
    feed(in, signals::harmonic(e2, 1.5f, 16000, 8, 0.5f), 512);
    EXPECT_EQ(40, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
    const StringResult tuned = tuner_result(in)[0];
    EXPECT_EQ(1, tuned.sounding);

    // Off again: the melody recognizer names the note (its melody line
    // starts at C4), and the string results keep the tuner's last values.
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(false)));
    EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_TUNER));
    feed(in, signals::harmonic(signals::note_frequency(69.0f), 1.5f, 16000, 8, 0.5f), 512);
    EXPECT_EQ(69, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
    EXPECT_EQ(tuned.sounding, tuner_result(in)[0].sounding);
    EXPECT_EQ(tuned.cents, tuner_result(in)[0].cents);

    // And on once more: the tuner names the strongest note again.
    EXPECT_TRUE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
    feed(in, signals::harmonic(110.0f, 1.5f, 16000, 8, 0.5f), 512);
    EXPECT_EQ(45, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
    EXPECT_EQ(1, tuner_result(in)[1].sounding);
    EXPECT_NEAR(0.0, tuner_result(in)[1].cents, 3.0);
    ombrel_close(&in);
}

TEST(EndToEndTuner, VoiceHasNoTunerAndKeepsRecognising)
{
    const int32_t rate = 48000;
    ombrel_instance *in = ombrel_open(rate, 512);
    analysis_setup::apply_realtime_settings(in);
    analysis_setup::apply_key_and_scale(in, analysis_setup::Scale{});
    ombrel_instrument voice;
    ASSERT_TRUE(analysis_setup::initialize_voice(in, &voice));
    EXPECT_FALSE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
    EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_TUNER));
    feed(in, signals::harmonic(440.0f, 1.0f, rate, 6, 0.4f), 512);
    EXPECT_EQ(69, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
    EXPECT_NEAR(0.0, instance::get_int(in, OMBREL_KEY_CENTS), 4.0);
    const StringResult *result = tuner_result(in);
    ASSERT_NE(nullptr, result);
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(0, result[s].sounding) << s;
    }
    ombrel_close(&in);
}

TEST(EndToEndTuner, VoiceSwitchStoredBeforeInitialisationStopsNothing)
{
    const int32_t rate = 44100;
    ombrel_instance *in = ombrel_open(rate, 512);
    analysis_setup::apply_realtime_settings(in);
    ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true));
    ombrel_instrument voice;
    ASSERT_TRUE(analysis_setup::initialize_voice(in, &voice));
    feed(in, signals::harmonic(440.0f, 1.0f, rate, 6, 0.4f), 512);
    EXPECT_EQ(69, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
    ombrel_close(&in);
}

TEST(EndToEndTuner, ResultsAfterReset)
{
    struct Case {
        const char *name;
        int32_t type;
        bool fingering;
        bool has_frets; // the instrument has a fingering module
    };
    const Case cases[] = {
        {"guitar, fingering on", OMBREL_INSTRUMENT_GUITAR, true, true},
        {"guitar, fingering off", OMBREL_INSTRUMENT_GUITAR, false, true},
        {"bass, fingering on", OMBREL_INSTRUMENT_BASS, true, true},
        {"voice", OMBREL_INSTRUMENT_VOICE, true, false},
        {"piano", OMBREL_INSTRUMENT_PIANO, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ombrel_instance *in = ombrel_open(16000, 512);
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(true)));
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_GUITAR_FINGERING, ombrel_bool(c.fingering)));
        // Stored before initialisation, which opens a string instrument's
        // tuner in tuner mode.
        ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(c.has_frets));
        ombrel_instrument instrument = {0, nullptr, 0, 0};
        ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, c.type, &instrument, 440.0f, nullptr));
        // Sound something first, so that the reset has results to clear.
        feed(in, signals::harmonic(c.type == OMBREL_INSTRUMENT_BASS ? 41.203445f : e2, 1.0f, 16000, 8, 0.5f),
             512);
        if (c.has_frets) {
            EXPECT_EQ(1, tuner_result(in)[0].sounding);
        }
        ombrel_reset(in);
        EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_CURRENT_CHORD));

        const StringResult *result = tuner_result(in);
        ASSERT_NE(nullptr, result);
        for (int s = 0; s < 6; ++s) {
            EXPECT_EQ(0, result[s].sounding) << s;
            EXPECT_EQ(0, result[s].cents) << s;
        }
        const int32_t *frets = static_cast<const int32_t *>(instance::get_pointer(in, OMBREL_KEY_FINGERING));
        if (c.has_frets) {
            ASSERT_NE(nullptr, frets);
            ASSERT_NE(reinterpret_cast<const int32_t *>(uintptr_t(0xdead)), frets);
            for (int s = 0; s < instrument.count; ++s) {
                EXPECT_EQ(-1, frets[s]) << s;
            }
        } else {
            EXPECT_EQ(nullptr, frets);
        }
        EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_FINGERING_POSITION));
        EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_FINGERING_STATUS));
        EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
        EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_CENTS));
        ombrel_close(&in);
    }
}

class TunerModeConversion : public testing::TestWithParam<bool> {};

// Tuner mode starves the key recognizer too; with key detection on the whole
// span still counts as one section, so the notes are not lost.
INSTANTIATE_TEST_SUITE_P(KeyDetection, TunerModeConversion, testing::Bool());

TEST_P(TunerModeConversion, StillFindsTheNotes)
{
    // Tuner mode starves the per-frame recognizers; the notes recognizer
    // runs before the tuner and keeps its frames.
    audio_files::TempDir dir;
    const std::string input = dir.file("e2.wav");
    ASSERT_TRUE(audio_files::write(input, signals::harmonic(e2, 3.0f, 16000, 8, 0.5f), 16000));
    ombrel_instance *in = ombrel_open(16000, 512);
    ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true));
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_CHORDS, ombrel_bool(true)));
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_MELODY, ombrel_bool(true)));
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(GetParam())));
    ombrel_instrument guitar = {0, nullptr, 0, 0};
    ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_GUITAR, &guitar, 440.0f, nullptr));
    const std::string output = dir.file("e2.csv");
    ASSERT_EQ(OMBREL_OK, ombrel_decode(in, input.c_str(), output.c_str(), nullptr, -1.0f, -1.0f, nullptr));
    ombrel_close(&in);

    const std::string csv = audio_files::read_text(output);
    std::vector<std::string> lines;
    {
        size_t at = 0;
        while (at < csv.size()) {
            const size_t end = csv.find('\n', at);
            lines.push_back(csv.substr(at, end - at));
            at = end == std::string::npos ? csv.size() : end + 1;
        }
    }
    ASSERT_FALSE(lines.empty());
    // Time signature, tempo, key, beats, notes, chords and melody.
    EXPECT_EQ("0, 0, Header, 1, 7, 960", lines.front());
    // The beats, chords and melody got no frames: their tracks are empty.
    for (const char *title : {"Beats", "Chords", "Melody"}) {
        size_t k = 0;
        while (k < lines.size() && lines[k].find(std::string("Title_t, \"") + title + "\"") == std::string::npos) ++k;
        ASSERT_LT(k + 3, lines.size()) << title;
        const std::string track = lines[k].substr(0, lines[k].find(','));
        EXPECT_EQ(track + ", 0, End_track", lines[k + 3]) << title;
    }
    // The notes: E2 on the jazz guitar's program, switched on and off once.
    int ons = 0, offs = 0;
    bool program = false;
    for (const std::string &line : lines) {
        if (line.rfind("5, ", 0) != 0) continue;
        program = program || line == "5, 0, Program_c, 0, 26";
        if (line.find("Note_on_c, 0, ") != std::string::npos) {
            ++ons;
            EXPECT_NE(std::string::npos, line.find("Note_on_c, 0, 40, ")) << line;
        }
        if (line.find("Note_off_c, 0, 40, 0") != std::string::npos) ++offs;
    }
    EXPECT_TRUE(program);
    EXPECT_EQ(1, ons);
    EXPECT_EQ(1, offs);
    EXPECT_EQ(std::string("Tempo:  120 (detected)\nKey:    C (") + (GetParam() ? "detected" : "default") +
                  ")\nBeats:  included (meter)\nNotes:  included\nChords: included\nMelody: included\n",
              audio_files::read_text(dir.file("e2.txt")));
}

} // namespace
