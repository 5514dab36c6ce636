// The key through a whole instance: synthesized sung melodies in known keys
// go through the real-time road, whose key result follows them, and through a
// file conversion, which ends with their main key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/signals.h"

namespace {

// Melodies of harmonic tones are built from two tables of steps and played to an instance opened
// at 16 kHz with key detection on. One test feeds blocks of 512 samples and reads the key after
// each, requiring it to hold once the tune has been heard twice. The other writes the melody to a
// WAV file, decodes it offline and reads the key once at the end. Both set their options before
// the instance is initialized.
const int32_t rate = 16000;

// Semitones above the tonic, each note a quarter of a second.
const std::vector<int> major_tune = {0, 2, 4, 5, 7, 5, 4, 2, 0, 4, 7, 12, 11, 7, 9, 7, 5, 4, 2, 0};
const std::vector<int> minor_tune = {0, 3, 7, 3, 0, 2, 3, 5, 7, 8, 7, 5, 3, 2, 0, 7, 10, 0};

std::vector<float> sung(int tonic_pc, bool minor, int repeats)
{
    const std::vector<int> &tune = minor ? minor_tune : major_tune;
    // Tonics above 6 drop an octave, so the base note stays between 55 and 66 in any key: G (7)
    // gives 60 + 7 - 12 = 55, C# (1) gives 61.
    const int base = 60 + tonic_pc - (tonic_pc > 6 ? 12 : 0);
    std::vector<float> audio;
    for (int r = 0; r < repeats; ++r) {
        for (int step : tune) {
            signals::append(audio, signals::harmonic(signals::note_frequency((float)(base + step)),
                                                     0.25f, rate, 6, 0.4f));
        }
    }
    return audio;
}

// tonic_pc counts semitones above C and shapes the melody, while key.tonic_index follows the
// circle of fifths: C major and G major have pitch classes 0 and 7 but indices 5 and 6.
struct Case {
    const char *name;
    int tonic_pc;
    bool minor;
    ombrel_key key;
};

TEST(KeyInstance, RealTimeKeyFollowsASungMelody)
{
    const Case cases[] = {
        {"C major", 0, false, {0, 5}},
        {"A major", 9, false, {0, 8}},
        {"E minor", 4, true, {1, 6}},
        {"F minor", 5, true, {1, 1}},
    };
    for (const Case &c : cases) {
        ombrel_instance *in = ombrel_open(rate, 512);
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(true)));
        ombrel_instrument voice = instance::voice();
        ASSERT_TRUE(instance::initialize_like_processor(in, &voice));
        const ombrel_key *key = nullptr;
        ASSERT_TRUE(ombrel_get(in, OMBREL_KEY_KEY, &key));
        ASSERT_NE(key, nullptr);
        std::vector<float> audio = sung(c.tonic_pc, c.minor, 6);
        size_t off_key = 0, blocks = 0;
        // A tail shorter than 512 samples is dropped. Six passes of the 20-note major tune, at
        // 4000 samples a note, are 480000 samples or 937 full blocks; those starting at sample
        // 160000 or later are judged.
        for (size_t i = 0; i + 512 <= audio.size(); i += 512) {
            ASSERT_NE(ombrel_process(in, audio.data() + i, 512, nullptr), nullptr);
            ASSERT_TRUE(ombrel_get(in, OMBREL_KEY_KEY, &key));
            // From the third pass of the tune on the key must hold.
            if (i >= audio.size() / 3) {
                ++blocks;
                if (key->mode != c.key.mode || key->tonic_index != c.key.tonic_index) ++off_key;
            }
        }
        EXPECT_EQ(off_key, 0u) << c.name << ": ended on {" << key->mode << ", " << key->tonic_index << "}";
        // Without this check the test would also pass when no block was judged, since off_key
        // would then be zero.
        EXPECT_GT(blocks, 100u);
        ombrel_close(&in);
    }
}

TEST(KeyInstance, ConvertedFileGetsTheMelodysMainKey)
{
    const Case cases[] = {
        {"G major", 7, false, {0, 6}},
        {"C# minor", 1, true, {1, 9}},
    };
    audio_files::TempDir dir;
    for (const Case &c : cases) {
        const std::string wav = dir.file("melody.wav");
        ASSERT_TRUE(audio_files::write(wav, sung(c.tonic_pc, c.minor, 4), rate));
        ombrel_instance *in = ombrel_open(rate, 512);
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(true)));
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_KEY_DETECTION, ombrel_bool(true)));
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(false)));
        ombrel_instrument voice = instance::voice();
        ASSERT_TRUE(instance::initialize_like_processor(in, &voice));
        ASSERT_EQ(ombrel_decode(in, wav.c_str(), dir.file("melody.txt").c_str(), dir.path.c_str(), -1.0f,
                                -1.0f, nullptr),
                  OMBREL_OK)
            << c.name;
        // The key is read only after the decode has returned, so it stands for the whole file and
        // not for a moment in it.
        const ombrel_key *key = nullptr;
        ASSERT_TRUE(ombrel_get(in, OMBREL_KEY_KEY, &key));
        EXPECT_EQ(key->mode, c.key.mode) << c.name;
        EXPECT_EQ(key->tonic_index, c.key.tonic_index) << c.name;
        ombrel_close(&in);
    }
}

} // namespace
