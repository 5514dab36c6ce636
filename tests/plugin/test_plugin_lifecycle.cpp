// Preparing, starting and stopping the analysis, latency, notation and the
// notes-off sequence that a stop leaves for the next block.
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Messages = std::vector<std::string>;

// Drives a processor through prepare, start, stop and release, and compares its public state with
// what the analysis instance answers when asked by key. Prepare opens the instance and reports the
// latency, start needs that instance and shares a spectrum, and stop releases the spectrum and
// raises a flag that the next block turns into a notes-off sequence. Expected values come from
// helpers that work without the processor: a separate probe instance for the latency and a list of
// message texts for the sequence. Each test builds its own harness, so no state carries over.
ombrel_value get (ombrel_instance* instance, int32_t key)
{
    ombrel_value slot;
    slot.bits = 0;
    EXPECT_TRUE (ombrel_get (instance, key, &slot)) << key;
    return slot;
}

// L of an initialised instance with the processor's analysis geometry.
float libraryLatency (int rate, int block)
{
    // A short-lived instance, so the expected latency does not depend on the processor under test.
    // The latency is read after the voice is initialised and before the instance is closed.
    ombrel_instance* probe = ombrel_open (rate, block);
    ombrel_instrument voice;
    EXPECT_TRUE (analysis_setup::initialize_voice (probe, &voice));
    const float latency = get (probe, OMBREL_KEY_LATENCY_SAMPLES).f;
    ombrel_close (&probe);
    return latency;
}

// Both ends of the range are included, so 36 to 86 gives 51 note-offs, then controller 123 (all
// notes off) and a centred pitch wheel: 53 entries. The texts have to match the format of describe
// exactly.
Messages notesOffSequence (int channel, int low, int high)
{
    Messages expected;
    for (int n = low; n <= high; ++n)
        expected.push_back ("off " + std::to_string (channel) + " " + std::to_string (n));
    expected.push_back ("cc " + std::to_string (channel) + " 123 0");
    expected.push_back ("wheel " + std::to_string (channel) + " 8192");
    return expected;
}

// Counts just the notifications that carry a latency change, so other processor changes do not
// disturb the comparison.
struct LatencyWatcher : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

TEST (PluginLifecycle, PrepareSetsSmoothingAndTheMonoBuffer)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    // One block lasts 512 / 44100 s = 11.61 ms. With a time constant of 160 ms the coefficient is
    // 1 - exp(-11.61 / 160) = 0.06999; the intonation value below corresponds to 1000 ms.
    EXPECT_NEAR (p.levelSmoothing, 0.069992f, 1e-6f);
    EXPECT_NEAR (p.intonationSmoothing, 0.011543f, 1e-6f);
    EXPECT_EQ (p.monoBuffer.getNumChannels(), 1);
    // Twice the prepared block size.
    EXPECT_EQ (p.monoBuffer.getNumSamples(), 1024);
    EXPECT_EQ (p.sampleRate, 44100.0);
    ASSERT_NE (p.analysis, nullptr);
    // Preparing alone does not start listening.
    EXPECT_FALSE (p.active.load());
    // The read-outs start from the instance's own values, so they are compared exactly, before any
    // audio has run.
    EXPECT_EQ (p.noiseFloor.load(), get (p.analysis, OMBREL_KEY_NOISE_FLOOR).f);
    EXPECT_EQ (p.inputLevel.load(), p.noiseFloor.load());
    EXPECT_EQ (p.referenceLevel.load(), get (p.analysis, OMBREL_KEY_TARGET_LEVEL).f);

    // The real-time settings reached the instance.
    EXPECT_EQ (get (p.analysis, OMBREL_KEY_REALTIME_OUTPUT).i, 1);
    EXPECT_EQ (get (p.analysis, OMBREL_KEY_OFFLINE).i, 0);
    EXPECT_EQ (get (p.analysis, OMBREL_KEY_MELODY).i, 1);
    EXPECT_EQ (get (p.analysis, OMBREL_KEY_NOTES).i, 0);
    EXPECT_EQ (get (p.analysis, OMBREL_KEY_CHORDS).i, 0);
    EXPECT_EQ (get (p.analysis, OMBREL_KEY_MAX_ITERATIONS).i, 100);
    EXPECT_FLOAT_EQ (get (p.analysis, OMBREL_KEY_EQ_BAND1_FREQUENCY).f, 163.52f);
    EXPECT_FLOAT_EQ (get (p.analysis, OMBREL_KEY_EQ_BAND3_GAIN).f, -6.0f);
    EXPECT_FLOAT_EQ (get (p.analysis, OMBREL_KEY_TOLERANCE).f, 0.001f);

    // A second prepare with another block size resizes and replaces.
    p.prepareToPlay (48000, 128);
    EXPECT_EQ (p.monoBuffer.getNumSamples(), 256);
    // A block is now 128 / 48000 s = 2.67 ms, which gives about 0.0165: shorter blocks need a
    // smaller step to smooth over the same time.
    EXPECT_NEAR (p.levelSmoothing, 1.0f - std::exp (-(1000.0f * 128 / 48000) / 160.0f), 1e-6f);
}

// The drivers, benchmarks and library tests listen through the shared
// settings; the processor's instance must answer every key as theirs does.
TEST (PluginLifecycle, RealTimeInstanceAnswersEveryKeyAsTheSharedSettings)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    ombrel_instance* shared = ombrel_open (44100, 512);
    // The shared instance is set up by hand in order: settings, then key and scale, then the
    // voice. On the processor's side prepareToPlay and setActive do the equivalent with default
    // parameters.
    analysis_setup::apply_realtime_settings (shared);

    ombrel_instrument voice;
    analysis_setup::apply_key_and_scale (shared, {});
    ASSERT_TRUE (analysis_setup::initialize_voice (shared, &voice));
    p.setActive (true);
    ASSERT_TRUE (p.active.load());

    for (int32_t key = 1; key <= 120; ++key)
    {
        ombrel_value mine, theirs;
        // Both slots are cleared in full, because the test on the upper half and the comparison of
        // bits would otherwise see leftovers where an answer fills just part of the slot.
        mine.bits = theirs.bits = 0;
        const bool answered = ombrel_get (p.analysis, key, &mine);
        // A key that neither instance answers counts as agreement; one answered by a single side
        // fails.
        EXPECT_EQ (answered, ombrel_get (shared, key, &theirs)) << "key " << key;
        // Pointers fill the upper half and differ between instances.
        if (answered && (mine.bits >> 32) == 0 && (theirs.bits >> 32) == 0)
        {
            // Comparing bits makes floats match exactly, with no tolerance.
            EXPECT_EQ (mine.bits, theirs.bits) << "key " << key;
        }
    }
    p.setActive (false);
    ombrel_close (&shared);
}

TEST (PluginLifecycle, LatencyIsReportedWhenPreparedAndStartingChangesNothing)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        ProcessorHarness h;
        auto& p = *h.processor;
        LatencyWatcher watcher;
        p.addListener (&watcher);
        p.prepareToPlay (rate, 512);
        const float latency = libraryLatency ((int) rate, 512);
        ASSERT_GT (latency, 0.0f);
        // Three host samples to one of the library's at 48 kHz.
        const int expected = (int) std::nearbyint ((double) (latency / 16000.0f) * rate);
        EXPECT_EQ (p.getLatencySamples(), expected);
        if (rate == 48000.0)
        {
            EXPECT_EQ (expected, (int) std::nearbyint (3.0 * latency));
        }
        // Prepare may notify, so the count is taken after it; starting must not add to it, as the
        // latency is already reported.
        const int changesAfterPrepare = watcher.latencyChanges;

        p.setActive (true);
        ASSERT_TRUE (p.active.load());
        EXPECT_EQ (p.getLatencySamples(), expected);
        EXPECT_EQ (watcher.latencyChanges, changesAfterPrepare);

        p.setActive (false);
        EXPECT_EQ (p.getLatencySamples(), expected);
        // The watcher is destroyed before the harness, so it is removed here, or the processor
        // would keep a pointer to a dead listener.
        p.removeListener (&watcher);
    }
}

TEST (PluginLifecycle, StartingBeforeAnyPrepareLeavesListeningOff)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    // The parameter is switched on first so that its return to 0 shows the failed start being
    // reported back.
    h.set ("listen", 1);
    p.setActive (true);
    EXPECT_FALSE (p.active.load());
    EXPECT_EQ (h.raw ("listen"), 0.0f);
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
    EXPECT_EQ (p.getSpectrum(), nullptr);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (PluginLifecycle, StartingSharesASpectrumAndStoppingReleasesIt)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    // A stale value from before the start, which starting has to clear.
    p.noteIntonation[3] = 12.0f;
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    const auto spectrum = p.getSpectrum();
    ASSERT_NE (spectrum, nullptr);
    EXPECT_EQ (spectrum->size, (size_t) get (p.analysis, OMBREL_KEY_LOG_SPECTRUM_POINTS).i);
    EXPECT_GT (spectrum->size, 0u);
    EXPECT_EQ (p.spectrumSize.load(), spectrum->size);
    EXPECT_EQ (p.noteIntonation[3].load(), 0.0f);

    h.set ("listen", 1);
    p.setActive (false);
    EXPECT_FALSE (p.active.load());
    EXPECT_EQ (p.getSpectrum(), nullptr);
    EXPECT_EQ (p.spectrumSize.load(), 0u);
    EXPECT_EQ (h.raw ("listen"), 0.0f);
    // The reader's reference keeps its buffer alive.
    EXPECT_EQ (spectrum.use_count(), 1);
    // The last index is read after the stop to reach the end of the buffer. No block has run, so
    // it is still zero.
    EXPECT_EQ (spectrum->values[spectrum->size - 1].load(), 0.0f);
}

TEST (PluginLifecycle, StartingTwiceKeepsListening)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    p.setActive (true);
    EXPECT_TRUE (p.active.load());
    p.setActive (false);
    EXPECT_FALSE (p.active.load());
    // Starting again after a stop works without another prepareToPlay.
    p.setActive (true);
    EXPECT_TRUE (p.active.load());
}

TEST (PluginLifecycle, KeyAndScaleSettingsFollowTheScaleChoice)
{
    struct Case
    {
        int scale, mode, tonic;
        ombrel_key key;
        ombrel_scale expectedScale;
        int detection;
    };
    // Each row gives the scale, mode and tonic parameters, then the expected key, scale and
    // detection flag. With scale 2 the tonic is an index in fifths: in mode 0, 5 gives pitch class
    // 0 and 6 gives 7, while 5 in mode 1 gives 9. With scale 0 or 1 the chosen mode and tonic are
    // ignored, and detection is on for scale 1.
    const std::vector<Case> cases {
        { 2, 1, 5, { 1, 5 }, { 2, 6, 9 }, 0 },
        { 2, 0, 5, { 0, 5 }, { 2, 1, 0 }, 0 },
        { 2, 0, 6, { 0, 6 }, { 2, 1, 7 }, 0 },
        { 1, 1, 5, { -1, -1 }, { -1, 0, -1 }, 1 },
        { 0, 1, 3, { -1, -1 }, { 12, 0, -1 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + std::to_string (c.scale) + " mode " + std::to_string (c.mode) + " tonic "
                      + std::to_string (c.tonic));
        ProcessorHarness h;
        auto& p = *h.processor;
        h.set ("scale", (float) c.scale);
        h.set ("mode", (float) c.mode);
        h.set ("tonic", (float) c.tonic);
        p.prepareToPlay (44100, 512);
        p.setActive (true);
        ASSERT_TRUE (p.active.load());
        // Key and scale are answered as pointers, so both are checked for null before they are
        // read.
        const auto* key = static_cast<const ombrel_key*> (get (p.analysis, OMBREL_KEY_KEY).p);
        const auto* scale = static_cast<const ombrel_scale*> (get (p.analysis, OMBREL_KEY_SCALE).p);
        ASSERT_NE (key, nullptr);
        ASSERT_NE (scale, nullptr);
        if (c.scale != 1) // with detection on the analysis may replace the key
        {
            EXPECT_EQ (key->mode, c.key.mode);
            EXPECT_EQ (key->tonic_index, c.key.tonic_index);
        }
        EXPECT_EQ (scale->kind, c.expectedScale.kind);
        EXPECT_EQ (scale->scale_type, c.expectedScale.scale_type);
        EXPECT_EQ (scale->tonic_pc, c.expectedScale.tonic_pc);
        // Just the low byte of the answer is compared.
        EXPECT_EQ (get (p.analysis, OMBREL_KEY_KEY_DETECTION).i & 0xff, c.detection);
    }
}

TEST (PluginLifecycle, NotationNeedsAnInstanceAndReachesIt)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    h.set ("notation", 2);
    p.updateNotation();
    // Without an instance the choice is not applied, so the shift stays 0 until updateNotation is
    // called again after a prepare.
    EXPECT_EQ (p.transposition.load(), 0);

    p.prepareToPlay (44100, 512);
    // Shifts are whole octaves in semitones. Ending with choice 0 shows that a shift can be taken
    // back.
    const std::vector<std::pair<int, int>> choices { { 2, -12 }, { 1, 12 }, { 3, 24 }, { 4, -24 }, { 0, 0 } };
    for (const auto& [choice, shift] : choices)
    {
        h.set ("notation", (float) choice);
        p.updateNotation();
        EXPECT_EQ (p.transposition.load(), shift);
        EXPECT_EQ (get (p.analysis, OMBREL_KEY_TRANSPOSITION).i, shift);
    }
}

TEST (PluginLifecycle, StoppingLeavesTheNotesOffSequenceForTheNextBlock)
{
    // Notation 3 shifts by 24 semitones, so the range of notes to end moves from 36-86 to 60-110.
    for (const auto& [notation, low, high] : std::vector<std::tuple<int, int, int>> { { 0, 36, 86 }, { 3, 60, 110 } })
    {
        SCOPED_TRACE (notation);
        ProcessorHarness h;
        auto& p = *h.processor;
        h.set ("midiChannel", 4);
        p.prepareToPlay (44100, 512);
        // Set after prepareToPlay, since updateNotation needs the instance.
        h.set ("notation", (float) notation);
        p.updateNotation();
        p.setActive (true);
        ASSERT_TRUE (p.active.load());
        h.runSilence (512);
        p.setActive (false);
        // Stopping sends nothing itself; it raises this flag, and the next block writes the
        // messages and clears it.
        EXPECT_TRUE (p.flushRequested.load());
        EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);

        const auto midi = h.runSilence (512);
        EXPECT_EQ (describe (midi), notesOffSequence (4, low, high));
        // 86 - 36 + 1 note-offs plus the controller and the wheel make 53.
        ASSERT_EQ (midi.getNumEvents(), high - low + 3);
        for (const auto metadata : midi)
            EXPECT_EQ (metadata.samplePosition, 0);
        EXPECT_FALSE (p.flushRequested.load());
        // The sequence is sent once; a second block stays empty.
        EXPECT_TRUE (h.runSilence (512).isEmpty());
    }
}

// Checks the raw bytes on channel 1, with no block run between start and stop and a flush block
// shorter than the prepared size.
TEST (PluginLifecycle, StoppedProcessorServesAFlushBytes)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    p.setActive (false);
    const auto midi = h.runSilence (64);
    ASSERT_EQ (midi.getNumEvents(), 53);
    std::vector<juce::MidiMessage> messages;
    for (const auto metadata : midi)
        messages.push_back (metadata.getMessage());
    const auto bytes = [] (const juce::MidiMessage& m)
    { return std::vector<int> (m.getRawData(), m.getRawData() + m.getRawDataSize()); };
    EXPECT_EQ (bytes (messages[0]), (std::vector<int> { 0x80, 36, 0 }));
    // Index 50 is the last note-off: 36 + 50 = 86.
    EXPECT_EQ (bytes (messages[50]), (std::vector<int> { 0x80, 86, 0 }));
    EXPECT_EQ (bytes (messages[51]), (std::vector<int> { 0xB0, 0x7B, 0 }));
    // The wheel sends its low seven bits first: 0x00 and 0x40 make 64 * 128 = 8192, the centre.
    EXPECT_EQ (bytes (messages[52]), (std::vector<int> { 0xE0, 0x00, 0x40 }));
}

TEST (PluginLifecycle, ReleaseStopsListeningAndDropsTheFlushWithoutATarget)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    h.set ("listen", 1);
    p.releaseResources();
    EXPECT_FALSE (p.active.load());
    // Unlike a plain stop, a release leaves no flush pending, so the block after it is empty.
    EXPECT_FALSE (p.flushRequested.load());
    EXPECT_EQ (h.raw ("listen"), 0.0f);
    EXPECT_TRUE (h.runSilence (512).isEmpty());
}

TEST (PluginLifecycle, PrepareWhileListeningStartsTheNewInstance)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    const int latency = p.getLatencySamples();

    p.prepareToPlay (44100, 256);
    EXPECT_TRUE (p.active.load());
    ASSERT_NE (p.getSpectrum(), nullptr);
    // The rate is unchanged, and the smaller block size must not alter the reported latency.
    EXPECT_EQ (p.getLatencySamples(), latency);
    // The new instance is initialised: a second initialisation is refused.
    ombrel_instrument voice { 1, ombrel_default_voice_range, 51, 0 };
    EXPECT_FALSE (ombrel_initialize (p.analysis, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice, 440.0f, nullptr));
    p.setActive (false);
    EXPECT_FALSE (p.active.load());
}

TEST (PluginLifecycle, PrepareAtARateTheAnalysisRefusesEndsListeningWithTheNotesOff)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.prepareToPlay (44100, 512);
    p.setActive (true);
    ASSERT_TRUE (p.active.load());
    h.set ("listen", 1);

    // A note sounds when the host prepares again at a rate below what the
    // analysis resamples from, so listening cannot go on.
    p.inputLevel = 0.0f;
    juce::MidiBuffer sounding;
    // The note is started directly, without running audio through the analysis. The check below
    // makes sure it really sounds, or the notes-off that follow would prove little.
    p.renderNoteMidi (sounding, 1, 60, false, false);
    ASSERT_EQ (noteOns (sounding), (std::vector<int> { 60 }));

    p.prepareToPlay (4000, 512);
    EXPECT_FALSE (p.active.load());
    EXPECT_EQ (h.raw ("listen"), 0.0f);
    EXPECT_EQ (p.currentNote.load(), OMBREL_NO_NOTE);
    // The next block ends the note as a stop would.
    EXPECT_EQ (describe (h.runSilence (512)), notesOffSequence (1, 36, 86));
    EXPECT_TRUE (h.runSilence (512).isEmpty());
}

TEST (PluginLifecycle, LevelQueriesOutsideTheChannels)
{
    ProcessorHarness h;
    // One step past either end: 2 lies beyond two channels and -2 below -1, which is itself a
    // valid query. Both give the floor value exactly, even before any prepare.
    EXPECT_EQ (h.processor->getLevel (2), -100.0f);
    EXPECT_EQ (h.processor->getLevel (-2), -100.0f);
}
