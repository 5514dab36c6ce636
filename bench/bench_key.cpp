// One real-time frame of the key recognizer (24 emissions and 24 x 24
// transitions) and one chroma fold of the voice range.
#include <benchmark/benchmark.h>

#include <vector>

#include "meter/chroma.h"
#include "meter/key.h"

namespace {

// Times feeding a 12-bin chroma and reading the key back, then folding note activations into such
// a chroma. Inputs are built before each timed loop.
void BM_KeyRecognizerFrame(benchmark::State &state)
{
    key_recognizer *r = key_recognizer_open(32.0f, 1875, false, false, false);
    key_recognizer_initialize(r);
    key_recognizer_clear(r);
    pitch_class_profile chroma[3] = {};
    for (int i = 0; i < 3; ++i) {
        chroma[i].size = 12;
        for (int p = 0; p < 12; ++p) chroma[i].values[p] = 0.01f;
        // Major triads a fifth apart: pitch classes 0 4 7, then 7 11 2, then 2 6 9.
        chroma[i].values[(7 * i) % 12] += 0.3f;
        chroma[i].values[(7 * i + 4) % 12] += 0.3f;
        chroma[i].values[(7 * i + 7) % 12] += 0.3f;
    }
    int frame = 0;
    ombrel_key key;
    for (auto _ : state) {
        // Each chord holds for 500 frames; frame 1500 returns to the first.
        key_recognizer_feed(r, &chroma[(frame++ / 500) % 3]);
        key_recognizer_key(r, &key);
        benchmark::DoNotOptimize(key);
    }
    key_recognizer_close(&r);
}
BENCHMARK(BM_KeyRecognizerFrame);

void BM_ChromaVoiceRange(benchmark::State &state)
{
    std::vector<float> activations(51, 1.0f / 8388608.0f);
    // Offsets from note 36: notes 60, 64 and 67.
    activations[24] = activations[28] = activations[31] = 1.0f;
    pitch_class_profile chroma;
    for (auto _ : state) {
        compute_chroma(activations.data(), 36, 86, true, &chroma);
        benchmark::DoNotOptimize(chroma);
    }
}
BENCHMARK(BM_ChromaVoiceRange);

} // namespace
