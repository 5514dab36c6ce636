#include "AnalysisValues.h"
#include "OmbrelAudioProcessor.h"

using namespace analysis_values;

OmbrelAudioProcessor::ConversionClaim::ConversionClaim (OmbrelAudioProcessor& owner) : processor (owner)
{
    const std::lock_guard<std::mutex> lock (processor.conversionMutex);
    ++processor.conversionsOwed;
}

OmbrelAudioProcessor::ConversionClaim::~ConversionClaim()
{
    // Notified under the lock: the last claim may let the destructor free
    // the condition variable as soon as the lock is given up.
    const std::lock_guard<std::mutex> lock (processor.conversionMutex);
    --processor.conversionsOwed;
    processor.conversionsChanged.notify_all();
}

std::shared_ptr<OmbrelAudioProcessor::ConversionClaim> OmbrelAudioProcessor::claimConversion()
{
    return std::make_shared<ConversionClaim> (*this);
}

void OmbrelAudioProcessor::convertAudioFile (const juce::File& audioFile, const juce::File& midiFile,
                                             ombrel_progress_callback progress)
{
    // One conversion of this processor at a time: a later one waits for its turn.
    struct Turn
    {
        explicit Turn (OmbrelAudioProcessor& owner) : claim (owner), processor (owner)
        {
            std::unique_lock<std::mutex> lock (processor.conversionMutex);
            processor.conversionsChanged.wait (lock, [this] { return ! processor.conversionRunning; });
            processor.conversionRunning = true;
        }
        ~Turn()
        {
            const std::lock_guard<std::mutex> lock (processor.conversionMutex);
            processor.conversionRunning = false;
            processor.conversionsChanged.notify_all();
        }
        const ConversionClaim claim; // also keeps the processor while waiting
        OmbrelAudioProcessor& processor;
    } turn (*this);

    // A private instance at the analysis rate: the real-time one is never
    // touched, so a conversion may run while listening.
    ombrel_instance* conversion = ombrel_open (analysis_setup::file_rate, analysis_setup::file_block);

    analysis_setup::apply_file_settings (conversion);
    applyAutomaticKey (conversion);
    applyCustomKey (conversion);
    applyScale (conversion);

    // Each conversion describes its instrument in a record of its own.
    ombrel_instrument voice = instrument;
    bool ok = conversion != nullptr
              && analysis_setup::initialize (conversion, instrumentType, &voice);
    if (ok)
    {
        setFloat (conversion, OMBREL_KEY_VELOCITY_EXPONENT, dynamicsParameter->load());
        lastMidiFile = midiFile;
        const auto temporaryFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        const int result = ombrel_decode (conversion, audioFile.getFullPathName().toRawUTF8(),
                                          midiFile.getFullPathName().toRawUTF8(),
                                          temporaryFolder.getFullPathName().toRawUTF8(), -1.0f, -1.0f, progress);
        ok = result == OMBREL_OK;
        ombrel_finalize (conversion);
    }
    if (! ok)
        lastMidiFile = juce::File();

    ombrel_close (&conversion);
    conversionSucceeded.store (ok);
}
