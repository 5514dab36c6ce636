// The editor's timer and the handlers its controls call.
#include "editor/OmbrelAudioProcessorEditor.h"

#include "editor/ConvertFileTask.h"

void OmbrelAudioProcessorEditor::timerCallback() {}

void OmbrelAudioProcessorEditor::scaleMenuChanged() {}

void OmbrelAudioProcessorEditor::modeMenuChanged() {}

void OmbrelAudioProcessorEditor::listenButtonClicked (juce::Button*) {}

void OmbrelAudioProcessorEditor::midiOutputMenuChanged() {}

void OmbrelAudioProcessorEditor::openUserGuide() {}

void OmbrelAudioProcessorEditor::reportBug() {}

void OmbrelAudioProcessorEditor::convertFile (const juce::File&, const juce::File&) {}

void OmbrelAudioProcessorEditor::convertFileCompleted() {}
