#include "editor/FileDragAndDropDrawableButton.h"

FileDragAndDropDrawableButton::FileDragAndDropDrawableButton (const juce::String& name, ButtonStyle buttonStyle)
    : juce::DrawableButton (name, buttonStyle)
{
}

// Drops are refused until the conversion can start from here.
bool FileDragAndDropDrawableButton::isInterestedInFileDrag (const juce::StringArray&) { return false; }

void FileDragAndDropDrawableButton::filesDropped (const juce::StringArray&, int, int) {}
