#include "AnalysisValues.h"
#include "OmbrelAudioProcessor.h"

using namespace analysis_values;

void OmbrelAudioProcessor::convertAudioFile (const juce::File& audioFile, const juce::File& midiFile,
                                             ombrel_progress_callback progress)
{
    // A private instance at the analysis rate: the real-time one is never
    // touched, so a conversion may run while listening.
    ombrel_instance* conversion = ombrel_open (16000, 512);

    setInt (conversion, OMBREL_KEY_LOUDNESS_METER, 0);
    setInt (conversion, OMBREL_KEY_LEVELER, 0);
    setFloat (conversion, OMBREL_KEY_LOW_CUT_FREQUENCY, lowestFrequency);
    setInt (conversion, OMBREL_KEY_EQ_BAND1_TYPE, 0);
    setFloat (conversion, OMBREL_KEY_EQ_BAND1_FREQUENCY, 163.52f);
    setFloat (conversion, OMBREL_KEY_EQ_BAND1_GAIN, 1.96f);
    setFloat (conversion, OMBREL_KEY_EQ_BAND2_GAIN, -3.0f);
    setFloat (conversion, OMBREL_KEY_EQ_BAND3_GAIN, -6.0f);
    setFloat (conversion, OMBREL_KEY_HARMONIC_DECAY, 2.0f);
    setInt (conversion, OMBREL_KEY_PENALTY_MODE, 1);
    setFloat (conversion, OMBREL_KEY_PENALTY_WEIGHT_1, 1.0f);
    setFloat (conversion, OMBREL_KEY_PENALTY_WEIGHT_2, 1.0f);
    setFloat (conversion, OMBREL_KEY_PENALTY_WEIGHT_3, 1.0f);
    setInt (conversion, OMBREL_KEY_METER, 0);
    setInt (conversion, OMBREL_KEY_METRICAL_LEVELS, 0);
    setInt (conversion, OMBREL_KEY_NOTES, 0);
    setInt (conversion, OMBREL_KEY_CHORDS, 0);
    setInt (conversion, OMBREL_KEY_MELODY, 1);
    setInt (conversion, OMBREL_KEY_MELODY_LINES, 1);
    applyAutomaticKey (conversion);
    applyCustomKey (conversion);
    applyScale (conversion);

    // Each conversion describes its instrument in a record of its own.
    ombrel_instrument voice = instrument;
    bool ok = conversion != nullptr
              && ombrel_initialize (conversion, 1, 512, 2048, 4096, instrumentType, &voice, 440.0f, nullptr);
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
