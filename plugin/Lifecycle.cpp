#include "AnalysisValues.h"
#include "OmbrelAudioProcessor.h"

#include <chrono>
#include <cmath>

using namespace analysis_values;

//==============================================================================
void OmbrelAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const bool wasListening = active.load();
    if (wasListening)
        active.store (false); // the instance it names is about to go

    sampleRate = newSampleRate;
    previousGain = linearGain (gainParameter->load());

    const auto blockMs = (float) (1000.0 * samplesPerBlock / newSampleRate);
    levelSmoothing = 1.0f - std::exp (-blockMs / 160.0f);
    intonationSmoothing = 1.0f - std::exp (-blockMs / 1000.0f);

    const int monoSize = 2 * std::max (0, samplesPerBlock);
    if (monoBuffer.getNumChannels() != 1 || monoBuffer.getNumSamples() != monoSize)
        monoBuffer.setSize (1, monoSize);

    // Room for a flush with every note of every channel, so no block grows them.
    blockMidi.ensureSize (32768);
    harmonyMidi.ensureSize (32768);

    ombrel_close (&analysis);
    analysis = ombrel_open ((int32_t) newSampleRate, samplesPerBlock);
    applyRealtimeSettings (analysis);

    // The latency depends only on the rate and the analysis geometry, so the
    // host learns it now: a host restart after a later change would stop
    // listening again.
    reportLatency (measureLatencySamples());
    passthroughDelay.clear(); // a new run starts without the old one's audio

    if (wasListening)
    {
        startListening();
        // The new instance refused to start: end listening as a stop does,
        // so the notes that sounded get their note-offs.
        if (! active.load())
        {
            const std::lock_guard<std::mutex> lock (flushMutex);
            flushRequested.store (true);
        }
    }
}

void OmbrelAudioProcessor::applyRealtimeSettings (ombrel_instance* instance)
{
    analysis_setup::apply_realtime_settings (instance);
    const float floor = getFloat (instance, OMBREL_KEY_NOISE_FLOOR, -100.0f);
    noiseFloor.store (floor);
    inputLevel.store (floor);
    referenceLevel.store (getFloat (instance, OMBREL_KEY_TARGET_LEVEL, 0.0f));
}

bool OmbrelAudioProcessor::initializeAnalysis (ombrel_instance* instance)
{
    // The instance keeps pointing at the instrument record, which lives as
    // long as the processor.
    return analysis_setup::initialize (instance, instrumentType, &instrument);
}

int OmbrelAudioProcessor::measureLatencySamples()
{
    // Settings survive finalisation, so a trial initialisation costs nothing
    // but time; an instance that cannot start reports no latency.
    if (analysis == nullptr || ! initializeAnalysis (analysis))
        return 0;
    const int latency = latencyOfAnalysis();
    ombrel_finalize (analysis);
    return latency;
}

int OmbrelAudioProcessor::latencyOfAnalysis() const
{
    const float latency = getFloat (analysis, OMBREL_KEY_LATENCY_SAMPLES, 0.0f);
    return analysis_setup::host_latency_samples (latency, sampleRate);
}

//==============================================================================
analysis_setup::Scale OmbrelAudioProcessor::chosenScale() const
{
    return { analysis_setup::scale_choice (intParameter (scaleParameter)), intParameter (modeParameter),
             intParameter (tonicParameter) };
}

void OmbrelAudioProcessor::applyAutomaticKey (ombrel_instance* instance)
{
    analysis_setup::apply_automatic_key (instance, chosenScale());
}

void OmbrelAudioProcessor::applyCustomKey (ombrel_instance* instance)
{
    analysis_setup::apply_custom_key (instance, chosenScale());
}

void OmbrelAudioProcessor::applyScale (ombrel_instance* instance)
{
    analysis_setup::apply_scale (instance, chosenScale());
}

//==============================================================================
void OmbrelAudioProcessor::setActive (bool shouldListen)
{
    // A second start would find the instance initialised, fail, and leave
    // the sounding note without its note-off.
    if (shouldListen && active.load())
        return;

    suspendProcessing (true);
    if (shouldListen)
        startListening();
    else
        stopListening();
    suspendProcessing (false);
}

void OmbrelAudioProcessor::startListening()
{
    applyAutomaticKey (analysis);
    applyCustomKey (analysis);
    applyScale (analysis);
    const bool started = analysis != nullptr && initializeAnalysis (analysis);
    active.store (started);

    if (! started)
    {
        clearReadouts();
        return;
    }

    const int32_t points = std::max (0, getInt (analysis, OMBREL_KEY_LOG_SPECTRUM_POINTS, 0));
    auto buffer = std::make_shared<SpectrumBuffer> ((size_t) points);
    spectrumForAudio = buffer.get();
    std::atomic_store (&spectrum, std::shared_ptr<const SpectrumBuffer> (std::move (buffer)));
    spectrumSize.store ((size_t) points);

    for (auto& cents : noteIntonation)
        cents.store (0.0f, std::memory_order_relaxed);

    reportLatency (latencyOfAnalysis());
}

void OmbrelAudioProcessor::reportLatency (int samples)
{
    setLatencySamples (samples);

    // A host plays the other tracks later by this much; the Standalone
    // program compensates nothing, and a singer monitoring through it
    // should not hear the voice late.
    const int delay = wrapperType == wrapperType_Standalone ? 0 : samples;
    if (delay != passthroughDelay.getDelay())
        passthroughDelay.setDelay (delay);
}

void OmbrelAudioProcessor::stopListening()
{
    ombrel_finalize (analysis);
    active.store (false);
    {
        const std::lock_guard<std::mutex> lock (flushMutex);
        flushRequested.store (true);
    }
    clearReadouts();
}

void OmbrelAudioProcessor::clearReadouts()
{
    currentNote.store (OMBREL_NO_NOTE);
    currentAnalysedNote = OMBREL_NO_NOTE;
    centsDeviation.store (0.0f);
    spectrumSize.store (0);
    spectrumForAudio = nullptr;
    std::atomic_store (&spectrum, std::shared_ptr<const SpectrumBuffer>());
    if (auto* listen = parameters.getParameter ("listen"))
        listen->setValueNotifyingHost (0.0f);
}

//==============================================================================
void OmbrelAudioProcessor::releaseResources()
{
    if (active.load())
        setActive (false);

    if (flushRequested.load())
    {
        MidiOutputPort* target = midiOutputDevice.get();
        if (target == nullptr)
            target = midiSystem->standaloneDefaultOutput();
        if (target != nullptr)
            sendNotesOffNow (*target);
        clearFlushRequest();
        flushToHost.store (false);
    }
}

void OmbrelAudioProcessor::sendNotesOffNow (MidiOutputPort& target)
{
    juce::MidiBuffer notesOff;
    appendNotesOff (notesOff, intParameter (midiChannelParameter), 0);
    target.sendBlockNow (notesOff);
}

void OmbrelAudioProcessor::clearFlushRequest()
{
    {
        const std::lock_guard<std::mutex> lock (flushMutex);
        flushRequested.store (false);
    }
    flushCondition.notify_all();
}

void OmbrelAudioProcessor::requestPitchWheelReset()
{
    pitchWheelResetRequested.store (true);
}

void OmbrelAudioProcessor::updateNotation()
{
    if (analysis == nullptr)
        return;

    static constexpr int shifts[] = { 0, 12, -12, 24, -24 };
    const int choice = intParameter (notationParameter);
    const int shift = choice >= 0 && choice < 5 ? shifts[choice] : 0;
    transposition.store (shift);

    // The audio thread may be inside the instance: touch it only while no
    // block runs.
    suspendProcessing (true);
    ombrel_set (analysis, OMBREL_KEY_TRANSPOSITION, ombrel_int (shift));
    suspendProcessing (false);
}

void OmbrelAudioProcessor::updateMidiOutput()
{
    if (active.load())
    {
        std::unique_lock<std::mutex> lock (flushMutex);
        flushRequested.store (true);
        flushCondition.wait_for (lock, std::chrono::milliseconds (flushWaitMilliseconds),
                                 [this] { return ! flushRequested.load(); });
    }

    suspendProcessing (true);

    // Whatever is still pending belongs to the old destination, served now
    // before it is replaced. The host's buffer can only be reached by a
    // block: the next one hands it the sequence whatever device is open then.
    if (flushRequested.load())
    {
        MidiOutputPort* target = midiOutputDevice.get();
        if (target == nullptr)
            target = midiSystem->standaloneDefaultOutput();
        if (target != nullptr)
        {
            sendNotesOffNow (*target);
            clearFlushRequest();
            flushToHost.store (false); // served: later flushes follow the device
        }
        else
        {
            flushToHost.store (true);
        }
    }

    std::unique_ptr<MidiOutputPort> replacement;
    const int choice = intParameter (midiOutputParameter);
    if (choice >= 1)
    {
        const auto devices = midiSystem->getAvailableDevices();
        const auto index = (size_t) (choice - 1);
        const juce::String identifier = index < devices.size() ? devices[index].identifier : juce::String();
        if (identifier.isNotEmpty())
            replacement = midiSystem->openDevice (identifier);
    }
    std::swap (midiOutputDevice, replacement);
    replacement.reset(); // the old device closes after it has been replaced
    appliedMidiOutput.store (choice);

    suspendProcessing (false);
}
