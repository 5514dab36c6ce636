// The audio side of a block: gain and its ramp, level meters, the mono
// analysis mix, passthrough with clipping. The passthrough leaves the
// processor held back by the reported latency, so its output is read that
// much later.
#include "support/PlayThrough.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The positive clipping limit the tests expect, just under 1; the negative side is expected to
// reach -1.0 exactly.
constexpr float fullScale = 0.99999988f;

// Writes two channels at most; the buffer is not cleared first, so a third channel would hold
// undefined samples.
juce::AudioBuffer<float> constant (int channels, int samples, float first, float second = 0.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        buffer.setSample (0, i, first);
        if (channels > 1)
            buffer.setSample (1, i, second);
    }
    return buffer;
}

// The signal goes to one channel, starting at phase 0, and the others stay silent, so a test can
// tell the channels' levels apart.
juce::AudioBuffer<float> sine (int channels, int samples, double rate, double frequency, float amplitude,
                               int channelWithSignal = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int i = 0; i < samples; ++i)
        buffer.setSample (channelWithSignal, i,
                          amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
    return buffer;
}

// Called before prepareToPlay, so that the processor prepares for the new layout. A refused layout
// is recorded as a fatal failure but leaves only this helper, not the calling test.
void useLayout (OmbrelAudioProcessor& p, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    ASSERT_TRUE (p.setBusesLayout (layout));
}
} // namespace

TEST (PluginAudioBlock, PassthroughRoutesTheSelectedChannelClipped)
{
    struct Case
    {
        int lineInput;
        bool passthrough;
        float in1, in2;
        float out1, out2;
    };
    const std::vector<Case> cases {
        { 0, true, 1.5f, 0.3f, fullScale, fullScale },
        { 0, true, -3.0f, 0.3f, -1.0f, -1.0f },
        { 1, true, 0.3f, 1.5f, fullScale, fullScale },
        { 1, true, 0.3f, -0.25f, -0.25f, -0.25f },
        { 2, true, 1.5f, -0.4f, fullScale, -0.4f },
        { 0, false, 1.5f, 0.3f, 0.0f, 0.0f },
        { 2, false, 0.5f, 0.5f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("lineInput " + std::to_string (c.lineInput) + (c.passthrough ? " through" : " off"));
        ProcessorHarness h;
        h.processor->prepareToPlay (44100, 512);
        h.set ("lineInput", (float) c.lineInput);
        h.set ("passthrough", c.passthrough ? 1.0f : 0.0f);
        const int latency = h.processor->getLatencySamples();
        // playThrough adds to this counter and does not reset it, so it has to start at 0.
        int midiEvents = 0;
        const auto output = playThrough (h, constant (2, 512, c.in1, c.in2), 512, &midiEvents);
        EXPECT_EQ (midiEvents, 0);
        // Nothing may come out before the reported latency has passed; input sample i is then
        // found at latency + i.
        EXPECT_EQ (output.getMagnitude (0, latency), 0.0f);
        for (int i : { 0, 100, 511 })
        {
            EXPECT_EQ (output.getSample (0, latency + i), c.out1);
            EXPECT_EQ (output.getSample (1, latency + i), c.out2);
        }
    }
}

// The buffer has two channels because the output is stereo, though the input is mono. The 0.7 in
// its second channel stands for leftover output data, which must reach neither the output nor the
// level.
TEST (PluginAudioBlock, MonoInputWithChannelTwoSelectedPassesSilence)
{
    ProcessorHarness h;
    useLayout (*h.processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    h.processor->prepareToPlay (44100, 256);
    h.set ("passthrough", 1);
    h.set ("lineInput", 1);
    const int latency = h.processor->getLatencySamples();
    // Channel 2 of the buffer is an output only.
    auto output = playThrough (h, constant (2, 256, 0.5f, 0.7f), 256);
    EXPECT_EQ (output.getMagnitude (0, output.getNumSamples()), 0.0f);
    EXPECT_EQ (h.processor->getLevel (1), -100.0f);

    // Channel 1 selected: copied to the second output.
    h.set ("lineInput", 0);
    output = playThrough (h, constant (2, 256, 0.5f, 0.7f), 256);
    EXPECT_EQ (output.getSample (0, latency + 10), 0.5f);
    EXPECT_EQ (output.getSample (1, latency + 10), 0.5f);
}

// The single output must carry the second input: 1.7 clips to fullScale, while a wrong choice of
// the first would give 0.1.
TEST (PluginAudioBlock, StereoInMonoOutSelectsChannelTwo)
{
    ProcessorHarness h;
    useLayout (*h.processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono());
    h.processor->prepareToPlay (44100, 128);
    h.set ("passthrough", 1);
    h.set ("lineInput", 1);
    const auto output = playThrough (h, constant (2, 128, 0.1f, 1.7f), 128);
    EXPECT_EQ (output.getSample (0, h.processor->getLatencySamples() + 3), fullScale);
}

// Channel levels follow each block directly, while the overall level (index -1) and the VU move a
// fraction a of the way to their target per block, starting from -100.
TEST (PluginAudioBlock, ChannelLevelsAndSmoothedMeters)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    const float a = p.levelSmoothing;
    ASSERT_NEAR (a, 0.069992f, 1e-6f);

    // This frequency fits exactly 12 periods into the 512 samples, so the RMS is 1 / sqrt (2), or
    // -3.0103 dB, with no error from a partial period.
    auto buffer = sine (2, 512, 44100, 44100.0 * 12 / 512, 1.0f);
    h.run (buffer);
    EXPECT_NEAR (p.getLevel (0), -3.0103f, 0.01f);
    EXPECT_EQ (p.getLevel (1), -100.0f);

    // The overall level is the mean square of the channel RMS values.
    const float rms = std::pow (10.0f, p.getLevel (0) / 20.0f);
    // The silent second channel counts in the mean: 0.5 / 2 = 0.25, or about -6.02 dB. One step
    // from -100 then gives -100 + 93.98 x 0.07, about -93.4.
    const float overall = 10.0f * std::log10 (rms * rms / 2.0f);
    EXPECT_NEAR (p.getLevel (-1), -100.0f + (overall + 100.0f) * a, 1e-3f);
    // The VU target is the selected channel's level plus 20, here about 16.99, so one step from
    // -100 lands near -91.8.
    EXPECT_NEAR (p.vuLevel.load(), -100.0f + (p.getLevel (0) + 20.0f + 100.0f) * a, 1e-3f);

    // Both channels selected: the VU follows the overall level.
    h.set ("lineInput", 2);
    // Read before the next block, because the smoothing continues from these values and not from
    // -100.
    const float vuBefore = p.vuLevel.load();
    const float overallBefore = p.getLevel (-1);
    buffer = sine (2, 512, 44100, 44100.0 * 12 / 512, 1.0f);
    h.run (buffer);
    const float overallTarget = overallBefore + (overall - overallBefore) * a;
    EXPECT_NEAR (p.getLevel (-1), overallTarget, 1e-3f);
    EXPECT_NEAR (p.vuLevel.load(), vuBefore + (overall + 20.0f - vuBefore) * a, 1e-3f);

    // Channel 2 selected but silent.
    h.set ("lineInput", 1);
    buffer = sine (2, 512, 44100, 1000, 0.5f, 0);
    h.run (buffer);
    EXPECT_EQ (p.getLevel (1), -100.0f);
}

// The channel levels drop to the floor in the first silent block. The smoothed ones close about 7
// % of the remaining distance per block, so after 400 blocks they have settled: the overall level
// at -100 and the VU 20 higher, at -80.
TEST (PluginAudioBlock, SilenceFloorsTheChannelsAndPullsTheMetersDown)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    auto loud = sine (2, 512, 44100, 440, 0.5f);
    h.run (loud);
    const float overallAfterLoud = p.getLevel (-1);
    ASSERT_GT (overallAfterLoud, -100.0f);

    float previousOverall = overallAfterLoud;
    for (int block = 0; block < 400; ++block)
    {
        h.runSilence (512);
        EXPECT_EQ (p.getLevel (0), -100.0f);
        EXPECT_EQ (p.getLevel (1), -100.0f);
        // Equality is allowed, since the float value stops changing once it has settled.
        EXPECT_LE (p.getLevel (-1), previousOverall);
        previousOverall = p.getLevel (-1);
    }
    EXPECT_NEAR (p.getLevel (-1), -100.0f, 1e-3f);
    EXPECT_NEAR (p.vuLevel.load(), -80.0f, 1e-3f);
}

// The gain is set after prepareToPlay, so the previous gain is still 1 and the first block has
// something to ramp from. Inputs of 0.1 and -0.2 stay clear of clipping even at 3.98 times, at
// about 0.398 and -0.796.
TEST (PluginAudioBlock, GainRampsFromThePreviousBlock)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    EXPECT_EQ (p.previousGain, 1.0f);
    h.set ("passthrough", 1);
    h.set ("lineInput", 2);
    h.set ("gain", 12);

    // Two blocks: the first ramps to the new gain, the second holds it.
    const int n = 512;
    const int latency = p.getLatencySamples();
    const auto output = playThrough (h, constant (2, 2 * n, 0.1f, -0.2f), n);
    const float target = std::pow (10.0f, 12 * 0.05f);
    EXPECT_NEAR (target, 3.981072f, 1e-5f);
    for (int i : { 0, 1, 255, 511 })
    {
        // Sample 0 still has the old gain, and sample 511 reaches 1 + 511 x 2.981 / 512, about
        // 3.975; the full 3.981 starts with the next block.
        const float factor = 1.0f + (float) i * (target - 1.0f) / (float) n;
        EXPECT_NEAR (output.getSample (0, latency + i), 0.1f * factor, 1e-5f) << i;
        EXPECT_NEAR (output.getSample (1, latency + i), -0.2f * factor, 1e-5f) << i;
    }
    EXPECT_EQ (p.previousGain, target);
    for (int i : { n, 2 * n - 1 })
        EXPECT_NEAR (output.getSample (0, latency + i), 0.1f * target, 1e-6f);

    // A new prepare starts from the current gain, with no ramp.
    h.set ("gain", 6);
    // The parameter has to change before this call, which takes over the current gain. The first
    // sample is then already 0.1 x 1.995; a ramp would have started it at 0.398.
    p.prepareToPlay (44100, 512);
    const auto prepared = playThrough (h, constant (2, n, 0.1f, -0.2f), n);
    EXPECT_NEAR (prepared.getSample (0, latency), 0.1f * std::pow (10.0f, 0.3f), 1e-6f);
}

// A block of 0 samples has no length to average or ramp over, and the changed gain leaves a ramp
// pending, so the test checks that the levels stay at the floor or at least finite.
TEST (PluginAudioBlock, EmptyBlockIsHarmless)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    h.set ("gain", 3);
    juce::AudioBuffer<float> empty (2, 0);
    h.run (empty);
    EXPECT_EQ (p.getLevel (0), -100.0f);
    EXPECT_EQ (p.getLevel (1), -100.0f);
    EXPECT_TRUE (std::isfinite (p.getLevel (-1)));
    EXPECT_TRUE (std::isfinite (p.vuLevel.load()));
}

// With both channels selected the mix is the first plus 0.7071 times the second, not their
// average. Only the 64 samples asked for are written; the rest of the 128 prepared stays 0.
TEST (PluginAudioBlock, MonoMixesOfTheAnalysisSignal)
{
    struct Case
    {
        int lineInput;
        float in1, in2;
        float mono;
    };
    const std::vector<Case> cases {
        { 0, 0.5f, 0.25f, 0.5f },
        { 1, 0.5f, 0.25f, 0.25f },
        { 2, 0.5f, 0.5f, 0.5f + 0.5f * 0.70710677f },
        { 2, 0.0f, 1.0f, 0.70710677f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lineInput);
        ProcessorHarness h;
        auto& p = *h.processor;
        p.prepareToPlay (44100, 64);
        ASSERT_EQ (p.monoBuffer.getNumChannels(), 1);
        ASSERT_EQ (p.monoBuffer.getNumSamples(), 128);
        h.set ("lineInput", (float) c.lineInput);
        const auto buffer = constant (2, 64, c.in1, c.in2);
        p.mixToMono (buffer, 0, 64, 2);
        EXPECT_NEAR (p.monoBuffer.getSample (0, 0), c.mono, 1e-7f);
        EXPECT_NEAR (p.monoBuffer.getSample (0, 63), c.mono, 1e-7f);
        EXPECT_EQ (p.monoBuffer.getSample (0, 64), 0.0f);
    }
    // 0.5 + 0.5 x 0.70710677
    EXPECT_NEAR (0.5f + 0.5f * 0.70710677f, 0.8535534f, 1e-7f);
}

// The last argument is the number of inputs. With 1, the 0.9 in the second channel must be
// ignored: the mix is 0.5, not 0.5 + 0.9 x 0.7071.
TEST (PluginAudioBlock, MonoMixWithOneInputTreatsChannelTwoAsSilence)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 64);
    h.set ("lineInput", 2);
    const auto buffer = constant (2, 64, 0.5f, 0.9f);
    p.mixToMono (buffer, 0, 64, 1);
    EXPECT_EQ (p.monoBuffer.getSample (0, 5), 0.5f);
    h.set ("lineInput", 1);
    p.mixToMono (buffer, 0, 64, 1);
    EXPECT_EQ (p.monoBuffer.getSample (0, 5), 0.0f);
}

TEST (PluginAudioBlock, IncomingMidiIsDiscardedAndAChangeMessageSent)
{
    // Declared before the harness, so the listener outlives the processor it is registered with.
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    ProcessorHarness h;
    auto& p = *h.processor;
    p.addChangeListener (&counter);
    p.prepareToPlay (44100, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    // Called directly because the harness's run passes an empty MIDI buffer, and this test needs
    // an incoming note.
    p.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    // Change messages are delivered asynchronously; this delivers a pending one now, without
    // running a message loop.
    p.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    p.removeChangeListener (&counter);
}
