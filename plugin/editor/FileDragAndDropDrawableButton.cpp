/*
 * Takes one dropped audio file on a toggle button. The drag filter looks only at the button's
 * state and the number of files; the drop itself checks the extension, then either stores the file
 * and runs the callback or shows a message.
 */
#include "editor/FileDragAndDropDrawableButton.h"

namespace
{
const char* const acceptedExtensions[] = { ".wav", ".wave", ".aiff", ".aif", ".aifc", ".mp3" };

bool isConvertible (const juce::File& file)
{
    // The extension keeps its dot, so "Take.WAV" gives ".WAV" and matches ".wav"; a name without
    // one gives an empty string and is refused.
    const auto extension = file.getFileExtension();
    for (const auto* accepted : acceptedExtensions)
        if (extension.equalsIgnoreCase (accepted))
            return true;
    return false;
}
} // namespace

FileDragAndDropDrawableButton::FileDragAndDropDrawableButton (const juce::String& name, ButtonStyle buttonStyle)
    : juce::DrawableButton (name, buttonStyle)
{
}

// One file at a time, and none while listening.
bool FileDragAndDropDrawableButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! getToggleState() && files.size() < 2;
}

void FileDragAndDropDrawableButton::filesDropped (const juce::StringArray& files, int, int)
{
    // A relative name (never from a drag) is taken from the working folder
    // rather than asserting.
    const auto first = files.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    if (isConvertible (first))
    {
        // Stored first, because the callback gets no argument and reads the file from here.
        droppedFile = first;
        if (onFilesDropped)
            onFilesDropped();
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Nah!",
                                            "The file cannot be converted to SMF. Use a WAVE, AIFF or MP3 file instead.",
                                            "Okay, my bad.", this);
}
