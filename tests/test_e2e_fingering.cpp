// Guitar fingering through the public interface: strummed chords of
// harmonic tones go through the real-time road, whose note events place the
// notes on strings and frets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ombrel.h"
#include "support/instance.h"
#include "support/signals.h"

namespace {

// The tones are made at this rate and ombrel_open is told the same one, so pitches agree on both
// sides. A block of 512 samples then lasts 32 ms.
const int32_t rate = 16000;

// The notes struck together, decaying like plucked strings.
std::vector<float> strum(const std::vector<int> &notes, float seconds)
{
    // Starting from silence of the full length fixes the size of the sum, and the mixing loop
    // indexes each tone by it.
    std::vector<float> sum = signals::silence(seconds, rate);
    for (int n : notes) {
        // The level 0.5 is shared among the notes, so a chord of five gets 0.1 per note and a
        // single note the whole 0.5.
        const std::vector<float> tone =
            signals::harmonic(signals::note_frequency((float)n), seconds, rate, 8, 0.5f / (float)notes.size());
        // The envelope falls to 1/e after 1.5 s, so a chord of that length is still sounding when
        // it ends.
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += tone[i] * std::exp(-(float)i / rate / 1.5f);
    }
    return sum;
}

// One chord and the hand expected for it. A fret of -1 marks a string that is not played and 0 an
// open one. In open C, note 48 is the A string (45) at fret 3 and note 64 the open high E.
struct Shape {
    const char *name;
    std::vector<int> notes;
    std::vector<int32_t> frets; // string 1 (high E) first
    // The lowest fretted fret in these cases: 1 for open C, 2 for the power chord. It is -1 for
    // the open A, where no finger is down.
    int32_t position;
};

TEST(EndToEndFingering, StrummedChordsFindTheirShapes)
{
    const Shape shapes[] = {
        {"open C", {48, 52, 55, 60, 64}, {0, 1, 0, 2, 3, -1}, 1},
        {"E power chord", {40, 47, 52}, {-1, -1, -1, 2, 2, 0}, 2},
        {"open A", {45}, {-1, -1, -1, -1, 0, -1}, -1},
    };
    for (const Shape &shape : shapes) {
        // A fresh instance is opened for each mode, so nothing carries over from the previous run.
        for (bool tuner_mode : {false, true}) {
            SCOPED_TRACE(testing::Message() << shape.name << (tuner_mode ? ", tuner mode" : ""));
            ombrel_instance *in = ombrel_open(rate, 512);
            ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
            ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(true)));
            ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_GUITAR_FINGERING, ombrel_bool(true)));
            ombrel_instrument guitar = {0, nullptr, 0, 0};
            ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_GUITAR, &guitar, 440.0f, nullptr));
            // Tuner mode replaces only the per-frame recognizers: the notes
            // and their fingering still follow.
            if (tuner_mode) {
                ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_TUNER, ombrel_bool(true)));
            }

            // The chord runs from sample 4000 to 28000, between a quarter second of silence and a
            // full second that gives the note-offs time to arrive.
            std::vector<float> audio = signals::silence(0.25f, rate);
            const size_t chord_start = audio.size();
            signals::append(audio, strum(shape.notes, 1.5f));
            const size_t chord_end = audio.size();
            signals::append(audio, signals::silence(1.0f, rate));

            // Declared outside the loop because the array is looked at twice: during the chord,
            // and again through the same pointer once the audio has ended.
            const int32_t *frets = nullptr;
            // Only whole blocks are fed. Of the 44000 samples the last 480 are left over, all of
            // them silence.
            for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
                int32_t count = 0;
                const ombrel_event *events = ombrel_process(in, audio.data() + at, 512, &count);
                ASSERT_NE(nullptr, events);
                for (int32_t k = 0; k < count; ++k) {
                    EXPECT_EQ(-1, events[k].string) << "events keep no string";
                }
                // Half way through the chord the hand holds its shape.
                if (at <= (chord_start + chord_end) / 2 && (chord_start + chord_end) / 2 < at + 512) {
                    // Just one block contains the midpoint, sample 16000: the one starting at
                    // 15872. The checks therefore run once per instance.
                    frets = static_cast<const int32_t *>(instance::get_pointer(in, OMBREL_KEY_FINGERING));
                    ASSERT_NE(nullptr, frets);
                    EXPECT_EQ(shape.frets, std::vector<int32_t>(frets, frets + 6));
                    EXPECT_EQ(shape.position, instance::get_int(in, OMBREL_KEY_FINGERING_POSITION));
                    EXPECT_EQ(0, instance::get_int(in, OMBREL_KEY_FINGERING_STATUS));
                    EXPECT_EQ((int)shape.notes.size(), instance::get_int(in, OMBREL_KEY_ACTIVE_NOTES));
                }
            }
            // The note-offs released every string, and nothing is fretted.
            ASSERT_NE(nullptr, frets);
            // The pointer is not fetched again, so this also expects the instance to update the
            // array in place.
            EXPECT_EQ(std::vector<int32_t>(6, -1), std::vector<int32_t>(frets, frets + 6));
            EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_FINGERING_POSITION));
            if (tuner_mode) {
                // The tuner ran meanwhile: the strongest note is gone again.
                EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_CURRENT_NOTE));
            }
            ombrel_close(&in);
        }
    }
}

// The counterpart of the test above: same road and open C notes, but OMBREL_KEY_GUITAR_FINGERING
// is never set.
TEST(EndToEndFingering, SwitchedOffGivesNoShape)
{
    ombrel_instance *in = ombrel_open(rate, 512);
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_OFFLINE, ombrel_bool(false)));
    ASSERT_TRUE(ombrel_set(in, OMBREL_KEY_REALTIME_OUTPUT, ombrel_bool(true)));
    ombrel_instrument guitar = {0, nullptr, 0, 0};
    ASSERT_TRUE(ombrel_initialize(in, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_GUITAR, &guitar, 440.0f, nullptr));
    const std::vector<float> audio = strum({48, 52, 55, 60, 64}, 1.0f);
    int most_active = 0;
    for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
        ASSERT_NE(nullptr, ombrel_process(in, audio.data() + at, 512, nullptr));
        // The peak over the run is kept, since the count in a single block depends on onsets and
        // decay.
        most_active = std::max(most_active, instance::get_int(in, OMBREL_KEY_ACTIVE_NOTES));
    }
    // Without this, the empty frets below could simply mean that no note was found.
    EXPECT_GE(most_active, 5) << "the notes are recognised";
    const int32_t *frets = static_cast<const int32_t *>(instance::get_pointer(in, OMBREL_KEY_FINGERING));
    ASSERT_NE(nullptr, frets);
    // The chord sounds up to the last block with no silence after it, so the empty strings come
    // from the switch and not from note-offs.
    EXPECT_EQ(std::vector<int32_t>(6, -1), std::vector<int32_t>(frets, frets + 6));
    EXPECT_EQ(-1, instance::get_int(in, OMBREL_KEY_FINGERING_POSITION));
    ombrel_close(&in);
}

} // namespace
