#pragma once

#include "editor/OmbrelAudioProcessorEditor.h"

#include <atomic>
#include <functional>
#include <memory>

// One file conversion on a thread of its own, with a modal progress window
// centred on the editor. The thread is never stopped by force: Cancel asks
// the library to stop and the window stays up until the thread has ended;
// a task destroyed while its thread still runs leaves the job to the thread,
// which keeps what the job needs and goes away when the job is done.
class OmbrelAudioProcessorEditor::ConvertFileTask : private juce::Timer
{
public:
    explicit ConvertFileTask (juce::Component& editor);
    ~ConvertFileTask() override;

    // Starts the thread with conversionJob, starts the window's refresh and
    // shows the window modally; false when no thread could be started.
    bool launch();

    // The library's progress callback. It reaches the task of the calling
    // thread; on a thread no task started it asks for nothing and returns.
    static void conversionProgressCallback (bool* cancel, float progress, int32_t stage);

    juce::AlertWindow& getWindow() const { return *window; }
    bool hasEnded() const;

    std::function<void()> conversionJob; // moved to the thread by launch
    std::function<void()> onCancelled;   // the thread ended after Cancel
    std::function<void()> onCompleted;   // the thread ended otherwise

    static constexpr int refreshMilliseconds = 100;
    static constexpr int destroyWaitMilliseconds = 1000;

    // What the thread and the window share; it lives as long as either needs it.
    struct Shared
    {
        std::function<void()> job;
        std::atomic<bool> stopRequested { false };
        std::atomic<double> progress { 0.0 };
        juce::CriticalSection statusLock;
        juce::String status;
        juce::WaitableEvent ended { true };
    };

private:
    void timerCallback() override;
    void threadComplete (bool userPressedCancel);

    const std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    bool launched = false;
    bool cancelPressed = false;
    // The bar reads this on the message thread; the timer copies the
    // thread's value into it. Declared before the window, which refers to it.
    double barProgress = 0.0;
    std::unique_ptr<juce::AlertWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvertFileTask)
};
