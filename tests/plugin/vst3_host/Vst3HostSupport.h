/*
 * Gives the host tests their plug-in: load scans the bundle again on each call and creates an
 * instance from the description found, and pump runs the message loop for a while so that queued
 * work gets done between steps. A bundle that yields no plug-in, or more than one, comes back as a
 * null pointer.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The built module as JUCE's own VST3 host finds and loads it.
namespace vst3_host
{
inline const juce::File bundle { MELODRIX_VST3_BUNDLE };

inline std::unique_ptr<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*found[0]);
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000, int block = 512)
{
    auto description = describeBundle();
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, rate, block, error);
    // Records a failure but does not return, so the caller still has to test the pointer.
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }
} // namespace vst3_host
