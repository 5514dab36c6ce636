// One hop of the whole real-time road as the plug-in runs it: 48 kHz mono
// input in 512-frame blocks (three blocks make one 32 ms hop), hop 512,
// window 2048, FFT 4096, the voice 36..86, the plug-in's real-time settings,
// over a sung-like melody. Variants: every decomposition pass taken (no
// early stop), and multi-pitch plus harmony on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis_setup.h"
#include "instance/instance.h"

namespace {

constexpr int32_t rate = 48000;
constexpr int32_t block = 512;
constexpr int32_t blocks_per_hop = 3; // 1536 input frames give 512 at 16 kHz

// 20 s of a sung-like line: harmonic notes (partials falling as 1/k) with
// delayed vibrato, short glides between legato notes, breaths between
// phrases and faint noise. 20 s is a whole number of blocks, so the loop
// keeps the hop boundaries where they were.
std::vector<float> sung_like()
{
    static const int notes[] = {57, 60, 62, 64, 62, 60, 57, 55, 57, 64, 67, 69, 71, 69, 67, 64,
                                62, 60, 59, 57, 52, 55, 57, 60, 64, 62, 60, 57, 55, 52};
    static const float beats[] = {1, 0.5f, 0.5f, 1, 1, 2, 1, 1, 1.5f, 0.5f, 1, 1, 2, 1, 0.5f,
                                  0.5f, 1, 1, 1, 2, 1, 1, 1, 0.5f, 0.5f, 1, 1, 1, 1, 2};
    const int count = (int)(sizeof notes / sizeof notes[0]);
    const double beat_s = 60.0 / 96.0;
    const size_t length = (size_t)rate * 20;
    std::vector<float> out(length, 0.0f);
    uint32_t seed = 12345u;
    double phase = 0.0, previous_hz = 0.0, t0 = 0.0;
    for (int i = 0; t0 < 20.0; i = (i + 1) % count) {
        const double hz = 440.0 * std::pow(2.0, (notes[i] - 69) / 12.0);
        const double duration = beats[i] * beat_s;
        const bool breath = i % 8 == 7; // a gap after every eighth note
        const double sounding = breath ? duration - 0.12 : duration;
        const size_t first = (size_t)(t0 * rate);
        const size_t last = std::min(length, (size_t)((t0 + sounding) * rate));
        for (size_t n = first; n < last; ++n) {
            const double t = (double)(n - first) / rate;
            double cents = 40.0 * std::min(1.0, std::max(0.0, (t - 0.15) / 0.2)) *
                           std::sin(2.0 * M_PI * 5.5 * t);
            if (previous_hz > 0.0 && t < 0.04)
                cents += 1200.0 * std::log2(previous_hz / hz) * (1.0 - t / 0.04);
            const double f = hz * std::pow(2.0, cents / 1200.0);
            phase += 2.0 * M_PI * f / rate;
            const double attack = std::min(1.0, t / 0.03);
            const double release = std::min(1.0, (double)(last - n) / rate / 0.03);
            double s = 0.0;
            for (int k = 1; k <= 12 && k * f < 0.45 * rate; ++k) s += std::sin(k * phase) / k;
            out[n] = (float)(0.25 * attack * (breath ? release : 1.0) * s);
        }
        previous_hz = breath ? 0.0 : hz;
        t0 += duration;
    }
    for (float &x : out) {
        seed = seed * 1664525u + 1013904223u;
        x += 0.001f * ((float)(seed >> 8) / 16777216.0f - 0.5f);
    }
    return out;
}

const std::vector<float> &signal()
{
    static const std::vector<float> s = sung_like();
    return s;
}

enum variant { plain = 0, all_passes = 1, notes_chords = 2 };

ombrel_instance *road_instance(int flags)
{
    ombrel_instance *in = ombrel_open(rate, block);
    analysis_setup::apply_realtime_settings(in);
    analysis_setup::apply_key_and_scale(in, analysis_setup::Scale{});
    // A tolerance of 0 never stops the decomposition before its limit.
    if (flags & all_passes) ombrel_set(in, OMBREL_KEY_TOLERANCE, ombrel_float(0.0f));
    if (flags & notes_chords) {
        ombrel_set(in, OMBREL_KEY_NOTES, ombrel_int(1));
        ombrel_set(in, OMBREL_KEY_CHORDS, ombrel_int(1));
    }
    ombrel_instrument voice;
    if (!analysis_setup::initialize_voice(in, &voice)) ombrel_close(&in);
    return in;
}

void run_road(benchmark::State &state, int flags)
{
    ombrel_instance *in = road_instance(flags);
    if (!in) {
        state.SkipWithError("the analysis could not be initialised");
        return;
    }
    const std::vector<float> &s = signal();
    const size_t blocks = s.size() / block;
    size_t next = 0;
    int32_t events = 0;
    // Two seconds first, so the recognizers and the warm-started
    // decomposition are past their first frames.
    for (; next < 2 * rate / block; ++next) ombrel_process(in, &s[next * block], block, &events);

    const int32_t hops_before = in->frame_counter;
    int64_t passes = 0, event_total = 0, notes_heard = 0;
    double worst_ms = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks_per_hop; ++b) {
            ombrel_event *e = ombrel_process(in, &s[(next % blocks) * block], block, &events);
            if (!e) {
                state.SkipWithError("the road refused a block");
                ombrel_close(&in);
                return;
            }
            benchmark::DoNotOptimize(e);
            event_total += events;
            ++next;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst_ms = std::max(worst_ms, ms);
        passes += in->spectral.decomposition.passes;
        int32_t note = -1;
        ombrel_get(in, OMBREL_KEY_CURRENT_NOTE, &note);
        notes_heard += note >= 0;
    }
    const double iterations = (double)state.iterations();
    const double hops = (double)(in->frame_counter - hops_before);
    state.counters["hops/iter"] = hops / iterations;
    state.counters["passes/hop"] = (double)passes / iterations;
    state.counters["worst_ms"] = worst_ms;
    state.counters["note_hops%"] = 100.0 * (double)notes_heard / iterations;
    if (flags & notes_chords) state.counters["events/hop"] = (double)event_total / iterations;
    ombrel_close(&in);
}

void BM_RoadHop(benchmark::State &state) { run_road(state, plain); }
void BM_RoadHopAllPasses(benchmark::State &state) { run_road(state, all_passes); }
void BM_RoadHopNotesChords(benchmark::State &state) { run_road(state, notes_chords); }
void BM_RoadHopNotesChordsAllPasses(benchmark::State &state) { run_road(state, notes_chords | all_passes); }

BENCHMARK(BM_RoadHop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadHopAllPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadHopNotesChords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadHopNotesChordsAllPasses)->Unit(benchmark::kMillisecond);

} // namespace
