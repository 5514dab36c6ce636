// The conventions every recognizer keeps, checked once over the family: a
// null record, a record not yet initialised and a bypassed one refuse their
// calls; initialisation happens once and needs a growth step of at least one
// frame; finalisation frees the history; closing nulls the caller's pointer.
// Then the history itself: offline it grows by the growth step before it
// fills, in real time it is a ring of that many rows that never grows, and a
// resize keeps every frame held and refuses to hold fewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "lists/lists.h"
#include "meter/key.h"
#include "meter/meter.h"
#include "postprocess/harmony_flush.h"
#include "recognizers/harmony.h"
#include "recognizers/melody.h"
#include "recognizers/melody_flush.h"
#include "recognizers/multi_pitch.h"
#include "support/chroma_profiles.h"

namespace {

constexpr float frame_ms = 32.0f;
constexpr int32_t one_minute = 1875;
constexpr int32_t voice_notes = 51; // 36 to 86
constexpr int32_t lowest_voice_note = 36;
constexpr float activation_floor = 1.1920929e-7f; // 2^-23
// Rows for a history that neither grows nor wraps in any of these runs: the
// record the grown, resized and wrapped ones are held against.
constexpr int32_t roomy_rows = 4000;
constexpr int32_t flush_tempo = 120;

// One frame each recognizer takes, and one it must refuse as malformed.
const pitch_class_profile c_major_triad = chroma_profiles::equal_chroma({0, 4, 7});
const std::vector<float> activations(voice_notes, 0.5f);

// Answers, history rows and flushed records as plain numbers, so that one
// comparison serves every recognizer.
using Values = std::vector<double>;
using Records = std::vector<Values>;

template <typename T> void append(Values &to, const T *from, int32_t count)
{
    to.insert(to.end(), from, from + count);
}

// The history row of a frame: the frame itself offline, where the history
// grows before it fills, and the frame modulo the capacity in a ring.
size_t row_of(int32_t frame, int32_t capacity) { return (size_t)(frame % capacity); }

// The records of a flushed list, which is freed. Null is never a flush.
template <typename T, typename Describe> Records take_records(ombrel_list *list, Describe describe)
{
    Records out;
    EXPECT_NE(list, nullptr);
    if (list == nullptr) return out;
    EXPECT_EQ(list->count == 0, list->head == nullptr);
    for (const ombrel_node *n = list->head; n != nullptr; n = n->next)
        out.push_back(describe(*static_cast<const T *>(n->data)));
    EXPECT_EQ(out.size(), list->count);
    free_list(list);
    return out;
}

// One section over every frame fed, for the flushes that work section by section.
ombrel_list *whole_piece(int32_t frames)
{
    return create_single_section(0.0f, (float)(frames - 1) * frame_ms, 0.0f, ombrel_key{0, 5});
}

Values note_values(const ombrel_recognized_note &n)
{
    return {n.onset, n.duration, (double)n.note, n.level, (double)n.line};
}

// Each recognizer below also plays a piece of its own, frame n at a time.
// Its evidence moves a little every frame, so that no two history rows are
// alike and a row kept in the wrong place shows. What is known of the piece
// (answers at some frames, the evidence a row stores, the records a flush
// gives) each recognizer checks in its expect_ functions.

struct Key {
    using Record = key_recognizer;
    static constexpr bool finalize_reports = true;
    // Real-time rows are shifted to a best score of 0, so they are held
    // against a ring that never wraps rather than an offline history.
    static constexpr bool real_time_rows_are_offline_rows = false;
    // A feed reads its predecessor's row while it writes its own, so a ring
    // needs two rows for the two to differ.
    static constexpr int32_t ring_rows_needed = 2;
    static Record *open(int32_t growth, bool bypass, bool offline = true)
    {
        return key_recognizer_open(frame_ms, growth, offline, false, bypass);
    }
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

    // C major for 2000 frames, then F# major; the weights of the triad's root
    // and third trade a little from frame to frame.
    static constexpr int32_t change_frame = 2000;
    static bool play(Record *r, int32_t n)
    {
        const int root = n < change_frame ? 0 : 6;
        const float lean = 0.01f * (float)(n % 5 - 2);
        pitch_class_profile chroma{};
        chroma.size = 12;
        chroma.values[root] = 1.0f / 3.0f + lean;
        chroma.values[(root + 4) % 12] = 1.0f / 3.0f - lean;
        chroma.values[(root + 7) % 12] = 1.0f / 3.0f;
        return key_recognizer_feed(r, &chroma);
    }
    static Values answer(Record *r)
    {
        ombrel_key key{-2, -2};
        const bool known = key_recognizer_key(r, &key);
        return {(double)known, (double)key.mode, (double)key.tonic_index};
    }
    static Values row(const Record *r, int32_t frame)
    {
        const size_t at = row_of(frame, r->capacity) * KEY_STATE_COUNT;
        Values v;
        append(v, r->scores + at, KEY_STATE_COUNT);
        append(v, r->back_pointers + at, KEY_STATE_COUNT);
        return v;
    }
    static Records flushed(Record *r)
    {
        return take_records<ombrel_section>(key_recognizer_flush_sections(r), [](const ombrel_section &s) {
            return Values{s.start, s.end, s.anchor, (double)s.key.mode, (double)s.key.tonic_index};
        });
    }
    static void expect_answer(int32_t n, const Values &got)
    {
        if (n == change_frame - 1) {
            EXPECT_EQ(got, (Values{1, 0, 5})) << "C major";
        }
        if (n == change_frame + 999) {
            EXPECT_EQ(got, (Values{1, 0, 11})) << "F# major";
        }
    }
    // Offline scores are sums over the path: no row holds one frame's evidence alone.
    static void expect_evidence(const Record *, int32_t) {}
    static void expect_flush(int32_t frames, const Records &sections)
    {
        if (frames > change_frame) return;
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0], (Values{0, (frames - 1) * frame_ms, 0, 0, 5}));
    }
};

struct Meter {
    using Record = meter_recognizer;
    static constexpr bool finalize_reports = true;
    static constexpr bool real_time_rows_are_offline_rows = true;
    // A beat looks back one period of the slowest tempo, 40 BPM or 47 frames
    // of 32 ms, besides the row it writes.
    static constexpr int32_t ring_rows_needed = 48;
    static Record *open(int32_t growth, bool bypass, bool offline = true)
    {
        return meter_recognizer_open(frame_ms, 40, 200, growth, offline, bypass);
    }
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

    // Clicks at 120 BPM, each on the frame nearest its time: a period of 15.6
    // frames puts them 15 or 16 frames apart.
    static constexpr float click_period_ms = 500.0f;
    static float strength(int32_t n)
    {
        const float clicks_before = std::floor((float)n * frame_ms / click_period_ms + 0.5f);
        const float nearest = clicks_before * click_period_ms / frame_ms;
        return std::lround(nearest) == n ? 1.0f : 0.0f;
    }
    static bool play(Record *r, int32_t n) { return meter_recognizer_feed(r, strength(n)); }
    static Values answer(Record *r)
    {
        int32_t bpm = -1;
        const bool known = meter_recognizer_tempo(r, &bpm);
        return {(double)known, (double)bpm};
    }
    static Values row(const Record *r, int32_t frame)
    {
        const size_t at = row_of(frame, r->capacity);
        Values v = {r->strengths[at]};
        append(v, r->scores + at * r->tempo_count, r->tempo_count);
        append(v, r->back_pointers + at * r->tempo_count, r->tempo_count);
        return v;
    }
    static Records flushed(Record *r)
    {
        return take_records<ombrel_beat>(meter_recognizer_flush_beats(r), [](const ombrel_beat &b) {
            return Values{b.time, (double)b.tempo, (double)b.level, (double)b.note, (double)b.velocity};
        });
    }
    static void expect_answer(int32_t, const Values &) {}
    static void expect_evidence(const Record *r, int32_t frame)
    {
        EXPECT_EQ(r->strengths[row_of(frame, r->capacity)], r->input_scale * strength(frame)) << frame;
    }
    // A minute of clicks or more: about one beat a click.
    static void expect_flush(int32_t frames, const Records &beats)
    {
        if (frames < one_minute) return;
        const float clicks = (float)frames * frame_ms / click_period_ms;
        EXPECT_NEAR((float)beats.size(), clicks, clicks * 0.05f + 2.0f);
    }
};

struct Harmony {
    using Record = harmony_recognizer;
    static constexpr bool finalize_reports = true;
    static constexpr bool real_time_rows_are_offline_rows = true;
    // A feed reads its predecessor's row while it writes its own, so a ring
    // needs two rows for the two to differ.
    static constexpr int32_t ring_rows_needed = 2;
    static Record *open(int32_t growth, bool bypass, bool offline = true)
    {
        return harmony_recognizer_open(frame_ms, "", true, false, false, growth, offline, false, bypass);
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

    // C major for 1900 frames, then A minor, over a residual that moves from
    // frame to frame. The chord states and their emissions for the triads.
    static constexpr int32_t change_frame = 1900;
    static constexpr int32_t c_major_state = 1, a_minor_state = 1 + 12 + 9;
    static constexpr float c_major_emission = 0.5333333f, a_minor_emission = 0.5155556f;
    static float residual(int32_t n) { return 0.001f * (float)(1 + n % 7); }
    static bool play(Record *r, int32_t n)
    {
        const pitch_class_profile chroma = n < change_frame ? chroma_profiles::equal_chroma({0, 4, 7})
                                                            : chroma_profiles::equal_chroma({9, 0, 4});
        return harmony_recognizer_feed(r, &chroma, residual(n));
    }
    static Values answer(Record *r)
    {
        harmony_chord chord{5, 5};
        const bool known = harmony_recognizer_chord(r, &chord);
        return {(double)known, (double)chord.type, (double)chord.root};
    }
    static Values row(const Record *r, int32_t frame)
    {
        const size_t at = row_of(frame, r->capacity) * (size_t)r->state_count;
        Values v;
        append(v, r->emissions + at, r->state_count);
        append(v, r->scores + at, r->state_count);
        append(v, r->back_pointers + at, r->state_count);
        return v;
    }
    static Records flushed(Record *r)
    {
        ombrel_list *sections = whole_piece(r->frame_count);
        Records chords = take_records<ombrel_chord>(
            harmony_recognizer_flush_chords(r, sections, nullptr, flush_tempo), [](const ombrel_chord &c) {
                return Values{c.time, c.duration, (double)c.type, (double)c.root};
            });
        free_list(sections);
        return chords;
    }
    static void expect_answer(int32_t n, const Values &got)
    {
        if (n == change_frame - 1) {
            EXPECT_EQ(got, (Values{1, 0, 0})) << "C major";
        }
        if (n == change_frame + 19) {
            EXPECT_EQ(got, (Values{1, 1, 9})) << "A minor";
        }
    }
    static void expect_evidence(const Record *r, int32_t frame)
    {
        const float *emissions = r->emissions + row_of(frame, r->capacity) * (size_t)r->state_count;
        EXPECT_EQ(emissions[0], residual(frame)) << frame;
        if (frame < change_frame) {
            EXPECT_NEAR(emissions[c_major_state], c_major_emission, 1e-6f) << frame;
        } else {
            EXPECT_NEAR(emissions[a_minor_state], a_minor_emission, 1e-6f) << frame;
        }
    }
    static void expect_flush(int32_t, const Records &) {}
};

struct MultiPitch {
    using Record = multi_pitch_recognizer;
    static constexpr bool finalize_reports = true;
    static constexpr bool real_time_rows_are_offline_rows = true;
    // A feed reads its predecessor's row while it writes its own, so a ring
    // needs two rows for the two to differ.
    static constexpr int32_t ring_rows_needed = 2;
    static Record *open(int32_t growth, bool bypass, bool offline = true)
    {
        return multi_pitch_recognizer_open(frame_ms, 36, 86, 0, 16, growth, offline, false, bypass, stderr);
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

    // Six silent frames, then Bb4 (70) swelling and fading a little until
    // frame 1900, where it gives way to C5 (72).
    static constexpr int32_t first_note = 70, second_note = 72;
    static constexpr int32_t onset_frame = 6, change_frame = 1900;
    static constexpr float residual = 0.01f;
    static std::vector<float> piece_frame(int32_t n)
    {
        std::vector<float> a(voice_notes, activation_floor);
        if (n >= onset_frame) {
            const int32_t note = n < change_frame ? first_note : second_note;
            a[(size_t)(note - lowest_voice_note)] = 0.5f + 0.001f * (float)(n % 7);
        }
        return a;
    }
    static bool play(Record *r, int32_t n)
    {
        const std::vector<float> a = piece_frame(n);
        return multi_pitch_recognizer_feed(r, a.data(), voice_notes, residual);
    }
    static Values answer(Record *r)
    {
        ombrel_event events[2 * voice_notes];
        int32_t count = -1;
        const bool known = multi_pitch_recognizer_get_events(r, events, &count);
        Values v = {(double)known, (double)count};
        for (int32_t i = 0; i < count; ++i)
            v.insert(v.end(),
                     {(double)events[i].type, events[i].time, (double)events[i].note, events[i].level});
        return v;
    }
    static Values row(const Record *r, int32_t frame)
    {
        const size_t at = multi_pitch_index(r, (int32_t)row_of(frame, r->capacity), 0, 0);
        const int32_t cells = r->note_count * r->state_count;
        Values v;
        append(v, r->emissions + at, cells);
        append(v, r->scores + at, cells);
        append(v, r->back_pointers + at, cells);
        return v;
    }
    static Records flushed(Record *r)
    {
        ombrel_list *sections = whole_piece(r->frame_count);
        Records notes = take_records<ombrel_recognized_note>(
            multi_pitch_recognizer_flush_notes(r, sections, nullptr, flush_tempo), note_values);
        free_list(sections);
        return notes;
    }
    // The note starts where it first sounds.
    static void expect_answer(int32_t n, const Values &got)
    {
        if (n != onset_frame) return;
        const double level = got.size() == 6 ? got[5] : -1.0; // how loud is not the point here
        EXPECT_EQ(got, (Values{1, 1, OMBREL_NOTE_ON, onset_frame * frame_ms, first_note, level}));
    }
    // The sounding state's evidence is the activation, the silent state's the residual.
    static void expect_evidence(const Record *r, int32_t frame)
    {
        const int32_t row = (int32_t)row_of(frame, r->capacity);
        const std::vector<float> a = piece_frame(frame);
        for (int32_t note : {first_note, second_note}) {
            const int32_t n = note - lowest_voice_note;
            EXPECT_EQ(r->emissions[multi_pitch_index(r, row, n, 1)], a[(size_t)n]) << frame;
            EXPECT_EQ(r->emissions[multi_pitch_index(r, row, n, 0)], residual) << frame;
        }
    }
    static void expect_flush(int32_t, const Records &) {}
};

struct Melody {
    using Record = melody_recognizer;
    // Finalisation reports false whatever it did.
    static constexpr bool finalize_reports = false;
    static constexpr bool real_time_rows_are_offline_rows = true;
    // A feed builds its new row aside before it overwrites its predecessor's,
    // so a ring of one row will do.
    static constexpr int32_t ring_rows_needed = 1;
    // Two lines, split at middle C, so that both histories are kept.
    static Record *open(int32_t growth, bool bypass, bool offline = true)
    {
        return melody_recognizer_open(frame_ms, 36, 86, 2, nullptr, nullptr, growth, true, offline, false,
                                      bypass);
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

    // A tune and its bass moving up and down by semitones together, one step
    // every 20 frames; the tune's level wavers a little.
    static int32_t step(int32_t n)
    {
        const int32_t s = (n / 20) % 20;
        return s < 10 ? s : 20 - s;
    }
    static int32_t tune(int32_t n) { return 64 + step(n); }
    static int32_t bass(int32_t n) { return 48 + step(n); }
    static float tune_level(int32_t n) { return 0.3f + 0.001f * (float)(n % 11); }
    static constexpr float bass_level = 0.25f;
    static bool play(Record *r, int32_t n)
    {
        std::vector<float> a(voice_notes, activation_floor);
        a[(size_t)(tune(n) - lowest_voice_note)] = tune_level(n);
        a[(size_t)(bass(n) - lowest_voice_note)] = bass_level;
        return melody_recognizer_feed(r, a.data(), voice_notes, 0.001f);
    }
    static Values answer(Record *r)
    {
        Values v;
        for (int32_t line : {0, 1}) {
            uint8_t note = 0;
            const bool known = melody_recognizer_note(r, line, &note);
            v.insert(v.end(), {(double)known, (double)note});
        }
        return v;
    }
    static Values row(const Record *r, int32_t frame)
    {
        Values v;
        for (const melody_line &line : r->lines) {
            const size_t at = row_of(frame, r->capacity) * (size_t)line.state_count;
            append(v, line.scores + at, line.state_count);
            append(v, line.emissions + at, line.state_count);
            append(v, line.back_pointers + at, line.state_count);
        }
        return v;
    }
    static Records flushed(Record *r)
    {
        Records notes;
        for (int32_t line : {0, 1}) {
            Records of_line = take_records<ombrel_recognized_note>(
                melody_recognizer_flush_notes(r, 0, r->frames - 1, line, flush_tempo), note_values);
            notes.insert(notes.end(), of_line.begin(), of_line.end());
        }
        return notes;
    }
    // Every frame reports the tune and the bass, even the first of a step.
    static void expect_answer(int32_t n, const Values &got)
    {
        EXPECT_EQ(got, (Values{1, (double)tune(n), 1, (double)bass(n)})) << "frame " << n;
    }
    // A note's state holds the note's activation.
    static void expect_evidence(const Record *r, int32_t frame)
    {
        const size_t row = row_of(frame, r->capacity);
        const melody_line &upper = r->lines[0], &lower = r->lines[1];
        const int32_t tune_state = tune(frame) - upper.line_lowest + 1;
        const int32_t bass_state = bass(frame) - lower.line_lowest + 1;
        EXPECT_EQ(upper.emissions[row * upper.state_count + tune_state], tune_level(frame)) << frame;
        EXPECT_EQ(lower.emissions[row * lower.state_count + bass_state], bass_level) << frame;
    }
    static void expect_flush(int32_t, const Records &) {}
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

// A record ready for its first frame, as the instance leaves it, and closed
// when the test is done with it.
template <typename R> class Ready {
public:
    Ready(int32_t growth, bool offline) : record(R::open(growth, false, offline))
    {
        EXPECT_NE(record, nullptr);
        EXPECT_TRUE(R::reset(record));
        EXPECT_TRUE(R::initialize(record));
        EXPECT_TRUE(R::clear(record));
    }
    ~Ready() { EXPECT_TRUE(R::close(&record)); }
    Ready(const Ready &) = delete;
    Ready &operator=(const Ready &) = delete;
    typename R::Record *get() const { return record; }
    typename R::Record *operator->() const { return record; }

private:
    typename R::Record *record;
};

// Frame n of the piece into both records, which must then answer alike.
template <typename R> void play_both(const Ready<R> &a, const Ready<R> &b, int32_t n)
{
    ASSERT_TRUE(R::play(a.get(), n)) << "frame " << n;
    ASSERT_TRUE(R::play(b.get(), n)) << "frame " << n;
    const Values answer = R::answer(a.get());
    ASSERT_EQ(answer, R::answer(b.get())) << "frame " << n;
    R::expect_answer(n, answer);
}

// Frames first..end-1 hold the same rows in both, and the evidence of the piece.
template <typename R> void expect_same_rows(const Ready<R> &a, const Ready<R> &b, int32_t first, int32_t end)
{
    for (int32_t f = first; f < end; ++f) {
        ASSERT_EQ(R::row(a.get(), f), R::row(b.get(), f)) << "frame " << f;
        R::expect_evidence(a.get(), f);
    }
}

// An offline history of `step` rows at first, fed `frames` frames.
struct Run {
    int32_t step, frames;
};
std::ostream &operator<<(std::ostream &out, const Run &run)
{
    return out << "step " << run.step << ", " << run.frames << " frames";
}

// Rows after growth steps of `step` once `frames` frames are fed.
int32_t grown_rows(int32_t step, int32_t frames) { return step * std::max(1, (frames + step - 1) / step); }

TYPED_TEST(RecognizerFamily, AnOfflineHistoryGrowsByItsStepBeforeItFillsKeepingEveryRow)
{
    using R = TypeParam;
    const Run runs[] = {
        {one_minute, one_minute + 1}, // one minute of frames, then one more
        {4, 9},                       // two growths
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(testing::Message() << run);
        Ready<R> grown(run.step, true), roomy(roomy_rows, true);
        for (int32_t n = 0; n < run.frames; ++n) {
            ASSERT_EQ(grown->capacity, grown_rows(run.step, n)) << "before frame " << n;
            ASSERT_NO_FATAL_FAILURE(play_both(grown, roomy, n));
            ASSERT_EQ(grown->capacity, grown_rows(run.step, n + 1)) << "after frame " << n;
        }
        EXPECT_EQ(R::frames(grown.get()), run.frames);
        expect_same_rows(grown, roomy, 0, run.frames);

        const Records records = R::flushed(grown.get());
        EXPECT_EQ(records, R::flushed(roomy.get()));
        if (run.frames > one_minute) {
            EXPECT_FALSE(records.empty());
        }
        R::expect_flush(run.frames, records);
    }
}

TYPED_TEST(RecognizerFamily, AResizeKeepsTheFramesHeldAndRefusesToHoldFewer)
{
    using R = TypeParam;
    const Run runs[] = {{10, 8}, {64, 40}, {4, 9}, {one_minute, 100}};
    for (const Run &run : runs) {
        SCOPED_TRACE(testing::Message() << run);
        Ready<R> r(run.step, true), roomy(roomy_rows, true);
        for (int32_t n = 0; n < run.frames; ++n) ASSERT_NO_FATAL_FAILURE(play_both(r, roomy, n));
        const int32_t rows = grown_rows(run.step, run.frames);
        ASSERT_EQ(r->capacity, rows);
        for (int32_t fewer : {0, -5, run.frames - 1}) EXPECT_FALSE(R::resize(r.get(), fewer)) << fewer;
        EXPECT_EQ(r->capacity, rows);
        expect_same_rows(r, roomy, 0, run.frames);

        ASSERT_TRUE(R::resize(r.get(), run.frames));
        EXPECT_EQ(r->capacity, run.frames);
        expect_same_rows(r, roomy, 0, run.frames);
        // Full again: the next frame grows the history by one step.
        ASSERT_NO_FATAL_FAILURE(play_both(r, roomy, run.frames));
        EXPECT_EQ(r->capacity, run.frames + run.step);
        EXPECT_EQ(R::frames(r.get()), run.frames + 1);
        ASSERT_TRUE(R::resize(r.get(), 5000));
        EXPECT_EQ(r->capacity, 5000);
        expect_same_rows(r, roomy, 0, run.frames + 1);
    }
}

TYPED_TEST(RecognizerFamily, ARealTimeHistoryIsARingThatNeverGrowsAndFlushesNothing)
{
    using R = TypeParam;
    struct Ring {
        int32_t rows, frames;
    } rings[] = {{one_minute, 3000}, {50, 120}, {30, 50}, {4, 10}, {1, 40}};
    for (const Ring &c : rings) {
        // A ring too small for what a feed reads back is widened, wrapping as far.
        const int32_t rows = std::max(c.rows, R::ring_rows_needed);
        const int32_t frames = c.frames + rows - c.rows;
        SCOPED_TRACE(testing::Message() << rows << " rows, " << frames << " frames");
        Ready<R> ring(rows, false), whole(roomy_rows, R::real_time_rows_are_offline_rows);
        for (int32_t n = 0; n < frames; ++n) {
            ASSERT_NO_FATAL_FAILURE(play_both(ring, whole, n));
            ASSERT_EQ(ring->capacity, rows) << "frame " << n;
            ASSERT_EQ(R::row(ring.get(), n), R::row(whole.get(), n)) << "frame " << n;
        }
        EXPECT_EQ(R::frames(ring.get()), frames);
        expect_same_rows(ring, whole, frames - rows, frames);

        // It holds a ring's worth of frames and cannot shrink below them.
        for (int32_t fewer : {rows - 1, rows / 2}) EXPECT_FALSE(R::resize(ring.get(), fewer)) << fewer;
        EXPECT_TRUE(R::resize(ring.get(), rows));
        EXPECT_EQ(ring->capacity, rows);
        ASSERT_NO_FATAL_FAILURE(play_both(ring, whole, frames));
        ASSERT_EQ(R::row(ring.get(), frames), R::row(whole.get(), frames));

        EXPECT_TRUE(R::flushed(ring.get()).empty());
        if (whole->offline) R::expect_flush(frames + 1, R::flushed(whole.get()));
    }
}

} // namespace
