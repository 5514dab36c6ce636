// The desktop's helper programs are started from an argument list: names
// with shell syntax in them reach the program as they are and run nothing,
// and no child is left for the host to reap.
#include "editor/DesktopLauncher.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>

namespace
{
struct StubOpener
{
    ScratchFolder scratch;
    juce::File folder = scratch.dir;
    juce::File bin = folder.getChildFile ("bin");
    juce::File log = folder.getChildFile ("arguments.log");
    juce::String oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    StubOpener()
    {
        EXPECT_TRUE (bin.createDirectory());
        // Writes each argument on a line of its own, then marks the log done.
        auto stub = bin.getChildFile ("xdg-open");
        EXPECT_TRUE (stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                              + log.getFullPathName() + ".part'; done\nmv '" + log.getFullPathName()
                              + ".part' '" + log.getFullPathName() + "'\n",
                                          false, false, "\n"));
        EXPECT_TRUE (stub.setExecutePermission (true));
        setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~StubOpener() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

    juce::StringArray loggedArguments() const
    {
        for (int waited = 0; waited < 10000 && ! log.existsAsFile(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::StringArray lines;
        log.readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }
};

bool hasChildren()
{
    int status = 0;
    return ! (waitpid (-1, &status, WNOHANG) < 0 && errno == ECHILD);
}
} // namespace

TEST (DesktopLauncher, NamesWithShellSyntaxReachTheProgramAsOneArgumentEach)
{
    StubOpener opener;
    const auto marker = opener.folder.getChildFile ("PWNED");
    const juce::String names[] = {
        opener.folder.getChildFile ("x$(touch " + marker.getFullPathName() + ")").getFullPathName(),
        opener.folder.getChildFile ("Take \"1\" 'a'; touch " + marker.getFullPathName()).getFullPathName(),
        "https://melodrix.example/guide",
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        opener.log.deleteFile();
        ASSERT_TRUE (launchDesktopProgram ({ "xdg-open", name }));
        EXPECT_EQ (opener.loggedArguments(), juce::StringArray (name));
        EXPECT_FALSE (marker.exists());
        EXPECT_FALSE (hasChildren()) << "a child is left for the host to reap";
    }
}

TEST (DesktopLauncher, AProgramThatCannotStartIsNotReportedAsAChildLeftBehind)
{
    EXPECT_FALSE (launchDesktopProgram ({}));
    EXPECT_FALSE (launchDesktopProgram ({ "" }));
    // The program is looked up after the launcher has returned: a missing
    // opener is one of the failures the desktop does not report.
    EXPECT_TRUE (launchDesktopProgram ({ "melodrix-no-such-program", "x" }));
    EXPECT_FALSE (hasChildren());
}
