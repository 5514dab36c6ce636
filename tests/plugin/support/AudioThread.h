/*
 * Drives a processor from a thread of its own, from construction until stop or destruction. Each
 * unsuspended round clears the buffer, lets fill write it, processes it and raises atomic counters
 * that other threads can read. The processor is held by reference, so it must outlive this object.
 */
#pragma once

#include "OmbrelAudioProcessor.h"

#include <atomic>
#include <functional>
#include <thread>

// Calls processBlock every 10 ms as a host's audio thread would, honouring
// suspension under the callback lock. The optional fill writes each block's
// input before it is processed.
struct AudioThread
{
    explicit AudioThread (OmbrelAudioProcessor& p, std::function<void (juce::AudioBuffer<float>&)> fillBlock = {},
                          int blockSize = 512)
        : processor (p), fill (std::move (fillBlock)), size (blockSize)
    {
        // Started in the body, when the members run() uses are already initialised.
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    void waitForBlocks (int count) const
    {
        // Counts from now: with 7 blocks done, a count of 3 waits for 10. Suspended rounds add
        // nothing, so blocks must be running for this to return.
        const int target = blocks + count;
        while (blocks < target)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    OmbrelAudioProcessor& processor;
    const std::function<void (juce::AudioBuffer<float>&)> fill;
    const int size;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> hostBlocksWithMidi { 0 };
    std::thread thread;

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, size);
        juce::MidiBuffer midi;
        while (running)
        {
            {
                // Held through processBlock, so suspendProcessing, which takes the same lock,
                // returns only between blocks; the sleep lies outside so that others can get it.
                const juce::ScopedLock lock (processor.getCallbackLock());
                if (! processor.isSuspended())
                {
                    buffer.clear();
                    if (fill)
                        fill (buffer);
                    processor.processBlock (buffer, midi);
                    if (! midi.isEmpty())
                        ++hostBlocksWithMidi;
                    ++blocks;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
};
