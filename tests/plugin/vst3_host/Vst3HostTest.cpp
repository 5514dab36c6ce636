// Loads the built VST3 module with JUCE's own VST3 host and checks what a
// host sees: one plug-in, its parameters, buses, latency, state and audio.
#include "Vst3HostSupport.h"

#include <ombrel.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

using namespace vst3_host;

namespace
{
// The match is exact and the first hit wins. 100 is the longest name asked for, enough that the
// names used here are not cut short.
juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Normalised value of a raw choice or integer value, as the plug-in maps it.
void setRaw (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    auto* p = byName (plugin, name);
    // A failed ASSERT leaves this helper and not the test that called it, which then goes on with
    // the parameter unset.
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (normalised);
}

// Asks the analysis library itself for its latency, as a reference to hold the plug-in's figure
// against. It stays 0 when the initialisation fails, which the caller must rule out; the instance
// is closed on both paths.
float latencyOfTheAnalysis (int rate)
{
    ombrel_instance* probe = ombrel_open (rate, 512);
    ombrel_instrument voice { 1, ombrel_default_voice_range, 51, 0 };
    float latency = 0.0f;
    if (ombrel_initialize (probe, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice, 440.0f, nullptr))
        latency = ombrel_latency (probe);
    ombrel_close (&probe);
    return latency;
}

} // namespace

TEST (Vst3Host, BundleHoldsOneAudioEffect)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    // The count is checked in describeBundle: null here means that the scan did not find exactly
    // one plug-in.
    const auto description = describeBundle();
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "Melodrix");
    EXPECT_EQ (description->version, "1.5");
    EXPECT_TRUE (description->category.contains ("Fx")) << description->category;
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
    EXPECT_EQ (description->pluginFormatName, "VST3");
}

TEST (Vst3Host, FourteenParametersAndTheWrappersBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const juce::StringArray names { "Gain", "Line Input", "Passthrough", "Harmonise", "Seventh", "Pitch Bend",
                                    "MIDI Output", "MIDI Channel", "Scale", "Tonic", "Mode", "Dynamics", "Listen",
                                    "Notation", "Bypass" };
    const auto& params = plugin->getParameters();
    // Ends the test on a mismatch, since the loop and the fixed indices below rely on the two
    // lists having the same length.
    ASSERT_EQ (params.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]) << i;
    // The bypass comes last, at index 14, after the plug-in's own parameters at 0 to 13.
    EXPECT_EQ (plugin->getBypassParameter(), params[14]);
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_EQ (plugin->getName(), "Melodrix");
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);

    // Defaults seen through the wrapper: "Tonic" at C, "Dynamics" at 0.5.
    EXPECT_EQ (params[9]->getCurrentValueAsText(), "C");
    EXPECT_NEAR (params[11]->getValue(), 0.5f, 1e-6f);
    EXPECT_EQ (params[7]->getCurrentValueAsText(), "1");
}

TEST (Vst3Host, BusLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Mono and stereo go together in all four combinations; six channels on either side are
    // refused.
    for (const auto& c : std::vector<Case> { { Set::mono(), Set::mono(), true }, { Set::mono(), Set::stereo(), true },
                                             { Set::stereo(), Set::mono(), true }, { Set::stereo(), Set::stereo(), true },
                                             { Set::create5point1(), Set::stereo(), false },
                                             { Set::stereo(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " / " << c.out.getDescription();
    }
}

TEST (Vst3Host, LatencyIsKnownOncePrepared)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000, 512);
    const float latency = latencyOfTheAnalysis (48000);
    ASSERT_GT (latency, 0.0f);
    // The plug-in reports three times the analysis latency, rounded once at the end: an analysis
    // latency of 100.4 samples would give 301.2 and so 301, not 3 * 100 = 300.
    const int expected = juce::roundToInt (3.0 * latency);
    // The new latency may reach the host through the message loop, so poll for up to 100 * 20 ms =
    // 2 s; the check after the loop decides.
    for (int i = 0; i < 100 && plugin->getLatencySamples() != expected; ++i)
        pump (20);
    EXPECT_EQ (plugin->getLatencySamples(), expected);
    plugin->releaseResources();
}

TEST (Vst3Host, PassthroughIsClippedAndHeldBackByTheLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000, 512);
    for (int i = 0; i < 100 && plugin->getLatencySamples() == 0; ++i)
        pump (20);
    const int latency = plugin->getLatencySamples();
    ASSERT_GT (latency, 0);

    // One continuous 440 Hz sine, block after block; returns what came out.
    int64_t played = 0;
    // The phase comes from the absolute sample number, so the tone runs on without a jump between
    // blocks and any past input sample can be computed again for comparison.
    const auto sine = [] (float amplitude, int64_t n)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) n / 48000.0);
    };
    // processBlock works in place, so the buffer holds the output afterwards. played counts the
    // input samples so far across all calls; a caller that notes it before a call can match output
    // i to input noted + i - latency.
    const auto play = [&] (float amplitude, int blocks)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int i = 0; i < 512; ++i)
            {
                buffer.setSample (0, i, sine (amplitude, played + i));
                buffer.setSample (1, i, sine (amplitude, played + i));
            }
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (midi.isEmpty());
            for (int i = 0; i < 512; ++i)
            {
                EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
                out.push_back (buffer.getSample (0, i));
            }
            played += 512;
        }
        return out;
    };

    const auto silent = play (0.5f, 8);
    // Largest and smallest both exactly 0 means that all samples are 0, although a tone went in.
    EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0f);
    EXPECT_EQ (*std::min_element (silent.begin(), silent.end()), 0.0f);

    setRaw (*plugin, "Passthrough", 1.0f);
    play (0.5f, 1); // the change arrives with a block
    // 8 silent blocks and the switching block make this 9 * 512 = 4608.
    const int64_t passing = played;
    const auto through = play (0.5f, 8);
    // What entered while it was off comes out as silence, then the input
    // arrives exactly the latency later.
    ASSERT_GT (latency, 512);
    // Output i is input 4608 + i - latency, which entered before the switching block, at 4096, as
    // long as i < latency - 512. With a latency of 2000, samples 0 to 1487 must be silent, 1488 to
    // 1999 stem from the switching block and stay unchecked, and the tone is compared from 2000
    // on.
    for (int i = 0; i < latency - 512; ++i)
        ASSERT_EQ (through[(size_t) i], 0.0f) << i;
    for (size_t i = (size_t) latency; i < through.size(); ++i)
        ASSERT_NEAR (through[i], sine (0.5f, passing + (int64_t) i - latency), 1e-6f) << i;

    const int64_t loud = played;
    const auto clipped = play (2.0f, 8);
    // The first latency samples are still the quieter tone from the call before, so the comparison
    // starts after them.
    for (size_t i = (size_t) latency; i < clipped.size(); ++i)
        ASSERT_EQ (clipped[i], juce::jlimit (-1.0f, 0.99999988f, sine (2.0f, loud + (int64_t) i - latency))) << i;
    EXPECT_EQ (*std::max_element (clipped.begin(), clipped.end()), 0.99999988f);
    EXPECT_EQ (*std::min_element (clipped.begin(), clipped.end()), -1.0f);
    plugin->releaseResources();
}

TEST (Vst3Host, StateMovesToASecondInstance)
{
    auto first = load();
    // Left untouched until the state arrives, so that matching values can only come from that
    // state.
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Non-default values on every parameter of the processor.
    const std::vector<std::pair<const char*, float>> values {
        { "Gain", 7.0f / 12.0f }, { "Line Input", 1.0f }, { "Passthrough", 1.0f }, { "Harmonise", 1.0f },
        { "Seventh", 1.0f }, { "Pitch Bend", 1.0f }, { "MIDI Output", 1.0f }, { "MIDI Channel", 10.0f / 15.0f },
        { "Scale", 0.5f }, { "Tonic", 2.0f / 11.0f }, { "Mode", 1.0f }, { "Dynamics", 0.25f }, { "Listen", 1.0f },
        { "Notation", 0.75f },
    };
    for (const auto& [name, value] : values)
        setRaw (*first, name, value);
    // Lets pending parameter messages run before the state is read.
    pump (50);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());
    pump (50);

    for (const auto& [name, value] : values)
    {
        auto* p = byName (*second, name);
        ASSERT_NE (p, nullptr) << name;
        // The tolerance allows for fractions such as 2/11 that a float cannot hold exactly.
        EXPECT_NEAR (p->getValue(), value, 1e-4f) << name;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Xlib's default handler ends the process on the first harmless error of
    // a window; host, plug-in and JUCE share this libX11.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    // Has to live until the tests are done, as it sets up the message manager that pump runs on
    // this thread. It comes after the error handler, so JUCE's own start is covered too.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
