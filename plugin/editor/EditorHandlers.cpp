// The editor's timer and the handlers its controls call. The handlers also
// run when an attachment moves a control (host automation, state restore,
// the processor writing "listen" back), so each compares what is asked for
// with the processor's state before acting.
#include "editor/OmbrelAudioProcessorEditor.h"

#include "editor/ConvertFileTask.h"
#include "editor/DesktopLauncher.h"

#include <cmath>

namespace
{
// The maker's web host and bug-report address.
constexpr auto makerWebHost = "melodrix.com";
constexpr auto bugReportAddress = "bugs@melodrix.com";

// The percentage bar reads 0 at and below this VU level.
constexpr float percentFloorDecibels = -20.0f;

// The longest note name, "C#-1/Db-1", and its terminator.
constexpr int noteLabelSize = 10;

const juce::String idleTooltip = "Click or drag and drop a file here";
const juce::String busyTooltip = "Busy";

juce::String keyName (const ombrel_key& key)
{
    return juce::String (key_tonic_name (key.mode, key.tonic_index)) + key_mode_suffix (key.mode);
}

int truncated (const std::atomic<float>* parameter) { return (int) parameter->load(); }
} // namespace

//==============================================================================
void OmbrelAudioProcessorEditor::timerCallback()
{
    auto& p = audioProcessor;
    channelMeters[0].setValue (p.getLevel (0), juce::sendNotificationAsync);
    channelMeters[1].setValue (p.getLevel (1), juce::sendNotificationAsync);
    volumeMeter.setValue (p.getLevel (-1), juce::sendNotificationAsync);

    const float vu = p.vuLevel.load();
    vuMeter.setValue (vu, juce::sendNotificationAsync);
    const float clipped = std::min (vu, 0.0f);
    const double percent = clipped > percentFloorDecibels ? 100.0 * std::pow (10.0, clipped / 20.0) : 0.0;
    percentMeter.setValue (percent, juce::sendNotificationAsync);

    if (! p.active.load())
        return;

    // In 64 bits: a float of milliseconds passes the range of int after 24.8 days.
    const long long ms = std::llround (p.elapsedTime.load());
    timestampLabel.setText (juce::String::formatted ("%02d:%02d.%02d", (int) (ms / 60000 % 60), (int) (ms / 1000 % 60),
                                                     (int) (ms / 10 % 100)),
                            juce::dontSendNotification);

    const float level = p.inputLevel.load();
    const float floor = p.noiseFloor.load();
    levelValueLabel.setText (juce::String (juce::roundToInt (std::max (floor, level))), juce::dontSendNotification);

    const auto key = displayedKey();
    if (key_is_none (&key))
    {
        keyValueLabel.setText ("---", juce::dontSendNotification);
    }
    else
    {
        const auto relative = relative_key (&key);
        keyValueLabel.setText (keyName (key) + "/" + keyName (relative), juce::dontSendNotification);
    }

    const int note = (int) (int8_t) p.currentNote.load();
    if (level <= floor || note == -1)
    {
        chordLabel.setText ({}, juce::dontSendNotification);
        noteValueLabel.setText ("---", juce::dontSendNotification);
        intonationBar.setValue (0.0, juce::dontSendNotification);
        return;
    }

    if (p.harmoniseParameter->load() != 0.0f)
        chordLabel.setText (chordName (note), juce::dontSendNotification);

    // note_label leaves the buffer alone when it writes nothing.
    char name[noteLabelSize] {};
    note_label (name, noteLabelSize, note, &key);
    noteValueLabel.setText (name, juce::dontSendNotification);
    intonationBar.setValue (p.centsDeviation.load(), juce::dontSendNotification);
}

ombrel_key OmbrelAudioProcessorEditor::displayedKey() const
{
    switch (scaleMenu.getSelectedItemIndex())
    {
        case 1: return audioProcessor.detectedKey.load();
        case 2: return { truncated (audioProcessor.modeParameter), truncated (audioProcessor.tonicParameter) };
        default: return { -1, -1 };
    }
}

// The degree and the chord that harmonisation plays for the note, in the
// custom key of "mode" and "tonic" whatever the scale shows.
juce::String OmbrelAudioProcessorEditor::chordName (int note) const
{
    const int mode = truncated (audioProcessor.modeParameter);
    const int tonic = truncated (audioProcessor.tonicParameter);
    const bool seventh = audioProcessor.seventhParameter->load() != 0.0f;
    const int scaleType = mode_to_scale_type (mode);
    const ombrel_tonality tonality { scaleType, key_tonic_pitch_class (mode, tonic) };
    const int degree = scale_degree (&tonality, note);
    const ombrel_key key { mode, tonic };
    return juce::String (degree_name (degree)) + ": " + key_pitch_class_name (&key, note % 12)
           + chord_type_name (degree_chord_type (scaleType, degree, seventh));
}

//==============================================================================
void OmbrelAudioProcessorEditor::scaleMenuChanged()
{
    const int index = scaleMenu.getSelectedItemIndex();
    if (index == -1)
        return;

    // While listening the key controls stay locked, whatever the host
    // automates; the harmony still follows the scale.
    const bool listening = listenButton.getToggleState();
    if (index == 2)
    {
        if (listening)
            return;
        harmoniseButton.setEnabled (true);
        seventhButton.setEnabled (modeMenu.getSelectedItemIndex() == 0);
        modeMenu.setEnabled (true);
        tonicMenu.setEnabled (true);
        return;
    }

    harmoniseButton.setToggleState (false, juce::sendNotification);
    if (listening)
        return;
    for (auto* control : std::initializer_list<juce::Component*> { &harmoniseButton, &seventhButton, &modeMenu, &tonicMenu })
        control->setEnabled (false);
}

void OmbrelAudioProcessorEditor::modeMenuChanged()
{
    const int mode = modeMenu.getSelectedItemIndex();
    if (mode == -1)
        return;

    // The tonic keeps its place on the circle of fifths: index 5 is C major
    // and A minor.
    const int tonic = tonicMenu.getSelectedItemIndex();
    tonicMenu.clear (juce::dontSendNotification);
    for (int i = 0; i < 12; ++i)
        tonicMenu.addItem (key_tonic_name (mode, i), i + 1);
    tonicMenu.setSelectedItemIndex (tonic, juce::sendNotificationAsync);

    if (mode == 0)
    {
        seventhButton.setEnabled (harmoniseButton.isEnabled());
        return;
    }
    seventhButton.setToggleState (false, juce::sendNotification);
    seventhButton.setEnabled (false);
}

void OmbrelAudioProcessorEditor::listenButtonClicked (juce::Button* button)
{
    const bool on = button->getToggleState();
    if (on)
    {
        for (auto* control : std::initializer_list<juce::Component*> { &notationMenu, &harmoniseButton, &seventhButton,
                                                                        &scaleMenu, &modeMenu, &tonicMenu })
            control->setEnabled (false);
        listenButton.setTooltip (busyTooltip);
    }
    else
    {
        notationMenu.setEnabled (true);
        scaleMenu.setEnabled (true);
        listenButton.setTooltip (idleTooltip);
        scaleMenuChanged();
        chordLabel.setText ({}, juce::dontSendNotification);
        for (auto* label : { &levelValueLabel, &keyValueLabel, &noteValueLabel })
            label->setText ("---", juce::dontSendNotification);
        intonationBar.setValue (0.0, juce::dontSendNotification);
    }

    // An editor opened while listening, and the echo of a stop or a failed
    // start, find the processor already where the button is.
    if (audioProcessor.active.load() != on)
        audioProcessor.setActive (on);
}

void OmbrelAudioProcessorEditor::midiOutputMenuChanged()
{
    // Every opening of the editor runs this once: reapplying the same
    // choice would flush the notes that are sounding.
    if (truncated (audioProcessor.midiOutputParameter) != audioProcessor.appliedMidiOutput.load())
        audioProcessor.updateMidiOutput();

    if (midiOutputMenu.getSelectedItemIndex() == 0 || midiOutputMenu.getSelectedItemIndex() == -1
        || audioProcessor.midiOutputDevice != nullptr)
        return;

    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("MIDI Output")
            .withMessage ("The selected bus is already in use. To enable MIDI output, free the selected bus or select "
                          "a different bus.")
            .withButton ("Alright, got it.")
            .withAssociatedComponent (this),
        [editor = juce::Component::SafePointer<OmbrelAudioProcessorEditor> (this)] (int)
        {
            if (editor != nullptr)
                editor->midiOutputMenu.setSelectedItemIndex (0, juce::sendNotificationAsync);
        });
}

// Started from an argument list, never through a shell; a failure to open
// the page is not reported.
void OmbrelAudioProcessorEditor::openUserGuide()
{
    launchDesktopProgram ({ "xdg-open", juce::String ("https://") + makerWebHost + "/guide" });
}

void OmbrelAudioProcessorEditor::reportBug()
{
    // Only the blanks are encoded: the mail program reads the rest as written.
    const juce::String body = juce::String ("body=What did you do and what happened? Can you provide a screen capture?")
                                  .replace (" ", "%20");
    launchDesktopProgram ({ "xdg-open", juce::String ("mailto:") + bugReportAddress + "?subject=Bug&" + body });
}

//==============================================================================
void OmbrelAudioProcessorEditor::convertFile (const juce::File& audioFile, const juce::File& midiFile)
{
    currentConversionTask = std::make_unique<ConvertFileTask> (*this);
    auto& task = *currentConversionTask;

    // The claim keeps the processor until the job is done, even if this
    // editor closes first.
    task.conversionJob = [&processor = audioProcessor, claim = audioProcessor.claimConversion(), audioFile, midiFile]
    { processor.convertAudioFile (audioFile, midiFile, ConvertFileTask::conversionProgressCallback); };

    // A Cancel that came too late to stop the writing still gives a file.
    task.onCancelled = [this]
    {
        if (audioProcessor.conversionSucceeded.load())
            convertFileCompleted();
        else
            showNotification ("Cancelled by user", "Your audio file was not converted. The conversion has been cancelled.");
    };
    task.onCompleted = [this] { convertFileCompleted(); };

    if (! task.launch())
        showConversionFailure();
}

void OmbrelAudioProcessorEditor::convertFileCompleted()
{
    if (! audioProcessor.conversionSucceeded.load())
    {
        showConversionFailure();
        return;
    }
    showNotification ("Success", "Your audio file was successfully converted and a MIDI file has been created. It can "
                                 "now be imported into your favourite DAW.");
    // The folder is one argument of the opener, whatever its name holds.
    launchDesktopProgram ({ "xdg-open", audioProcessor.lastMidiFile.getParentDirectory().getFullPathName() });
}

void OmbrelAudioProcessorEditor::showConversionFailure()
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Failure")
                                      .withMessage ("An internal error has occurred during conversion.")
                                      .withButton ("Okay")
                                      .withButton ("Report")
                                      .withAssociatedComponent (this),
                                  [editor = juce::Component::SafePointer<OmbrelAudioProcessorEditor> (this)] (int result)
                                  {
                                      // "Report" and Escape give 0, "Okay" and Return 1.
                                      if (editor != nullptr && result == 0)
                                          editor->reportBug();
                                  });
}

void OmbrelAudioProcessorEditor::showNotification (const juce::String& title, const juce::String& text)
{
    if (trayIcon != nullptr)
        trayIcon->showNotification (title, text);
}
