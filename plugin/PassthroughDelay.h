#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// Holds the passed-through audio back by the latency the host compensates,
// so the voice lands in time with the other tracks. One ring per channel,
// all advancing together; a sample leaving the ring swaps places with the
// one entering it, so a block is delayed in place.
class PassthroughDelay
{
public:
    static constexpr int maxChannels = 2;

    // Allocates: only while no block runs. The ring starts silent.
    void setDelay (int delaySamples)
    {
        delay = std::max (0, delaySamples);
        rings.setSize (maxChannels, delay, false, false, true);
        clear();
    }

    void clear()
    {
        rings.clear();
        position = 0;
    }

    int getDelay() const { return delay; }

    // Audio thread: shifts the first numChannels channels of the buffer.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        if (delay == 0 || numSamples <= 0)
            return;

        const int channels = std::min ({ numChannels, buffer.getNumChannels(), maxChannels });
        for (int channel = 0; channel < channels; ++channel)
        {
            float* samples = buffer.getWritePointer (channel);
            float* ring = rings.getWritePointer (channel);
            int at = position;
            for (int done = 0; done < numSamples;)
            {
                const int chunk = std::min (numSamples - done, delay - at);
                std::swap_ranges (samples + done, samples + done + chunk, ring + at);
                done += chunk;
                at = (at + chunk) % delay;
            }
        }
        position = (int) ((position + (juce::int64) numSamples) % delay);
    }

private:
    juce::AudioBuffer<float> rings;
    int delay = 0;
    int position = 0;
};
