// The passthrough in time with the reported latency: a host plays the other
// tracks later by that much, so the passed-through voice is held back by the
// same amount; the Standalone program compensates nothing and passes it at
// once.
#include "support/PlayThrough.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

constexpr float fullScale = 0.99999988f;

// A processor as the given wrapper creates it.
std::unique_ptr<ProcessorHarness> hostedAs (Wrapper wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto harness = std::make_unique<ProcessorHarness>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return harness;
}

// Stereo input of the given length with one click per channel at the same
// sample: channel 1 carries first, channel 2 carries second.
juce::AudioBuffer<float> clicks (int length, int at, float first, float second = 0.25f)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, at, first);
    buffer.setSample (1, at, second);
    return buffer;
}

// Where the channel's only sound is, and its value; -1 when silent, -2 when
// more than one sample sounds.
std::pair<int, float> onlySound (const juce::AudioBuffer<float>& output, int channel)
{
    int position = -1;
    float value = 0.0f;
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        if (output.getSample (channel, i) == 0.0f)
            continue;
        if (position != -1)
            return { -2, 0.0f };
        position = i;
        value = output.getSample (channel, i);
    }
    return { position, value };
}

struct Rate
{
    double rate;
    int block;
};
const Rate rates[] { { 44100.0, 512 }, { 48000.0, 512 }, { 48000.0, 4096 } };
} // namespace

TEST (PluginPassthroughLatency, AsAPlugInTheClickComesOutTheReportedLatencyLater)
{
    struct Case
    {
        float in, out;
    };
    for (const auto& [rate, block] : rates)
        for (const auto& c : { Case { 0.5f, 0.5f }, Case { 1.5f, fullScale }, Case { -3.0f, -1.0f } })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block) + ", click "
                          + std::to_string (c.in));
            auto h = hostedAs (juce::AudioProcessor::wrapperType_VST3);
            h->processor->prepareToPlay (rate, block);
            h->set ("passthrough", 1);
            const int latency = h->processor->getLatencySamples();
            ASSERT_GT (latency, 0);

            // Blocks of the prepared size and shorter ones, so the click
            // crosses block and ring boundaries at odd places.
            const int at = 700;
            const auto output = playThrough (*h, clicks (at + 1000, at, c.in), { block, 1, 333 });

            // "Line Input" Channel 1: clipped, on both outputs, and nothing
            // of channel 2.
            for (int channel : { 0, 1 })
            {
                const auto [position, value] = onlySound (output, channel);
                EXPECT_EQ (position, at + latency) << "output " << channel + 1;
                EXPECT_EQ (value, c.out) << "output " << channel + 1;
            }
        }
}

TEST (PluginPassthroughLatency, TheStandaloneProgramPassesTheClickAtOnce)
{
    for (const auto& [rate, block] : rates)
    {
        SCOPED_TRACE (std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block));
        auto h = hostedAs (juce::AudioProcessor::wrapperType_Standalone);
        h->processor->prepareToPlay (rate, block);
        h->set ("passthrough", 1);
        h->set ("lineInput", 2);
        // It still tells the latency of its analysis.
        EXPECT_GT (h->processor->getLatencySamples(), 0);

        const int at = 300;
        const auto output = playThrough (*h, clicks (at + 600, at, 0.5f, -0.25f), block);
        EXPECT_EQ (onlySound (output, 0), std::make_pair (at, 0.5f));
        EXPECT_EQ (onlySound (output, 1), std::make_pair (at, -0.25f));
    }
}

TEST (PluginPassthroughLatency, PassthroughOffStaysSilent)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        auto h = hostedAs (wrapper);
        h->processor->prepareToPlay (48000, 512);
        const auto output = playThrough (*h, clicks (3000, 100, 0.9f, 0.9f), 512);
        EXPECT_EQ (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
        EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
    }
}

TEST (PluginPassthroughLatency, SwitchingOffSilencesWhatEntersFromThen)
{
    // What passed before the switch still arrives in time; what enters after
    // it is silence.
    auto h = hostedAs (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h->processor;
    p.prepareToPlay (48000, 512);
    h->set ("passthrough", 1);
    const int latency = p.getLatencySamples();
    ASSERT_GT (500 + latency, 2 * 512); // the first click is still held back after two blocks

    auto first = clicks (512, 500, 0.5f);
    h->run (first);
    h->set ("passthrough", 0);
    auto second = clicks (512, 10, 0.7f);
    h->run (second);
    EXPECT_EQ (first.getMagnitude (0, 512) + second.getMagnitude (0, 512), 0.0f);

    juce::AudioBuffer<float> silence (2, 512);
    const auto tail = playThrough (*h, silence, 512);
    EXPECT_EQ (onlySound (tail, 0), std::make_pair (500 + latency - 2 * 512, 0.5f));
    EXPECT_EQ (onlySound (tail, 1), std::make_pair (500 + latency - 2 * 512, 0.5f));
}

TEST (PluginPassthroughLatency, ASecondPrepareClearsTheDelayAndFollowsTheNewLatency)
{
    auto h = hostedAs (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h->processor;
    h->set ("passthrough", 1);

    p.prepareToPlay (44100, 512);
    const int at44 = p.getLatencySamples();
    EXPECT_EQ (onlySound (playThrough (*h, clicks (1000, 200, 0.5f), 512), 0).first, 200 + at44);

    // A click still inside the delay when the host prepares again belongs
    // to the old run and never comes out, at the same rate or another.
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto pending = clicks (512, 511, 0.8f);
        h->run (pending);
        EXPECT_EQ (pending.getMagnitude (0, 512), 0.0f);

        p.prepareToPlay (rate, 512);
        const int latency = p.getLatencySamples();
        const auto output = playThrough (*h, clicks (1000, 200, 0.5f), 512);
        EXPECT_EQ (onlySound (output, 0), std::make_pair (200 + latency, 0.5f));
        EXPECT_EQ (onlySound (output, 1), std::make_pair (200 + latency, 0.5f));
    }
    const int at48 = p.getLatencySamples();
    EXPECT_NE (at48, at44);

    // Listening reports the same latency, and the delay stays with it.
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    EXPECT_EQ (p.getLatencySamples(), at48);
    h->set ("lineInput", 2);
    const auto listening = playThrough (*h, clicks (1000, 200, 0.5f, 0.3f), 512);
    EXPECT_EQ (onlySound (listening, 0).first, 200 + at48);
    EXPECT_EQ (onlySound (listening, 1), std::make_pair (200 + at48, 0.3f));
    p.setActive (false);
}

TEST (PluginPassthroughLatency, MonoOutputIsDelayedToo)
{
    auto h = hostedAs (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h->processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (44100, 256);
    h->set ("passthrough", 1);
    h->set ("lineInput", 1);
    const auto output = playThrough (*h, clicks (2000, 40, 0.1f, 1.7f), 256);
    EXPECT_EQ (onlySound (output, 0), std::make_pair (40 + p.getLatencySamples(), fullScale));
}

TEST (PluginPassthroughLatency, BypassedTheInputKeepsTheSameDelay)
{
    // The host still compensates the reported latency while the plug-in is
    // bypassed, so the untouched input comes out as late as processed audio.
    auto h = hostedAs (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h->processor;
    p.prepareToPlay (48000, 512);
    h->set ("passthrough", 1);
    h->set ("gain", 12);
    const int latency = p.getLatencySamples();
    ASSERT_GT (500 + latency, 512);

    // Processed first: the click there arrives during the bypass, with the
    // gain and on both outputs.
    h->runSilence (512); // past the gain's ramp
    auto processed = clicks (512, 500, 0.1f, 0.0f);
    h->run (processed);

    // Bypassed: a click of 1.5 on channel 2 only, neither gained nor clipped
    // nor copied.
    const int total = 4096;
    juce::AudioBuffer<float> output (2, total);
    for (int start = 0; start < total; start += 512)
    {
        auto block = clicks (512, 100, 0.0f, start == 0 ? 1.5f : 0.0f);
        juce::MidiBuffer midi;
        p.processBlockBypassed (block, midi);
        EXPECT_TRUE (midi.isEmpty());
        for (int channel : { 0, 1 })
            output.copyFrom (channel, start, block, channel, 0, 512);
    }
    const int processedAt = 500 + latency - 512;
    const float gained = 0.1f * std::pow (10.0f, 0.6f);
    const auto [position, value] = onlySound (output, 0);
    EXPECT_EQ (position, processedAt);
    EXPECT_NEAR (value, gained, 1e-6f);

    EXPECT_NEAR (output.getSample (1, processedAt), gained, 1e-6f);
    EXPECT_EQ (output.getSample (1, 100 + latency), 1.5f);
    output.setSample (1, processedAt, 0.0f);
    output.setSample (1, 100 + latency, 0.0f);
    EXPECT_EQ (output.getMagnitude (1, 0, total), 0.0f);
}
