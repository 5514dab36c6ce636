#include "AnalysisValues.h"
#include "OmbrelAudioProcessor.h"

#include <cmath>

using namespace analysis_values;

void OmbrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();

    applyGain (buffer, numSamples);
    measureLevels (buffer, numSamples, numIn);

    for (int channel = numIn; channel < numOut && channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);
    midiMessages.clear();
    blockMidi.clear();

    const int channel = intParameter (midiChannelParameter);
    const bool bend = boolParameter (pitchBendParameter);
    const bool harmonise = boolParameter (harmoniseParameter);

    // A sequence owed to the host from before the own device opened goes out
    // before this block's notes reach the device, so that the notes the
    // device gets are still followed afterwards.
    if (flushToHost.load() && midiOutputDevice != nullptr)
        servePendingFlush (midiMessages, channel);

    if (active.load())
    {
        analyseBlock (buffer, numSamples, numIn);
        readAnalysisResults();
        renderNoteMidi (blockMidi, channel, currentAnalysedNote, bend, harmonise);
        sendOrHandOver (blockMidi, midiMessages);
    }

    servePendingFlush (midiMessages, channel);
    routePassthrough (buffer, numSamples, numIn, numOut);
    passthroughDelay.process (buffer, numOut, numSamples);
    sendChangeMessage();
}

void OmbrelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // The input passes as it came, but as late as processed audio would: the
    // host goes on compensating the reported latency while bypassed.
    const int numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);
    midiMessages.clear();
    blockMidi.clear();

    // A note sounding when bypass starts ends with it, as if the input had
    // gone quiet; the host's instrument would otherwise hold it until bypass
    // ends. A flush asked for meanwhile is served as in a processed block.
    const int channel = intParameter (midiChannelParameter);
    if (currentNote.load() != OMBREL_NO_NOTE)
    {
        renderNoteMidi (blockMidi, channel, OMBREL_NO_NOTE, boolParameter (pitchBendParameter), false);
        sendOrHandOver (blockMidi, midiMessages);
    }
    servePendingFlush (midiMessages, channel);
    passthroughDelay.process (buffer, getTotalNumOutputChannels(), numSamples);
}

void OmbrelAudioProcessor::applyGain (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const float gain = linearGain (gainParameter->load());

    if (juce::approximatelyEqual (gain, previousGain))
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.applyGain (channel, 0, numSamples, gain);
        return;
    }
    // Ramping from the last block's gain avoids a step at the block boundary. previousGain moves
    // only after the loop, so every channel gets the same ramp.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.applyGainRamp (channel, 0, numSamples, previousGain, gain);
    previousGain = gain;
}

float OmbrelAudioProcessor::linearGain (float decibels)
{
    // -100 dB and below mean exact silence instead of a factor of 0.00001; -6 dB gives about
    // 0.501.
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

void OmbrelAudioProcessor::storeSmoothed (std::atomic<float>& level, float target, float coefficient)
{
    float current = level.load();
    // A failed exchange reloads current, so the step is recomputed from the newest value. With
    // level -40, target -20 and coefficient 0.25, the result is -35.
    while (! level.compare_exchange_weak (current, current + (target - current) * coefficient))
    {
    }
}

void OmbrelAudioProcessor::measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples, int numIn)
{
    float sumOfSquares = 0.0f;
    for (int i = 0; i < numIn && i < 2; ++i)
    {
        float rms = 0.0f;
        float level = -100.0f;
        if (numSamples >= 1 && ! buffer.hasBeenCleared() && i < buffer.getNumChannels())
        {
            rms = buffer.getRMSLevel (i, 0, numSamples);
            // A zero RMS skips the logarithm, which would be minus infinity, and keeps the -100 dB
            // floor.
            if (rms > 0.0f)
                level = std::max (20.0f * std::log10 (rms), -100.0f);
        }
        inputLevels[i].store (level);
        sumOfSquares += rms * rms;
    }

    // 10 log10 of the mean square of the channel RMS values.
    const float meanSquare = numIn > 0 ? sumOfSquares / (float) numIn : 0.0f;
    // The mean square is already squared, so 20 log10 counts it twice and the half corrects that,
    // also turning the -200 floor into -100. Two channels at RMS 0.1 average 0.01, giving -40 and
    // then -20 dB.
    const float overall = meanSquare > 0.0f ? 0.5f * std::max (20.0f * std::log10 (meanSquare), -200.0f) : -100.0f;
    storeSmoothed (overallLevel, overall, levelSmoothing);

    const int line = intParameter (lineInputParameter);
    const float selected = line == 2 ? overall : inputLevels[line == 1 ? 1 : 0].load();
    // The offset of 20 places 0 on this meter at -20 dB.
    storeSmoothed (vuLevel, selected + 20.0f, levelSmoothing);
}

void OmbrelAudioProcessor::mixToMono (const juce::AudioBuffer<float>& buffer, int start, int numSamples, int numIn)
{
    // Clearing first means that a missing or silent source leaves silence in the mono buffer, not
    // the previous chunk.
    monoBuffer.clear();
    const auto source = [&] (int channel) -> const float*
    {
        // A buffer JUCE has flagged as cleared is reported as no source, so no samples are copied
        // from it.
        if (channel >= numIn || channel >= buffer.getNumChannels() || buffer.hasBeenCleared())
            return nullptr;
        return buffer.getReadPointer (channel, start);
    };

    auto* mono = monoBuffer.getWritePointer (0);
    const int line = intParameter (lineInputParameter);
    const float* first = source (0);
    const float* second = source (1);

    if (line == 1)
    {
        if (second != nullptr)
            juce::FloatVectorOperations::copy (mono, second, numSamples);
        return;
    }
    if (first != nullptr)
        juce::FloatVectorOperations::copy (mono, first, numSamples);
    if (line == 2 && second != nullptr)
        juce::FloatVectorOperations::addWithMultiply (mono, second, 0.70710677f, numSamples);
}

void OmbrelAudioProcessor::analyseBlock (const juce::AudioBuffer<float>& buffer, int numSamples, int numIn)
{
    // A host block longer than the prepared size goes in prepared-size chunks:
    // the instance refuses more, and monoBuffer holds no more than two.
    const int chunk = monoBuffer.getNumSamples() / 2;
    // A chunk of zero would never advance the loop below.
    if (chunk < 1)
        return;
    // With a chunk of 512, a block of 1200 samples goes in as 512, 512 and 176. Each chunk is
    // mixed to the start of monoBuffer, so it must be processed before the next one is mixed.
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);
        mixToMono (buffer, start, count, numIn);
        ombrel_process (analysis, monoBuffer.getReadPointer (0), count, nullptr);
    }
}

void OmbrelAudioProcessor::readAnalysisResults()
{
    elapsedTime.store (getFloat (analysis, OMBREL_KEY_ELAPSED_TIME, elapsedTime.load()));
    inputLevel.store (getFloat (analysis, OMBREL_KEY_INPUT_LEVEL, inputLevel.load()));
    if (const auto* key = static_cast<const ombrel_key*> (getPointer (analysis, OMBREL_KEY_KEY)))
        detectedKey.store (*key);

    const int note = (int8_t) (getInt (analysis, OMBREL_KEY_CURRENT_NOTE, -1) & 0xff);
    const int32_t cents = getInt (analysis, OMBREL_KEY_CENTS, 0);
    centsDeviation.store ((float) cents);

    // Only 0..127 are notes; -1 (and anything else below 0) is none.
    currentAnalysedNote = note >= 0 ? (uint8_t) note : (uint8_t) OMBREL_NO_NOTE;
    if (note >= 0)
    {
        auto& element = noteIntonation[note % 12];
        const float old = element.load (std::memory_order_relaxed);
        element.store (old + ((float) cents - old) * intonationSmoothing, std::memory_order_relaxed);
    }

    const auto* values = static_cast<const float*> (getPointer (analysis, OMBREL_KEY_LOG_SPECTRUM));
    if (values != nullptr && spectrumForAudio != nullptr)
        for (size_t i = 0; i < spectrumForAudio->size; ++i)
            spectrumForAudio->values[i].store (values[i], std::memory_order_relaxed);
}

void OmbrelAudioProcessor::sendOrHandOver (juce::MidiBuffer& midi, juce::MidiBuffer& midiMessages)
{
    if (midiOutputDevice != nullptr)
    {
        // With its own device the plugin leaves the host's buffer alone, and an empty block sends
        // nothing.
        if (! midi.isEmpty())
            midiOutputDevice->sendBlockNow (midi);
        return;
    }
    handToHost (midi, midiMessages);
}

void OmbrelAudioProcessor::handToHost (const juce::MidiBuffer& midi, juce::MidiBuffer& midiMessages)
{
    // midiMessages is empty here: copying keeps both buffers' storage, where
    // a swap would hand the host's buffer to the next block.
    midiMessages.clear();
    midiMessages.addEvents (midi, 0, -1, 0);
}

void OmbrelAudioProcessor::servePendingFlush (juce::MidiBuffer& midiMessages, int channel)
{
    // The request stays raised when the lock is not available, so the audio thread never waits
    // here and a later call tries again.
    if (! flushRequested.load())
        return;
    // The waiting message thread holds the mutex only between raising the
    // request and entering its wait; then the next block serves it.
    std::unique_lock<std::mutex> lock (flushMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    // The exchange consumes the host's claim, so only one call hands that sequence over.
    if (flushToHost.exchange (false))
    {
        // A wheel centre asked for since belongs to the device, not the host.
        const bool wheelResetForDevice = pitchWheelResetRequested.load();
        appendNotesOff (blockMidi, channel, 0);
        handToHost (blockMidi, midiMessages);
        // Emptied so that events already given to the host are not sent to the device along with
        // this block's notes.
        blockMidi.clear();
        if (wheelResetForDevice)
            pitchWheelResetRequested.store (true);
    }
    else
    {
        // Without a device, blockMidi still holds this block's notes, so handing it over again
        // after handToHost clears the host's buffer keeps them, now followed by the note-offs.
        appendNotesOff (blockMidi, channel, 0);
        sendOrHandOver (blockMidi, midiMessages);
    }
    // Lowered while the mutex is held so that the waiting thread cannot miss the change between
    // its check and its sleep. Unlocking before the notification lets that thread take the mutex
    // at once.
    flushRequested.store (false);
    lock.unlock();
    flushCondition.notify_all();
}

void OmbrelAudioProcessor::routePassthrough (juce::AudioBuffer<float>& buffer, int numSamples, int numIn, int numOut)
{
    const int available = buffer.getNumChannels();
    if (! boolParameter (passthroughParameter))
    {
        // Only inputs need clearing here; processBlock has already silenced the outputs beyond
        // them.
        for (int channel = 0; channel < numIn && channel < available; ++channel)
            buffer.clear (channel, 0, numSamples);
        return;
    }

    switch (intParameter (lineInputParameter))
    {
        case 0:
            if (numIn >= 1 && available >= 1)
            {
                // Clipping comes before the copy so that the second output receives the limited
                // samples too.
                clipBlock (buffer.getWritePointer (0), numSamples);
                if (numOut == 2 && available >= 2)
                    buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
            }
            break;
        case 1:
            if (numIn >= 2 && available >= 2)
            {
                clipBlock (buffer.getWritePointer (1), numSamples);
                buffer.copyFrom (0, 0, buffer, 1, 0, numSamples);
            }
            else if (available >= 1)
            {
                // Channel 2 is missing: it passes as silence.
                juce::FloatVectorOperations::clear (buffer.getWritePointer (0), numSamples);
            }
            break;
        default:
            for (int channel = 0; channel < numOut && channel < available; ++channel)
                clipBlock (buffer.getWritePointer (channel), numSamples);
            break;
    }
}

// Limits samples in place to -1 up to just below 1: -1.5 becomes -1, and exactly 1.0 becomes
// 0.99999988.
void OmbrelAudioProcessor::clipBlock (float* samples, int count)
{
    constexpr float highest = 0.99999988f; // 1 - 2^-23: full scale in fixed point
    for (int i = 0; i < count; ++i)
    {
        if (samples[i] < -1.0f)
            samples[i] = -1.0f;
        else if (samples[i] > highest)
            samples[i] = highest;
    }
}
