// A JUCE assertion that fails while the test itself passes: ctest must
// still count it as a failure. Registered with WILL_FAIL, so the check
// passes only while a failed assertion fails a plug-in test.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (JuceAssertions, AFailedAssertionFailsThePluginTest)
{
    jassertfalse;
    SUCCEED();
}
