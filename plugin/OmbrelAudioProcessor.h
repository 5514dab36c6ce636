#pragma once

#include "MidiOutputPort.h"
#include "analysis_setup.h"
#include "PassthroughDelay.h"
#include "SoundingNotes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <ombrel.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <limits>
#include <mutex>

// The log-frequency spectrum shared with the spectrum view: values and count
// travel together, so a reader never pairs a new buffer with an old size.
struct SpectrumBuffer
{
    explicit SpectrumBuffer (size_t numValues);

    const size_t size;
    const std::unique_ptr<std::atomic<float>[]> values;
};

class OmbrelAudioProcessor : public juce::AudioProcessor,
                             public juce::ChangeBroadcaster
{
public:
    explicit OmbrelAudioProcessor (std::unique_ptr<MidiOutputSystem> midiSystem);
    ~OmbrelAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Operations of the editor (message thread) and of the conversion task.
    void setActive (bool shouldListen);
    void updateNotation();
    void updateMidiOutput();
    void requestPitchWheelReset();
    float getLevel (int channel) const;
    void convertAudioFile (const juce::File& audioFile, const juce::File& midiFile,
                           ombrel_progress_callback progress);

    // A promise that a conversion is coming, taken on the message thread
    // before the conversion's thread starts and dropped once that thread no
    // longer needs the processor: the destructor waits for every one, so a
    // conversion whose editor has closed still finds its processor.
    class ConversionClaim
    {
    public:
        explicit ConversionClaim (OmbrelAudioProcessor& owner);
        ~ConversionClaim();

    private:
        OmbrelAudioProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (ConversionClaim)
    };
    std::shared_ptr<ConversionClaim> claimConversion();

    // The spectrum view takes its own reference before painting.
    std::shared_ptr<const SpectrumBuffer> getSpectrum() const;

    //==========================================================================
    // Note-to-MIDI logic of one block, on the audio thread. renderNoteMidi
    // turns the analysed note (OMBREL_NO_NOTE for none) into the block's messages with the
    // members currentNote, centsDeviation, inputLevel and transposition.
    void renderNoteMidi (juce::MidiBuffer& midi, int channel, uint8_t note, bool pitchBend, bool harmonise);
    void updateNote (juce::MidiBuffer& midi, int channel, uint8_t note, int samplePosition, bool pitchBend);
    void harmoniseNotes (juce::MidiBuffer& midi, int mode, int tonic, bool seventh);
    void updateNoteActivity (const juce::MidiBuffer& midi);
    void appendNotesOff (juce::MidiBuffer& midi, int channel, int samplePosition);
    juce::uint8 velocityFromLevel() const;
    static void clipBlock (float* samples, int count);
    // Fills monoBuffer with the analysis signal of the block's samples from start.
    void mixToMono (const juce::AudioBuffer<float>& buffer, int start, int numSamples, int numIn);

    //==========================================================================
    // Members in construction order; the parameter pointers hold raw values.
    std::atomic<float>* gainParameter = nullptr;
    float previousGain = 1.0f;
    std::atomic<float>* lineInputParameter = nullptr;
    std::atomic<float>* passthroughParameter = nullptr;
    std::atomic<float>* harmoniseParameter = nullptr;
    std::atomic<float>* seventhParameter = nullptr;
    std::atomic<float>* pitchBendParameter = nullptr;
    int instrumentType = OMBREL_INSTRUMENT_VOICE;
    ombrel_instrument instrument = analysis_setup::voice();
    std::atomic<float>* scaleParameter = nullptr;
    std::atomic<float>* tonicParameter = nullptr;
    std::atomic<float>* modeParameter = nullptr;
    std::atomic<float>* midiOutputParameter = nullptr;

    // Read by createParameterLayout while parameters is built.
    const std::unique_ptr<MidiOutputSystem> midiSystem;
    std::atomic<int> numMidiOutputChoices { 1 };

    std::atomic<float>* midiChannelParameter = nullptr;
    std::atomic<float>* dynamicsParameter = nullptr;
    std::atomic<float>* listenParameter = nullptr;
    std::atomic<bool> active { false };
    std::atomic<float>* notationParameter = nullptr;
    std::atomic<float> inputLevels[2] { { -100.0f }, { -100.0f } };
    std::atomic<float> overallLevel { -100.0f };
    float levelSmoothing = 1.0f;
    std::atomic<float> vuLevel { -100.0f };
    double sampleRate = 0.0;
    ombrel_instance* analysis = nullptr;
    std::atomic<float> elapsedTime { 0.0f };
    std::atomic<uint8_t> currentNote { OMBREL_NO_NOTE };
    std::atomic<float> centsDeviation { 0.0f };
    std::atomic<float> inputLevel { -std::numeric_limits<float>::infinity() };
    std::atomic<ombrel_key> detectedKey { ombrel_key { -1, -1 } };
    std::atomic<float> noiseFloor { -100.0f };
    juce::AudioBuffer<float> monoBuffer;
    std::atomic<bool> flushRequested { false };
    juce::File lastMidiFile;
    std::atomic<bool> conversionSucceeded { false };
    std::unique_ptr<MidiOutputPort> midiOutputDevice;
    juce::AudioProcessorValueTreeState parameters;
    int8_t lowestNote = 36;
    int8_t highestNote = 86;
    std::atomic<float> noteActivity[12] {};
    std::atomic<float> noteIntonation[12] {};
    float intonationSmoothing = 1.0f;
    std::atomic<size_t> spectrumSize { 0 };
    std::atomic<float> referenceLevel { 0.0f };
    std::mutex flushMutex;
    std::condition_variable flushCondition;
    std::atomic<bool> pitchWheelResetRequested { false };
    float lowestFrequency = 0.0f;
    std::atomic<int> transposition { 0 };

    // The "midiOutput" choice updateMidiOutput last applied; the processor
    // starts on the host's path, choice 0.
    std::atomic<int> appliedMidiOutput { 0 };

    // The pending flush belongs to the host's buffer although an own device
    // is open now: the device was chosen while notes went to the host.
    std::atomic<bool> flushToHost { false };

    // Output notes that are on, as they were sent.
    SoundingNotes soundingNotes;
    // The note the analysis gave for the current block, or OMBREL_NO_NOTE.
    uint8_t currentAnalysedNote = OMBREL_NO_NOTE;

    // How long updateMidiOutput waits for the audio thread to send the
    // notes-off sequence: several blocks of 4096 samples at 44.1 kHz.
    static constexpr int flushWaitMilliseconds = 500;

    // The pitch wheel at rest: no bend.
    static constexpr int pitchWheelCentre = 8192;

private:
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    int intParameter (const std::atomic<float>* parameter) const;
    bool boolParameter (const std::atomic<float>* parameter) const;

    void applyGain (juce::AudioBuffer<float>& buffer, int numSamples);
    void measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples, int numIn);
    void analyseBlock (const juce::AudioBuffer<float>& buffer, int numSamples, int numIn);
    void readAnalysisResults();
    void servePendingFlush (juce::MidiBuffer& midiMessages, int channel);
    void routePassthrough (juce::AudioBuffer<float>& buffer, int numSamples, int numIn, int numOut);
    void sendOrHandOver (juce::MidiBuffer& blockMidi, juce::MidiBuffer& midiMessages);
    void handToHost (const juce::MidiBuffer& blockMidi, juce::MidiBuffer& midiMessages);

    analysis_setup::Scale chosenScale() const;
    void applyRealtimeSettings (ombrel_instance* instance);
    void applyAutomaticKey (ombrel_instance* instance);
    void applyCustomKey (ombrel_instance* instance);
    void applyScale (ombrel_instance* instance);
    bool initializeAnalysis (ombrel_instance* instance);
    int measureLatencySamples();
    int latencyOfAnalysis() const;
    void reportLatency (int samples);
    void startListening();
    void stopListening();
    void clearReadouts();
    void sendNotesOffNow (MidiOutputPort& target);
    void clearFlushRequest();

    static void storeSmoothed (std::atomic<float>& level, float target, float coefficient);
    // 10^(dB/20) in single precision; silence at -100 dB and below.
    static float linearGain (float decibels);

    // Real-time copy of the spectrum, set while processing is suspended; the
    // audio thread writes through it without touching the shared pointer.
    std::shared_ptr<const SpectrumBuffer> spectrum;
    SpectrumBuffer* spectrumForAudio = nullptr;

    // The block's MIDI and its harmonised form, sized in prepareToPlay.
    juce::MidiBuffer blockMidi;
    juce::MidiBuffer harmonyMidi;

    // The passthrough audio, held back by the reported latency in a host.
    PassthroughDelay passthroughDelay;

    // Conversions of this processor run one after the other (they share
    // lastMidiFile and conversionSucceeded); conversionsOwed counts the
    // claims and the conversions running or waiting for their turn.
    std::mutex conversionMutex;
    std::condition_variable conversionsChanged;
    int conversionsOwed = 0;
    bool conversionRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrelAudioProcessor)
};
