/*
 * Keeps a processor's parameters and a set of JUCE controls in step: an attachment carries values
 * both ways between one parameter and one control, and the editor owns it beside that control. The
 * add steps set the controls up during construction, helped by addMenu, addSwitch and addMeter,
 * which receive the member to fill. Later, work arrives through the control handlers, the change
 * callback and the timer. Member order also settles the order of destruction, last one first, and
 * with it which object may still refer to which.
 */
#pragma once

#include "OmbrelAudioProcessor.h"
#include "editor/FileDragAndDropDrawableButton.h"
#include "editor/Keyboard.h"
#include "editor/LookAndFeels.h"
#include "editor/OmbrelSystemTrayIconComponent.h"
#include "editor/SpectrumAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The plug-in's window: a fixed 640 x 518 editor whose controls are bound to
// the processor's parameters. Construction and destruction live in
// OmbrelAudioProcessorEditor.cpp, the layout and painting in EditorLayout.cpp,
// the timer and control handlers in EditorHandlers.cpp.
class OmbrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::ChangeListener,
                                   public juce::Timer
{
public:
    OmbrelAudioProcessorEditor (OmbrelAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    // Has to be defined where ConvertFileTask is a complete type: it destroys the unique_ptr to
    // that class, which is only forward-declared here.
    ~OmbrelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    // JUCE calls this from inside setSize when the size changes, so it can run before the
    // constructor has finished. Controls held by value exist by then, but a unique_ptr not yet
    // filled is still null.
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Runs on the message thread, so it may touch the controls directly, and a slow body would
    // hold up the whole interface.
    void timerCallback() override;

    // Control handlers, installed by the constructor before each attachment,
    // so that the attachment's first update runs them.
    void scaleMenuChanged();
    void modeMenuChanged();
    void listenButtonClicked (juce::Button* button);
    void midiOutputMenuChanged();
    void openUserGuide();
    void reportBug();

    class ConvertFileTask;

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Members in declaration order; the destructor relies on it.
    std::unique_ptr<ConvertFileTask> currentConversionTask;
    // Both references are borrowed. The attachments deregister from the state's parameters as they
    // are destroyed, so the state has to outlive them.
    OmbrelAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    juce::Label lineInputMenuLabel { "lineInputMenuLabel", "LINE INPUT" };
    juce::ComboBox lineInputMenu;
    // Declared after its menu, so it is destroyed first and never refers to a dead control; the
    // other attachments follow the same pattern. It selects by item index, so the menu needs its
    // items before this is created.
    std::unique_ptr<ComboBoxAttachment> lineInputAttachment;
    juce::TextButton passthroughButton { "passthroughButton" };
    std::unique_ptr<ButtonAttachment> passthroughAttachment;
    juce::Label scaleMenuLabel { "scaleMenuLabel", "SCALE" };
    juce::ComboBox scaleMenu;
    std::unique_ptr<ComboBoxAttachment> scaleAttachment;
    juce::Label tonicMenuLabel { "tonicMenuLabel", "TONIC" };
    juce::ComboBox tonicMenu;
    std::unique_ptr<ComboBoxAttachment> tonicAttachment;
    juce::Label modeMenuLabel { "modeMenuLabel", "MODE" };
    juce::ComboBox modeMenu;
    std::unique_ptr<ComboBoxAttachment> modeAttachment;
    juce::Label midiOutputMenuLabel { "midiOutputMenuLabel", "MIDI OUTPUT" };
    juce::ComboBox midiOutputMenu;
    std::unique_ptr<ComboBoxAttachment> midiOutputAttachment;
    juce::Label midiChannelMenuLabel { "midiChannelMenuLabel", "MIDI CHANNEL" };
    juce::ComboBox midiChannelMenu;
    std::unique_ptr<ComboBoxAttachment> midiChannelAttachment;
    juce::Label dynamicsLabel { "dynamicsLabel", "DYNAMICS" };
    juce::Slider dynamicsKnob;
    juce::Label preGainLabel { "preGainLabel", "GAIN" };
    juce::Label gainValueLabel { "gainValueLabel", "0" };
    juce::Slider gainKnob;
    FileDragAndDropDrawableButton listenButton { "listenButton", juce::DrawableButton::ImageFitted };
    juce::Label vuMeterLabel { "vuMeterLabel", "VU" };
    juce::Slider vuMeter;
    juce::Slider percentMeter;
    juce::Slider channelMeters[2];
    juce::Slider volumeMeter;
    juce::Label levelLabel { "levelLabel", "Level:" };
    juce::Label levelValueLabel { "levelValueLabel", "---" };
    juce::Label keyLabel { "keyLabel", "Key:" };
    juce::Label keyValueLabel { "keyValueLabel", "---" };
    juce::Label noteLabel { "noteLabel", "Note:" };
    juce::Label noteValueLabel { "noteValueLabel", "---" };
    juce::Label productSeriesLabel { "productSeriesLabel", "AUDIO TO MIDI" };
    juce::Label productLabel { "productLabel", "MELODRIX" };
    juce::Label elapsedTimeLabel { "elapsedTimeLabel", "Elapsed time:" };
    juce::Label timestampLabel { "timestampLabel", "00:00.00" };
    std::unique_ptr<SliderAttachment> gainAttachment;
    std::unique_ptr<SliderAttachment> dynamicsAttachment;
    std::unique_ptr<ButtonAttachment> listenAttachment;
    std::unique_ptr<OmbrelSystemTrayIconComponent> trayIcon;

    // One default look for the whole process: it outlives every editor that
    // draws with it, and dies with the last one while still the default.
    juce::SharedResourcePointer<CustomDefaultLookAndFeel> customDefaultLookAndFeel;
    // These looks are destroyed before the controls declared above them. JUCE does not take
    // ownership of a look and asserts if one dies while a component still uses it, so those
    // controls have to drop their looks first.
    CustomComboBoxLookAndFeel customComboBoxLookAndFeel;
    CustomLinearSliderLookAndFeel customLinearSliderLookAndFeel;
    CustomRotarySliderLookAndFeel customRotarySliderLookAndFeel;
    Type1KnobLookAndFeel type1KnobLookAndFeel;
    ChannelMeterLookAndFeel channelMeterLookAndFeel;
    VolumeMeterLookAndFeel volumeMeterLookAndFeel;
    LevelMeterLookAndFeel levelMeterLookAndFeel;
    VUMeterLookAndFeel vuMeterLookAndFeel;
    juce::SharedResourcePointer<juce::TooltipWindow> sharedTooltipWindow;
    juce::DrawableButton helpButton { "helpButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton reportBugButton { "reportBugButton", juce::DrawableButton::ImageFitted };
    // The values are atomic and can be written by another thread, but the pointers are not:
    // changing one while another thread reads it would be a race. Neither has an initialiser here,
    // so both need a target before the first read.
    const std::atomic<float>* noteActivitySource;
    const std::atomic<float>* noteIntonationSource;
    // Receives the addresses of the two pointers, not of the floats, so the pointers must outlive
    // it; their place above it ensures that.
    Keyboard keyboard { &noteActivitySource, &noteIntonationSource, true };
    juce::TextButton harmoniseButton { "harmoniseButton" };
    std::unique_ptr<ButtonAttachment> harmoniseAttachment;
    juce::TextButton seventhButton { "seventhButton" };
    std::unique_ptr<ButtonAttachment> seventhAttachment;
    juce::Label chordLabel { "chordLabel", "" };
    juce::Slider intonationBar;
    IntonationBarLookAndFeel intonationBarLookAndFeel;
    SpectrumAnalyser spectrumAnalyser;
    juce::TextButton pitchBendButton { "pitchBendButton" };
    std::unique_ptr<ButtonAttachment> pitchBendAttachment;
    juce::ComboBox notationMenu;
    std::unique_ptr<ComboBoxAttachment> notationAttachment;
    juce::Image logo;

private:
    void convertFile (const juce::File& audioFile, const juce::File& midiFile);
    void convertFileCompleted();
    void showConversionFailure();
    // A bubble of the tray icon; nothing without one.
    void showNotification (const juce::String& title, const juce::String& text);

    // The key the read-outs spell with, chosen by the scale menu.
    ombrel_key displayedKey() const;
    juce::String chordName (int note) const;

    // Construction steps, in the order the constructor runs them.
    void createTrayIcon();
    void installDefaultLook();
    // JUCE puts a child added later in front of earlier ones by default, so reordering these steps
    // can change what is drawn on top where controls overlap.
    void addKeyControls();
    void addDynamicsKnob();
    void addIconAndListenButtons();
    void addGainKnob();
    void addLevelMeters();
    void addReadouts();
    void addIntonationBar();
    void addProductLabels();
    void addMidiMenus();
    void addTimeLabels();
    void addLineInputMenu();
    void addSwitches();
    void addNotationMenu();

    // Binds a menu filled with the parameter's value strings (all of them, or
    // the first maxItems) to it.
    void addMenu (juce::ComboBox& menu, const juce::String& parameterId, std::unique_ptr<ComboBoxAttachment>& attachment,
                  int maxItems = -1);
    // Takes the owning member by reference, so the new attachment stays with the editor after the
    // helper returns.
    void addSwitch (juce::TextButton& button, const juce::String& text, const juce::String& tooltip,
                    const juce::String& parameterId, std::unique_ptr<ButtonAttachment>& attachment);
    void addMeter (juce::Slider& meter, double minimum, double maximum, double initialValue,
                   juce::LookAndFeel& look);
    void addCaption (juce::Label& label, juce::Justification justification);
    void addValueLabel (juce::Label& label, float height, juce::Justification justification);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrelAudioProcessorEditor)
};
