// Synthesized melodies through processBlock with the real analysis: the MIDI
// the host receives, at common rates and block sizes.
#include "support/ProcessorHarness.h"
#include "support/signals.h"

#include <gtest/gtest.h>

namespace
{
// Cuts a synthesized signal into host-sized blocks, runs them through a prepared and active
// processor and checks the MIDI that comes back. Play turns block-relative positions into times in
// the whole signal, so notes can be compared with where a tone starts and ends, and only then
// picks note-ons or note-offs from that list. The parameterized tests repeat this for each pair of
// rate and block size. The chunk test looks at elapsed analysis time instead and needs no MIDI.
struct TimedMessage
{
    int64_t sample;
    juce::MidiMessage message;
};

// Feeds the signal (on channel 1, channel 2 silent) in blocks of the given
// size; returns every MIDI message with its sample time.
std::vector<TimedMessage> play (ProcessorHarness& h, const std::vector<float>& signal, int blockSize)
{
    std::vector<TimedMessage> result;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        // The last block is shorter when the signal is not a multiple of the block size: 1000
        // samples in blocks of 512 end with one of 488. Avoiding reallocation keeps the storage,
        // so its old content has to be cleared before channel 1 is copied in.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, signal.data() + start, n);
        const auto midi = h.run (buffer);
        for (const auto metadata : midi)
            result.push_back ({ (int64_t) start + metadata.samplePosition, metadata.getMessage() });
    }
    return result;
}

// With noteOns false this keeps the note-offs, and JUCE also counts a note-on of velocity 0 as
// one. Order is preserved.
std::vector<TimedMessage> only (const std::vector<TimedMessage>& messages, bool noteOns)
{
    std::vector<TimedMessage> result;
    for (const auto& m : messages)
        if (noteOns ? m.message.isNoteOn() : m.message.isNoteOff())
            result.push_back (m);
    return result;
}

struct Config
{
    double rate;
    int block;
};

std::string configName (const ::testing::TestParamInfo<Config>& config)
{
    // GoogleTest accepts only letters, digits and underscores here, so the rate is cast to int:
    // 44100 and 64 give 44100Hz_64, where a double would bring in a decimal point.
    return std::to_string ((int) config.param.rate) + "Hz_" + std::to_string (config.param.block);
}

class EndToEnd : public ::testing::TestWithParam<Config>
{
};
} // namespace

TEST_P (EndToEnd, SteadyMiddleCGivesOneNoteOnAndANoteOffAfterIt)
{
    const auto [rate, block] = GetParam();
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (rate, block);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());

    const int r = (int) rate;
    // Known once prepareToPlay has run. Tone and closing silence are both lengthened by it, so the
    // delayed note-on and note-off still fall inside the signal.
    const double latencySeconds = p.getLatencySamples() / rate;
    std::vector<float> signal = signals::silence (0.3f, r);
    const auto toneStart = (int64_t) signal.size();
    signals::append (signal, signals::sine (261.63f, (float) (1.0 + latencySeconds), r, 0.1f));
    const auto toneEnd = (int64_t) signal.size();
    signals::append (signal, signals::silence ((float) (1.0 + latencySeconds), r));

    const auto messages = play (h, signal, block);
    const auto ons = only (messages, true);
    const auto offs = only (messages, false);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].message.getNoteNumber(), 60);
    EXPECT_EQ (ons[0].message.getChannel(), 1);
    EXPECT_GE (ons[0].sample, toneStart);
    // Several note-offs are allowed, so the checks use the last one, which must not come before
    // the tone has ended.
    ASSERT_FALSE (offs.empty());
    EXPECT_EQ (offs.back().message.getNoteNumber(), 60);
    EXPECT_GT (offs.back().sample, ons[0].sample);
    EXPECT_GE (offs.back().sample, toneEnd);
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
    EXPECT_GT (p.elapsedTime.load(), 0.0f);
}

// Four notes of 0.8 s with gaps of 0.25 s must give exactly four note-ons in order: an extra,
// missing or octave-shifted note fails the comparison.
TEST_P (EndToEnd, SungPhraseGivesItsNotesInOrder)
{
    const auto [rate, block] = GetParam();
    ProcessorHarness h;
    auto& p = *h.processor;
    h.set ("pitchBend", 1);
    p.prepareToPlay (rate, block);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());

    const int r = (int) rate;
    std::vector<float> signal = signals::silence (0.3f, r);
    for (int note : { 60, 64, 67, 72 })
    {
        signals::append (signal, signals::harmonic (signals::note_frequency ((float) note), 0.8f, r, 6, 0.2f, 20.0f, 5.0f));
        signals::append (signal, signals::silence (0.25f, r));
    }
    signals::append (signal, signals::silence (1.0f, r));

    const auto messages = play (h, signal, block);
    std::vector<int> notes;
    for (const auto& m : only (messages, true))
        notes.push_back (m.message.getNoteNumber());
    EXPECT_EQ (notes, (std::vector<int> { 60, 64, 67, 72 }));

    // Every note-on is matched by a later note-off; nothing hangs.
    std::map<int, int> sounding;
    for (const auto& m : messages)
    {
        if (m.message.isNoteOn())
        {
            ++sounding[m.message.getNoteNumber()];
        }
        else if (m.message.isNoteOff())
        {
            // Set to zero rather than counted down, so repeated note-offs do no harm, while a
            // note-on after the last note-off leaves a count above zero.
            sounding[m.message.getNoteNumber()] = 0;
        }
        else if (m.message.isPitchWheel())
        {
            EXPECT_NEAR (m.message.getPitchWheelValue(), 8192, 8192 * 0.5 / 2); // within half a semitone
        }
    }
    for (const auto& [note, count] : sounding)
        EXPECT_EQ (count, 0) << note;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, EndToEnd,
                          ::testing::Values (Config { 44100, 64 }, Config { 44100, 512 }, Config { 44100, 2048 },
                                             Config { 48000, 64 }, Config { 48000, 512 }, Config { 48000, 2048 }),
                          configName);

// Elapsed time grows in whole hops, so it shows how many frames were analysed. Three blocks of
// 1025 are 3075 frames, 3 more than two hops, and still give 64 ms.
TEST (EndToEndChunks, LongBlocksAreAnalysedInPreparedChunks)
{
    const auto elapsedAfter = [] (int blockSize, int blocks, int hostBlock)
    {
        ProcessorHarness h;
        h.processor->prepareToPlay (48000, blockSize);
        h.processor->setActive (true);
        for (int i = 0; i < blocks; ++i)
            h.runSilence (hostBlock);
        return h.processor->elapsedTime.load();
    };
    // Three blocks of 1024 against a prepared 512 are six of 512: 3072 frames
    // at 48 kHz are two hops of 1536, 32 ms each.
    EXPECT_FLOAT_EQ (elapsedAfter (512, 3, 1024), 64.0f);
    // The same 3072 frames in blocks of the prepared size, as the reference for the split blocks.
    EXPECT_FLOAT_EQ (elapsedAfter (512, 6, 512), 64.0f);
    // 2B + 1 frames in one block stay inside the mono buffer.
    EXPECT_FLOAT_EQ (elapsedAfter (512, 3, 1025), 64.0f);
}
