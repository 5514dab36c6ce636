// The contract every effect module shares: null records, unknown parameters,
// close nulling the caller's pointer, and the exact settings print-outs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "effects/effect_chain.h"

namespace {

// Holds the effect modules to shared conventions by calling them with null records, unknown keys
// and closed handles, and compares what they print character by character. The text comes from
// captured, which redirects stdout, runs the action and returns the output. Google Test allows one
// stdout capture at a time, so an action must not call captured itself, and an EXPECT that fails
// inside an action prints into the captured text. Results leave an action through variables it
// holds by reference. Several tests open a whole effect_chain, so its modules are checked with the
// settings the chain gives them.
std::string captured(const std::function<void()> &action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// One row of the null-record table. Functions without a boolean result are wrapped to fit: void
// calls return a plain false, and delays and latencies return whether they differ from 0, so a
// single check covers them all. The name has to match the printed one letter for letter.
struct null_case {
    const char *function;
    std::function<bool()> call; // returns the function's boolean-ish result
};

TEST(EffectFamily, NullRecordsPrintTheFunctionNameAndFail)
{
    float x[4] = {1, 2, 3, 4};
    // out and slot start with known contents that are compared after the loop, so a write by one
    // of the rows is noticed even though the rows share the buffers.
    float out[4] = {9, 9, 9, 9};
    char slot[8] = {0};
    // The three bands share one buffer. That is enough here, because a null crossover has to be
    // refused before its bands are used.
    float *bands[3] = {x, x, x};
    const null_case cases[] = {
        {"amplifier_set", [] { return amplifier_set(nullptr, AMPLIFIER_GAIN, ombrel_float(1)); }},
        {"amplifier_get", [&] { return amplifier_get(nullptr, AMPLIFIER_GAIN, slot); }},
        {"amplifier_feed", [&] { amplifier_feed(nullptr, x, 4, out); return false; }},
        {"amplifier_reset", [] { amplifier_reset(nullptr); return false; }},
        {"leveler_set", [] { return leveler_set(nullptr, LEVELER_TARGET_LEVEL, ombrel_float(1)); }},
        {"leveler_get", [&] { return leveler_get(nullptr, LEVELER_TARGET_LEVEL, slot); }},
        {"leveler_feed", [&] { leveler_feed(nullptr, x, 4, -20.0f, out); return false; }},
        {"leveler_clear", [] { leveler_clear(nullptr); return false; }},
        {"noise_gate_set", [] { return noise_gate_set(nullptr, NOISE_GATE_BYPASS, ombrel_bool(true)); }},
        {"noise_gate_get", [&] { return noise_gate_get(nullptr, NOISE_GATE_THRESHOLD, slot); }},
        {"noise_gate_feed", [&] { noise_gate_feed(nullptr, x, 4, out); return false; }},
        {"low_cut_filter_set", [] { return low_cut_filter_set(nullptr, LOW_CUT_BYPASS, ombrel_bool(true)); }},
        {"low_cut_filter_get", [&] { return low_cut_filter_get(nullptr, LOW_CUT_CUTOFF, slot); }},
        {"low_cut_filter_feed", [&] { low_cut_filter_feed(nullptr, x, 4, out); return false; }},
        {"low_cut_filter_clear", [] { low_cut_filter_clear(nullptr); return false; }},
        {"low_cut_filter_delay", [] { return low_cut_filter_delay(nullptr) != 0; }},
        {"low_cut_filter_latency", [] { return low_cut_filter_latency(nullptr) != 0.0f; }},
        {"equalizer_set", [] { return equalizer_set(nullptr, EQ_FREQUENCY, 0, ombrel_float(100)); }},
        {"equalizer_get", [&] { return equalizer_get(nullptr, EQ_FREQUENCY, 0, slot); }},
        {"equalizer_feed", [&] { equalizer_feed(nullptr, x, 4, out); return false; }},
        {"equalizer_delay", [] { return equalizer_delay(nullptr) != 0; }},
        {"crossover_set", [] { return crossover_set(nullptr, CROSSOVER_CUTOFF, -1, ombrel_float(500)); }},
        {"crossover_get", [&] { return crossover_get(nullptr, CROSSOVER_CUTOFF, -1, slot); }},
        {"crossover_split", [&] { crossover_split(nullptr, x, 4, bands); return false; }},
        {"crossover_effects", [&] { crossover_effects(nullptr, bands, 4); return false; }},
        {"crossover_sum", [&] { crossover_sum(nullptr, bands, 4, out); return false; }},
        {"crossover_latency", [] { return crossover_latency(nullptr) != 0.0f; }},
        {"compressor_set", [] { return compressor_set(nullptr, COMPRESSOR_THRESHOLD, ombrel_float(-10)); }},
        {"compressor_get", [&] { return compressor_get(nullptr, COMPRESSOR_DETECTOR_LEVEL, slot); }},
        {"compressor_clear", [] { compressor_clear(nullptr); return false; }},
        {"limiter_set", [] { return limiter_set(nullptr, LIMITER_THRESHOLD, ombrel_float(-3)); }},
        {"limiter_get", [&] { return limiter_get(nullptr, LIMITER_THRESHOLD, slot); }},
        {"limiter_feed", [&] { limiter_feed(nullptr, x, 4, out); return false; }},
        {"limiter_delay", [] { return limiter_delay(nullptr) != 0; }},
        {"loudness_meter_set", [] { return loudness_meter_set(nullptr, LOUDNESS_BYPASS, ombrel_bool(true)); }},
        {"loudness_meter_get", [&] { return loudness_meter_get(nullptr, LOUDNESS_RESULT, slot); }},
        {"loudness_meter_reset", [] { loudness_meter_reset(nullptr); return false; }},
    };
    for (const null_case &c : cases) {
        // Starting at true makes sure that the expected false was returned by the call and is not
        // left over from the initial value.
        bool result = true;
        const std::string text = captured([&] { result = c.call(); });
        EXPECT_EQ(std::string(c.function) + ": Null pointer.\n", text) << c.function;
        EXPECT_FALSE(result) << c.function;
    }
    for (float v : out) EXPECT_EQ(9.0f, v); // nothing was written
    for (char c : slot) EXPECT_EQ(0, c);
}

TEST(EffectFamily, NullResultPointersAreRefusedLikeNullRecords)
{
    // The record is valid here and only the destination is null. The message is the same as for a
    // null record, so the text does not tell which pointer was missing.
    amplifier *a = amplifier_open(0.0f, false);
    float x[2] = {1, 2};
    EXPECT_EQ("amplifier_get: Null pointer.\n",
              captured([&] { EXPECT_FALSE(amplifier_get(a, AMPLIFIER_GAIN, nullptr)); }));
    EXPECT_EQ("amplifier_feed: Null pointer.\n",
              captured([&] { amplifier_feed(a, x, 2, nullptr); }));
    amplifier_close(&a);
}

TEST(EffectFamily, FeedsWithNullRecordsReturnTheirFloors)
{
    float x[2] = {0.5f, 0.5f};
    // These two feeds return a level in dB, so they do not fit the boolean table above. The start
    // value 0 shows that -100 comes from the call; a bypassed compressor returns the same floor.
    float result = 0.0f;
    EXPECT_EQ("compressor_feed: Null pointer.\n",
              captured([&] { result = compressor_feed(nullptr, x, 2, x); }));
    EXPECT_EQ(-100.0f, result);
    EXPECT_EQ("loudness_meter_feed: Null pointer.\n",
              captured([&] { result = loudness_meter_feed(nullptr, x, 2); }));
    EXPECT_EQ(-100.0f, result);
    // The compressor's reset alone is silent.
    EXPECT_EQ("", captured([] { compressor_reset(nullptr); }));
}

TEST(EffectFamily, CloseNullsThePointerAndReportsANullHandle)
{
    effect_chain chain;
    effect_chain_open(&chain, -20.0f, -60.0f);
    // Each close takes the address of the handle, because it has to write null through it. Passing
    // the chain's own members lets effect_chain_close see later that nothing is left to release.
    amplifier_close(&chain.amplifier);
    loudness_meter_close(&chain.loudness_meter);
    leveler_close(&chain.leveler);
    low_cut_filter_close(&chain.low_cut_filter);
    noise_gate_close(&chain.noise_gate);
    crossover_close(&chain.crossover);
    equalizer_close(&chain.equalizer);
    compressor_close(&chain.compressor);
    limiter_close(&chain.limiter);
    EXPECT_EQ(nullptr, chain.amplifier);
    EXPECT_EQ(nullptr, chain.loudness_meter);
    EXPECT_EQ(nullptr, chain.leveler);
    EXPECT_EQ(nullptr, chain.low_cut_filter);
    EXPECT_EQ(nullptr, chain.noise_gate);
    EXPECT_EQ(nullptr, chain.crossover);
    EXPECT_EQ(nullptr, chain.equalizer);
    EXPECT_EQ(nullptr, chain.compressor);
    EXPECT_EQ(nullptr, chain.limiter);
    // Both kinds of null give the same message: here the address is valid but the handle stored
    // there is already null, while the limiter call below passes no address at all.
    EXPECT_EQ("amplifier_close: Null pointer.\n", captured([&] { amplifier_close(&chain.amplifier); }));
    EXPECT_EQ("limiter_close: Null pointer.\n", captured([] { limiter_close(nullptr); }));
    EXPECT_EQ("crossover_close: Null pointer.\n", captured([&] { crossover_close(&chain.crossover); }));
    // The chain closes only what is still open, silently.
    EXPECT_EQ("", captured([&] { effect_chain_close(&chain); }));
}

TEST(EffectFamily, UnknownParametersPrintBadKey)
{
    effect_chain c;
    effect_chain_open(&c, -20.0f, -60.0f);
    char slot[8] = {0};
    // Some rows use numbers outside the key range. Others name values that can be read but not
    // set, such as the compressor's detector level and the equalizer's curve points; the setter
    // answers those with the same message as an unknown key. Unlike the null message, this one
    // does not name the function.
    const std::function<bool()> calls[] = {
        [&] { return amplifier_set(c.amplifier, 2, ombrel_int(0)); },
        [&] { return amplifier_get(c.amplifier, -1, slot); },
        [&] { return leveler_set(c.leveler, 5, ombrel_int(0)); },
        [&] { return noise_gate_set(c.noise_gate, NOISE_GATE_THRESHOLD, ombrel_float(-40)); },
        [&] { return noise_gate_set(c.noise_gate, NOISE_GATE_ATTACK, ombrel_float(1)); },
        [&] { return noise_gate_set(c.noise_gate, NOISE_GATE_RELEASE, ombrel_float(1)); },
        [&] { return noise_gate_set(c.noise_gate, NOISE_GATE_HOLD, ombrel_float(1)); },
        [&] { return noise_gate_get(c.noise_gate, 5, slot); },
        [&] { return low_cut_filter_set(c.low_cut_filter, 3, ombrel_int(0)); },
        [&] { return equalizer_set(c.equalizer, EQ_CURVE_POINTS, -1, ombrel_int(10)); },
        [&] { return equalizer_set(c.equalizer, EQ_RESPONSE_CURVE, 0, ombrel_int(0)); },
        [&] { return equalizer_get(c.equalizer, 7, 0, slot); },
        [&] { return crossover_set(c.crossover, CROSSOVER_LEVELS_IN, -1, ombrel_int(0)); },
        [&] { return crossover_set(c.crossover, CROSSOVER_RESPONSE_CURVE, 0, ombrel_int(0)); },
        [&] { return crossover_get(c.crossover, 13, 0, slot); },
        [&] { return compressor_set(c.compressor, COMPRESSOR_DETECTOR_LEVEL, ombrel_float(-10)); },
        [&] { return compressor_get(c.compressor, 10, slot); },
        [&] { return limiter_set(c.limiter, 6, ombrel_float(0)); },
        [&] { return loudness_meter_set(c.loudness_meter, LOUDNESS_RESULT, ombrel_float(-23)); },
        [&] { return loudness_meter_get(c.loudness_meter, 6, slot); },
    };
    // The lambdas carry no name, so the index, counted from 0, identifies the row that failed.
    int index = 0;
    for (const auto &call : calls) {
        bool result = true;
        EXPECT_EQ("Bad key. Ignoring.\n", captured([&] { result = call(); })) << index;
        EXPECT_FALSE(result) << index;
        ++index;
    }
    // A refused get leaves the slot as it was, so a caller must check the result before decoding
    // the slot.
    for (char ch : slot) EXPECT_EQ(0, ch);
    effect_chain_close(&c);
}

// The default print-outs, byte for byte, as the instance opens the modules.
TEST(EffectFamily, PrintOutsAfterOpeningMatchExactly)
{
    effect_chain c;
    // The two levels given here come back in the texts below: -20 as the leveler's target and the
    // compressor's threshold, -60 as the compressor's noise level. The noise gate prints a
    // threshold of its own, -30.
    effect_chain_open(&c, -20.0f, -60.0f);
    effect_chain_load_defaults(&c);
    // Labels are padded to 24 characters so that the equals signs line up, and the padding is part
    // of the comparison. A change to a label, a unit or the number of decimals has to be made in
    // these literals too.
    EXPECT_EQ("Amplifier:\n"
              "  Gain                     = 0.0 dB\n"
              "  Bypass                   = Yes\n",
              captured([&] { amplifier_print(c.amplifier); }));
    // An interval of 400 ms that overlaps the previous one by 300 ms moves on by 100 ms at a time.
    EXPECT_EQ("Loudness meter:\n"
              "  Bypass                   = No\n"
              "  Gating interval          = 400 ms\n"
              "  Gating overlap           = 300 ms\n"
              "  Absolute threshold       = -70.0 LKFS\n"
              "  Relative threshold       = -10.0 dB\n",
              captured([&] { loudness_meter_print(c.loudness_meter); }));
    EXPECT_EQ("Leveler:\n"
              "  Target level             = -20.0 dB\n"
              "  Bypass                   = Yes\n",
              captured([&] { leveler_print(c.leveler); }));
    // The latency is rounded for printing: two stages delay by 2 samples, which is 0.125 ms at 16
    // kHz and appears as 0.1.
    EXPECT_EQ("Low-cut filter:\n"
              "  Cutoff frequency         = 20.0 Hz\n"
              "  Latency                  = 0.1 ms\n"
              "  Bypass                   = No\n",
              captured([&] { low_cut_filter_print(c.low_cut_filter); }));
    // Each band is followed by an empty line, so inside this section an empty line does not mean
    // the end. Three sections of 2 samples give a latency of 6 samples or 0.375 ms, printed as
    // 0.4.
    EXPECT_EQ("Equalizer:\n"
              "  Band-0 filter type       = Low-shelving\n"
              "  Band-0 frequency         = 261.6 Hz\n"
              "  Band-0 Q-factor          = 0.5\n"
              "  Band-0 gain              = 0.0 dB\n"
              "\n"
              "  Band-1 filter type       = Peaking\n"
              "  Band-1 frequency         = 698.5 Hz\n"
              "  Band-1 Q-factor          = 0.5\n"
              "  Band-1 gain              = 0.0 dB\n"
              "\n"
              "  Band-2 filter type       = High-shelving\n"
              "  Band-2 frequency         = 2093.0 Hz\n"
              "  Band-2 Q-factor          = 0.5\n"
              "  Band-2 gain              = 0.0 dB\n"
              "\n"
              "  Latency                  = 0.4 ms\n"
              "  Bypass                   = No\n",
              captured([&] { equalizer_print(c.equalizer); }));
    EXPECT_EQ("Noise gate:\n"
              "  Threshold                = -30.0 dBFS\n"
              "  Attack time              = 2.5 ms\n"
              "  Release time             = 250.0 ms\n"
              "  Hold time                = 100.0 ms\n"
              "  Bypass                   = No\n",
              captured([&] { noise_gate_print(c.noise_gate); }));
    // The quality factor has two decimals here, while the Q-factors of the equalizer are printed
    // with one.
    EXPECT_EQ("Crossover:\n"
              "  Frequency ranges         = 3\n"
              "  Filter order             = 4\n"
              "  Cutoff                   = 698.5 Hz\n"
              "  Quality factor           = 0.35\n"
              "  Bypass                   = No\n",
              captured([&] { crossover_print(c.crossover); }));
    // The makeup gain has a key but no line in this text, whereas the limiter prints its makeup.
    EXPECT_EQ("Compressor:\n"
              "  Noise level              = -60.0 dBFS\n"
              "  Attack (data)            = 10.0 ms\n"
              "  Release (data)           = 50.0 ms\n"
              "  Threshold                = -20.0 dBFS\n"
              "  Ratio                    = 4.0 : 1\n"
              "  Attack                   = 100.0 ms\n"
              "  Release                  = 250.0 ms\n"
              "  Bypass                   = No\n",
              captured([&] { compressor_print(c.compressor); }));
    // Two decimals let the look-ahead of 44 samples appear as 2.75 ms; with one decimal, as in the
    // other latencies, the value would be rounded.
    EXPECT_EQ("Limiter:\n"
              "  Threshold                = -6.0 dBFS\n"
              "  Ratio                    = 20.0 : 1\n"
              "  Attack                   = 2.0 ms\n"
              "  Release                  = 20.0 ms\n"
              "  Makeup                   = 0.0 dB\n"
              "  Latency                  = 2.75 ms\n"
              "  Bypass                   = No\n",
              captured([&] { limiter_print(c.limiter); }));
    effect_chain_close(&c);
}

TEST(EffectFamily, ChainPrintsTheNineSectionsInOrderEachWithAnEmptyLine)
{
    effect_chain c;
    effect_chain_open(&c, -20.0f, -60.0f);
    const std::string text = captured([&] { effect_chain_print(&c); });
    const char *titles[] = {"Amplifier:\n",  "Loudness meter:\n", "Leveler:\n",
                            "Low-cut filter:\n", "Equalizer:\n", "Noise gate:\n",
                            "Crossover:\n",  "Compressor:\n",     "Limiter:\n"};
    // Each search starts one character after the previous title. A section printed too early is
    // therefore not found, and the assertion stops the test before found is used as an index.
    size_t at = 0;
    for (const char *title : titles) {
        const size_t found = text.find(title, at);
        ASSERT_NE(std::string::npos, found) << title;
        // at is 0 only for the first title, which has no section before it. For the others, the
        // two characters in front must be the newline of the last line and the empty line.
        if (at > 0) {
            EXPECT_EQ("\n\n", text.substr(found - 2, 2)) << title; // previous section closed
        }
        at = found + 1;
    }
    // The limiter's bypass line has 31 characters, and its newline plus the empty line make 33.
    // This closes the last section, which the loop cannot check because no title follows it.
    EXPECT_EQ("  Bypass                   = No\n\n", text.substr(text.size() - 33));
    // Switches through the keys show up in the print-out.
    bool ok = false;
    // The key works in the opposite sense to the module's own setting: true switches the amplifier
    // on, which the print-out shows as Bypass = No.
    ASSERT_TRUE(effect_chain_set_key(&c, OMBREL_KEY_AMPLIFIER, ombrel_bool(true), &ok));
    ASSERT_TRUE(effect_chain_set_key(&c, OMBREL_KEY_AMPLIFIER_GAIN, ombrel_float(6.0f), &ok));
    EXPECT_EQ("Amplifier:\n"
              "  Gain                     = 6.0 dB\n"
              "  Bypass                   = No\n",
              captured([&] { amplifier_print(c.amplifier); }));
    // The find call looks for the whole line with its newline, so 1.5 has to appear as 1.50 with
    // nothing behind it.
    ASSERT_TRUE(effect_chain_set_key(&c, OMBREL_KEY_CROSSOVER_QUALITY, ombrel_float(1.5f), &ok));
    EXPECT_TRUE(ok);
    EXPECT_NE(std::string::npos, captured([&] { crossover_print(c.crossover); })
                                     .find("  Quality factor           = 1.50\n"));
    effect_chain_close(&c);
}

TEST(EffectFamily, LowCutClearWithoutStagesSaysSo)
{
    low_cut_filter *f = low_cut_filter_open(16000);
    // This releases the stages but keeps the record, which is why f can still be passed to the
    // calls below. It takes the pointer itself, not its address, and so cannot null it.
    low_cut_filter_free(f);
    // The message differs from the one for a null record: the record exists, only the memories it
    // would zero are gone.
    EXPECT_EQ("low_cut_filter_clear: Memory not allocated.\n",
              captured([&] { low_cut_filter_clear(f); }));
    float x[3] = {1, 2, 3};
    low_cut_filter_feed(f, x, 3, x); // no stages: nothing to run
    EXPECT_EQ(1.0f, x[0]);
    // Closing has to cope with stages that were released before, and it is the step that nulls f.
    low_cut_filter_close(&f);
    EXPECT_EQ(nullptr, f);
}

} // namespace
