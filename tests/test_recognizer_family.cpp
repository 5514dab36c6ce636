// The conventions every recognizer keeps, checked once over the family: a
// null record, a record not yet initialised and a bypassed one refuse their
// calls; initialisation happens once and needs a growth step of at least one
// frame; finalisation frees the history; closing nulls the caller's pointer.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "meter/key.h"
#include "meter/meter.h"
#include "recognizers/harmony.h"
#include "recognizers/melody.h"
#include "recognizers/multi_pitch.h"
#include "support/chroma_profiles.h"

namespace {

constexpr float frame_ms = 32.0f;
constexpr int32_t one_minute = 1875;
constexpr int32_t voice_notes = 51; // 36 to 86

// One frame each recognizer takes, and one it must refuse as malformed.
const pitch_class_profile c_major_triad = chroma_profiles::equal_chroma({0, 4, 7});
const std::vector<float> activations(voice_notes, 0.5f);

struct Key {
    using Record = key_recognizer;
    static constexpr bool finalize_reports = true;
    static Record *open(int32_t growth, bool bypass) { return key_recognizer_open(frame_ms, growth, true, false, bypass); }
    static bool close(Record **r) { return key_recognizer_close(r); }
    static bool reset(Record *r) { return key_recognizer_reset(r); }
    static bool initialize(Record *r) { return key_recognizer_initialize(r); }
    static bool clear(Record *r) { return key_recognizer_clear(r); }
    static bool finalize(Record *r) { return key_recognizer_finalize(r); }
    static bool resize(Record *r, int32_t capacity) { return key_recognizer_resize(r, capacity); }
    static bool feed(Record *r) { return key_recognizer_feed(r, &c_major_triad); }
    static bool feed_malformed(Record *r) { return key_recognizer_feed(r, nullptr); }
    static bool query(Record *r)
    {
        ombrel_key key;
        return key_recognizer_key(r, &key);
    }
    static bool query_without_output(Record *r) { return key_recognizer_key(r, nullptr); }
    static int32_t frames(const Record *r) { return r->frame_count; }
    static const void *history(const Record *r) { return r->scores; }
};

struct Meter {
    using Record = meter_recognizer;
    static constexpr bool finalize_reports = true;
    static Record *open(int32_t growth, bool bypass) { return meter_recognizer_open(frame_ms, 40, 200, growth, true, bypass); }
    static bool close(Record **r) { return meter_recognizer_close(r); }
    static bool reset(Record *r) { return meter_recognizer_reset(r); }
    static bool initialize(Record *r) { return meter_recognizer_initialize(r); }
    static bool clear(Record *r) { return meter_recognizer_clear(r); }
    static bool finalize(Record *r) { return meter_recognizer_finalize(r); }
    static bool resize(Record *r, int32_t capacity) { return meter_recognizer_resize(r, capacity); }
    static bool feed(Record *r) { return meter_recognizer_feed(r, 1.0f); }
    static bool feed_malformed(Record *) { return false; } // a single float is never malformed
    static bool query(Record *r)
    {
        int32_t bpm = -1;
        return meter_recognizer_tempo(r, &bpm);
    }
    static bool query_without_output(Record *r) { return meter_recognizer_tempo(r, nullptr); }
    static int32_t frames(const Record *r) { return r->frame_count; }
    static const void *history(const Record *r) { return r->scores; }
};

struct Harmony {
    using Record = harmony_recognizer;
    static constexpr bool finalize_reports = true;
    static Record *open(int32_t growth, bool bypass)
    {
        return harmony_recognizer_open(frame_ms, "", true, false, false, growth, true, false, bypass);
    }
    static bool close(Record **r) { return harmony_recognizer_close(r); }
    static bool reset(Record *r) { return harmony_recognizer_reset(r); }
    static bool initialize(Record *r) { return harmony_recognizer_initialize(r); }
    static bool clear(Record *r) { return harmony_recognizer_clear(r); }
    static bool finalize(Record *r) { return harmony_recognizer_finalize(r); }
    static bool resize(Record *r, int32_t capacity) { return harmony_recognizer_resize(r, capacity); }
    static bool feed(Record *r) { return harmony_recognizer_feed(r, &c_major_triad, 0.001f); }
    static bool feed_malformed(Record *r) { return harmony_recognizer_feed(r, nullptr, 0.001f); }
    static bool query(Record *r)
    {
        harmony_chord out{5, 5};
        return harmony_recognizer_chord(r, &out);
    }
    static bool query_without_output(Record *r) { return harmony_recognizer_chord(r, nullptr); }
    static int32_t frames(const Record *r) { return r->frame_count; }
    static const void *history(const Record *r) { return r->scores; }
};

struct MultiPitch {
    using Record = multi_pitch_recognizer;
    static constexpr bool finalize_reports = true;
    static Record *open(int32_t growth, bool bypass)
    {
        return multi_pitch_recognizer_open(frame_ms, 36, 86, 0, 16, growth, true, false, bypass, stderr);
    }
    static bool close(Record **r) { return multi_pitch_recognizer_close(r); }
    static bool reset(Record *r) { return multi_pitch_recognizer_reset(r); }
    static bool initialize(Record *r) { return multi_pitch_recognizer_initialize(r); }
    static bool clear(Record *r) { return multi_pitch_recognizer_clear(r); }
    static bool finalize(Record *r) { return multi_pitch_recognizer_finalize(r); }
    static bool resize(Record *r, int32_t capacity) { return multi_pitch_recognizer_resize(r, capacity); }
    static bool feed(Record *r) { return multi_pitch_recognizer_feed(r, activations.data(), voice_notes, 0.1f); }
    static bool feed_malformed(Record *r)
    {
        return multi_pitch_recognizer_feed(r, activations.data(), voice_notes - 1, 0.1f);
    }
    static bool query(Record *r)
    {
        ombrel_event events[2 * voice_notes];
        int32_t count = 0;
        return multi_pitch_recognizer_get_events(r, events, &count);
    }
    static bool query_without_output(Record *r)
    {
        int32_t count = 0;
        return multi_pitch_recognizer_get_events(r, nullptr, &count);
    }
    static int32_t frames(const Record *r) { return r->frame_count; }
    static const void *history(const Record *r) { return r->scores; }
};

struct Melody {
    using Record = melody_recognizer;
    // Finalisation reports false whatever it did.
    static constexpr bool finalize_reports = false;
    static Record *open(int32_t growth, bool bypass)
    {
        return melody_recognizer_open(frame_ms, 36, 86, 1, nullptr, nullptr, growth, true, false, false, bypass);
    }
    static bool close(Record **r) { return melody_recognizer_close(r); }
    static bool reset(Record *r) { return melody_recognizer_reset(r); }
    static bool initialize(Record *r) { return melody_recognizer_initialize(r); }
    static bool clear(Record *r) { return melody_recognizer_clear(r); }
    static bool finalize(Record *r) { return melody_recognizer_finalize(r); }
    static bool resize(Record *r, int32_t capacity) { return melody_recognizer_resize(r, capacity); }
    static bool feed(Record *r) { return melody_recognizer_feed(r, activations.data(), voice_notes, 0.001f); }
    static bool feed_malformed(Record *r)
    {
        return melody_recognizer_feed(r, activations.data(), voice_notes + 1, 0.001f);
    }
    static bool query(Record *r)
    {
        uint8_t note = 0;
        return melody_recognizer_note(r, 0, &note);
    }
    static bool query_without_output(Record *r) { return melody_recognizer_note(r, 0, nullptr); }
    static int32_t frames(const Record *r) { return r->frames; }
    static const void *history(const Record *r) { return r->lines[0].scores; }
};

template <typename R> class RecognizerFamily : public ::testing::Test {};
using Recognizers = ::testing::Types<Key, Meter, Harmony, MultiPitch, Melody>;
struct RecognizerName {
    template <typename R> static std::string GetName(int)
    {
        if (std::is_same<R, Key>()) return "Key";
        if (std::is_same<R, Meter>()) return "Meter";
        if (std::is_same<R, Harmony>()) return "Harmony";
        if (std::is_same<R, MultiPitch>()) return "MultiPitch";
        return "Melody";
    }
};
TYPED_TEST_SUITE(RecognizerFamily, Recognizers, RecognizerName);

TYPED_TEST(RecognizerFamily, ANullRecordRefusesEveryCall)
{
    using R = TypeParam;
    EXPECT_FALSE(R::reset(nullptr));
    EXPECT_FALSE(R::initialize(nullptr));
    EXPECT_FALSE(R::clear(nullptr));
    EXPECT_FALSE(R::finalize(nullptr));
    EXPECT_FALSE(R::resize(nullptr, 10));
    EXPECT_FALSE(R::feed(nullptr));
    EXPECT_FALSE(R::query(nullptr));
    EXPECT_FALSE(R::close(nullptr));
    typename R::Record *none = nullptr;
    EXPECT_FALSE(R::close(&none));
}

TYPED_TEST(RecognizerFamily, ARecordNotYetInitialisedRefusesItsWork)
{
    using R = TypeParam;
    typename R::Record *r = R::open(one_minute, false);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->initialized);
    EXPECT_FALSE(R::clear(r));
    EXPECT_FALSE(R::resize(r, 10));
    EXPECT_FALSE(R::feed(r));
    EXPECT_FALSE(R::query(r));
    EXPECT_FALSE(R::finalize(r));
    EXPECT_EQ(R::frames(r), 0);
    EXPECT_TRUE(R::close(&r));
    EXPECT_EQ(r, nullptr);
}

TYPED_TEST(RecognizerFamily, InitialisesOnceAndFinalisingFreesTheHistory)
{
    using R = TypeParam;
    typename R::Record *r = R::open(one_minute, false);
    ASSERT_TRUE(R::reset(r));
    ASSERT_TRUE(R::initialize(r));
    EXPECT_FALSE(R::initialize(r));
    EXPECT_NE(R::history(r), nullptr);
    EXPECT_TRUE(R::clear(r));
    EXPECT_FALSE(R::feed_malformed(r));
    EXPECT_FALSE(R::query_without_output(r));
    EXPECT_EQ(R::frames(r), 0);
    EXPECT_TRUE(R::feed(r));
    EXPECT_EQ(R::frames(r), 1);
    EXPECT_FALSE(R::resize(r, 0));

    EXPECT_EQ(R::finalize(r), R::finalize_reports);
    EXPECT_FALSE(r->initialized);
    EXPECT_EQ(R::history(r), nullptr);
    EXPECT_FALSE(R::finalize(r));
    EXPECT_FALSE(R::feed(r));
    EXPECT_TRUE(R::close(&r));
    EXPECT_EQ(r, nullptr);
}

TYPED_TEST(RecognizerFamily, ABypassedRecordTakesNoFrameAndAnswersNothing)
{
    using R = TypeParam;
    typename R::Record *r = R::open(one_minute, true);
    ASSERT_TRUE(R::initialize(r));
    ASSERT_TRUE(R::clear(r));
    EXPECT_FALSE(R::feed(r));
    EXPECT_FALSE(R::query(r));
    EXPECT_EQ(R::frames(r), 0);
    EXPECT_TRUE(R::close(&r));
}

TYPED_TEST(RecognizerFamily, AGrowthStepBelowOneFrameCannotInitialise)
{
    using R = TypeParam;
    for (int32_t step : {0, -3, -5}) {
        typename R::Record *r = R::open(step, false);
        ASSERT_NE(r, nullptr) << step;
        EXPECT_FALSE(R::initialize(r)) << step;
        EXPECT_FALSE(r->initialized) << step;
        EXPECT_TRUE(R::close(&r));
    }
}

} // namespace
