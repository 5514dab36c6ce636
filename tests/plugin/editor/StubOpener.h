#pragma once

#include "support/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace editor_test
{
// An "xdg-open" first on PATH for the test's lifetime that records each
// call's arguments, one line each, in a file of its own; it opens nothing.
struct StubOpener
{
    StubOpener()
    {
        bin.createDirectory();
        calls.createDirectory();
        const auto stub = bin.getChildFile ("xdg-open");
        const auto record = calls.getFullPathName() + "/call-$$";
        stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + record
                                  + ".part\"; done\nmv \"" + record + ".part\" \"" + record + ".log\"\n",
                              false, false, "\n");
        stub.setExecutePermission (true);
        setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~StubOpener() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

    // The calls recorded so far, each as its argument list.
    std::vector<juce::StringArray> recorded() const
    {
        std::vector<juce::StringArray> result;
        for (const auto& entry : juce::RangedDirectoryIterator (calls, false, "*.log"))
        {
            juce::StringArray arguments;
            entry.getFile().readLines (arguments);
            arguments.removeEmptyStrings (false);
            result.push_back (arguments);
        }
        return result;
    }

    // Waits up to the time for that many calls, while the message loop runs.
    std::vector<juce::StringArray> waitForCalls (size_t count, int milliseconds = 10000) const
    {
        for (int waited = 0; recorded().size() < count && waited < milliseconds; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return recorded();
    }

    void forget() const
    {
        for (const auto& entry : juce::RangedDirectoryIterator (calls, false, "*"))
            entry.getFile().deleteFile();
    }

    ScratchFolder folder;
    juce::File bin = folder.dir.getChildFile ("bin");
    juce::File calls = folder.dir.getChildFile ("calls");
    juce::String oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
};
} // namespace editor_test
