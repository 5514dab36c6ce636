/*
 * Declares the parameters that hosts show and automate, once, while the processor is being
 * constructed. Their IDs are the keys for the constructor's pointer lookups and for saved state,
 * and choices are stored by index, so renaming an ID or reordering a list changes how existing
 * projects load.
 */
#include "OmbrelAudioProcessor.h"

namespace
{
constexpr int versionHint = 0x10500;
constexpr int dynamicsDecimals = 2;

juce::ParameterID id (const char* name) { return { name, versionHint }; }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout OmbrelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterInt> (id ("gain"), "Gain", 0, 12, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("lineInput"), "Line Input", juce::StringArray { "Channel 1", "Channel 2", "Channel 1 + 2" }, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("passthrough"), "Passthrough", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("harmonise"), "Harmonise", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("seventh"), "Seventh", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("pitchBend"), "Pitch Bend", false));

    // A choice k >= 1 later opens whatever device sits at position k - 1 when
    // the choice is applied; the names are those found now.
    juce::StringArray outputs { "Default" };
    for (const auto& device : midiSystem->getAvailableDevices())
        outputs.add (device.name);
    // Counted before the filler entry, so the count covers real choices only. With no device it is
    // 1 while the list has two entries, which gives the parameter a usable range; with two devices
    // both are 3. The member has to be declared before parameters, or its own initialiser would
    // later put it back to 1.
    numMidiOutputChoices = outputs.size();
    if (outputs.size() == 1)
        outputs.add ("Dummy");
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("midiOutput"), "MIDI Output", outputs, 0));

    // JUCE numbers MIDI channels from 1, so the value can go into messages without an offset.
    layout.add (std::make_unique<juce::AudioParameterInt> (id ("midiChannel"), "MIDI Channel", 1, 16, 1));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("scale"), "Scale", juce::StringArray { "Chromatic", "Automatic", "Custom" }, 0));

    // The names are fixed here and do not follow the mode parameter. The index is not itself a
    // pitch class: harmoniseNotes derives that from mode and tonic together.
    juce::StringArray tonics;
    for (int i = 0; i < 12; ++i)
        tonics.add (key_tonic_name (0, i));
    layout.add (std::make_unique<juce::AudioParameterChoice> (id ("tonic"), "Tonic", tonics, 5));

    // The index is passed on as the mode number, so the order of the two names matters.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("mode"), "Mode", juce::StringArray { "Major", "Minor" }, 0));
    // Two decimals: the editor's knob shows the value in a 48-pixel box, and
    // hosts show the same text.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        id ("dynamics"), "Dynamics", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float value, int) { return juce::String (value, dynamicsDecimals); })));
    layout.add (std::make_unique<juce::AudioParameterBool> (id ("listen"), "Listen", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        id ("notation"), "Notation",
        juce::StringArray { "At the octave", "One octave higher (8va)", "One octave lower (8vb)",
                            "Two octaves higher (15ma)", "Two octaves lower (15mb)" },
        0));

    return layout;
}
