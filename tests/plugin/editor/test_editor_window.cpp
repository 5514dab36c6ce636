// The editor's controls as a user and a host meet them: ids, texts, tooltips,
// menus, toggles, sliders and the looks they draw with.
#include "DesktopWindows.h"
#include "EditorTestSupport.h"
#include "StubOpener.h"

#include "editor/SharedTypefaces.h"

using namespace editor_test;

namespace
{
// The same grey serves three uses below: the caption labels, the outline of the four switches, and
// the fill the gain knob sets over its look's own.
constexpr juce::uint32 caption = 0xff495d67;
constexpr juce::uint32 white = 0xffffffff;

// Item texts in menu order, so that comparing two arrays checks the count, the wording and the
// order at once.
juce::StringArray itemTexts (const juce::ComboBox& menu)
{
    juce::StringArray texts;
    for (int i = 0; i < menu.getNumItems(); ++i)
        texts.add (menu.getItemText (i));
    return texts;
}

// JUCE asks a component's look which cursor to show over it, so the question goes through the look
// here too and not straight to the component, whose own cursor may just defer to its parent.
juce::MouseCursor cursorOver (juce::Component& component)
{
    return component.getLookAndFeel().getMouseCursorFor (component);
}

// Records what a host hears of one parameter.
struct HostListener : juce::AudioProcessorListener
{
    // JUCE names a parameter to its listeners by index and not by id, so the caller passes
    // getParameterIndex() of the parameter it wants to follow.
    explicit HostListener (int index) : parameterIndex (index) {}

    // The value that arrives is normalised to 0 to 1, not the raw choice index. The first choice
    // is 0 in both scales, which is why the mono test can expect 0 from the host and from h.raw
    // alike.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index == parameterIndex)
            values.push_back (value);
    }
    // Pure virtual in the JUCE interface, so it needs a body even though these tests have no use
    // for it.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        // The comparison is evaluated first and then or-ed in, so the flag latches: a later
        // gesture on another parameter cannot clear it.
        gestureBegun |= index == parameterIndex;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        gestureEnded |= index == parameterIndex;
    }

    const int parameterIndex;
    // Kept in order of arrival with repeats, so an exact comparison with a one-element vector also
    // proves that the host was told once.
    std::vector<float> values;
    bool gestureBegun = false;
    bool gestureEnded = false;
};
} // namespace

// Pins the geometry, the 10 ms timer and the z-order. A control added to the editor has to be
// entered in the list below at its place in the stacking order.
TEST (EditorWindow, FixedSizeTimerAndChildrenInTheirOrder)
{
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    EXPECT_EQ (e.getWidth(), 640);
    EXPECT_EQ (e.getHeight(), 518);
    EXPECT_FALSE (e.isResizable());
    EXPECT_TRUE (e.isTimerRunning());
    EXPECT_EQ (e.getTimerInterval(), 10);

    // Later children lie on top: the keyboard first, the notation menu last.
    const std::vector<juce::Component*> expected {
        &e.keyboard, &e.scaleMenuLabel, &e.scaleMenu, &e.tonicMenuLabel, &e.tonicMenu, &e.modeMenuLabel,
        &e.modeMenu, &e.dynamicsLabel, &e.dynamicsKnob, &e.helpButton, &e.reportBugButton, &e.listenButton,
        &e.preGainLabel, &e.gainValueLabel, &e.gainKnob, &e.vuMeterLabel, &e.vuMeter, &e.percentMeter,
        &e.channelMeters[0], &e.channelMeters[1], &e.volumeMeter, &e.levelLabel, &e.levelValueLabel, &e.keyLabel,
        &e.keyValueLabel, &e.noteLabel, &e.noteValueLabel, &e.intonationBar, &e.spectrumAnalyser,
        &e.productSeriesLabel, &e.productLabel, &e.midiOutputMenuLabel, &e.midiOutputMenu, &e.midiChannelMenuLabel,
        &e.midiChannelMenu, &e.elapsedTimeLabel, &e.timestampLabel, &e.chordLabel, &e.lineInputMenuLabel,
        &e.lineInputMenu, &e.passthroughButton, &e.harmoniseButton, &e.seventhButton, &e.pitchBendButton,
        &e.notationMenu,
    };
    // Checked before the loop so that an extra child fails as well as a missing one; the loop
    // alone visits just the expected indices.
    ASSERT_EQ (e.getNumChildComponents(), (int) expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Compares addresses, so a component of the same type and name in the wrong place still
        // fails. The name is printed to tell which one was expected.
        EXPECT_EQ (e.getChildComponent ((int) i), expected[i]) << "child " << i << " " << expected[i]->getName();
        EXPECT_TRUE (expected[i]->isVisible()) << i;
    }
}

// Looks the labels up by id and checks what they show in an editor that has processed no audio:
// the read-outs hold their "---" placeholders and the gain reads 0.
TEST (EditorWindow, LabelsHaveTheirTextsColoursJustificationsAndFaces)
{
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);

    using J = juce::Justification;
    struct Case
    {
        const char* id;
        const char* text;
        juce::uint32 colour;
        // Held as raw JUCE flags so that it compares directly with getFlags(). "GAIN" at the
        // bottom of its box is horizontallyCentred | bottom = 4 | 16 = 20, and its value at the
        // top of its own is 4 | 8 = 12.
        int justification;
    };
    const Case cases[] {
        { "lineInputMenuLabel", "LINE INPUT", caption, J::centredRight },
        { "scaleMenuLabel", "SCALE", caption, J::centredRight },
        { "tonicMenuLabel", "TONIC", caption, J::centredRight },
        { "modeMenuLabel", "MODE", caption, J::centredRight },
        { "midiOutputMenuLabel", "MIDI OUTPUT", caption, J::centredRight },
        { "midiChannelMenuLabel", "MIDI CHANNEL", caption, J::centredRight },
        { "dynamicsLabel", "DYNAMICS", caption, J::centred },
        { "preGainLabel", "GAIN", caption, J::centredBottom },
        { "gainValueLabel", "0", white, J::centredTop },
        { "vuMeterLabel", "VU", caption, J::centred },
        { "levelLabel", "Level:", caption, J::centredLeft },
        { "levelValueLabel", "---", white, J::centredLeft },
        { "keyLabel", "Key:", caption, J::centredLeft },
        { "keyValueLabel", "---", white, J::centredLeft },
        { "noteLabel", "Note:", caption, J::centredLeft },
        { "noteValueLabel", "---", white, J::centredLeft },
        { "productLabel", "MELODRIX", 0xff09a3c3, J::centredLeft },
        { "elapsedTimeLabel", "Elapsed time:", caption, J::centredLeft },
        { "timestampLabel", "00:00.00", white, J::centredLeft },
        { "chordLabel", "", white, J::centredLeft },
    };
    for (const auto& c : cases)
    {
        auto* label = child<juce::Label> (*editor, c.id);
        ASSERT_NE (label, nullptr) << c.id;
        EXPECT_EQ (label->getText(), c.text) << c.id;
        // findColour gives the colour in effect, whether it was set on the label or comes from its
        // look, so this test does not fix where the colour is defined.
        EXPECT_EQ (hex (label->findColour (juce::Label::textColourId).getARGB()), hex (c.colour)) << c.id;
        EXPECT_EQ (label->getJustificationType().getFlags(), c.justification) << c.id;
    }

    // The slogan is the maker's own, in capitals, in the default face.
    auto* series = child<juce::Label> (*editor, "productSeriesLabel");
    ASSERT_NE (series, nullptr);
    // The wording is left open: text that is present and unchanged by toUpperCase() passes.
    EXPECT_TRUE (series->getText().isNotEmpty());
    EXPECT_EQ (series->getText(), series->getText().toUpperCase());
    EXPECT_EQ (hex (series->findColour (juce::Label::textColourId).getARGB()), hex (0xfff9a555));
    EXPECT_EQ (series->getJustificationType().getFlags(), J::centredLeft);
    // Both sides are JUCE's placeholder name for the default sans serif, not the name of the face
    // a platform resolves it to, so the check holds on any system.
    EXPECT_EQ (series->getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (series->getFont().getHeight(), 14.0f);
    // JUCE takes this factor as a share of the font height: 0.1 x 14 adds 1.4 pixels between
    // characters.
    EXPECT_FLOAT_EQ (series->getFont().getExtraKerningFactor(), 0.1f);

    // Value read-outs draw with the light face itself, never looked up by name.
    for (const auto& [id, height] : { std::pair ("gainValueLabel", 20.0f), std::pair ("levelValueLabel", 16.0f),
                                      std::pair ("keyValueLabel", 16.0f), std::pair ("noteValueLabel", 16.0f),
                                      std::pair ("timestampLabel", 16.0f), std::pair ("chordLabel", 16.0f) })
    {
        const auto font = child<juce::Label> (*editor, id)->getFont();
        // Compares the typeface object itself. A font found by name could resolve to a substitute
        // with another pointer, which this would catch.
        EXPECT_EQ (font.getTypefacePtr(), dinProLightTypeface) << id;
        EXPECT_FLOAT_EQ (font.getHeight(), height) << id;
    }
}

// Checks the static properties first and then clicks everything at once. The order matters for the
// listen button, whose toggle state is changed by hand in between and has to be back at off before
// its click.
TEST (EditorWindow, ButtonsHaveTheirFacesTooltipsAndBehaviour)
{
    // Declared before the harness and the editor so that it is destroyed after them and is still
    // in place for whatever the clicks open.
    StubOpener opener; // the icon buttons open a page and a mail
    ProcessorHarness h;
    // Listening needs a prepared processor; the key switches a custom key.
    h.processor->prepareToPlay (44100.0, 512);
    // Scale 2 is "Custom". Harmony stays on only with a custom key, so without this the harmonise
    // and seventh switches could not be expected to hold the on state checked after the clicks.
    h.set ("scale", 2.0f);
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);

    struct Case
    {
        const char* id;
        const char* text;
        const char* tooltip;
        const char* parameter;
        // Harmonise joins on its right and seventh on its left, so the two draw as one pair; the
        // other two switches stand alone.
        bool connectedLeft, connectedRight;
    };
    const Case switches[] {
        { "passthroughButton", "P", "Passthrough", "passthrough", false, false },
        { "harmoniseButton", "H", "Harmonisation", "harmonise", false, true },
        { "seventhButton", "7", "Dominant seventh", "seventh", true, false },
        { "pitchBendButton", "B", "Pitch bend", "pitchBend", false, false },
    };
    for (const auto& c : switches)
    {
        auto* button = child<juce::TextButton> (*editor, c.id);
        ASSERT_NE (button, nullptr) << c.id;
        EXPECT_EQ (button->getButtonText(), c.text) << c.id;
        EXPECT_EQ (button->getTooltip(), c.tooltip) << c.id;
        EXPECT_TRUE (button->getClickingTogglesState()) << c.id;
        EXPECT_EQ (button->isConnectedOnLeft(), c.connectedLeft) << c.id;
        EXPECT_EQ (button->isConnectedOnRight(), c.connectedRight) << c.id;
        // True only for a colour set on the button itself. findColour on the next line would be
        // satisfied by the look's colour too, so both checks are needed to prove an override.
        EXPECT_TRUE (button->isColourSpecified (juce::ComboBox::outlineColourId)) << c.id;
        EXPECT_EQ (hex (button->findColour (juce::ComboBox::outlineColourId).getARGB()), hex (caption)) << c.id;
    }

    struct IconCase
    {
        const char* id;
        const char* tooltip;
        bool toggles;
    };
    for (const auto& c : { IconCase { "helpButton", "Read user guide", false },
                           IconCase { "reportBugButton", "Report bug", false },
                           IconCase { "listenButton", "Click or drag and drop a file here", true } })
    {
        auto* button = child<juce::DrawableButton> (*editor, c.id);
        ASSERT_NE (button, nullptr) << c.id;
        EXPECT_EQ (button->getTooltip(), c.tooltip) << c.id;
        EXPECT_EQ (button->getClickingTogglesState(), c.toggles) << c.id;
        EXPECT_EQ (button->getStyle(), juce::DrawableButton::ImageFitted) << c.id;
        EXPECT_NE (button->getNormalImage(), nullptr) << c.id;
    }
    // The listen button shows its own image per state and when under the mouse.
    auto& listen = editor->listenButton;
    // Remembered while the button is off, because getNormalImage() answers for the current toggle
    // state.
    const auto* offImage = listen.getNormalImage();
    EXPECT_NE (listen.getOverImage(), nullptr);
    // When a DrawableButton has no separate over image, getOverImage() falls back to the normal
    // one. Being non-null therefore proves little; being different proves that an image of its own
    // was supplied.
    EXPECT_NE (listen.getOverImage(), offImage);
    // Without a notification only the button changes, not what listens to it, so the on images can
    // be inspected without starting to listen.
    listen.setToggleState (true, juce::dontSendNotification);
    EXPECT_NE (listen.getNormalImage(), nullptr);
    // An on state without an image of its own would fall back to the off image, and the two
    // pointers would be equal.
    EXPECT_NE (listen.getNormalImage(), offImage);
    EXPECT_NE (listen.getOverImage(), listen.getNormalImage());
    // Back to off, since the click below toggles: starting from on it would switch listening off
    // and the later expectation of 1 would fail.
    listen.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (editor->dynamicsKnob.getTooltip(), "Adjust note velocity");

    auto& e = *editor;
    // The element type is spelled out because the controls are of different classes, from which no
    // common pointer type would be deduced.
    for (auto* control : std::initializer_list<juce::Component*> {
             &e.passthroughButton, &e.harmoniseButton, &e.seventhButton, &e.pitchBendButton, &e.helpButton,
             &e.reportBugButton, &e.listenButton, &e.lineInputMenu, &e.scaleMenu, &e.tonicMenu, &e.modeMenu,
             &e.midiOutputMenu, &e.midiChannelMenu, &e.notationMenu, &e.gainKnob, &e.dynamicsKnob })
        EXPECT_TRUE (cursorOver (*control) == juce::MouseCursor::PointingHandCursor) << control->getName();

    // A click turns a switch on, and its parameter with it; the icon buttons stay off.
    for (const auto& c : switches)
        child<juce::Button> (e, c.id)->triggerClick();
    // triggerClick() posts a message and returns at once. The clicks stay queued until pump() runs
    // the message loop, so nothing may be checked before it.
    e.listenButton.triggerClick();
    e.helpButton.triggerClick();
    e.reportBugButton.triggerClick();
    pump (100);
    for (const auto& c : switches)
    {
        EXPECT_TRUE (child<juce::Button> (e, c.id)->getToggleState()) << c.id;
        EXPECT_EQ (h.raw (c.parameter), 1.0f) << c.id;
    }
    EXPECT_TRUE (e.listenButton.getToggleState());
    EXPECT_EQ (h.raw ("listen"), 1.0f);
    // Help and report do not toggle on a click, so they were pressed like the others but hold no
    // state.
    EXPECT_FALSE (e.helpButton.getToggleState());
    EXPECT_FALSE (e.reportBugButton.getToggleState());
    // One call is expected from the help button and one from the report button. The stub is waited
    // on rather than read, so the calls need not have arrived when pump() returns.
    EXPECT_EQ (opener.waitForCalls (2).size(), 2u);
    // The editor is closed by hand so that it is gone before the processor releases its resources;
    // left to scope exit it would still be open during that call.
    editor.reset();
    h.processor->releaseResources();
}

TEST (EditorWindow, TogglesFollowParametersSetBeforeTheEditorOpens)
{
    const std::vector<std::pair<const char*, const char*>> bindings {
        { "passthrough", "passthroughButton" }, { "harmonise", "harmoniseButton" }, { "seventh", "seventhButton" },
        { "pitchBend", "pitchBendButton" },     { "listen", "listenButton" },
    };
    // A fresh processor for each parameter, so exactly one is on per round: of the five buttons
    // checked, one must be on and four off. This catches a button bound to the wrong parameter as
    // well as one not bound at all.
    for (const auto& [on, _] : bindings)
    {
        ProcessorHarness h;
        h.processor->prepareToPlay (44100.0, 512); // a restored "listen" starts listening
        h.set ("scale", 2);                         // harmony stays on only with a custom key
        h.set (on, 1.0f);
        auto editor = openEditor (*h.processor);
        ASSERT_NE (editor, nullptr);
        // The comparison goes through std::string because both names are char pointers; comparing
        // them directly would compare addresses, and equal literals need not share one.
        for (const auto& [parameter, id] : bindings)
            EXPECT_EQ (child<juce::Button> (*editor, id)->getToggleState(), parameter == std::string (on))
                << id << " with " << on << " on";
        editor.reset();
        h.processor->releaseResources();
    }
}

// Parameters are set before the editor opens, so this checks both what the menus offer and that
// they come up showing the saved choice.
TEST (EditorWindow, MenusOfferTheirParametersChoices)
{
    ProcessorHarness h;
    h.set ("scale", 2.0f);
    h.set ("tonic", 2.0f);
    h.set ("mode", 1.0f);
    h.set ("notation", 3.0f);
    h.set ("midiChannel", 10.0f);
    h.set ("lineInput", 2.0f);
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    struct Case
    {
        juce::ComboBox* menu;
        const char* parameter;
    };
    for (const auto& c : { Case { &e.lineInputMenu, "lineInput" }, Case { &e.scaleMenu, "scale" },
                           Case { &e.modeMenu, "mode" }, Case { &e.notationMenu, "notation" } })
    {
        auto& parameter = h.parameter (c.parameter);
        EXPECT_EQ (itemTexts (*c.menu), parameter.getAllValueStrings()) << c.parameter;
        // Ids start at 1 because JUCE reserves 0 for "nothing selected". Item index and id are
        // therefore always one apart: index 0 has id 1.
        EXPECT_EQ (c.menu->getItemId (0), 1) << c.parameter;
        EXPECT_EQ (c.menu->getText(), parameter.getCurrentValueAsText()) << c.parameter;
        // Compares addresses, since the menus should share the editor's one look and not merely a
        // similar one.
        EXPECT_EQ (&c.menu->getLookAndFeel(), &e.customComboBoxLookAndFeel) << c.parameter;
    }
    EXPECT_EQ (e.scaleMenu.getText(), "Custom");
    EXPECT_EQ (e.lineInputMenu.getText(), "Channel 1 + 2");

    // The tonics are named in the chosen mode, at the parameter's place on
    // the circle of fifths.
    juce::StringArray minorTonics;
    // Mode 1, set above, is the minor one, so the twelve names come from the minor table. Tonic 2
    // then has to read "C" as the item at index 2, not at id 2.
    for (int i = 0; i < 12; ++i)
        minorTonics.add (key_tonic_name (1, i));
    EXPECT_EQ (itemTexts (e.tonicMenu), minorTonics);
    EXPECT_EQ (e.tonicMenu.getItemId (0), 1);
    EXPECT_EQ (e.tonicMenu.getText(), "C");
    EXPECT_EQ (&e.tonicMenu.getLookAndFeel(), &e.customComboBoxLookAndFeel);

    ASSERT_EQ (e.midiChannelMenu.getNumItems(), 16);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (e.midiChannelMenu.getItemText (i), juce::String (i + 1));
        EXPECT_EQ (e.midiChannelMenu.getItemId (i), i + 1);
    }
    // The raw channel equals the item's id, not its index: channel 10 is the item at index 9. The
    // test of writing relies on the same offset, where index 15 gives 16.
    EXPECT_EQ (e.midiChannelMenu.getSelectedId(), 10);
    EXPECT_EQ (&e.midiChannelMenu.getLookAndFeel(), &e.customComboBoxLookAndFeel);

    // With no device the parameter keeps a second choice the menu never shows.
    EXPECT_EQ (itemTexts (e.midiOutputMenu), juce::StringArray { "Default" });
    // JUCE expects a choice parameter to have at least two entries, which "Default" alone would
    // not meet. The extra parentheses keep the comma inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ (h.parameter ("midiOutput").getAllValueStrings(), (juce::StringArray { "Default", "Dummy" }));
    EXPECT_EQ (e.midiOutputMenu.getSelectedItemIndex(), 0);

    // The device names go in when the processor is made, hence a second harness. With real names
    // "Default" stays first, they follow in the order given, and "Dummy" is gone.
    ProcessorHarness withDevices ({ "A", "B" });
    auto second = openEditor (*withDevices.processor);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (itemTexts (second->midiOutputMenu), (juce::StringArray { "Default", "A", "B" }));
}

// Runs both directions: from control to parameter with synchronous notifications, then from
// parameter to control through the message loop.
TEST (EditorWindow, ControlsWriteTheirParameters)
{
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    struct Case
    {
        juce::ComboBox* menu;
        int itemIndex;
        const char* parameter;
        // Equal to the item index except for the MIDI channel, which counts from 1: index 15 is
        // channel 16.
        float raw;
    };
    for (const auto& c : { Case { &e.lineInputMenu, 1, "lineInput", 1.0f }, Case { &e.scaleMenu, 1, "scale", 1.0f },
                           Case { &e.tonicMenu, 11, "tonic", 11.0f }, Case { &e.modeMenu, 1, "mode", 1.0f },
                           Case { &e.midiChannelMenu, 15, "midiChannel", 16.0f },
                           Case { &e.notationMenu, 4, "notation", 4.0f } })
    {
        // A synchronous notification calls the menu's listeners before returning, so the parameter
        // can be read on the next line without pumping.
        c.menu->setSelectedItemIndex (c.itemIndex, juce::sendNotificationSync);
        EXPECT_EQ (h.raw (c.parameter), c.raw) << c.parameter;
    }

    e.dynamicsKnob.setValue (0.25, juce::sendNotificationSync);
    // Compared with a tolerance, as the value may be rounded on its way through float and the
    // normalised range. The gain is a whole number of dB and is expected exactly.
    EXPECT_FLOAT_EQ (h.raw ("dynamics"), 0.25f);
    e.gainKnob.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (h.raw ("gain"), 7.0f);
    EXPECT_EQ (e.gainValueLabel.getText(), "7");

    // And the other way: a host's change moves the control.
    h.set ("gain", 12.0f);
    h.set ("scale", 2.0f);
    // A change from the host's side may reach the controls by way of the message loop, so that
    // gets 50 ms to run before they are read.
    pump (50);
    EXPECT_EQ (e.gainKnob.getValue(), 12.0);
    EXPECT_EQ (e.gainValueLabel.getText(), "12");
    EXPECT_EQ (e.scaleMenu.getText(), "Custom");
}

// The notation menu's first update applies the saved octave shift, and the
// pitch-bend switch asks for a centred wheel only when it goes off.
TEST (EditorWindow, SmallHandlersReachTheProcessor)
{
    ProcessorHarness h;
    h.processor->prepareToPlay (48000.0, 512);
    h.set ("notation", 1.0f);
    // The saved notation has not touched the transposition yet. This makes the 12 read after
    // opening attributable to the editor.
    ASSERT_EQ (h.processor->transposition.load(), 0);

    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (h.processor->transposition.load(), 12);
    // The third notation shifts an octave down, 12 semitones, where the saved second one shifts an
    // octave up. Going from 12 to -12 also shows that the shift is replaced and not added, which
    // would give 0.
    editor->notationMenu.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (h.processor->transposition.load(), -12);

    auto& pitchBend = editor->pitchBendButton;
    pitchBend.triggerClick();
    pump (50);
    ASSERT_TRUE (pitchBend.getToggleState());
    // The first click switches bending on and must leave the request alone. Without this check, a
    // handler that asks for a reset on every click would pass the one below.
    EXPECT_FALSE (h.processor->pitchWheelResetRequested.load());
    pitchBend.triggerClick();
    pump (50);
    ASSERT_FALSE (pitchBend.getToggleState());
    EXPECT_TRUE (h.processor->pitchWheelResetRequested.load());

    // Outside GarageBand every editor has its notification-area icon.
    EXPECT_NE (editor->trayIcon, nullptr);
    editor.reset();
    h.processor->releaseResources();
}

TEST (EditorWindow, OneInputChannelOffersOnlyTheFirstAndTellsTheHost)
{
    // The stereo round is the control: same saved choice, but there the editor has no reason to
    // change it and must stay silent towards the host.
    for (const bool mono : { true, false })
    {
        ProcessorHarness h;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // Set before the editor opens, because the menu is judged on what it offers from the
        // start. A layout the processor refuses returns false and would make the rest meaningless.
        ASSERT_TRUE (h.processor->setBusesLayout (layout));
        // Choice 2 is "Channel 1 + 2", which a single input channel cannot provide.
        h.set ("lineInput", 2.0f);

        HostListener host (h.parameter ("lineInput").getParameterIndex());
        // Attached after h.set(), so the saved choice itself is not recorded, and removed right
        // after opening: what it holds is what opening the editor told the host.
        h.processor->addListener (&host);
        auto editor = openEditor (*h.processor);
        ASSERT_NE (editor, nullptr);
        h.processor->removeListener (&host);

        if (mono)
        {
            EXPECT_EQ (itemTexts (editor->lineInputMenu), juce::StringArray { "Channel 1" });
            EXPECT_EQ (editor->lineInputMenu.getText(), "Channel 1");
            EXPECT_EQ (h.raw ("lineInput"), 0.0f);
            // Hosts rely on a begin and an end around a change made by the editor, for instance to
            // record automation, so the value alone is not enough.
            EXPECT_TRUE (host.gestureBegun);
            EXPECT_TRUE (host.gestureEnded);
            EXPECT_EQ (host.values, std::vector<float> { 0.0f });
        }
        else
        {
            EXPECT_EQ (editor->lineInputMenu.getNumItems(), 3);
            EXPECT_EQ (h.raw ("lineInput"), 2.0f);
            // Opening an editor on a valid choice must not write the parameter, or a host could
            // take the project as changed.
            EXPECT_TRUE (host.values.empty());
        }
    }
}

TEST (EditorWindow, MetersAndKnobsStartAsSetAndIgnoreTheMouse)
{
    ProcessorHarness h;
    h.set ("gain", 6.0f);
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;

    struct Case
    {
        juce::Slider* meter;
        double minimum, maximum, value;
        juce::LookAndFeel* look;
    };
    // The meters rest at their minimum, except the intonation bar, which runs from -100 to 100 and
    // rests at 0 in the middle.
    for (const auto& c : { Case { &e.vuMeter, -20, 5, -20, &e.vuMeterLookAndFeel },
                           Case { &e.percentMeter, 0, 100, 0, &e.vuMeterLookAndFeel },
                           Case { &e.channelMeters[0], -100, 0, -100, &e.channelMeterLookAndFeel },
                           Case { &e.channelMeters[1], -100, 0, -100, &e.channelMeterLookAndFeel },
                           Case { &e.volumeMeter, -100, 0, -100, &e.volumeMeterLookAndFeel },
                           Case { &e.intonationBar, -100, 100, 0, &e.intonationBarLookAndFeel } })
    {
        EXPECT_EQ (c.meter->getSliderStyle(), juce::Slider::LinearBar);
        EXPECT_EQ (c.meter->getMinimum(), c.minimum);
        EXPECT_EQ (c.meter->getMaximum(), c.maximum);
        EXPECT_EQ (c.meter->getInterval(), 1.0);
        EXPECT_EQ (c.meter->getValue(), c.value);
        EXPECT_EQ (&c.meter->getLookAndFeel(), c.look);
        // Both are filled in by reference and start as true, so a false afterwards can only come
        // from the call.
        bool self = true, children = true;
        c.meter->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }

    EXPECT_EQ (e.vuMeter.getTextFromValue (-20.0), "-20");
    EXPECT_EQ (e.vuMeter.getTextFromValue (5.0), "+5");
    // Zero takes the plus sign too: the sign depends on the value being negative or not, so -20
    // reads "-20" and 0 reads "+0".
    EXPECT_EQ (e.vuMeter.getTextFromValue (0.0), "+0");
    EXPECT_EQ (e.intonationBar.getTextFromValue (-12.0), "-12");
    EXPECT_EQ (e.intonationBar.getTextFromValue (3.0), "+3");
    EXPECT_EQ (e.percentMeter.getTextFromValue (50.0), "50%");
    // What the bar shows in its text box, not only how it would format.
    auto* vuText = dynamic_cast<juce::Label*> (e.vuMeter.getChildComponent (0));
    ASSERT_NE (vuText, nullptr);
    // A slider refreshes its box when the value or the text is updated, not when a formatting
    // function is assigned. A function installed too late would pass the checks above and still
    // show the old text here.
    EXPECT_EQ (vuText->getText(), "-20");
    EXPECT_EQ (e.vuMeter.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_TRUE (e.vuMeter.isTextBoxEditable() == false);
    EXPECT_EQ (e.volumeMeter.getTextBoxPosition(), juce::Slider::NoTextBox);

    const auto pi = juce::MathConstants<float>::pi;
    for (auto* knob : { &e.gainKnob, &e.dynamicsKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::Rotary);
        const auto rotary = knob->getRotaryParameters();
        // JUCE measures clockwise from twelve o'clock, so pi is the bottom and 3 pi the bottom
        // again after a full turn; the halfway value points straight up at 2 pi.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, pi);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 3.0f * pi);
        // The two ends lie at the same angle, so without the stop a drag past the maximum could
        // jump to the minimum.
        EXPECT_TRUE (rotary.stopAtEnd);
    }
    EXPECT_EQ (e.gainKnob.getTextValueSuffix(), " dB");
    EXPECT_EQ (e.gainKnob.getTextBoxPosition(), juce::Slider::NoTextBox);
    // The knob's look has the orange 0xfff9a555 for this id, so the grey has to be set on the knob
    // itself.
    EXPECT_TRUE (e.gainKnob.isColourSpecified (juce::Slider::rotarySliderFillColourId));
    EXPECT_EQ (hex (e.gainKnob.findColour (juce::Slider::rotarySliderFillColourId).getARGB()), hex (caption));
    EXPECT_EQ (&e.gainKnob.getLookAndFeel(), &e.customRotarySliderLookAndFeel);
    EXPECT_EQ (e.gainKnob.getValue(), 6.0);
    EXPECT_EQ (e.gainValueLabel.getText(), "6");
    EXPECT_EQ (e.dynamicsKnob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (e.dynamicsKnob.isTextBoxEditable());
    EXPECT_EQ (e.dynamicsKnob.getTextBoxWidth(), 48);
    EXPECT_EQ (e.dynamicsKnob.getTextBoxHeight(), 24);
    EXPECT_EQ (e.dynamicsKnob.getTextFromValue (0.5), "0.50");
    EXPECT_EQ (e.dynamicsKnob.getMaximum(), 1.0);
    EXPECT_EQ (&e.dynamicsKnob.getLookAndFeel(), &e.type1KnobLookAndFeel);
}

TEST (EditorWindow, LooksCarryTheirColours)
{
    ProcessorHarness h;
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    auto& e = *editor;
    using S = juce::Slider;

    struct Case
    {
        juce::LookAndFeel* look;
        const char* name;
        int colourId;
        juce::uint32 argb;
    };
    // Read from the looks directly, with no component in between that could override them. An id a
    // look lacks comes back from JUCE as opaque black, a colour that stands nowhere in the table,
    // so a missing entry fails too.
    const Case cases[] {
        { &e.customLinearSliderLookAndFeel, "linear", S::backgroundColourId, 0xff202b32 },
        { &e.customLinearSliderLookAndFeel, "linear", S::trackColourId, 0x00000000 },
        { &e.customLinearSliderLookAndFeel, "linear", S::thumbColourId, 0xfff9a555 },
        { &e.customRotarySliderLookAndFeel, "rotary", S::thumbColourId, 0x00000000 },
        { &e.customRotarySliderLookAndFeel, "rotary", S::rotarySliderFillColourId, 0xfff9a555 },
        { &e.customRotarySliderLookAndFeel, "rotary", S::rotarySliderOutlineColourId, 0xff202b32 },
        { &e.type1KnobLookAndFeel, "knob", S::rotarySliderOutlineColourId, 0xff202b32 },
        { &e.type1KnobLookAndFeel, "knob", S::rotarySliderFillColourId, 0xfff9a555 },
        { &e.type1KnobLookAndFeel, "knob", S::thumbColourId, 0xff182229 },
        { &e.channelMeterLookAndFeel, "channel", S::backgroundColourId, 0x00000000 },
        { &e.channelMeterLookAndFeel, "channel", S::trackColourId, 0xff495d67 },
        { &e.channelMeterLookAndFeel, "channel", S::textBoxOutlineColourId, 0x00000000 },
        { &e.volumeMeterLookAndFeel, "volume", S::backgroundColourId, 0xff202b32 },
        { &e.volumeMeterLookAndFeel, "volume", S::trackColourId, 0xff495d67 },
        { &e.volumeMeterLookAndFeel, "volume", S::textBoxOutlineColourId, 0x00000000 },
        { &e.levelMeterLookAndFeel, "level", S::backgroundColourId, 0xff202b32 },
        { &e.levelMeterLookAndFeel, "level", S::trackColourId, 0xff09a3c3 },
        { &e.levelMeterLookAndFeel, "level", S::textBoxOutlineColourId, 0x00000000 },
        { &e.vuMeterLookAndFeel, "vu", S::backgroundColourId, 0xff1c3644 },
        { &e.vuMeterLookAndFeel, "vu", S::trackColourId, 0xff09a3c3 },
        { &e.vuMeterLookAndFeel, "vu", S::textBoxOutlineColourId, 0x00000000 },
        { &e.intonationBarLookAndFeel, "intonation", S::backgroundColourId, 0xff202b32 },
        { &e.intonationBarLookAndFeel, "intonation", S::trackColourId, 0xff09a3c3 },
        { &e.intonationBarLookAndFeel, "intonation", S::textBoxOutlineColourId, 0xff1c3644 },
        // Every slider look shares the value text box of its base.
        { &e.vuMeterLookAndFeel, "vu", S::textBoxTextColourId, 0xffffffff },
        { &e.type1KnobLookAndFeel, "knob", S::textBoxBackgroundColourId, 0x00000000 },
        { &e.type1KnobLookAndFeel, "knob", S::textBoxHighlightColourId, 0xff495d67 },
        { &e.customComboBoxLookAndFeel, "menu", juce::ComboBox::outlineColourId, 0xff495d67 },
        { &e.customComboBoxLookAndFeel, "menu", juce::ComboBox::textColourId, 0xff495d67 },
        { &e.customComboBoxLookAndFeel, "menu", juce::PopupMenu::backgroundColourId, 0xff495d67 },
        { &e.customDefaultLookAndFeel.get(), "default", juce::ResizableWindow::backgroundColourId, 0xff182229 },
        { &e.customDefaultLookAndFeel.get(), "default", juce::DrawableButton::backgroundOnColourId, 0x00000000 },
        { &e.customDefaultLookAndFeel.get(), "default", juce::TextButton::buttonColourId, 0xff495d67 },
        { &e.customDefaultLookAndFeel.get(), "default", juce::TooltipWindow::backgroundColourId, 0xff141c21 },
        { &e.customDefaultLookAndFeel.get(), "default", juce::AlertWindow::backgroundColourId, 0xff141c21 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hex (c.look->findColour (c.colourId).getARGB()), hex (c.argb))
            << c.name << " colour 0x" << juce::String::toHexString (c.colourId);

    EXPECT_EQ (&e.getLookAndFeel(), &e.customDefaultLookAndFeel.get());
    // The default matters as well as the editor's own look: windows with no parent, such as alerts
    // and the tooltip window, take their colours from it.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &e.customDefaultLookAndFeel.get());
}

TEST (EditorWindow, EditorsShareOneTooltipWindow)
{
    ProcessorHarness first, second;
    {
        auto a = openEditor (*first.processor);
        auto b = openEditor (*second.processor);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        // This pointer counts as a holder itself: with two editors open the count is 3, and 2 once
        // the first has closed.
        juce::SharedResourcePointer<juce::TooltipWindow> seen;
        EXPECT_EQ (&seen.get(), &a->sharedTooltipWindow.get());
        EXPECT_EQ (&seen.get(), &b->sharedTooltipWindow.get());
        EXPECT_EQ (seen.getReferenceCount(), 3);
        // It belongs to neither editor. As a child of one it would be tied to that editor's window
        // while the other still needs it.
        EXPECT_EQ (seen->getParentComponent(), nullptr);

        a.reset();
        EXPECT_EQ (seen.getReferenceCount(), 2);
        EXPECT_EQ (&seen.get(), &b->sharedTooltipWindow.get());
    }
    // The last holder went with the block, so this pointer makes a new window and is its only
    // holder. A higher count would mean that something kept a reference, and the two processors
    // are still alive here.
    juce::SharedResourcePointer<juce::TooltipWindow> afterwards;
    EXPECT_EQ (afterwards.getReferenceCount(), 1);
}

// Of two editors, the one left open keeps the product's look, whichever
// closes first; the shared tooltip window takes the process default too.
TEST (EditorWindow, TheEditorLeftOpenKeepsTheProductLook)
{
    for (const bool closeNewerFirst : { true, false })
    {
        SCOPED_TRACE (closeNewerFirst ? "newer closes first" : "older closes first");
        ProcessorHarness first, second;
        auto older = openEditor (*first.processor);
        auto newer = openEditor (*second.processor);
        ASSERT_NE (older, nullptr);
        ASSERT_NE (newer, nullptr);

        // References to the owning pointers, not copies, so that resetting them closes the real
        // editors in whichever order the round asks for.
        auto& closing = closeNewerFirst ? newer : older;
        auto& open = closeNewerFirst ? older : newer;
        closing.reset();

        // Fails if the closing editor put JUCE's own look back while the other editor still
        // depended on the default.
        EXPECT_NE (dynamic_cast<CustomDefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_EQ (hex (pixel (snapshot (*open), 5, 5)), hex (0xff182229));
        EXPECT_EQ (hex (open->sharedTooltipWindow->findColour (juce::TooltipWindow::backgroundColourId).getARGB()),
                   hex (0xff141c21));

        // Its alerts come from the product's look: colours and cursor.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withTitle ("Conversion failed")
                                          .withMessage ("The file could not be read.")
                                          .withButton ("Okay")
                                          .withButton ("Report")
                                          .withAssociatedComponent (open.get()),
                                      nullptr);
        const auto alerts = alertWindows();
        ASSERT_EQ (alerts.size(), 1u);
        for (auto* button : alertButtons (*alerts.front()))
            EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor::PointingHandCursor) << button->getButtonText();
        EXPECT_EQ (hex (pixel (snapshot (*alerts.front()), alerts.front()->getWidth() - 12, 12)), hex (0xff141c21));
        // Alerts outlive the statement that shows them, so one left open would be counted in the
        // next round, where exactly one is expected.
        dismissAlerts();

        open.reset();
        // Asked for after the last editor has gone, when JUCE's own look has to be the default
        // again; 0xff323e44 is the window background of its standard dark scheme.
        auto& stock = juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ (dynamic_cast<CustomDefaultLookAndFeel*> (&stock), nullptr);
        EXPECT_EQ (hex (stock.findColour (juce::ResizableWindow::backgroundColourId).getARGB()), hex (0xff323e44));
    }
}

// Puts the editor in a real native window, where painting and the timer run as they do for a user,
// and takes it out again in the order the ownership requires.
TEST (EditorWindow, ShowsAndClosesOnTheDesktop)
{
    ProcessorHarness h;
    h.processor->prepareToPlay (48000.0, 512);
    auto editor = openEditor (*h.processor);
    ASSERT_NE (editor, nullptr);
    {
        juce::DocumentWindow window ("Melodrix", juce::Colours::black, 0);
        // The window does not own the editor, which stays with the unique pointer; an owning
        // window would delete it a second time. The true makes the window take its size from the
        // content, so 640 by 518 must survive.
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        pump (200);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (window.getContentComponent()->getWidth(), 640);
        EXPECT_EQ (window.getContentComponent()->getHeight(), 518);
        EXPECT_NE (editor->getPeer(), nullptr);
        // One block of the prepared size passes through while the editor is showing, and the pump
        // after it lets the timer, due every 10 ms, run against the processor's new state.
        h.runSilence (512);
        pump (50);
        // Detached while both still exist, so the window lets go of the editor before it is
        // destroyed at the end of the block.
        window.clearContentComponent();
    }
    editor.reset();
    h.processor->releaseResources();
}
