#pragma once

#include "support/audio_files.h"

#include <juce_core/juce_core.h>

// A fresh, empty folder of the test's own, removed with its contents
// afterwards. It is made atomically (mkdtemp): tests run side by side, and
// two of them picking the same "next free" name would share one folder.
struct ScratchFolder
{
    audio_files::TempDir made;
    const juce::File dir { juce::String (made.path) };
};
