#pragma once

#include <juce_core/juce_core.h>

// Starts one of the desktop's helper programs (the opener of files and links,
// the notifier) from an argument list, never through a shell: a file or
// folder name is passed as one argument whatever characters it holds. The
// program runs detached from the host, so nothing waits for it or has to
// reap it later, and it inherits none of the host's open files.
//
// Returns false when the program could not be started; what the program
// itself does (a missing browser, a failed notification) is not reported.
bool launchDesktopProgram (const juce::StringArray& arguments);
