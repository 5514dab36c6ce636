// Converting a whole audio file through the processor's conversion entry:
// the MIDI file and its side file, the settings that reach them, failures.
#include "support/AudioFiles.h"
#include "support/ProcessorHarness.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

using namespace audio_files;

namespace
{
struct Stage
{
    int stage;
    float progress;
};
// Global because the progress callback is a plain function pointer with no room for context. It
// has no lock, so only one conversion at a time may record here.
std::vector<Stage> stages;
// The stage whose reports request a cancel; -1 matches none of the stages 0 to 3 that the tests
// expect.
int cancelAtStage = -1;

void recordProgress (bool* cancel, float progress, int32_t stage)
{
    stages.push_back ({ stage, progress });
    if (stage == cancelAtStage)
        *cancel = true;
}

// Silence before, between and after the tones gives each note its own start and end, so the melody
// read back can be compared note by note.
std::vector<float> threeNotes (int rate)
{
    std::vector<float> signal = signals::silence (0.2f, rate);
    for (int note : { 60, 64, 67 })
    {
        signals::append (signal, signals::harmonic (signals::note_frequency ((float) note), 1.0f, rate, 6, 0.3f));
        signals::append (signal, signals::silence (0.2f, rate));
    }
    return signal;
}

// The member order matters: p refers into h, so h comes first, and folder comes before both, so
// the processor is gone before the folder is removed.
class Conversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new fixture, but these globals live on from the test before.
        stages.clear();
        cancelAtStage = -1;
    }

    // Each call replaces the same X.wav, so a test must not call it while a conversion is reading
    // the file.
    juce::File silentWav()
    {
        const auto file = folder.dir.getChildFile ("X.wav");
        writeWav (file, { signals::silence (1.0f, 44100) }, 44100);
        return file;
    }

    Folder folder;
    ProcessorHarness h;
    OmbrelAudioProcessor& p = *h.processor;
};
} // namespace

// Silence is a success, not a failure: a valid MIDI file without notes is written, and the side
// file takes its name with the extension txt.
TEST_F (Conversion, SilentFileGivesTheEmptyMelodyAndTheSideFile)
{
    const auto wav = silentWav();
    const auto mid = folder.dir.getChildFile ("X.mid");
    ::testing::internal::CaptureStdout();
    // Output is captured around this call alone, since the summary of the MIDI file is printed to
    // stdout.
    p.convertAudioFile (wav, mid, recordProgress);
    const auto out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE (p.conversionSucceeded.load());
    EXPECT_EQ (p.lastMidiFile, mid);
    EXPECT_EQ (mid.getSize(), 129);
    EXPECT_NE (out.find ("Format 1 MIDI file. 3 tracks, 960 ticks per quarter note."), std::string::npos) << out;
    // Stage 1 is the one that carries the progress fractions; a silent file must finish without
    // reporting it.
    for (const auto& s : stages)
        EXPECT_NE (s.stage, 1);
    EXPECT_EQ (folder.dir.getChildFile ("X.txt").loadFileAsString(),
               "Tempo:  120 (default)\nKey:     (default)\nBeats:  excluded\nNotes:  excluded\nChords: excluded\n"
               "Melody: included\n");
}

// The same tonic 5 is named according to the mode: C in mode 0 and its relative Am in mode 1. Both
// files have 164 bytes against the 129 of the silent file without a custom key, so the key is in
// the MIDI file as well as in the text.
TEST_F (Conversion, CustomKeyReachesTheFile)
{
    struct Case
    {
        int mode;
        const char* keyLine;
        int64_t size;
    };
    for (const auto& c : std::vector<Case> { { 0, "Key:    C (default)", 164 }, { 1, "Key:    Am (default)", 164 } })
    {
        SCOPED_TRACE (c.keyLine);
        h.set ("scale", 2);
        h.set ("mode", (float) c.mode);
        h.set ("tonic", 5);
        const auto wav = silentWav();
        const auto mid = folder.dir.getChildFile ("X.mid");
        // No progress callback is given; the conversion must work without one. The second round
        // overwrites the files of the first.
        p.convertAudioFile (wav, mid, nullptr);
        ASSERT_TRUE (p.conversionSucceeded.load());
        EXPECT_EQ (mid.getSize(), c.size);
        juce::StringArray lines;
        lines.addLines (folder.dir.getChildFile ("X.txt").loadFileAsString());
        EXPECT_TRUE (lines.contains (c.keyLine)) << lines.joinIntoString ("|");
    }
}

// The notation shift applies to the live side, so the file must hold 60, 64 and 67 as played
// although a transposition of 24 is in force. Dynamics 0 makes each velocity 127 whatever the
// level.
TEST_F (Conversion, MelodyNotesWithDynamicsAndWithoutTheOctaveShift)
{
    const auto wav = folder.dir.getChildFile ("melody.wav");
    writeWav (wav, { threeNotes (44100) }, 44100);
    const auto mid = folder.dir.getChildFile ("melody.mid");

    h.set ("dynamics", 0);
    h.set ("notation", 3);
    p.prepareToPlay (44100, 512);
    // Brings the notation parameter into transposition; without the check that follows, an
    // inactive shift would let the test pass without proving anything.
    p.updateNotation();
    ASSERT_EQ (p.transposition.load(), 24);

    p.convertAudioFile (wav, mid, recordProgress);
    ASSERT_TRUE (p.conversionSucceeded.load());
    const auto notes = melodyOf (mid);
    std::vector<int> numbers;
    for (const auto& n : notes)
    {
        numbers.push_back (n.note);
        EXPECT_EQ (n.velocity, 127);
        EXPECT_GT (n.off, n.on);
    }
    // melodyOf sorts by start time, so this compares the order as well as the pitches.
    EXPECT_EQ (numbers, (std::vector<int> { 60, 64, 67 }));

    // Stages in order, the fractions rising to 1.
    ASSERT_FALSE (stages.empty());
    EXPECT_EQ (stages.front().stage, 0);
    EXPECT_EQ (stages.back().stage, 3);
    // Only stage 1 reports a fraction, which must not fall and must end at 1. The other stages
    // report a value above 1, which keeps them apart from a fraction.
    float lastFraction = 0.0f;
    int lastStage = 0;
    for (const auto& s : stages)
    {
        EXPECT_GE (s.stage, lastStage);
        lastStage = s.stage;
        if (s.stage == 1)
        {
            EXPECT_GE (s.progress, lastFraction);
            EXPECT_LE (s.progress, 1.0f);
            lastFraction = s.progress;
        }
        else
        {
            EXPECT_GT (s.progress, 1.0f);
        }
    }
    EXPECT_FLOAT_EQ (lastFraction, 1.0f);
}

// Four ways to fail: a missing input, three channels, a cancel and an unusable temporary folder.
// After each, the success flag is false and lastMidiFile is the empty File.
TEST_F (Conversion, FailuresLeaveNoFileAndReportFalse)
{
    const auto mid = folder.dir.getChildFile ("F.mid");

    p.convertAudioFile (folder.dir.getChildFile ("missing.wav"), mid, nullptr);
    EXPECT_FALSE (p.conversionSucceeded.load());
    EXPECT_EQ (p.lastMidiFile, juce::File());

    const auto three = folder.dir.getChildFile ("three.wav");
    writeWav (three, { signals::silence (0.5f, 44100), signals::silence (0.5f, 44100), signals::silence (0.5f, 44100) },
              44100);
    p.convertAudioFile (three, mid, nullptr);
    EXPECT_FALSE (p.conversionSucceeded.load());
    EXPECT_EQ (p.lastMidiFile, juce::File());

    // Cancelled while processing: an existing file stays as it was.
    ASSERT_TRUE (mid.replaceWithText ("before"));
    const auto melody = folder.dir.getChildFile ("melody.wav");
    writeWav (melody, { threeNotes (16000) }, 16000);
    // The cancel needs a file with notes, since a silent one never reports stage 1.
    cancelAtStage = 1;
    p.convertAudioFile (melody, mid, recordProgress);
    EXPECT_FALSE (p.conversionSucceeded.load());
    EXPECT_EQ (p.lastMidiFile, juce::File());
    EXPECT_EQ (mid.loadFileAsString(), "before");
    cancelAtStage = -1;

    // A temporary folder that does not exist.
    const juce::String saved = std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "";
    ::setenv ("TMPDIR", folder.dir.getChildFile ("no-such-folder").getFullPathName().toRawUTF8(), 1);
    // Removes the "before" text, so the last check shows whether the failed conversion created a
    // file.
    mid.deleteFile();
    p.convertAudioFile (melody, mid, nullptr);
    // The environment belongs to the whole process, so TMPDIR is put back before the checks and
    // before later tests need a temporary folder.
    if (saved.isEmpty())
    {
        ::unsetenv ("TMPDIR");
    }
    else
    {
        ::setenv ("TMPDIR", saved.toRawUTF8(), 1);
    }
    EXPECT_FALSE (p.conversionSucceeded.load());
    EXPECT_EQ (p.lastMidiFile, juce::File());
    EXPECT_FALSE (mid.exists());
}

// Converting a file must not replace or stop what the live side uses, so the analysis and device
// pointers are noted first and have to be the same afterwards.
TEST_F (Conversion, ConvertingWhileListeningLeavesTheRealTimeSideAlone)
{
    ProcessorHarness withDevice ({ "A" });
    auto& q = *withDevice.processor;
    q.prepareToPlay (44100, 512);
    withDevice.set ("midiOutput", 1);
    q.updateMidiOutput();
    q.setActive (true);
    ASSERT_TRUE (q.active.load());
    auto* analysis = q.analysis;
    auto* device = q.midiOutputDevice.get();

    q.convertAudioFile (silentWav(), folder.dir.getChildFile ("X.mid"), nullptr);
    EXPECT_TRUE (q.conversionSucceeded.load());
    EXPECT_EQ (q.analysis, analysis);
    EXPECT_TRUE (q.active.load());
    EXPECT_EQ (q.midiOutputDevice.get(), device);
    q.setActive (false);
}

// Each file is first converted alone as a reference and then both at once. The inputs differ in
// notes, tone length and sample rate, so state shared between the processors would show up as
// different bytes.
TEST_F (Conversion, TwoProcessorsConvertAtOnce)
{
    const auto first = folder.dir.getChildFile ("first.wav");
    const auto second = folder.dir.getChildFile ("second.wav");
    writeWav (first, { threeNotes (44100) }, 44100);
    std::vector<float> other = signals::silence (0.2f, 48000);
    for (int note : { 57, 62, 69, 65 })
        signals::append (other, signals::harmonic (signals::note_frequency ((float) note), 0.7f, 48000, 6, 0.3f));
    writeWav (second, { other }, 48000);

    ProcessorHarness a, b;
    const auto aloneA = folder.dir.getChildFile ("aloneA.mid");
    const auto aloneB = folder.dir.getChildFile ("aloneB.mid");
    a.processor->convertAudioFile (first, aloneA, nullptr);
    b.processor->convertAudioFile (second, aloneB, nullptr);
    ASSERT_TRUE (a.processor->conversionSucceeded.load());
    ASSERT_TRUE (b.processor->conversionSucceeded.load());

    const auto togetherA = folder.dir.getChildFile ("togetherA.mid");
    const auto togetherB = folder.dir.getChildFile ("togetherB.mid");
    // No callback here, because recordProgress would append to one unlocked vector from two
    // threads.
    std::thread ta ([&] { a.processor->convertAudioFile (first, togetherA, nullptr); });
    std::thread tb ([&] { b.processor->convertAudioFile (second, togetherB, nullptr); });
    ta.join();
    tb.join();
    EXPECT_TRUE (a.processor->conversionSucceeded.load());
    EXPECT_TRUE (b.processor->conversionSucceeded.load());

    juce::MemoryBlock x, y;
    ASSERT_TRUE (aloneA.loadFileAsData (x));
    ASSERT_TRUE (togetherA.loadFileAsData (y));
    EXPECT_EQ (x, y);
    ASSERT_TRUE (aloneB.loadFileAsData (x));
    ASSERT_TRUE (togetherB.loadFileAsData (y));
    EXPECT_EQ (x, y);
    // Two files without notes would match as well, so this makes sure that there was a melody to
    // compare.
    EXPECT_FALSE (melodyOf (togetherB).empty());
}

namespace
{
// A conversion held at its first report until the test lets it go.
std::atomic<bool> holdReleased { false };
std::atomic<int> heldReports { 0 };
std::atomic<int> otherReports { 0 };

// Counts before it blocks, so the test can see that the conversion has arrived. Once released,
// later reports pass straight through.
void holdAtFirstReport (bool*, float, int32_t)
{
    ++heldReports;
    while (! holdReleased.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void countReports (bool*, float, int32_t) { ++otherReports; }

// Gives up after 10000 waits of at least 1 ms, about ten seconds or more, without failing by
// itself; a caller that depends on the report has to check the count.
void waitFor (const std::atomic<int>& count)
{
    for (int waited = 0; count.load() == 0 && waited < 10000; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

// A second conversion of one processor waits for the first, which shares
// its outcome members; another processor's conversion does not.
TEST_F (Conversion, ConversionsOfOneProcessorTakeTurns)
{
    holdReleased = false;
    heldReports = 0;
    otherReports = 0;
    // Written once before the threads start, as all three conversions read this file.
    const auto wav = silentWav();
    const auto first = folder.dir.getChildFile ("first.mid");
    const auto second = folder.dir.getChildFile ("second.mid");

    std::thread held ([&] { p.convertAudioFile (wav, first, holdAtFirstReport); });
    // Without this wait the second conversion could get its turn first, and the order checked at
    // the end would be open.
    waitFor (heldReports);
    ASSERT_EQ (heldReports.load(), 1);

    std::thread waiting ([&] { p.convertAudioFile (wav, second, countReports); });
    ProcessorHarness other;
    const auto elsewhere = folder.dir.getChildFile ("elsewhere.mid");
    // Runs on the test's own thread while the first conversion is still held; if processors shared
    // one turn, this call would not return.
    other.processor->convertAudioFile (wav, elsewhere, nullptr);
    EXPECT_TRUE (other.processor->conversionSucceeded.load());
    EXPECT_TRUE (elsewhere.existsAsFile());

    // Gives the second conversion time to start wrongly. A slow machine can only hide such a start
    // here, not cause a false failure.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (otherReports.load(), 0) << "the second conversion started beside the first";
    EXPECT_FALSE (second.exists());

    // Has to come before the joins, since the held thread ends only after it.
    holdReleased = true;
    held.join();
    waiting.join();
    EXPECT_GT (otherReports.load(), 0);
    EXPECT_TRUE (p.conversionSucceeded.load());
    // The second conversion finished last, so the shared outcome member names its file.
    EXPECT_EQ (p.lastMidiFile, second);
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
}

// The processor outlives a conversion that is running or only claimed: its
// destructor returns only after the conversion let it go.
TEST_F (Conversion, DestructionWaitsForConversions)
{
    for (const bool running : { true, false })
    {
        SCOPED_TRACE (running ? "running" : "claimed");
        holdReleased = false;
        heldReports = 0;
        ProcessorHarness doomed;
        auto claim = doomed.processor->claimConversion();
        std::thread conversion;
        if (running)
        {
            // Given up here so that in this round the running conversion alone holds the
            // destructor back.
            claim.reset();
            // The init-capture writes the WAVE file on the test's thread, before the new thread
            // exists.
            conversion = std::thread ([&, wav = silentWav()]
                                      { doomed.processor->convertAudioFile (wav, folder.dir.getChildFile ("D.mid"), holdAtFirstReport); });
            // After the first report the thread is inside the processor and has finished reading
            // doomed.processor, which the reset below changes.
            waitFor (heldReports);
        }

        std::atomic<bool> letGo { false };
        std::thread releaser ([&]
                              {
                                  std::this_thread::sleep_for (std::chrono::milliseconds (200));
                                  // Set before either release: a destructor that waited finds
                                  // true, and one that did not wait returns during the 200 ms,
                                  // while it is still false.
                                  letGo = true;
                                  claim.reset();
                                  holdReleased = true;
                              });
        doomed.processor.reset(); // on the message thread, as hosts do
        EXPECT_TRUE (letGo.load()) << "the processor went before its conversion";
        releaser.join();
        // In the "claimed" round no conversion thread was started, so there is nothing to join.
        if (conversion.joinable())
            conversion.join();
    }
}

// The exponent of "dynamics" reaches the file: velocities are
// 127 x level^dynamics, so each note's velocity at dynamics 1 is the square
// of its velocity at dynamics 0.5 (over 127), and dynamics 0 gives 127.
TEST_F (Conversion, DynamicsShapeTheVelocitiesOfTheFile)
{
    const auto wav = folder.dir.getChildFile ("quiet.wav");
    std::vector<float> quiet = signals::silence (0.2f, 44100);
    // The amplitudes do not follow the pitches, so a velocity taken from the note number would not
    // pass for one taken from the level.
    for (const auto& [note, amplitude] : std::vector<std::pair<int, float>> { { 60, 0.3f }, { 67, 0.05f }, { 64, 0.15f } })
    {
        signals::append (quiet, signals::harmonic (signals::note_frequency ((float) note), 1.0f, 44100, 6, amplitude));
        signals::append (quiet, signals::silence (0.2f, 44100));
    }
    writeWav (wav, { quiet }, 44100);

    std::map<float, std::vector<MelodyNote>> byDynamics;
    for (const float dynamics : { 0.0f, 0.5f, 1.0f })
    {
        h.set ("dynamics", dynamics);
        const auto mid = folder.dir.getChildFile ("quiet" + juce::String (dynamics) + ".mid");
        p.convertAudioFile (wav, mid, nullptr);
        ASSERT_TRUE (p.conversionSucceeded.load()) << dynamics;
        byDynamics[dynamics] = melodyOf (mid);
    }
    // The keys are the very float literals used in the loop, so these lookups find the stored
    // entries instead of adding empty ones. In each list the index follows time: 0 is note 60 at
    // 0.3, 1 is 67 at 0.05 and 2 is 64 at 0.15.
    const auto& flat = byDynamics[0.0f];
    const auto& half = byDynamics[0.5f];
    const auto& full = byDynamics[1.0f];
    ASSERT_EQ (flat.size(), 3u);
    ASSERT_EQ (half.size(), flat.size());
    ASSERT_EQ (full.size(), flat.size());
    for (size_t i = 0; i < flat.size(); ++i)
    {
        SCOPED_TRACE (flat[i].note);
        EXPECT_EQ (half[i].note, flat[i].note);
        EXPECT_EQ (full[i].note, flat[i].note);
        EXPECT_EQ (flat[i].velocity, 127);
        EXPECT_LT (half[i].velocity, 127);
        EXPECT_LT (full[i].velocity, half[i].velocity);
        // Both are truncated, so the square may lie up to about 2 above.
        const double square = half[i].velocity * half[i].velocity / 127.0;
        // For example, 60 at dynamics 0.5 gives 60 x 60 / 127 = 28.3, so 27, 28 and 29 are
        // accepted at dynamics 1.
        EXPECT_LE (full[i].velocity, square + 1.0);
        EXPECT_GE (full[i].velocity, square - 2.0);
    }
    // The quieter tone plays softer.
    EXPECT_LT (full[1].velocity, full[2].velocity);
    EXPECT_LT (full[2].velocity, full[0].velocity);
}

// The drivers, benchmarks and library tests convert through the shared file
// settings: an instance set up with them writes the processor's very bytes.
TEST_F (Conversion, SharedFileSettingsWriteTheProcessorsBytes)
{
    const auto wav = folder.dir.getChildFile ("melody.wav");
    writeWav (wav, { threeNotes (44100) }, 44100);
    // The key and the dynamics are set explicitly and repeated on the shared instance below:
    // Custom, 1, 4 and 0.8. A setting applied on one side alone could make the bytes differ.
    h.set ("scale", 2);
    h.set ("mode", 1);
    h.set ("tonic", 4);
    h.set ("dynamics", 0.8f);
    const auto fromProcessor = folder.dir.getChildFile ("processor.mid");
    p.convertAudioFile (wav, fromProcessor, nullptr);
    ASSERT_TRUE (p.conversionSucceeded.load());

    ombrel_instance* shared = ombrel_open (analysis_setup::file_rate, analysis_setup::file_block);
    analysis_setup::apply_file_settings (shared);
    ASSERT_TRUE (analysis_setup::apply_key_and_scale (shared, { analysis_setup::ScaleChoice::Custom, 1, 4 }));
    ombrel_instrument voice;
    ASSERT_TRUE (analysis_setup::initialize_voice (shared, &voice));
    ombrel_set (shared, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float (0.8f));
    const auto fromShared = folder.dir.getChildFile ("shared.mid");
    // Checked with EXPECT, so the instance is closed below even when the decoding fails.
    EXPECT_EQ (ombrel_decode (shared, wav.getFullPathName().toRawUTF8(), fromShared.getFullPathName().toRawUTF8(),
                              nullptr, -1.0f, -1.0f, nullptr),
               OMBREL_OK);
    ombrel_close (&shared);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (fromProcessor.loadFileAsData (a));
    ASSERT_TRUE (fromShared.loadFileAsData (b));
    EXPECT_EQ (a, b);
    // Equal bytes could also mean two files without notes; all three tones have to be there.
    EXPECT_EQ (melodyOf (fromShared).size(), 3u);
    EXPECT_EQ (fromShared.withFileExtension ("txt").loadFileAsString(),
               fromProcessor.withFileExtension ("txt").loadFileAsString());
}
