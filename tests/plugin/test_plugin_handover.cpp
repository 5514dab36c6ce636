// What a running audio thread shares with the message thread: meters, read-
// outs, the per-pitch-class arrays and the spectrum, read while listening
// starts and stops and the notation changes. Built with ThreadSanitizer, this
// is the race check of the hand-over.
#include "support/AudioThread.h"
#include "support/ProcessorHarness.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A middle C on channel 1 that continues across blocks.
struct Tone
{
    // Writes channel 1 only and leaves the other channel as it was handed in. The phase comes from
    // the running position and not from the block, so there is no jump between blocks that could
    // look like a new note.
    void operator() (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 261.63 * (double) (position++) / 44100.0));
    }
    int64_t position = 0;
};
} // namespace

TEST (PluginHandOver, ReadersSeeWholeValuesWhileTheAudioThreadRuns)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    h.set ("pitchBend", 1);
    h.set ("harmonise", 1);
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    // The processor is prepared once, so the size must stay the same through the restarts below.
    const size_t points = p.getSpectrum()->size;

    Tone tone;
    // std::ref makes the thread use this Tone and its position instead of a copy. The Tone is
    // declared first, so it is still there when the thread object is destroyed.
    AudioThread audio (p, std::ref (tone));

    int spectraSeen = 0;
    for (int round = 0; round < 6; ++round)
    {
        for (int i = 0; i < 20; ++i)
        {
            // A reader holds its own reference for the whole "paint".
            if (const auto spectrum = p.getSpectrum())
            {
                EXPECT_EQ (spectrum->size, points);
                // The values are separate atomics read with relaxed order. Each is whole, but
                // together they may come from two different analysis frames, so only single values
                // are checked.
                for (size_t k = 0; k < spectrum->size; ++k)
                    EXPECT_TRUE (std::isfinite (spectrum->values[k].load (std::memory_order_relaxed)));
                ++spectraSeen;
            }
            for (int pc = 0; pc < 12; ++pc)
            {
                const float activity = p.noteActivity[pc].load (std::memory_order_relaxed);
                EXPECT_GE (activity, 0.0f);
                EXPECT_LE (activity, 1.0f);
                EXPECT_TRUE (std::isfinite (p.noteIntonation[pc].load (std::memory_order_relaxed)));
            }
            EXPECT_TRUE (std::isfinite (p.getLevel (-1)));
            EXPECT_TRUE (std::isfinite (p.vuLevel.load()));
            // Loaded once into a copy, so that both checks look at the same key.
            const auto key = p.detectedKey.load();
            EXPECT_GE (key.mode, -1);
            EXPECT_LE (key.mode, 1);
            EXPECT_GE (p.elapsedTime.load(), 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        // Notation changes and restarts happen while blocks keep coming.
        h.set ("notation", (float) (round % 5));
        p.updateNotation();
        p.setActive (false);
        // After a stop no spectrum is handed out. Waiting for a block then makes the audio thread
        // run through the stopped state before listening starts again.
        EXPECT_EQ (p.getSpectrum(), nullptr);
        audio.waitForBlocks (1);
        p.setActive (true);
        ASSERT_TRUE (p.active.load());
    }
    // The audio thread must end before the processor and the tone go out of scope. The counts
    // below also show that the reading loop really met spectra and running blocks.
    audio.stop();
    EXPECT_GT (spectraSeen, 0);
    EXPECT_GT (audio.blocks.load(), 6);
    p.setActive (false);
}

TEST (PluginHandOver, ListeningToAToneFillsTheSharedReadouts)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());

    Tone tone;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 200; ++block)
    {
        buffer.clear();
        tone (buffer);
        h.run (buffer);
    }
    EXPECT_EQ (p.currentNote.load(), 60);
    EXPECT_GT (p.noteActivity[0].load(), 0.0f);
    EXPECT_NEAR (p.elapsedTime.load(), 200 * 512 / 44100.0 * 1000.0, 40.0);
    const auto spectrum = p.getSpectrum();
    ASSERT_NE (spectrum, nullptr);
    float largest = 0.0f;
    for (size_t k = 0; k < spectrum->size; ++k)
        largest = std::max (largest, spectrum->values[k].load());
    EXPECT_GT (largest, 0.0f);
    EXPECT_GT (p.inputLevel.load(), p.noiseFloor.load());
    EXPECT_LT (std::abs (p.centsDeviation.load()), 50.0f);
}
