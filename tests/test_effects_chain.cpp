// The effect chain as the instance uses it: its settings keys, one hop
// through the modules in order, and its share of the latency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/effect_chain.h"
#include "support/signals.h"
#include "support/slots.h"

namespace {

// Runs one chain through its open, set, get, feed and close calls and compares what comes back
// with values worked out by hand. SetUp opens the chain, loads the defaults and clears the signal
// state, so a test starts from known settings and silence. The set and get helpers fail the test
// if the chain does not claim a key, and report separately whether the value was accepted. The
// feed helper overwrites its signal in place, hop by hop, with the three band buffers as scratch
// space. Tests about a single module call all_off first and then switch on what they need.
struct EffectChain : testing::Test {
    effect_chain chain;
    std::vector<float> b0 = std::vector<float>(512), b1 = std::vector<float>(512),
                       b2 = std::vector<float>(512);
    // Declared after the three vectors because members are initialised in declaration order. The
    // pointers go stale if a vector is ever resized.
    float *bands[3] = {b0.data(), b1.data(), b2.data()};

    void SetUp() override
    {
        // The -60 is the level that the silence test at the end expects the input level to settle
        // at.
        effect_chain_open(&chain, -20.0f, -60.0f);
        effect_chain_load_defaults(&chain);
        effect_chain_clear(&chain);
    }
    void TearDown() override
    {
        // Close has to null the module pointers, so that a closed chain holds no dangling ones.
        effect_chain_close(&chain);
        EXPECT_EQ(nullptr, chain.amplifier);
        EXPECT_EQ(nullptr, chain.limiter);
    }

    // Two answers come back from one call: the return value says whether the key belongs to the
    // chain, result says whether the value was taken. A refused value therefore yields false here
    // without failing the test.
    bool set(int32_t key, ombrel_value v)
    {
        bool result = false;
        EXPECT_TRUE(effect_chain_set_key(&chain, key, v, &result)) << key;
        return result;
    }
    // Returns the slot; ok receives the result.
    std::vector<char> get(int32_t key, bool &ok, int32_t band = 0)
    {
        // The slot carries data both ways: the band index goes in through its first four bytes,
        // and the value comes out over it. Eight bytes leave room for a 64-bit pointer.
        std::vector<char> slot(8, 0);
        std::memcpy(slot.data(), &band, sizeof band);
        ok = false;
        EXPECT_TRUE(effect_chain_get_key(&chain, key, slot.data(), &ok)) << key;
        return slot;
    }
    int32_t get_int(int32_t key)
    {
        bool ok;
        std::vector<char> slot = get(key, ok);
        EXPECT_TRUE(ok) << key;
        return slots::read_int(slot.data());
    }
    float get_float(int32_t key)
    {
        bool ok;
        std::vector<char> slot = get(key, ok);
        EXPECT_TRUE(ok) << key;
        return slots::read_float(slot.data());
    }
    const float *get_pointer(int32_t key, int32_t band, bool &ok)
    {
        std::vector<char> slot = get(key, ok, band);
        const float *p;
        // Copied rather than cast, since a char buffer may not be read as a pointer object. When
        // ok is false the result is meaningless and callers must not use it.
        std::memcpy(&p, slot.data(), sizeof p);
        return p;
    }
    void feed(std::vector<float> &x)
    {
        // The last hop may be short: 8000 samples make 15 hops of 512 and one of 320.
        for (size_t at = 0; at < x.size(); at += 512)
            effect_chain_feed(&chain, x.data() + at, (int32_t)std::min<size_t>(512, x.size() - at), 1,
                              bands);
    }
    void all_off()
    {
        // ASSERT_TRUE leaves only this helper when it fails, so the calling test would carry on
        // with some modules still active.
        for (int32_t key : {OMBREL_KEY_LOW_CUT_FILTER, OMBREL_KEY_NOISE_GATE, OMBREL_KEY_CROSSOVER,
                            OMBREL_KEY_EQUALIZER, OMBREL_KEY_COMPRESSOR, OMBREL_KEY_LIMITER,
                            OMBREL_KEY_AMPLIFIER})
            ASSERT_TRUE(set(key, ombrel_bool(false)));
    }
};

TEST_F(EffectChain, DefaultsThroughTheKeys)
{
    // Raw key numbers instead of the named constants, so that renumbering a key shows up here.
    const struct {
        int32_t key;
        int32_t value;
    } ints[] = {{7, 0},  {9, 0},  {11, 1}, {13, 2}, {14, 1}, {15, 1}, {16, 1}, {47, 1},
                {48, 1}, {49, 0}, {50, 2}, {62, 1}, {65, 1}, {68, 1}, {69, 1}, {70, 1},
                {115, 200}, {119, 200}};
    for (const auto &c : ints) EXPECT_EQ(c.value, get_int(c.key)) << c.key;
    // Keys 83 to 85 are derived from threshold and ratio rather than stored defaults: (-20 + 40) *
    // (1 - 1/20) gives 19 dB, capped at 12.
    const struct {
        int32_t key;
        float value;
    } floats[] = {{8, 0.0f},    {12, 20.0f},  {51, 261.63f}, {52, 698.46f}, {53, 2093.0f},
                  {54, 0.5f},   {55, 0.5f},   {56, 0.5f},    {57, 0.0f},    {58, 0.0f},
                  {59, 0.0f},   {66, 698.46f}, {67, 0.35355339f}, {71, -40.0f}, {72, -40.0f},
                  {73, -40.0f}, {74, 20.0f},  {75, 20.0f},   {76, 20.0f},   {77, 200.0f},
                  {78, 20.0f},  {79, 10.0f},  {80, 1000.0f}, {81, 500.0f},  {82, 200.0f},
                  {83, 12.0f},  {84, 12.0f},  {85, 12.0f},   {92, -100.0f}, {97, -70.0f}};
    for (const auto &c : floats) EXPECT_NEAR(c.value, get_float(c.key), 1e-4f) << c.key;
    EXPECT_EQ(56.0f, effect_chain_delay(&chain)); // 2 + 6 + 4 + 44
}

TEST_F(EffectChain, OnKeysStoreTheInverseOfBypass)
{
    EXPECT_TRUE(set(OMBREL_KEY_AMPLIFIER, ombrel_bool(true)));
    EXPECT_EQ(1, get_int(OMBREL_KEY_AMPLIFIER));
    char slot[8];
    // Reads the flag from the module itself, beneath the key layer: a key that reads 1 must be
    // stored as bypass 0.
    ASSERT_TRUE(amplifier_get(chain.amplifier, AMPLIFIER_BYPASS, slot));
    int32_t bypass;
    std::memcpy(&bypass, slot, sizeof bypass);
    EXPECT_EQ(0, bypass);
    for (int32_t key : {9, 11, 14, 15, 16, 47, 62, 65, 68, 69, 70}) {
        EXPECT_TRUE(set(key, ombrel_bool(false))) << key;
        EXPECT_EQ(0, get_int(key)) << key;
        // The 7 must read back as 1, so the setting is reduced to a flag and not kept as a number.
        EXPECT_TRUE(set(key, ombrel_int(7))) << key; // any non-zero low word
        EXPECT_EQ(1, get_int(key)) << key;
    }
    // The loop left key 69 on, so the middle band's limiter is active until the next set turns it
    // off.
    EXPECT_FALSE(chain.crossover->band_limiters[1]->bypass);
    ASSERT_TRUE(set(69, ombrel_bool(false)));
    EXPECT_TRUE(chain.crossover->band_limiters[1]->bypass);
}

TEST_F(EffectChain, RefusedAndSilentKeys)
{
    EXPECT_FALSE(set(83, ombrel_float(3.0f)));
    // Ratio 10 would give 20 * 0.9 = 18 dB of makeup, which the cap holds at 12. Ratio 1.5 gives
    // 20 / 3 = 6.667, below the cap.
    EXPECT_TRUE(set(74, ombrel_float(10.0f)));
    EXPECT_EQ(12.0f, get_float(83));
    EXPECT_TRUE(set(74, ombrel_float(1.5f)));
    EXPECT_NEAR(6.667f, get_float(83), 1e-3f);
    // The default quality of 0.354 lies below the range this key accepts, so once it is changed
    // only loading the defaults restores it.
    EXPECT_FALSE(set(67, ombrel_float(1.0f)));
    EXPECT_TRUE(set(67, ombrel_float(1.5f)));
    EXPECT_EQ(1.5f, get_float(67));
    EXPECT_FALSE(set(66, ombrel_float(19.0f)));
    EXPECT_FALSE(set(51, ombrel_float(8000.1f)));
    EXPECT_FALSE(set(57, ombrel_float(18.5f)));
    EXPECT_FALSE(set(54, ombrel_float(0.0f)));
    EXPECT_FALSE(set(12, ombrel_float(-5.0f)));
    EXPECT_FALSE(set(13, ombrel_int(3)));
    // Ratios that divide by zero or expand, and negative times.
    for (int32_t key : {74, 75, 76}) {
        // Key 74 holds 1.5 from the steps above while the others still hold 20, so a refusal that
        // fell back to the default would be noticed.
        const float before = get_float(key);
        for (float bad : {0.0f, 0.5f, NAN}) EXPECT_FALSE(set(key, ombrel_float(bad))) << key << bad;
        EXPECT_EQ(before, get_float(key));
    }
    EXPECT_EQ(1.5f, get_float(74));
    EXPECT_EQ(20.0f, get_float(75));
    EXPECT_FALSE(set(77, ombrel_float(-1.0f)));
    EXPECT_EQ(200.0f, get_float(77));
    // Results: a set is accepted and ignored.
    for (int32_t key : {92, 97, 115, 116, 117, 118, 119, 120}) EXPECT_TRUE(set(key, ombrel_float(1)));
    EXPECT_EQ(-100.0f, get_float(92));
    // Keys that are not the chain's.
    bool result = true;
    char slot[8] = {0};
    // The return value is what counts here. A null slot makes no difference for a foreign key,
    // which stays unclaimed.
    for (int32_t key : {0, 1, 6, 10, 17, 46, 60, 61, 63, 64, 86, 91, 93, 96, 98, 114, 121}) {
        EXPECT_FALSE(effect_chain_set_key(&chain, key, ombrel_int(1), &result)) << key;
        EXPECT_FALSE(effect_chain_get_key(&chain, key, slot, &result)) << key;
        EXPECT_FALSE(effect_chain_get_key(&chain, key, nullptr, &result)) << key;
    }
    // A null slot for one of ours: claimed, and refused.
    result = true;
    // result starts as true, so finding false afterwards proves that the call wrote it.
    EXPECT_TRUE(effect_chain_get_key(&chain, 8, nullptr, &result));
    EXPECT_FALSE(result);
}

TEST_F(EffectChain, CurveAndLevelKeysReadTheBandFromTheSlot)
{
    bool ok;
    // Band -1 selects the sum over all equalizer bands. Addresses are compared, not contents: the
    // getter hands out the equalizer's own array, not a copy.
    const float *total = get_pointer(116, -1, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(chain.equalizer->total_response, total);
    EXPECT_EQ(chain.equalizer->band_response[2], get_pointer(116, 2, ok));
    EXPECT_TRUE(ok);
    get_pointer(116, 3, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(chain.crossover->band_response[1], get_pointer(120, 1, ok));
    EXPECT_TRUE(ok);
    get_pointer(120, 3, ok);
    EXPECT_FALSE(ok);
    // The crossover has no total curve, so -1 is refused here although key 116 accepts it.
    get_pointer(120, -1, ok);
    EXPECT_FALSE(ok);
    // After one hop the band levels hold three RMS values.
    std::vector<float> x = signals::noise(512.0f / 16000.0f, 16000, 0.3f);
    // 512/16000 s at 16 kHz is exactly one hop, so the levels come from a single feed.
    feed(x);
    const float *in = get_pointer(117, 0, ok);
    EXPECT_TRUE(ok);
    const float *out = get_pointer(118, 0, ok);
    EXPECT_TRUE(ok);
    for (int b = 0; b < 3; ++b) {
        EXPECT_GT(in[b], 0.0f) << b;
        EXPECT_GT(out[b], 0.0f) << b;
        EXPECT_LT(in[b], 0.3f) << b;
    }
}

TEST_F(EffectChain, EverythingOffPassesTheHopUnchanged)
{
    all_off();
    std::vector<float> x = signals::noise(0.5f, 16000, 0.9f);
    std::vector<float> y = x;
    feed(y);
    // Exact equality: a bypassed module may add neither rounding nor delay, not even the limiter's
    // look-ahead.
    EXPECT_EQ(x, y);
    EXPECT_EQ(-100.0f, get_float(92)); // a bypassed compressor leaves its detector
}

TEST_F(EffectChain, TheAmplifierRunsBeforeTheNoiseGate)
{
    all_off();
    ASSERT_TRUE(set(OMBREL_KEY_NOISE_GATE, ombrel_bool(true)));
    ASSERT_TRUE(set(OMBREL_KEY_AMPLIFIER, ombrel_bool(true)));
    // 30 dB is a factor of 31.6, which takes 0.00316 to 0.1, or -50 dBFS to -20.
    ASSERT_TRUE(set(OMBREL_KEY_AMPLIFIER_GAIN, ombrel_float(30.0f)));
    // -50 dBFS peaks: gated alone, kept once the amplifier lifts them.
    std::vector<float> x = signals::sine(440.0f, 2.0f, 16000, 0.00316f);
    std::vector<float> y = x;
    feed(y);
    // One period of 440 Hz is about 36 samples, so the last 100 hold more than two full periods
    // and include a crest.
    const size_t last = y.size() - 100;
    float peak = 0.0f;
    for (size_t i = last; i < y.size(); ++i) peak = std::fmax(peak, std::fabs(y[i]));
    EXPECT_NEAR(0.1f, peak, 0.005f);
    // Without the lift the gate closes.
    ASSERT_TRUE(set(OMBREL_KEY_AMPLIFIER, ombrel_bool(false)));
    // Starts again from the untouched copy, because feed overwrote y. The chain is not cleared, so
    // the gate has to close from the state the lifted signal left it in.
    y = x;
    feed(y);
    peak = 0.0f;
    for (size_t i = last; i < y.size(); ++i) peak = std::fmax(peak, std::fabs(y[i]));
    // The factor 0.8 asks for a drop of about 2 dB, enough to show the gate acting without fixing
    // its depth.
    EXPECT_LT(peak, 0.00316f * 0.8f);
}

TEST_F(EffectChain, LowCutRemovesDcAheadOfTheRest)
{
    all_off();
    ASSERT_TRUE(set(OMBREL_KEY_LOW_CUT_FILTER, ombrel_bool(true)));
    std::vector<float> x(16000, 0.5f);
    feed(x);
    // One second lets the filter settle; 0.5 down to 1e-4 is a reduction of 74 dB.
    EXPECT_LT(std::fabs(x.back()), 1e-4f);
}

TEST_F(EffectChain, DefaultChainKeepsLoudInputBoundedAndReportsItsLevel)
{
    std::vector<float> x = signals::harmonic(220.0f, 2.0f, 16000, 8, 1.0f);
    std::vector<float> y = x;
    feed(y);
    float peak = 0.0f;
    for (size_t i = 0; i < y.size(); ++i) {
        ASSERT_TRUE(std::isfinite(y[i]));
        // Peaks count only in the second half, once the gains have settled, while finiteness is
        // checked on every sample.
        if (i > y.size() / 2) peak = std::fmax(peak, std::fabs(y[i]));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 1.0f);
    const float level = get_float(OMBREL_KEY_INPUT_LEVEL);
    EXPECT_GT(level, -40.0f);
    EXPECT_LT(level, 0.0f);
    // Clearing forgets the signal; loading defaults undoes settings.
    effect_chain_clear(&chain);
    // -100 marks a detector that has seen no signal. Silence that was actually processed reads -60
    // instead.
    EXPECT_EQ(-100.0f, get_float(OMBREL_KEY_INPUT_LEVEL));
    // The low cut delays by as many samples as its order, so the sum becomes 1 + 6 + 4 + 44 = 55.
    ASSERT_TRUE(set(OMBREL_KEY_LOW_CUT_ORDER, ombrel_int(1)));
    EXPECT_EQ(55.0f, effect_chain_delay(&chain));
    ASSERT_TRUE(set(OMBREL_KEY_EQ_BAND2_GAIN, ombrel_float(6.0f)));
    ASSERT_TRUE(set(OMBREL_KEY_AMPLIFIER, ombrel_bool(true)));
    effect_chain_load_defaults(&chain);
    EXPECT_EQ(56.0f, effect_chain_delay(&chain));
    EXPECT_EQ(0.0f, get_float(OMBREL_KEY_EQ_BAND2_GAIN));
    EXPECT_EQ(0, get_int(OMBREL_KEY_AMPLIFIER));
}

// Every module is a per-sample recursion, so the hop size cannot change the
// output: one-sample hops give exactly what whole hops give.
TEST_F(EffectChain, OneSampleHopsMatchWholeHops)
{
    std::vector<float> x = signals::harmonic(196.0f, 0.5f, 16000, 6, 0.8f);
    std::vector<float> whole = x;
    feed(whole);
    // Both runs must start from the same filter and detector state, or the first samples would
    // already differ. Clearing keeps the settings.
    effect_chain_clear(&chain);
    std::vector<float> single = x;
    for (size_t i = 0; i < single.size(); ++i) effect_chain_feed(&chain, &single[i], 1, 1, bands);
    effect_chain_feed(&chain, single.data(), 0, 1, bands); // nothing to do
    EXPECT_EQ(whole, single);
    bool ok;
    // The last real hop had one sample and the one after it none. An RMS divided by that zero
    // count would show up here as NaN.
    const float *levels = get_pointer(OMBREL_KEY_CROSSOVER_LEVELS_IN, 0, ok);
    for (int b = 0; b < 3; ++b) EXPECT_TRUE(std::isfinite(levels[b]));
}

TEST_F(EffectChain, SilenceAfterLoudInputStaysFinite)
{
    std::vector<float> x = signals::noise(1.0f, 16000, 1.0f);
    signals::append(x, signals::silence(30.0f, 16000));
    feed(x);
    for (float v : x) ASSERT_TRUE(std::isfinite(v));
    // The detector stops at its noise level of -60 dB instead of following 30 seconds of silence
    // further down.
    EXPECT_NEAR(-60.0f, get_float(OMBREL_KEY_INPUT_LEVEL), 0.01f);
}

} // namespace
