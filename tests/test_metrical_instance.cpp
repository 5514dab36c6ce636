// Tempo and metrical levels through a whole file conversion: a click track
// of known tempo gives that tempo and a beat list with the default levels.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "instance/instance.h"
#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/signals.h"

namespace {

const int32_t rate = 16000;

// Clicks: 30 ms bursts of a 1 kHz tone every 60 / bpm seconds.
std::vector<float> clicks(float bpm, float seconds)
{
    std::vector<float> audio((size_t)(seconds * rate), 0.0f);
    const double period = 60.0 / bpm * rate;
    for (int k = 0;; ++k) {
        const size_t start = (size_t)llround(period * k);
        if (start >= audio.size()) break;
        for (size_t i = 0; i < 480 && start + i < audio.size(); ++i) {
            const float envelope = 1.0f - (float)i / 480.0f;
            audio[start + i] = 0.5f * envelope * sinf(2.0f * 3.14159265f * 1000.0f * (float)i / rate);
        }
    }
    return audio;
}

TEST(MetricalInstance, ClickTrackConversionGivesItsTempo)
{
    audio_files::TempDir dir;
    for (float bpm : {90.0f, 120.0f}) {
        const std::string wav = dir.file("clicks.wav");
        ASSERT_TRUE(audio_files::write(wav, clicks(bpm, 20.0f), rate));
        ombrel_instance *in = ombrel_open(rate, 512);
        ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_NOTES, ombrel_bool(false)));
        ombrel_instrument voice = instance::voice();
        ASSERT_TRUE(instance::initialize_like_processor(in, &voice));
        ASSERT_EQ(ombrel_decode(in, wav.c_str(), dir.file("clicks.txt").c_str(), dir.path.c_str(), -1.0f,
                                -1.0f, nullptr),
                  OMBREL_OK);
        const int32_t tempo = instance::get_int(in, OMBREL_KEY_TEMPO);
        // One frame of period either way is the resolution of the beat grid.
        const float tolerance = bpm - 60000.0f / (60000.0f / bpm + 32.0f);
        EXPECT_NEAR((float)tempo, bpm, tolerance) << bpm;

        // Levels 0 to 4 with their velocities; nothing beyond them.
        ASSERT_NE(in->beats, nullptr);
        int count[5] = {0, 0, 0, 0, 0};
        const int velocity[5] = {112, 96, 80, 33, 16};
        float previous = -INFINITY;
        for (const ombrel_node *n = in->beats->head; n; n = n->next) {
            const ombrel_beat *b = (const ombrel_beat *)n->data;
            ASSERT_GE(b->level, 0);
            ASSERT_LE(b->level, 4);
            ++count[b->level];
            EXPECT_EQ(b->velocity, velocity[b->level]);
            EXPECT_GE(b->time, previous);
            previous = b->time;
        }
        for (int level = 0; level < 5; ++level) EXPECT_GT(count[level], 0) << bpm << " level " << level;
        const int beats = count[0] + count[1] + count[2];
        EXPECT_NEAR((float)beats, bpm / 60.0f * 20.0f, 3.0f) << bpm;
        EXPECT_GE(count[3], beats - 2) << bpm;
        ombrel_close(&in);
    }
}

} // namespace
