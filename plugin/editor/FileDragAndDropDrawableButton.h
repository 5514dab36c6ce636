#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The listen button, which also takes one dropped audio file to convert.
class FileDragAndDropDrawableButton : public juce::DrawableButton,
                                      public juce::FileDragAndDropTarget
{
public:
    FileDragAndDropDrawableButton (const juce::String& name, ButtonStyle style);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Run after an accepted drop, with droppedFile set.
    std::function<void()> onFilesDropped = [] {};
    juce::File droppedFile;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileDragAndDropDrawableButton)
};
