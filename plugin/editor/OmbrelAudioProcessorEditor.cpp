/*
 * Builds the plugin's editor and ties it to the processor. The constructor runs one helper per
 * group of controls, each giving its controls their look, text and callbacks and, where they stand
 * for a parameter, an attachment to the value tree. From then on the attachments carry values both
 * ways, while the meters ignore the mouse and only display. Callbacks are set before the binding,
 * because binding may already run them with the saved value. The destructor ends the conversion
 * task first, then stops listening and the timer, and last takes the looks off the controls.
 */
#include "editor/OmbrelAudioProcessorEditor.h"

#include "BinaryData.h"
#include "editor/ConvertFileTask.h"
#include "editor/Palette.h"
#include "editor/SharedTypefaces.h"

#include <initializer_list>

namespace
{
constexpr int editorWidth = 640;
constexpr int editorHeight = 518;
// Asks for up to 100 ticks a second.
constexpr int timerIntervalMilliseconds = 10;
constexpr float spectrumRangeDecibels = 100.0f;

constexpr float valueFontHeight = 16.0f;
constexpr float gainValueFontHeight = 20.0f;
constexpr float productSeriesFontHeight = 14.0f;
constexpr float productFontHeight = 22.0f;
constexpr float productKerning = 0.1f;

// Both knobs turn once round from the bottom, stopping at the ends.
constexpr float knobStartAngle = juce::MathConstants<float>::pi;
// JUCE measures these angles clockwise from the top, so pi is the bottom and 3 pi the same point
// one turn later; at mid travel the knob stands at 2 pi, straight up.
constexpr float knobEndAngle = 3.0f * juce::MathConstants<float>::pi;
constexpr int dynamicsTextBoxWidth = 48;
constexpr int meterTextBoxWidth = 80;
constexpr int textBoxHeight = 24;

// Binds a control to a parameter. The attachment refers to the control and detaches from it when
// destroyed, so it must be destroyed before the control. The result may be null.
template <typename Attachment, typename Control>
std::unique_ptr<Attachment> attach (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                                    Control& control)
{
    // A control whose parameter is missing stays unbound rather than asserting.
    if (tree.getParameter (parameterId) == nullptr)
        return nullptr;
    // Construction already sets the control to the parameter's current value and notifies if that
    // changes it, so the control's range, items and callbacks belong before this call.
    return std::make_unique<Attachment> (tree, parameterId, control);
}

// Gives null when the data cannot be read as a drawing; otherwise the pure black parts take the
// header band's colour and other colours stay.
std::unique_ptr<juce::Drawable> icon (const char* svg, int size)
{
    auto drawable = juce::Drawable::createFromImageData (svg, (size_t) size);
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, juce::Colour (palette::headerBand));
    return drawable;
}

std::unique_ptr<juce::Drawable> imageFromCache (const char* png, int size)
{
    // The cache keeps the decoded bitmap under the address of its data, so several editors can
    // share one copy.
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (juce::ImageCache::getFromMemory (png, size));
    return drawable;
}

// The cast cuts the fraction off toward zero: 3.7 gives "+3", -12.9 gives "-12", and 0 gives "+0".
juce::String signedInteger (double value) { return juce::String::formatted ("%+d", (int) value); }

void configureKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::Rotary);
    // Both ends of the travel meet at the bottom, so without the final true a drag across that
    // point could jump from the maximum to the minimum.
    knob.setRotaryParameters (knobStartAngle, knobEndAngle, true);
    knob.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace

OmbrelAudioProcessorEditor::OmbrelAudioProcessorEditor (OmbrelAudioProcessor& p,
                                                        juce::AudioProcessorValueTreeState& tree)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      valueTreeState (tree),
      noteActivitySource (p.noteActivity),
      noteIntonationSource (p.noteIntonation),
      spectrumAnalyser ([&p] { return p.getSpectrum(); }, p.referenceLevel.load(), true, spectrumRangeDecibels)
{
    createTrayIcon();
    // Has to be in place for the product label, whose bold face is given only by name and found by
    // this look.
    installDefaultLook();
    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    // Children added later lie in front of earlier ones, so the order of these calls is also the
    // stacking order.
    addAndMakeVisible (keyboard);
    addKeyControls();
    addDynamicsKnob();
    addIconAndListenButtons();
    addGainKnob();
    addLevelMeters();
    addReadouts();
    addIntonationBar();
    addAndMakeVisible (spectrumAnalyser);
    addProductLabels();
    addMidiMenus();
    addTimeLabels();
    addLineInputMenu();
    addSwitches();
    // The scale's rule first ran when its menu was bound, before the harmony
    // switch had a binding; run it again so that a saved or automated
    // harmony without a custom key is switched off in the processor too.
    scaleMenuChanged();
    addNotationMenu();

    setSize (editorWidth, editorHeight);
    // The processor's change messages end in changeListenerCallback. The registration and the
    // timer started below are both undone in the destructor.
    audioProcessor.addChangeListener (this);
    startTimer (timerIntervalMilliseconds);
}

OmbrelAudioProcessorEditor::~OmbrelAudioProcessorEditor()
{
    // Its window is centred on this editor and its callbacks call it: the
    // task goes while the editor is still whole.
    currentConversionTask.reset();
    // The processor outlives its editor, so a listener left registered would be called after it is
    // gone.
    audioProcessor.removeChangeListener (this);
    stopTimer();

    // The per-editor looks die with the members; nothing may still use them.
    for (auto* control : std::initializer_list<juce::Component*> {
             &gainKnob, &channelMeters[0], &channelMeters[1], &volumeMeter, &lineInputMenu, &vuMeter, &percentMeter,
             &intonationBar, &midiOutputMenu, &midiChannelMenu, &scaleMenu, &tonicMenu, &modeMenu, &dynamicsKnob,
             &notationMenu })
        control->setLookAndFeel (nullptr);
}

void OmbrelAudioProcessorEditor::resized() {}

// Whatever the processor reports, the whole editor is redrawn; the broadcaster is not looked at.
void OmbrelAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*) { repaint(); }

//==============================================================================
void OmbrelAudioProcessorEditor::createTrayIcon()
{
    // GarageBand lists every window of its plug-ins; there the editor has no icon.
    if (juce::PluginHostType().isGarageBand())
        return;
    // Created even where no icon can be shown, since notifications go through it. In GarageBand
    // the pointer stays null, so any use of it needs a check.
    trayIcon = std::make_unique<OmbrelSystemTrayIconComponent>();
    // The image puts the icon's window on the desktop: only where a
    // notification area takes it in. Without one the icon still notifies.
    if (OmbrelSystemTrayIconComponent::hasNotificationArea())
        trayIcon->setIconImage (
            juce::ImageCache::getFromMemory (BinaryData::colourIcon64_png, BinaryData::colourIcon64_pngSize),
            juce::ImageCache::getFromMemory (BinaryData::templateIcon64_png, BinaryData::templateIcon64_pngSize));
}

void OmbrelAudioProcessorEditor::installDefaultLook()
{
    // Tooltips, alerts and menus take the desktop's default look, whatever
    // the editor's; faces the previous default resolved must be looked up again.
    juce::LookAndFeel::setDefaultLookAndFeel (&customDefaultLookAndFeel.get());
    juce::Typeface::clearTypefaceCache();
}

//==============================================================================
void OmbrelAudioProcessorEditor::addCaption (juce::Label& label, juce::Justification justification)
{
    label.setColour (juce::Label::textColourId, juce::Colour (palette::caption));
    label.setJustificationType (justification);
    addAndMakeVisible (label);
}

// Sets up a label for a changing value; the text itself is not set here.
void OmbrelAudioProcessorEditor::addValueLabel (juce::Label& label, float height, juce::Justification justification)
{
    label.setColour (juce::Label::textColourId, juce::Colour (palette::valueText));
    label.setJustificationType (justification);
    label.setFont (juce::Font (dinProLightTypeface).withHeight (height));
    addAndMakeVisible (label);
}

// Fills a menu with the texts of a parameter's values and binds it. A negative maxItems means all
// of them; a missing parameter leaves the menu empty and unbound, but still visible.
void OmbrelAudioProcessorEditor::addMenu (juce::ComboBox& menu, const juce::String& parameterId,
                                          std::unique_ptr<ComboBoxAttachment>& attachment, int maxItems)
{
    if (auto* parameter = valueTreeState.getParameter (parameterId))
    {
        const auto values = parameter->getAllValueStrings();
        // With two values, a maxItems of 1 keeps only the first, 5 keeps both and -1 keeps both.
        // Item ids start at 1 because JUCE reserves 0 for no selection.
        const int count = maxItems < 0 ? values.size() : juce::jmin (maxItems, values.size());
        for (int i = 0; i < count; ++i)
            menu.addItem (values[i], i + 1);
    }
    // This look belongs to the editor, so a new menu also has to join the destructor's list of
    // controls.
    menu.setLookAndFeel (&customComboBoxLookAndFeel);
    // The attachment spreads the parameter's 0 to 1 range evenly over the items present, so they
    // must be added first and, unless cut down to one, match the parameter's values in number and
    // order. A single item is selected whatever the parameter holds.
    attachment = attach<ComboBoxAttachment> (valueTreeState, parameterId, menu);
    addAndMakeVisible (menu);
}

void OmbrelAudioProcessorEditor::addSwitch (juce::TextButton& button, const juce::String& text,
                                            const juce::String& tooltip, const juce::String& parameterId,
                                            std::unique_ptr<ButtonAttachment>& attachment)
{
    button.setButtonText (text);
    button.setTooltip (tooltip);
    // The attachment sends the button's toggle state to the parameter, so a click has to flip that
    // state.
    button.setClickingTogglesState (true);
    // The stock look strokes a text button's outline in this colour.
    button.setColour (juce::ComboBox::outlineColourId, juce::Colour (palette::caption));
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    attachment = attach<ButtonAttachment> (valueTreeState, parameterId, button);
    addAndMakeVisible (button);
}

// Sets up a display-only bar. Its text box and text function are set by the caller beforehand, so
// the first value is already written in the right form.
void OmbrelAudioProcessorEditor::addMeter (juce::Slider& meter, double minimum, double maximum, double initialValue,
                                           juce::LookAndFeel& look)
{
    meter.setSliderStyle (juce::Slider::LinearBar);
    // The step of 1 rounds to whole numbers: -7.4 is held and shown as -7.
    meter.setRange (minimum, maximum, 1.0);
    // Neither the meter nor its text box takes clicks, so the user cannot change the reading.
    meter.setInterceptsMouseClicks (false, false);
    meter.setValue (initialValue, juce::sendNotificationAsync);
    // As with the menus, a meter added here must also be released in the destructor.
    meter.setLookAndFeel (&look);
    addAndMakeVisible (meter);
}

//==============================================================================
void OmbrelAudioProcessorEditor::addKeyControls()
{
    addCaption (scaleMenuLabel, juce::Justification::centredRight);
    // Set before addMenu, so that selecting the saved scale already applies the scale's rule.
    scaleMenu.onChange = [this] { scaleMenuChanged(); };
    addMenu (scaleMenu, "scale", scaleAttachment);

    addCaption (tonicMenuLabel, juce::Justification::centredRight);
    // Choosing a tonic does nothing beyond what the attachment passes to the parameter.
    tonicMenu.onChange = [] {};
    addMenu (tonicMenu, "tonic", tonicAttachment);

    addCaption (modeMenuLabel, juce::Justification::centredRight);
    modeMenu.onChange = [this] { modeMenuChanged(); };
    addMenu (modeMenu, "mode", modeAttachment);
}

void OmbrelAudioProcessorEditor::addDynamicsKnob()
{
    addCaption (dynamicsLabel, juce::Justification::centred);
    configureKnob (dynamicsKnob);
    // The false leaves the text box editable, so a value can also be typed.
    dynamicsKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, dynamicsTextBoxWidth, textBoxHeight);
    dynamicsKnob.setTooltip ("Adjust note velocity");
    dynamicsKnob.setLookAndFeel (&type1KnobLookAndFeel);
    dynamicsAttachment = attach<SliderAttachment> (valueTreeState, "dynamics", dynamicsKnob);
    addAndMakeVisible (dynamicsKnob);
}

void OmbrelAudioProcessorEditor::addIconAndListenButtons()
{
    const auto addIconButton = [this] (juce::DrawableButton& button, const char* svg, int size,
                                       const juce::String& tooltip, std::function<void()> onClick)
    {
        const auto image = icon (svg, size);
        // The button makes its own copy of the drawable, so the local one may go when this call
        // ends. The same holds for the listen button's images.
        button.setImages (image.get());
        button.setTooltip (tooltip);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onClick = std::move (onClick);
        addAndMakeVisible (button);
    };
    addIconButton (helpButton, BinaryData::circlequestion_svg, BinaryData::circlequestion_svgSize, "Read user guide",
                   [this] { openUserGuide(); });
    addIconButton (reportBugButton, BinaryData::bug_svg, BinaryData::bug_svgSize, "Report bug",
                   [this] { reportBug(); });

    const auto off = imageFromCache (BinaryData::buttonGreen_png, BinaryData::buttonGreen_pngSize);
    const auto offOver = imageFromCache (BinaryData::buttonOverGreen_png, BinaryData::buttonOverGreen_pngSize);
    const auto on = imageFromCache (BinaryData::buttonMagenta_png, BinaryData::buttonMagenta_pngSize);
    const auto onOver = imageFromCache (BinaryData::buttonOverMagenta_png, BinaryData::buttonOverMagenta_pngSize);
    // The order is normal, over, down and disabled, first for off and then for on. The null
    // entries fall back on the images given.
    listenButton.setImages (off.get(), offOver.get(), nullptr, nullptr, on.get(), onOver.get(), nullptr, nullptr);
    listenButton.setTooltip ("Click or drag and drop a file here");
    listenButton.setClickingTogglesState (true);
    listenButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Runs for clicks and also when the attachment flips the button, as when the host automates
    // the parameter.
    listenButton.onClick = [this] { listenButtonClicked (&listenButton); };
    listenButton.onFilesDropped = [this]
    {
        // The result goes next to the source under the same name: "take1.wav" becomes "take1.mid"
        // in the same folder.
        convertFile (listenButton.droppedFile, listenButton.droppedFile.withFileExtension (".mid"));
    };
    listenAttachment = attach<ButtonAttachment> (valueTreeState, "listen", listenButton);
    addAndMakeVisible (listenButton);
}

void OmbrelAudioProcessorEditor::addGainKnob()
{
    addCaption (preGainLabel, juce::Justification::centredBottom);
    addValueLabel (gainValueLabel, gainValueFontHeight, juce::Justification::centredTop);

    configureKnob (gainKnob);
    // The knob has no text box because gainValueLabel shows its value.
    gainKnob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    gainKnob.setTextValueSuffix (" dB");
    gainKnob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (palette::caption));
    gainKnob.setLookAndFeel (&customRotarySliderLookAndFeel);
    // Set before the attachment, so a saved gain that moves the knob also writes the label. "%g"
    // drops trailing zeros: 3.5 shows as "3.5" and -6 as "-6".
    gainKnob.onValueChange = [this]
    {
        gainValueLabel.setText (juce::String::formatted ("%g", gainKnob.getValue()), juce::dontSendNotification);
    };
    gainAttachment = attach<SliderAttachment> (valueTreeState, "gain", gainKnob);
    addAndMakeVisible (gainKnob);
}

void OmbrelAudioProcessorEditor::addLevelMeters()
{
    addCaption (vuMeterLabel, juce::Justification::centred);

    vuMeter.setTextBoxStyle (juce::Slider::TextBoxRight, true, meterTextBoxWidth, textBoxHeight);
    vuMeter.textFromValueFunction = signedInteger;
    // Starts at the bottom of its range, so the bar is empty until a level is set; the channel and
    // volume meters below start at -100 for the same reason.
    addMeter (vuMeter, -20.0, 5.0, -20.0, vuMeterLookAndFeel);

    percentMeter.setTextBoxStyle (juce::Slider::TextBoxRight, true, meterTextBoxWidth, textBoxHeight);
    percentMeter.setTextValueSuffix ("%");
    addMeter (percentMeter, 0.0, 100.0, 0.0, vuMeterLookAndFeel);

    for (auto& meter : channelMeters)
    {
        meter.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        addMeter (meter, -100.0, 0.0, -100.0, channelMeterLookAndFeel);
    }

    volumeMeter.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    addMeter (volumeMeter, -100.0, 0.0, -100.0, volumeMeterLookAndFeel);
}

void OmbrelAudioProcessorEditor::addReadouts()
{
    // The pairs hold pointers because a label cannot be copied.
    for (auto [caption, value] : { std::pair (&levelLabel, &levelValueLabel), std::pair (&keyLabel, &keyValueLabel),
                                   std::pair (&noteLabel, &noteValueLabel) })
    {
        addCaption (*caption, juce::Justification::centredLeft);
        addValueLabel (*value, valueFontHeight, juce::Justification::centredLeft);
    }
}

void OmbrelAudioProcessorEditor::addIntonationBar()
{
    intonationBar.textFromValueFunction = signedInteger;
    // The range must stay symmetric: the look draws the bar from the middle of the area, which is
    // 0 only when both ends are equally far from it.
    addMeter (intonationBar, -100.0, 100.0, 0.0, intonationBarLookAndFeel);
}

void OmbrelAudioProcessorEditor::addProductLabels()
{
    productSeriesLabel.setColour (juce::Label::textColourId, juce::Colour (palette::highlight));
    productSeriesLabel.setJustificationType (juce::Justification::centredLeft);
    // Extra kerning is a share of the font's height: 0.1 adds 1.4 pixels per character here and
    // 2.2 to the product name below.
    productSeriesLabel.setFont (juce::Font (productSeriesFontHeight).withExtraKerningFactor (productKerning));
    addAndMakeVisible (productSeriesLabel);

    // The font names the family and the bold style and drops the regular
    // face, so the default look finds the bold one by name.
    juce::Font productFont (norseTypeface);
    productFont.setHeight (productFontHeight);
    productFont.setExtraKerningFactor (productKerning);
    productFont.setTypefaceStyle ("Bold");
    productLabel.setColour (juce::Label::textColourId, juce::Colour (palette::accent));
    productLabel.setJustificationType (juce::Justification::centredLeft);
    productLabel.setFont (productFont);
    addAndMakeVisible (productLabel);
}

void OmbrelAudioProcessorEditor::addMidiMenus()
{
    addCaption (midiOutputMenuLabel, juce::Justification::centredRight);
    midiOutputMenu.onChange = [this] { midiOutputMenuChanged(); };
    // Only "Default" when no device was found: the extra choice just keeps
    // the parameter a choice of two.
    addMenu (midiOutputMenu, "midiOutput", midiOutputAttachment,
             audioProcessor.numMidiOutputChoices.load() == 1 ? 1 : -1);

    addCaption (midiChannelMenuLabel, juce::Justification::centredRight);
    // Filled by hand instead of through addMenu, because each item's id is the channel number
    // itself. The range must not include 0, which JUCE does not accept as an id.
    if (auto* parameter = valueTreeState.getParameter ("midiChannel"))
    {
        const auto range = parameter->getNormalisableRange();
        for (int channel = (int) range.start; channel <= (int) range.end; ++channel)
            midiChannelMenu.addItem (juce::String (channel), channel);
    }
    midiChannelMenu.setLookAndFeel (&customComboBoxLookAndFeel);
    // The attachment goes by position, not by id: if the range is 1 to 16, the first item stands
    // for the start, channel 1, and the sixteenth for channel 16.
    midiChannelAttachment = attach<ComboBoxAttachment> (valueTreeState, "midiChannel", midiChannelMenu);
    addAndMakeVisible (midiChannelMenu);
}

void OmbrelAudioProcessorEditor::addTimeLabels()
{
    addCaption (elapsedTimeLabel, juce::Justification::centredLeft);
    addValueLabel (timestampLabel, valueFontHeight, juce::Justification::centredLeft);
    addValueLabel (chordLabel, valueFontHeight, juce::Justification::centredLeft);
}

void OmbrelAudioProcessorEditor::addLineInputMenu()
{
    const bool monoInput = audioProcessor.getTotalNumInputChannels() == 1;
    addCaption (lineInputMenuLabel, juce::Justification::centredRight);
    // With one input only the first choice is offered, and the menu shows it even while the
    // parameter still holds another.
    addMenu (lineInputMenu, "lineInput", lineInputAttachment, monoInput ? 1 : -1);

    // A saved second channel or mix means nothing with one input: fall back
    // to the first channel and tell the host.
    auto* parameter = valueTreeState.getParameter ("lineInput");
    // The stored 0 to 1 value is turned into a choice number before the test: with three choices,
    // 0.5 is choice 1 and gets reset, while 0 is the first choice and the host hears nothing.
    if (monoInput && parameter != nullptr && (int) parameter->convertFrom0to1 (parameter->getValue()) != 0)
    {
        // The begin and end calls tell the host that this is one complete edit, and they have to
        // stay paired around the change.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (0.0f);
        parameter->endChangeGesture();
    }
}

void OmbrelAudioProcessorEditor::addSwitches()
{
    addSwitch (passthroughButton, "P", "Passthrough", "passthrough", passthroughAttachment);

    // The H and 7 buttons are drawn as one joined pair, this one flat on its right and the next on
    // its left.
    harmoniseButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    addSwitch (harmoniseButton, "H", "Harmonisation", "harmonise", harmoniseAttachment);

    seventhButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    addSwitch (seventhButton, "7", "Dominant seventh", "seventh", seventhAttachment);

    pitchBendButton.onClick = [this]
    {
        // Acts only on switching off, so that a bend still in force is not left standing. The
        // attachment's changes run this too, so automation that turns the switch off also asks for
        // the reset.
        if (! pitchBendButton.getToggleState())
            audioProcessor.requestPitchWheelReset();
    };
    addSwitch (pitchBendButton, "B", "Pitch bend", "pitchBend", pitchBendAttachment);
}

void OmbrelAudioProcessorEditor::addNotationMenu()
{
    // Set before the binding, so the processor takes up the saved notation as soon as the menu
    // selects it.
    notationMenu.onChange = [this] { audioProcessor.updateNotation(); };
    addMenu (notationMenu, "notation", notationAttachment);
}
