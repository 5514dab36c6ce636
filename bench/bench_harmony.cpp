// Cost of one harmony recognizer frame (emissions, every transition, the
// normalisation and the chord query) on a real-time ring.
#include <benchmark/benchmark.h>

#include "recognizers/harmony.h"

// Opening and preparing the recognizer stay outside the timed loop; `core_only` is the only
// setting that differs between the two benchmarks.
static void harmony_frame(benchmark::State &state, bool core_only)
{
    harmony_recognizer *r =
        harmony_recognizer_open(32.0f, "", core_only, false, false, 1875, false, false, false);
    harmony_recognizer_reset(r);
    harmony_recognizer_initialize(r);
    harmony_recognizer_clear(r);
    pitch_class_profile chords[3] = {};
    // The -1 pads a three-tone chord to four entries and is skipped when the profile is filled.
    const int tones[3][4] = {{0, 4, 7, -1}, {9, 0, 4, -1}, {7, 11, 2, 5}};
    for (int k = 0; k < 3; ++k) {
        chords[k].size = 12;
        for (int t : tones[k])
            if (t >= 0) chords[k].values[t] = 0.25f;
    }
    int64_t frame = 0;
    harmony_chord out{};
    for (auto _ : state) {
        // Each chord is held for 40 frames: frames 0 to 39 use the first, 40 to 79 the second, and
        // frame 120 returns to the first.
        harmony_recognizer_feed(r, &chords[(frame / 40) % 3], 0.001f);
        benchmark::DoNotOptimize(harmony_recognizer_chord(r, &out));
        ++frame;
    }
    // One iteration is one frame, so the item rate reads as frames per second.
    state.SetItemsProcessed(state.iterations());
    harmony_recognizer_close(&r);
}

static void BM_harmony_frame_core(benchmark::State &state) { harmony_frame(state, true); }
static void BM_harmony_frame_full(benchmark::State &state) { harmony_frame(state, false); }
BENCHMARK(BM_harmony_frame_core);
BENCHMARK(BM_harmony_frame_full);
