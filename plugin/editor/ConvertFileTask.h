#pragma once

#include "editor/OmbrelAudioProcessorEditor.h"

#include <functional>

// One file conversion on a thread of its own, with a modal progress window
// centred on the editor.
class OmbrelAudioProcessorEditor::ConvertFileTask : public juce::ThreadWithProgressWindow
{
public:
    explicit ConvertFileTask (juce::Component* editor)
        : juce::ThreadWithProgressWindow ("Convert File", true, true, cancelWaitMilliseconds, "Cancel", editor)
    {
    }

    void run() override
    {
        if (conversionJob)
            conversionJob();
    }

    void threadComplete (bool userPressedCancel) override
    {
        if (const auto& done = userPressedCancel ? onCancelled : onCompleted)
            done();
    }

    std::function<void()> conversionJob;
    std::function<void()> onCancelled;
    std::function<void()> onCompleted;

    static constexpr int cancelWaitMilliseconds = 10000;
};
