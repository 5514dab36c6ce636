// One analysis frame of each recognizer in real-time mode (ring histories),
// as the per-hop road runs them.
#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

#include "meter/meter.h"
#include "recognizers/melody.h"

static void BM_MeterFrame(benchmark::State &state)
{
    meter_recognizer *r = meter_recognizer_open(32.0f, 40, 200, 1875, false, false);
    meter_recognizer_reset(r);
    meter_recognizer_initialize(r);
    meter_recognizer_clear(r);
    int32_t n = 0;
    int32_t bpm = 0;
    for (auto _ : state) {
        // An onset every 500 ms, a little noise in between.
        float s = n % 16 == 0 ? 1.0f : 0.01f * (float)(n % 5);
        meter_recognizer_feed(r, s);
        meter_recognizer_tempo(r, &bpm);
        benchmark::DoNotOptimize(bpm);
        ++n;
    }
    meter_recognizer_close(&r);
}
BENCHMARK(BM_MeterFrame);

static void BM_MelodyFrame(benchmark::State &state)
{
    const int32_t lines = (int32_t)state.range(0);
    ombrel_scale scale = {12, 0, -1};
    std::vector<uint8_t> mask(51, 1);
    melody_recognizer *r = melody_recognizer_open(32.0f, 36, 86, lines, &scale, mask.data(), 1875,
                                                  true, false, false, false);
    melody_recognizer_reset(r);
    melody_recognizer_initialize(r);
    melody_recognizer_clear(r);
    std::vector<float> a(51);
    int32_t n = 0;
    uint8_t note = 255;
    for (auto _ : state) {
        // A sung-like frame: a slowly moving note with two harmonics over a floor.
        int32_t k = 20 + (n / 20) % 12;
        for (int32_t i = 0; i < 51; ++i) a[i] = 1e-4f * (float)(1 + (i * 7 + n) % 5);
        a[k] = 0.4f;
        if (k + 12 < 51) a[k + 12] = 0.1f;
        if (k + 19 < 51) a[k + 19] = 0.05f;
        melody_recognizer_feed(r, a.data(), 51, 0.002f);
        melody_recognizer_note(r, 0, &note);
        benchmark::DoNotOptimize(note);
        ++n;
    }
    melody_recognizer_close(&r);
}
BENCHMARK(BM_MelodyFrame)->Arg(1)->Arg(2);
