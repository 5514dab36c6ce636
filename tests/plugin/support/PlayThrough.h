#pragma once

#include "support/ProcessorHarness.h"

#include <algorithm>

// The host's view of the passthrough: the input in blocks of blockSizes (in
// turn, repeated), followed by silence until the reported latency has passed.
// The result holds every output sample, so input sample i answers at
// i + latency in a host that compensates it. midiEvents, when given, counts
// the MIDI the blocks produced.
inline juce::AudioBuffer<float> playThrough (ProcessorHarness& h, const juce::AudioBuffer<float>& input,
                                             std::initializer_list<int> blockSizes, int* midiEvents = nullptr)
{
    const int channels = input.getNumChannels();
    const int total = input.getNumSamples() + h.processor->getLatencySamples();
    juce::AudioBuffer<float> output (channels, total);
    output.clear();

    const std::vector<int> sizes (blockSizes);
    size_t turn = 0;
    for (int start = 0; start < total;)
    {
        const int count = std::min (sizes[turn++ % sizes.size()], total - start);
        juce::AudioBuffer<float> block (channels, count);
        block.clear();
        const int fromInput = std::clamp (input.getNumSamples() - start, 0, count);
        for (int channel = 0; channel < channels && fromInput > 0; ++channel)
            block.copyFrom (channel, 0, input, channel, start, fromInput);
        const auto midi = h.run (block);
        if (midiEvents != nullptr)
            *midiEvents += midi.getNumEvents();
        for (int channel = 0; channel < channels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, count);
        start += count;
    }
    return output;
}

inline juce::AudioBuffer<float> playThrough (ProcessorHarness& h, const juce::AudioBuffer<float>& input, int blockSize,
                                             int* midiEvents = nullptr)
{
    return playThrough (h, input, { blockSize }, midiEvents);
}
