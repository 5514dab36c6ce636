// Cost of the input-conditioning chain per 512-sample hop at 16 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "effects/effect_chain.h"

namespace {

// The generator starts from a fixed seed, so each call returns the same samples and runs can be
// compared.
std::vector<float> test_signal(size_t n)
{
    // A voice-like tone with some noise, loud enough to engage the dynamics.
    std::vector<float> x(n);
    uint32_t state = 1;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        // Dividing by 2^32 and subtracting 0.5 keeps the noise within ±0.5, so the sum below peaks
        // near 0.425, under full scale.
        const float noise = (float)state / 4294967296.0f - 0.5f;
        x[i] = 0.4f * std::sin(6.2831853f * 220.0f * (float)i / 16000.0f) + 0.05f * noise;
    }
    return x;
}

void BM_EffectChainHop(benchmark::State &state)
{
    effect_chain chain;
    effect_chain_open(&chain, -20.0f, -60.0f);
    effect_chain_load_defaults(&chain);
    // Cleared once, before timing: whatever state the chain keeps carries over from hop to hop, as
    // in continuous input.
    effect_chain_clear(&chain);
    const std::vector<float> source = test_signal(16000);
    std::vector<float> hop(512);
    std::vector<float> b0(512), b1(512), b2(512);
    float *bands[3] = {b0.data(), b1.data(), b2.data()};
    size_t at = 0;
    for (auto _ : state) {
        // The source is read as a loop. At the 32nd hop `at` is 15872, so 128 samples come from
        // the end and 384 from the start; 16000 samples hold 220 whole periods, so the tone
        // continues without a jump. This copy is timed too.
        for (size_t i = 0; i < 512; ++i) hop[i] = source[(at + i) % source.size()];
        at += 512;
        effect_chain_feed(&chain, hop.data(), 512, 1, bands);
        benchmark::DoNotOptimize(hop.data());
    }
    effect_chain_close(&chain);
}
BENCHMARK(BM_EffectChainHop)->Unit(benchmark::kMicrosecond);

void BM_EffectChainHopSilence(benchmark::State &state)
{
    effect_chain chain;
    effect_chain_open(&chain, -20.0f, -60.0f);
    effect_chain_load_defaults(&chain);
    effect_chain_clear(&chain);
    std::vector<float> hop(512, 0.0f);
    std::vector<float> b0(512), b1(512), b2(512);
    float *bands[3] = {b0.data(), b1.data(), b2.data()};
    for (auto _ : state) {
        // Refilled on each pass, so the input is silence whatever the previous feed left in the
        // buffer.
        for (float &v : hop) v = 0.0f;
        effect_chain_feed(&chain, hop.data(), 512, 1, bands);
        benchmark::DoNotOptimize(hop.data());
    }
    effect_chain_close(&chain);
}
BENCHMARK(BM_EffectChainHopSilence)->Unit(benchmark::kMicrosecond);

} // namespace
