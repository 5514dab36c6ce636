// Per-hop cost of the spectral front end at the processor's geometry
// (48 kHz, hop 512, window 2048, FFT 4096, voice 36..86, penalties 1.0,
// at most 100 passes, tolerance 0.001), on a sung-like signal.
#include "spectral/front_end.h"
#include "spectral/resampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Shared by run_hops and front_end_initialisation, so their figures describe the same geometry;
// the braces zero whatever fields are not set here.
front_end_config processor_config(int32_t rate = 48000)
{
    front_end_config c{};
    c.sample_rate = rate;
    c.max_block = 512;
    c.channels = 1;
    c.hop = 512;
    c.window_length = 2048;
    c.fft_size = 4096;
    c.instrument_type = 2;
    c.lowest_note = 36;
    c.highest_note = 86;
    c.concert_pitch = 440.0f;
    c.highest_frequency = 8000.0f;
    c.asymmetric_window = true;
    c.harmonic_count = 31;
    c.harmonic_decay = 2.0f;
    c.target_level = -20.0f;
    c.smoothing_time = 500.0f;
    return c;
}

// A melody of harmonic notes with vibrato, breaths between phrases and a
// little noise: 20 s at 48 kHz.
std::vector<float> sung_like(int rate)
{
    // Sixteen notes of 1.25 s fill the 20 s exactly.
    const int notes[] = {57, 60, 62, 64, 62, 60, 57, 55, 57, 64, 67, 69, 67, 64, 62, 60};
    std::vector<float> x((size_t)rate * 20);
    double phase = 0.0;
    // The seed must not be zero, since xorshift never leaves zero; being fixed, it gives the same
    // noise on every run.
    uint32_t seed = 7;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = (double)i / rate;
        const int index = (int)(t / 1.25) % 16;
        const double within = std::fmod(t, 1.25);
        // Each note ramps up over 50 ms (0.5 at 25 ms), holds until 1.05 s, then leaves 0.2 s of
        // noise alone.
        const double envelope = within < 1.05 ? std::min(1.0, within / 0.05) : 0.0;
        const double cents = 30.0 * std::sin(2.0 * M_PI * 5.5 * t);
        const double f = 440.0 * std::pow(2.0, (notes[index] - 69 + cents / 100.0) / 12.0);
        // The phase is summed sample by sample because f moves with the vibrato; taking it as f
        // times t would make it jump as the frequency changes.
        phase += 2.0 * M_PI * f / rate;
        double s = 0.0;
        for (int k = 1; k <= 10 && k * f < rate / 2; ++k) s += std::sin(k * phase) / (k * k);
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double noise = ((double)seed / 4294967296.0 - 0.5) * 0.004;
        x[i] = (float)(0.12 * envelope * s + noise);
    }
    return x;
}

// Times the whole path of a hop: input copied in, resampled, analysed, phases kept. The signal is
// built before the loop, so its cost stays out of the figures.
void run_hops(benchmark::State &state, float tolerance, int32_t rate = 48000)
{
    front_end fe{};
    const front_end_config c = processor_config(rate);
    if (!front_end_initialize(&fe, &c)) {
        state.SkipWithError("initialisation refused");
        return;
    }
    decomposition_settings s;
    // Defaults go in first, or they would overwrite the settings chosen below.
    decomposition_settings_defaults(&s);
    s.mode = 3;
    s.weight_1 = s.weight_2 = s.weight_3 = 1.0f;
    s.max_iterations = 100;
    s.tolerance = tolerance;
    const std::vector<float> x = sung_like(rate);
    size_t at = 0;
    double worst = 0.0;
    int64_t hops = 0, passes = 0;
    for (auto _ : state) {
        const int32_t d = front_end_input_size(&fe);
        // Starts the signal over when less than a full hop is left, so no read passes its end.
        if (at + (size_t)d > x.size()) at = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < d; ++i) fe.mono_input[i] = x[at + (size_t)i];
        front_end_resample(&fe);
        front_end_analyse(&fe, fe.hop_output, &s);
        front_end_keep_phases(&fe);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        // The library's own time is an average over the iterations, which would hide a single slow
        // hop.
        if (us > worst) worst = us;
        at += (size_t)d;
        ++hops;
        passes += fe.decomposition.passes;
        benchmark::DoNotOptimize(fe.activations[0]);
    }
    state.counters["worst_us"] = worst;
    state.counters["passes_per_hop"] = hops ? (double)passes / (double)hops : 0.0;
    front_end_finalize(&fe);
}

void front_end_hop(benchmark::State &state) { run_hops(state, 0.001f); }
void front_end_hop_all_passes(benchmark::State &state) { run_hops(state, 0.0f); }
// 44.1 kHz adds the interpolation stage in front of the decimation.
void front_end_hop_44100(benchmark::State &state) { run_hops(state, 0.001f, 44100); }

// Finalize sits inside the timed loop, so the figure covers set-up and release together.
void front_end_initialisation(benchmark::State &state)
{
    const front_end_config c = processor_config();
    for (auto _ : state) {
        front_end fe{};
        front_end_initialize(&fe, &c);
        benchmark::DoNotOptimize(fe.dictionary);
        front_end_finalize(&fe);
    }
}

// One hop of the converter alone, 512 outputs at 16 kHz from `rate`; the
// lane width as the processor allows (arg 1) or forced to four (arg 0).
void resampler_hop(benchmark::State &state)
{
    const int32_t rate = (int32_t)state.range(0);
    resampler *r = resampler_open(rate, 16000, 512);
    if (!r) {
        state.SkipWithError("rate refused");
        return;
    }
    // The argument can only narrow the lanes: a processor without the wide form stays at four even
    // with arg 1.
    r->wide = r->wide && state.range(1) != 0;
    const std::vector<float> x = sung_like(rate);
    std::vector<float> out(512);
    size_t at = 0;
    for (auto _ : state) {
        // Asked for on each pass because the count need not be constant: 512 outputs at 16 kHz
        // last 32 ms, which is 1536 inputs at 48 kHz but 1411.2 at 44.1 kHz.
        const int32_t d = resampler_input_size(r, 512);
        if (at + (size_t)d > x.size()) at = 0;
        benchmark::DoNotOptimize(resampler_process(r, x.data() + at, d, out.data(), 512));
        at += (size_t)d;
    }
    resampler_close(&r);
}

} // namespace

BENCHMARK(resampler_hop)->Args({44100, 1})->Args({44100, 0})->Args({48000, 1})->Args({48000, 0})
    ->Unit(benchmark::kMicrosecond);
// A fixed iteration count makes each run cover the same hops, so worst_us and passes_per_hop can
// be compared between runs.
BENCHMARK(front_end_hop)->Unit(benchmark::kMicrosecond)->Iterations(6000);
BENCHMARK(front_end_hop_all_passes)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(front_end_hop_44100)->Unit(benchmark::kMicrosecond)->Iterations(6000);
BENCHMARK(front_end_initialisation)->Unit(benchmark::kMillisecond);
