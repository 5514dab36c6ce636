/*
 * Sets the processor up, takes it down and answers the host's general questions about buses,
 * programs, editor and saved state. The constructor builds the parameter tree and caches a raw
 * pointer to each value, which intParameter and boolParameter then read without a lookup by name.
 * Saved state consists of that tree alone. Level and spectrum readouts go through atomics, so an
 * editor can poll them while audio runs.
 */
#include "OmbrelAudioProcessor.h"

#include "editor/OmbrelAudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

SpectrumBuffer::SpectrumBuffer (size_t numValues)
    : size (numValues), values (new std::atomic<float>[numValues])
{
    // The array's elements are not reliably initialised by new, so each gets a value before the
    // buffer is shared; relaxed order is enough until then.
    for (size_t i = 0; i < size; ++i)
        values[i].store (0.0f, std::memory_order_relaxed);
}

// Building parameters calls createParameterLayout, which lists devices through midiSystem. The
// members' order in the class decides this, not the order written here, so midiSystem has to stay
// declared before parameters.
OmbrelAudioProcessor::OmbrelAudioProcessor (std::unique_ptr<MidiOutputSystem> system)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      midiSystem (std::move (system)),
      lastMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile ("ombrel.mid")),
      parameters (*this, nullptr, juce::Identifier ("parameters"), createParameterLayout())
{
    lowestNote = (int8_t) ombrel_default_voice_range[0];
    highestNote = (int8_t) ombrel_default_voice_range[1];
    for (auto& a : noteActivity)
        a.store (0.0f, std::memory_order_relaxed);
    for (auto& c : noteIntonation)
        c.store (0.0f, std::memory_order_relaxed);
    intonationSmoothing = 1.0f;
    lowestFrequency = analysis_setup::low_cut_frequency();
    transposition = 0;

    // An ID that the layout does not contain would give a null pointer here, so these strings must
    // match createParameterLayout. The pointers stay valid as long as parameters does.
    gainParameter = parameters.getRawParameterValue ("gain");
    lineInputParameter = parameters.getRawParameterValue ("lineInput");
    passthroughParameter = parameters.getRawParameterValue ("passthrough");
    harmoniseParameter = parameters.getRawParameterValue ("harmonise");
    seventhParameter = parameters.getRawParameterValue ("seventh");
    pitchBendParameter = parameters.getRawParameterValue ("pitchBend");
    midiOutputParameter = parameters.getRawParameterValue ("midiOutput");
    midiChannelParameter = parameters.getRawParameterValue ("midiChannel");
    scaleParameter = parameters.getRawParameterValue ("scale");
    tonicParameter = parameters.getRawParameterValue ("tonic");
    modeParameter = parameters.getRawParameterValue ("mode");
    dynamicsParameter = parameters.getRawParameterValue ("dynamics");
    listenParameter = parameters.getRawParameterValue ("listen");
    notationParameter = parameters.getRawParameterValue ("notation");
}

OmbrelAudioProcessor::~OmbrelAudioProcessor()
{
    // A conversion handed over by a closed editor still reads the parameters
    // and writes its outcome here; it has been asked to stop and ends soon.
    {
        // The wait has no time limit. The inner scope releases the lock before the members, the
        // mutex among them, are destroyed.
        std::unique_lock<std::mutex> lock (conversionMutex);
        conversionsChanged.wait (lock, [this] { return conversionsOwed == 0; });
    }

    if (midiOutputDevice != nullptr)
        midiOutputDevice->clearAllPendingMessages();
    ombrel_close (&analysis);
}

const juce::String OmbrelAudioProcessor::getName() const { return "Melodrix"; }

bool OmbrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    // Input and output are judged separately, so mono in with stereo out is accepted. A disabled
    // main bus is neither mono nor stereo and is refused.
    return monoOrStereo (layouts.getMainOutputChannelSet()) && monoOrStereo (layouts.getMainInputChannelSet());
}

double OmbrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OmbrelAudioProcessor::acceptsMidi() const { return false; }
bool OmbrelAudioProcessor::producesMidi() const { return true; }
bool OmbrelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OmbrelAudioProcessor::createEditor()
{
    return new OmbrelAudioProcessorEditor (*this, parameters);
}

bool OmbrelAudioProcessor::hasEditor() const { return true; }

// One fixed program is reported because some hosts cope badly with a count of zero.
int OmbrelAudioProcessor::getNumPrograms() { return 1; }
int OmbrelAudioProcessor::getCurrentProgram() { return 0; }
void OmbrelAudioProcessor::setCurrentProgram (int) {}
const juce::String OmbrelAudioProcessor::getProgramName (int) { return "Default"; }
void OmbrelAudioProcessor::changeProgramName (int, const juce::String&) {}

void OmbrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OmbrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    // Data that does not parse, or whose root tag differs from the tree's type, leaves the current
    // settings as they are.
    if (xml != nullptr && xml->hasTagName (parameters.state.getType()))
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

std::shared_ptr<const SpectrumBuffer> OmbrelAudioProcessor::getSpectrum() const
{
    // The reference keeps the buffer alive for the caller even if the processor switches to
    // another one. The result is null until a first buffer has been set.
    return std::atomic_load (&spectrum);
}

float OmbrelAudioProcessor::getLevel (int channel) const
{
    if (channel == -1)
        return overallLevel.load();
    if (channel == 0 || channel == 1)
        return inputLevels[channel].load();
    // Any other channel reads as silence, the same value the levels start from.
    return -100.0f;
}

int OmbrelAudioProcessor::intParameter (const std::atomic<float>* parameter) const
{
    // Raw values are in the parameter's own units, not 0 to 1: a choice holds its index, so the
    // sixth tonic reads as 5.
    return (int) parameter->load();
}

bool OmbrelAudioProcessor::boolParameter (const std::atomic<float>* parameter) const
{
    return parameter->load() != 0.0f;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership. Real devices are chosen only here; the constructor accepts any
    // MidiOutputSystem.
    return new OmbrelAudioProcessor (createJuceMidiOutputSystem());
}
