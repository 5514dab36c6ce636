#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

// The parameter tree and the change broadcaster need JUCE's message manager;
// this thread is its message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Xlib's default handler ends the process on the first harmless error of
    // a window (JUCE installs its lenient one only in its own applications),
    // so windows of the editor tests would end the run; JUCE shares this libX11.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
