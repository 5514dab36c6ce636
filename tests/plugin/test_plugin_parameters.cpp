// Parameters, saved state, buses and the processor's fixed answers.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
// One expected parameter. The limits and the default are in the parameter's own units, not in the
// 0 to 1 form a host sees, so a choice's range runs from 0 to its last index.
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    std::vector<const char*> choices; // empty for non-choice parameters
};

// The row index is checked against the index in getParameters(), so moving a row here means the
// processor's order has moved as well. The state test uses the same rows for its ids, defaults and
// child count.
const std::vector<ParameterRow>& parameterTable()
{
    // A choice's default is an index into its list: tonic's 5 counts Db, Ab, Eb, Bb, F, C from
    // zero and so means "C".
    static const std::vector<ParameterRow> rows {
        { "gain", "Gain", 0, 12, 0, {} },
        { "lineInput", "Line Input", 0, 2, 0, { "Channel 1", "Channel 2", "Channel 1 + 2" } },
        { "passthrough", "Passthrough", 0, 1, 0, {} },
        { "harmonise", "Harmonise", 0, 1, 0, {} },
        { "seventh", "Seventh", 0, 1, 0, {} },
        { "pitchBend", "Pitch Bend", 0, 1, 0, {} },
        { "midiOutput", "MIDI Output", 0, 1, 0, { "Default", "Dummy" } },
        { "midiChannel", "MIDI Channel", 1, 16, 1, {} },
        { "scale", "Scale", 0, 2, 0, { "Chromatic", "Automatic", "Custom" } },
        { "tonic", "Tonic", 0, 11, 5, { "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#" } },
        { "mode", "Mode", 0, 1, 0, { "Major", "Minor" } },
        { "dynamics", "Dynamics", 0, 1, 0.5f, {} },
        { "listen", "Listen", 0, 1, 0, {} },
        { "notation", "Notation", 0, 4, 0,
          { "At the octave", "One octave higher (8va)", "One octave lower (8vb)", "Two octaves higher (15ma)",
            "Two octaves lower (15mb)" } },
    };
    return rows;
}

// Returns the state as its own block, so a copy taken before a change can be compared byte for
// byte with one taken after it.
juce::MemoryBlock stateOf (OmbrelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (PluginParameters, TableOrderIdsNamesRangesAndDefaults)
{
    ProcessorHarness h;
    const auto& params = h.processor->getParameters();
    const auto& table = parameterTable();
    // Must stop the test on a mismatch, because the loop below indexes params by the table's size.
    ASSERT_EQ (params.size(), (int) table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        // getParameters() hands out base class pointers; the ID, the range and the conversion to
        // plain units need the ranged class.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getLabel(), juce::String());
        // JUCE takes the version hint into account when it orders parameters for Audio Units, so a
        // different hint on one parameter could move it there.
        EXPECT_EQ (ranged->getVersionHint(), 66816);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().start, row.minimum);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().end, row.maximum);
        // getDefaultValue() is normalised, so it is converted back before comparing: tonic's
        // default arrives as 5/11 and becomes 5 on the range 0 to 11.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        // The row above checks the declared default; this one checks that the live value starts
        // there too.
        EXPECT_FLOAT_EQ (h.raw (row.id), row.defaultValue);

        if (! row.choices.empty())
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), (int) row.choices.size());
            for (size_t c = 0; c < row.choices.size(); ++c)
                EXPECT_EQ (choice->choices[(int) c], juce::String (row.choices[c]));
        }
    }
}

TEST (PluginParameters, ParameterClasses)
{
    ProcessorHarness h;
    // The casts go through the address because a failed pointer cast gives null, where a failed
    // reference cast would throw.
    const auto isInt = [&] (const char* id) { return dynamic_cast<juce::AudioParameterInt*> (&h.parameter (id)) != nullptr; };
    const auto isBool = [&] (const char* id) { return dynamic_cast<juce::AudioParameterBool*> (&h.parameter (id)) != nullptr; };
    const auto isFloat = [&] (const char* id) { return dynamic_cast<juce::AudioParameterFloat*> (&h.parameter (id)) != nullptr; };
    EXPECT_TRUE (isInt ("gain"));
    EXPECT_TRUE (isInt ("midiChannel"));
    for (const char* id : { "passthrough", "harmonise", "seventh", "pitchBend", "listen" })
        EXPECT_TRUE (isBool (id)) << id;
    EXPECT_TRUE (isFloat ("dynamics"));
    // Continuous: a value between steps survives.
    h.set ("dynamics", 0.3f);
    EXPECT_NEAR (h.raw ("dynamics"), 0.3f, 1e-6f);
    // Shown with two decimals, short enough for the knob's text box.
    auto& dynamics = h.parameter ("dynamics");
    EXPECT_EQ (dynamics.getCurrentValueAsText(), "0.30");
    // getText() takes a normalised value, hence the conversion first. The length argument 0 must
    // leave the text whole.
    EXPECT_EQ (dynamics.getText (dynamics.convertTo0to1 (0.5f), 0), "0.50");
}

TEST (PluginParameters, MidiOutputChoicesFollowTheDevicesFoundAtConstruction)
{
    {
        // With no device names given, the list still gets a second entry, "Dummy", but the counter
        // leaves it out: two choices, count 1. With "A" and "B" both are 3.
        ProcessorHarness none;
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&none.parameter ("midiOutput"));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, juce::StringArray ({ "Default", "Dummy" }));
        EXPECT_EQ (none.processor->numMidiOutputChoices.load(), 1);
    }
    {
        ProcessorHarness two ({ "A", "B" });
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&two.parameter ("midiOutput"));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, juce::StringArray ({ "Default", "A", "B" }));
        EXPECT_EQ (two.processor->numMidiOutputChoices.load(), 3);
    }
}

TEST (PluginParameters, JuceDeviceListOnThisMachine)
{
    // The real system: whatever it lists, "Default" comes first and the
    // count matches.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    auto* processor = dynamic_cast<OmbrelAudioProcessor*> (p.get());
    ASSERT_NE (processor, nullptr);
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor->parameters.getParameter ("midiOutput"));
    ASSERT_NE (choice, nullptr);
    // Asked again after the processor was built, so the comparison holds only while the machine's
    // device list stays the same in between.
    const int devices = (int) juce::MidiOutput::getAvailableDevices().size();
    EXPECT_EQ (processor->numMidiOutputChoices.load(), devices + 1);
    EXPECT_EQ (choice->choices[0], "Default");
    // With no devices the "Dummy" entry brings the list to 2 while the count is 1; with three
    // devices both are 4.
    EXPECT_EQ (choice->choices.size(), devices == 0 ? 2 : devices + 1);
}

TEST (PluginParameters, FixedAnswers)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getName(), "Melodrix");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Index 3 lies beyond the single program and still gets the one fixed name.
    EXPECT_EQ (p.getProgramName (3), "Default");
    // Taken before the two setters, so the last check shows that neither of them leaves a trace in
    // the saved state.
    const auto before = stateOf (p);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Other");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (stateOf (p), before);
}

TEST (PluginParameters, FreshProcessor)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    EXPECT_EQ (p.getLevel (0), -100.0f);
    EXPECT_EQ (p.getLevel (1), -100.0f);
    // A channel index below zero is answered with the same floor as a silent channel.
    EXPECT_EQ (p.getLevel (-1), -100.0f);
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
    // Loaded once, so mode and tonic are read from the same key; -1 in both stands for no key.
    const auto key = p.detectedKey.load();
    EXPECT_EQ (key.mode, -1);
    EXPECT_EQ (key.tonic_index, -1);
    EXPECT_FALSE (p.active.load());
    EXPECT_EQ (p.analysis, nullptr);
    EXPECT_EQ (p.lowestNote, 36);
    EXPECT_EQ (p.highestNote, 86);
    // The frequency of MIDI note 36 with A4 at 440 Hz: 440 * 2^((36 - 69) / 12) = 65.406. It has
    // to change together with lowestNote.
    EXPECT_FLOAT_EQ (p.lowestFrequency, 65.40639f);
    // Depends on the working directory, which must not change between building the processor and
    // this line.
    EXPECT_EQ (p.lastMidiFile, juce::File::getCurrentWorkingDirectory().getChildFile ("ombrel.mid"));
    EXPECT_EQ (p.getSpectrum(), nullptr);
    EXPECT_EQ (p.spectrumSize.load(), 0u);
    // The input level starts at minus infinity, unlike getLevel(), which starts at -100. isinf()
    // accepts both signs, so the sign is checked separately.
    EXPECT_TRUE (std::isinf (p.inputLevel.load()) && p.inputLevel.load() < 0);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (p.noteActivity[i].load(), 0.0f);
        EXPECT_EQ (p.noteIntonation[i].load(), 0.0f);
    }
}

TEST (PluginState, BlobIsBinaryXmlOfTheParameterTree)
{
    ProcessorHarness h;
    const auto block = stateOf (*h.processor);
    // The blob is four marker bytes, a four-byte length, the text and a closing zero, so 9 bytes
    // surround the text. Stopping here keeps the reads below inside the block.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is stored low byte first. Each byte is widened before its shift, since a high
    // byte of 0x80 or more shifted by 24 would not fit a signed int.
    const uint32_t length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr) << text;
    EXPECT_TRUE (xml->hasTagName ("parameters"));
    EXPECT_EQ (xml->getNumChildElements(), (int) parameterTable().size());
    for (const auto& row : parameterTable())
    {
        // Found by id, so the order of the children is free; the count above rules out extra ones.
        auto* child = xml->getChildByAttribute ("id", row.id);
        ASSERT_NE (child, nullptr) << row.id;
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), row.defaultValue) << row.id;
    }
}

TEST (PluginState, RoundTripRestoresEveryValue)
{
    // Each value differs from its parameter's default, so one that was not restored shows up.
    // midiOutput 1 is the "Dummy" entry, the highest index available without devices.
    const std::vector<std::pair<const char*, float>> values {
        { "gain", 7 }, { "lineInput", 2 }, { "passthrough", 1 }, { "harmonise", 1 }, { "seventh", 1 },
        { "pitchBend", 1 }, { "midiOutput", 1 }, { "midiChannel", 11 }, { "scale", 2 }, { "tonic", 9 },
        { "mode", 1 }, { "dynamics", 0.25f }, { "listen", 1 }, { "notation", 3 },
    };
    ProcessorHarness source;
    for (const auto& [id, value] : values)
        source.set (id, value);
    const auto block = stateOf (*source.processor);

    // A second processor, still at its defaults, so a match can come only from the blob.
    ProcessorHarness target;
    target.processor->setStateInformation (block.getData(), (int) block.getSize());
    for (const auto& [id, value] : values)
        EXPECT_NEAR (target.raw (id), value, 1e-6f) << id;

    // Restoring sets "listen" but starts nothing.
    EXPECT_FALSE (target.processor->active.load());
}

TEST (PluginState, ForeignOrBrokenBlobsChangeNothing)
{
    ProcessorHarness h;
    h.set ("gain", 4);
    h.set ("tonic", 2);
    const auto before = stateOf (*h.processor);

    juce::MemoryBlock foreign;
    // The child is a valid gain entry of 9; only the root tag is wrong. If the tag were not
    // checked, gain would go from 4 to 9.
    juce::XmlElement foo ("foo");
    auto* param = foo.createNewChildElement ("PARAM");
    param->setAttribute ("id", "gain");
    param->setAttribute ("value", 9);
    juce::AudioProcessor::copyXmlToBinary (foo, foreign);

    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (42);
    juce::MemoryBlock noise (64);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<uint8_t*> (noise.getData())[i] = (uint8_t) random.nextInt (256);

    h.processor->setStateInformation (foreign.getData(), (int) foreign.getSize());
    h.processor->setStateInformation (nullptr, 0);
    h.processor->setStateInformation (noise.getData(), (int) noise.getSize());

    EXPECT_FLOAT_EQ (h.raw ("gain"), 4);
    EXPECT_FLOAT_EQ (h.raw ("tonic"), 2);
    // Comparing the whole state also catches a change to a parameter other than the two set above.
    EXPECT_EQ (stateOf (*h.processor), before);
}

TEST (PluginBuses, DefaultLayoutAndNames)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    // Stops the test if a bus is missing, because getBus() would then give null and the lines
    // below use its result directly.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
}

TEST (PluginBuses, SupportedLayouts)
{
    ProcessorHarness h;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Mono and stereo are accepted in each combination. The refused rows pair one bad side with
    // one good side, so input and output must both be checked.
    const std::vector<Case> cases {
        { Set::mono(), Set::mono(), true },           { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },         { Set::stereo(), Set::stereo(), true },
        { Set::create5point1(), Set::stereo(), false }, { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },    { Set::stereo(), Set::disabled(), false },
        { Set::quadraphonic(), Set::mono(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (h.processor->isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " / " << c.out.getDescription();
    }
    // A layout with no main bus at all is refused too.
    juce::AudioProcessor::BusesLayout empty;
    EXPECT_FALSE (h.processor->isBusesLayoutSupported (empty));
}
