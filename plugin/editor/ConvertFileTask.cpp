#include "editor/ConvertFileTask.h"

namespace
{
// The state of the conversion running on this thread, set by the thread's
// body: the library's callback carries no pointer of its own.
thread_local OmbrelAudioProcessorEditor::ConvertFileTask::Shared* conversionOfThisThread = nullptr;

const char* statusOfStage (int32_t stage)
{
    switch (stage)
    {
        case 1: return "Processing audio data...";
        case 2: return "Post-processing... Please wait";
        case 3: return "Writing MIDI file...";
        default: return "Reading audio file...";
    }
}
} // namespace

using Task = OmbrelAudioProcessorEditor::ConvertFileTask;

Task::ConvertFileTask (juce::Component& editor)
{
    window.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        "Convert File", {}, "Cancel", {}, {}, juce::MessageBoxIconType::NoIcon, 1, &editor));
    // Only its button (or that button's keys) cancels, not the window's own Escape.
    window->setEscapeKeyCancels (false);
    window->addProgressBarComponent (barProgress);
}

Task::~ConvertFileTask()
{
    stopTimer();
    if (launched && ! hasEnded())
    {
        shared->stopRequested.store (true);
        // Still running after this: the thread finishes on its own, holding
        // the job and the shared state; nothing of the editor is left to it.
        shared->ended.wait (destroyWaitMilliseconds);
    }
}

bool Task::launch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    shared->job = std::move (conversionJob);

    // The priority means nothing on Linux; no real-time scheduling is asked for.
    launched = juce::Thread::launch (juce::Thread::Priority::highest, [state = shared]
    {
        conversionOfThisThread = state.get();
        state->job();
        state->job = nullptr; // what the job holds goes before the task learns of the end
        conversionOfThisThread = nullptr;
        state->ended.signal();
    });
    if (! launched)
        return false;

    startTimer (refreshMilliseconds);
    {
        const juce::ScopedLock lock (shared->statusLock);
        window->setMessage (shared->status);
    }
    window->enterModalState();
    return true;
}

bool Task::hasEnded() const { return shared->ended.wait (0); }

void Task::conversionProgressCallback (bool* cancel, float progress, int32_t stage)
{
    auto* state = conversionOfThisThread;
    if (state == nullptr)
        return;

    if (cancel != nullptr)
        *cancel = state->stopRequested.load();
    state->progress.store ((double) progress);
    const juce::ScopedLock lock (state->statusLock);
    state->status = statusOfStage (stage);
}

void Task::timerCallback()
{
    if (hasEnded())
    {
        stopTimer();
        window->exitModalState (0);
        window->setVisible (false);
        threadComplete (cancelPressed);
        return; // the task may be gone now
    }

    // Cancel (or anything else) ended the modal state: the library is asked
    // to stop, and the window stays up and modal until it has.
    if (! window->isCurrentlyModal (false))
    {
        cancelPressed = true;
        shared->stopRequested.store (true);
        window->enterModalState();
    }

    barProgress = shared->progress.load();
    const juce::ScopedLock lock (shared->statusLock);
    window->setMessage (shared->status);
}

void Task::threadComplete (bool userPressedCancel)
{
    // A copy: what it shows may replace this task.
    if (const auto done = userPressedCancel ? onCancelled : onCompleted)
        done();
}
