// One real-time frame of the multi-pitch recognizer over the piano range:
// the forward step and the events of the frame, with notes coming and going.
#include <benchmark/benchmark.h>

#include <vector>

#include "recognizers/guitar_fingering.h"
#include "recognizers/multi_pitch.h"

namespace {

void BM_MultiPitchFramePiano(benchmark::State &state)
{
    multi_pitch_recognizer *r =
        multi_pitch_recognizer_open(32.0f, 21, 108, 0, 10, 1875, false, false, false, stderr);
    multi_pitch_recognizer_initialize(r);
    multi_pitch_recognizer_clear(r);
    std::vector<ombrel_event> events((size_t)multi_pitch_recognizer_event_capacity(r));
    // Eight frames of chords that change every other frame.
    std::vector<std::vector<float>> frames(8, std::vector<float>(88, 1.1920929e-7f));
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t n = (f / 2) % 4; n < 88; n += 7) frames[f][n] = 0.3f + 0.05f * (float)(n % 5);
    size_t f = 0;
    int64_t total_events = 0;
    for (auto _ : state) {
        const std::vector<float> &a = frames[f++ % frames.size()];
        multi_pitch_recognizer_feed(r, a.data(), 88, 0.02f);
        int32_t count = 0;
        multi_pitch_recognizer_get_events(r, events.data(), &count);
        total_events += count;
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["events/frame"] =
        benchmark::Counter((double)total_events / (double)state.iterations());
    multi_pitch_recognizer_close(&r);
}
BENCHMARK(BM_MultiPitchFramePiano);

// A six-note chord on a 24-fret guitar: the worst frame of the fingering.
void BM_FingeringSixNoteChord(benchmark::State &state)
{
    static const uint8_t tuning[6] = {40, 45, 50, 55, 59, 64};
    std::vector<multi_pitch_note_state> states(49);
    for (int n : {43, 47, 50, 55, 59, 67}) states[(size_t)(n - 40)].sounding = 1;
    guitar_fingering *g = guitar_fingering_open(tuning, 6, 24, 40, 88, states.data(), false);
    ombrel_event on = {2, 0.0f, 67, 0.5f, -1, 0};
    for (auto _ : state) {
        guitar_fingering_clear(g);
        benchmark::DoNotOptimize(guitar_fingering_assign(g, &on, 1, 0.0f));
    }
    guitar_fingering_close(&g);
}
BENCHMARK(BM_FingeringSixNoteChord);

} // namespace
