// Converting a dropped audio file from the editor: the drop rules, the
// progress window and its stages, the outcome's notification, reveal or
// alert, Cancel, closing the editor mid-conversion, and two editors at once.
#include "Alerts.h"
#include "EditorTestSupport.h"
#include "NotificationLog.h"
#include "StubOpener.h"

#include "editor/ConvertFileTask.h"
#include "support/AudioFiles.h"
#include "support/signals.h"

#include <thread>

using namespace editor_test;
using namespace audio_files;

namespace
{
using Task = OmbrelAudioProcessorEditor::ConvertFileTask;

// Passed to the window's peer as the drop position, so it has to lie over the listen button; a
// layout change that moves the button must move this too.
const juce::Point<int> listenButtonCentre { 556, 434 };
// The order matters: expectStagesInOrder uses a text's index as the stage's rank.
const juce::StringArray stageTexts { "Reading audio file...", "Processing audio data...",
                                     "Post-processing... Please wait", "Writing MIDI file..." };
// Compared whole with the single argument the stub opener records, so the escapes must match
// exactly.
const juce::String mailLink = "mailto:bugs@melodrix.com?subject=Bug&body=What%20did%20you%20do%20and%20what%20happened?"
                              "%20Can%20you%20provide%20a%20screen%20capture?";
constexpr auto successText = "Your audio file was successfully converted and a MIDI file has been created. It can now "
                             "be imported into your favourite DAW.";
constexpr auto cancelledText = "Your audio file was not converted. The conversion has been cancelled.";

// A melody of the given notes, half a second each, sung with vibrato.
std::vector<float> melody (const std::vector<int>& notes, float noteSeconds = 0.5f, int rate = 44100)
{
    // The silence at both ends keeps the first and last notes off the file's edges, and puts a 0.4
    // s gap between melodies that are joined together.
    std::vector<float> signal = signals::silence (0.2f, rate);
    for (int note : notes)
        signals::append (signal,
                         signals::harmonic (signals::note_frequency ((float) note), noteSeconds, rate, 6, 0.3f, 15.0f));
    signals::append (signal, signals::silence (0.2f, rate));
    return signal;
}

// A minute of singing, a scale twelve times: long enough for the window to
// show its stages and to be caught while it is processed.
constexpr int longMelodyRepeats = 12;
// Neighbouring notes differ, also from the last, 74, to the first, 60, so no two equal notes meet
// where repeats join.
const std::vector<int> longMelodyScale { 60, 62, 64, 65, 67, 69, 71, 72, 74 };

// One repeat lasts 0.2 + 9 * 0.5 + 0.2 = 4.9 s, so twelve make 58.8 s.
std::vector<float> longMelody()
{
    std::vector<float> signal;
    for (int repeat = 0; repeat < longMelodyRepeats; ++repeat)
        signals::append (signal, melody (longMelodyScale));
    return signal;
}

// The notes expected back from longMelody: 12 * 9 = 108, in singing order. It shares the scale and
// the repeat count with the signal, so the two change together.
std::vector<int> longMelodyNotes()
{
    std::vector<int> notes;
    for (int repeat = 0; repeat < longMelodyRepeats; ++repeat)
        notes.insert (notes.end(), longMelodyScale.begin(), longMelodyScale.end());
    return notes;
}

// The bytes as they are on disk, for exact comparison; a file that does not exist gives an empty
// block.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

std::vector<int> notesOf (const juce::File& midiFile)
{
    std::vector<int> notes;
    for (const auto& note : melodyOf (midiFile))
        notes.push_back (note.note);
    return notes;
}

// Reads the header only: the four-letter tag, then the format as a big-endian number in bytes 8
// and 9, so 0 and 1 give 0 * 256 + 1 = 1. The size is asserted first because those bytes are
// indexed directly. A fatal failure returns from this helper, not from the calling test.
void expectAStandardMidiFileOfFormat1 (const juce::File& midiFile)
{
    const auto data = contentOf (midiFile);
    ASSERT_GE (data.getSize(), 14u) << midiFile.getFullPathName();
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "MThd");
    EXPECT_EQ (bytes[8] * 256 + bytes[9], 1) << "format";
}

// The log is read whole each time, so from is the count taken before the action under test, and
// only later entries are returned. It is empty when nothing was added.
std::vector<juce::String> summaries (const std::vector<Notification>& notifications, size_t from)
{
    std::vector<juce::String> result;
    for (size_t i = from; i < notifications.size(); ++i)
        result.push_back (notifications[i].summary);
    return result;
}

// An editor on the desktop, where a drop reaches it through its window.
struct EditorOnDesktop
{
    explicit EditorOnDesktop (OmbrelAudioProcessor& processor) : editor (openEditor (processor))
    {
        // Leaves the object without a window; each test asserts that editor is not null before it
        // drops anything.
        if (editor == nullptr)
            return;
        // Gives the editor a native window and with it the peer that drop() needs.
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (100);
    }

    // Drops the files at the listen button's centre as a file manager would.
    bool drop (const juce::StringArray& files) const
    {
        auto* peer = editor->getPeer();
        EXPECT_NE (peer, nullptr);
        // JUCE hands the files to the target in a later message, so the result only tells whether
        // a target accepted the drag. The pump after it lets that delivery run, so that callers
        // can look for the task at once.
        const bool taken = peer != nullptr && peer->handleDragDrop ({ files, {}, listenButtonCentre });
        pump (50);
        return taken;
    }

    // Borrowed from the editor, which keeps ownership; null as long as no conversion was started.
    Task* task() const { return editor->currentConversionTask.get(); }

    // Pumps until the task has ended and its window is gone; returns the
    // window's descriptions as they changed.
    juce::StringArray followTask (std::function<void (const juce::String&)> onChange = {}) const
    {
        // Polls about every 10 ms and records a description only when it differs from the last
        // one, so a stage shorter than a poll can be missed. The limit adds up the requested pump
        // times, 300000 ms or five minutes, and is not measured on a clock.
        juce::StringArray seen;
        auto* current = task();
        EXPECT_NE (current, nullptr);
        for (int waited = 0; current != nullptr && waited < 300000; waited += 10)
        {
            const auto description = current->getWindow().getDescription();
            if (seen.isEmpty() || seen[seen.size() - 1] != description)
            {
                // onChange runs here, before the next pump, so a test can act on the window while
                // it still shows this description.
                seen.add (description);
                if (onChange)
                    onChange (description);
            }
            // Both are needed: the conversion can end before its window has gone, and the tests
            // that follow count modal windows.
            if (current->hasEnded() && ! current->getWindow().isVisible())
                break;
            pump (10);
            // Pumping runs messages that may change the editor's task, so the pointer is fetched
            // again; null ends the loop.
            current = task();
        }
        // Gives messages queued at the end of the task a chance to run before the caller checks
        // the outcome.
        pump (100);
        return seen;
    }

    std::unique_ptr<OmbrelAudioProcessorEditor> editor;
};

// The statuses after the title, each a stage text, in the stages' order.
void expectStagesInOrder (const juce::StringArray& descriptions)
{
    // Gaps are allowed, because polling can miss a short stage: indices 0, 1, 3 pass, while 1
    // followed by 0 fails, and so does a repeated stage. The first description must still be the
    // bare title.
    ASSERT_FALSE (descriptions.isEmpty());
    EXPECT_EQ (descriptions[0], "Convert File. ");
    // Below every valid index, so that stage 0 counts as a step forward.
    int last = -1;
    for (const auto& description : descriptions)
    {
        ASSERT_TRUE (description.startsWith ("Convert File. ")) << description;
        const auto status = description.fromFirstOccurrenceOf ("Convert File. ", false, false);
        if (status.isEmpty())
            continue;
        // A text outside the list gives -1 and fails the check below.
        const int stage = stageTexts.indexOf (status);
        EXPECT_GE (stage, 0) << status;
        EXPECT_GT (stage, last) << "out of order: " << descriptions.joinIntoString (" | ");
        last = stage;
    }
}

class EditorConversion : public ::testing::Test
{
protected:
    // Writes one channel at 44100 Hz, the default rate of melody(), so pitches and lengths come
    // out as generated.
    juce::File take (const juce::String& name, const std::vector<float>& signal) const
    {
        const auto file = folder.dir.getChildFile (name);
        writeWav (file, { signal }, 44100);
        return file;
    }

    // Members are destroyed in reverse order: the harness goes first, then the opener puts PATH
    // back, then the folder. The stub therefore stays first on PATH for as long as the harness
    // exists.
    Folder folder;
    StubOpener opener;
    ProcessorHarness h;
};
} // namespace

// The whole successful path: drop, modal progress window, MIDI file and text file, revealed
// folder, notification.
TEST_F (EditorConversion, ADroppedTakeBecomesAMidiFileBesideIt)
{
    // The upper-case extension must be accepted like a lower-case one, and it is replaced, not
    // extended: the result is "Take 1.mid".
    const auto wav = take ("Take 1.WAV", longMelody());
    EditorOnDesktop desktop (*h.processor);
    ASSERT_NE (desktop.editor, nullptr);
    // Notifications from earlier tests may already be in the log, so success is judged as exactly
    // one more than this.
    const auto notified = recordedNotifications().size();

    EXPECT_TRUE (desktop.drop ({ wav.getFullPathName() }));
    ASSERT_NE (desktop.task(), nullptr);
    auto& window = desktop.task()->getWindow();
    EXPECT_EQ (modalCount(), 1);
    EXPECT_EQ (modalAlert(), &window);
    EXPECT_EQ (window.getName(), "Convert File");
    EXPECT_EQ (buttonTexts (window), juce::StringArray ("Cancel"));

    const auto seen = desktop.followTask();
    expectStagesInOrder (seen);
    // The bare title is always the first entry, so a second one means that a stage appeared.
    EXPECT_GT (seen.size(), 1) << "no stage was shown";
    EXPECT_EQ (modalCount(), 0);

    const auto mid = folder.dir.getChildFile ("Take 1.mid");
    expectAStandardMidiFileOfFormat1 (mid);
    EXPECT_EQ (notesOf (mid), longMelodyNotes());
    juce::StringArray side;
    folder.dir.getChildFile ("Take 1.txt").readLines (side);
    // Whole lines are compared, including the padding that aligns the values.
    for (const auto* line : { "Beats:  excluded", "Notes:  excluded", "Chords: excluded", "Melody: included" })
        EXPECT_TRUE (side.contains (line)) << line << " in " << side.joinIntoString ("|");
    EXPECT_TRUE (side[0].startsWith ("Tempo:"));
    EXPECT_TRUE (side[1].startsWith ("Key:"));

    const auto calls = opener.waitForCalls (1);
    ASSERT_EQ (calls.size(), 1u);
    // The opener gets the folder, not the file, as one argument.
    EXPECT_EQ (calls[0], juce::StringArray (folder.dir.getFullPathName()));

    const auto notifications = waitForNotifications (notified + 1);
    ASSERT_EQ (notifications.size(), notified + 1);
    EXPECT_EQ (notifications.back().summary, "Success");
    EXPECT_EQ (notifications.back().body, successText);
}

// Covers another extension, no extension at all, and one that merely resembles the output's. The
// drag itself is accepted; the refusal comes as an alert, and no task is created.
TEST_F (EditorConversion, OtherFilesGetTheNahAlert)
{
    EditorOnDesktop desktop (*h.processor);
    ASSERT_NE (desktop.editor, nullptr);
    const auto notified = recordedNotifications().size();

    for (const auto* name : { "notes.txt", "README", "Take.midi" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.dir.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("not audio"));
        EXPECT_TRUE (desktop.drop ({ file.getFullPathName() }));
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (modalCount(), 1);
        EXPECT_EQ (alert->getName(), "Nah!");
        EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (alert->getDescription(),
                   "Nah!. The file cannot be converted to SMF. Use a WAVE, AIFF or MP3 file instead.");
        EXPECT_EQ (buttonTexts (*alert), juce::StringArray ("Okay, my bad."));
        alert->triggerButtonClick ("Okay, my bad.");
        pump (100);
        EXPECT_EQ (modalCount(), 0);
        EXPECT_EQ (desktop.task(), nullptr);
    }
    // Nothing is expected here, so there is no event to wait for; the pause gives a wrongly
    // started opener or notification time to show up.
    pump (300);
    EXPECT_TRUE (opener.recorded().empty());
    EXPECT_EQ (recordedNotifications().size(), notified);
}

// Two files at once, or any file while listening, are refused at the drag.
TEST_F (EditorConversion, RefusedDragsDeliverNothing)
{
    const auto first = take ("a.wav", melody ({ 60 }));
    const auto second = take ("b.wav", melody ({ 64 }));
    // Paired with releaseResources() at the end, which runs after the editor is gone.
    h.processor->prepareToPlay (44100.0, 512);
    EditorOnDesktop desktop (*h.processor);
    ASSERT_NE (desktop.editor, nullptr);
    auto& listen = desktop.editor->listenButton;

    const juce::StringArray both { first.getFullPathName(), second.getFullPathName() };
    EXPECT_FALSE (listen.isInterestedInFileDrag (both));
    EXPECT_FALSE (desktop.drop (both));

    listen.triggerClick();
    pump (20);
    // Without this, the refusals below could pass for some reason other than listening.
    ASSERT_TRUE (h.processor->active.load());
    EXPECT_FALSE (listen.isInterestedInFileDrag ({ first.getFullPathName() }));
    EXPECT_FALSE (desktop.drop ({ first.getFullPathName() }));
    pump (200);
    EXPECT_EQ (desktop.task(), nullptr);
    EXPECT_EQ (modalCount(), 0);

    // The second click stops listening, and the same single file that was refused is welcome
    // again.
    listen.triggerClick();
    pump (20);
    EXPECT_TRUE (listen.isInterestedInFileDrag ({ first.getFullPathName() }));
    desktop.editor.reset();
    h.processor->releaseResources();
}

// All three inputs carry an accepted extension, so they pass the drop rule and fail only inside
// the conversion: too many channels, content that is not audio, and a directory.
TEST_F (EditorConversion, FailuresGiveTheFailureAlertAndItsBugReport)
{
    const auto threeChannels = folder.dir.getChildFile ("three.wav");
    const auto silence = signals::silence (0.5f, 44100);
    writeWav (threeChannels, { silence, silence, silence }, 44100);
    const auto text = folder.dir.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto folderNamedWav = folder.dir.getChildFile ("x.wav");
    ASSERT_TRUE (folderNamedWav.createDirectory());

    EditorOnDesktop desktop (*h.processor);
    ASSERT_NE (desktop.editor, nullptr);
    const auto notified = recordedNotifications().size();

    struct Case
    {
        juce::File input;
        const char* answer; // a button, or "Escape"
        bool mails;
    };
    // Escape counts as Report, not as Okay: both lead to the mail link.
    for (const auto& c : { Case { threeChannels, "Okay", false }, Case { text, "Report", true },
                           Case { folderNamedWav, "Escape", true } })
    {
        SCOPED_TRACE (c.input.getFileName() + " answered with " + c.answer);
        // Clears the calls of the previous case, so the counts below belong to this one.
        opener.forget();
        EXPECT_TRUE (desktop.drop ({ c.input.getFullPathName() }));
        ASSERT_NE (desktop.task(), nullptr);
        desktop.followTask();

        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Failure");
        EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alert->getDescription(), "Failure. An internal error has occurred during conversion.");
        EXPECT_EQ (buttonTexts (*alert), (juce::StringArray { "Okay", "Report" }));
        if (juce::String (c.answer) == "Escape")
            pressKey (*alert, juce::KeyPress::escapeKey);
        else
            alert->triggerButtonClick (c.answer);
        pump (100);
        EXPECT_EQ (modalCount(), 0);

        if (c.mails)
        {
            const auto calls = opener.waitForCalls (1);
            ASSERT_EQ (calls.size(), 1u);
            EXPECT_EQ (calls[0], juce::StringArray (mailLink));
        }
        // Waits for a possible extra call: a mailing case must end with exactly one, the Okay case
        // with none.
        pump (300);
        EXPECT_EQ (opener.recorded().size(), c.mails ? 1u : 0u) << "a folder was revealed";
        EXPECT_FALSE (folder.dir.getChildFile (c.input.getFileNameWithoutExtension() + ".mid").existsAsFile());
    }
    EXPECT_EQ (recordedNotifications().size(), notified);
}

// Cancel stops the conversion at the library's next report; an older MIDI
// file of the same name stays as it was.
TEST_F (EditorConversion, CancelLeavesNoFileAndTheOlderOneIntact)
{
    const auto wav = take ("Take 1.wav", longMelody());
    const auto mid = folder.dir.getChildFile ("Take 1.mid");
    // The content need not be MIDI, since only its bytes are compared before and after.
    ASSERT_TRUE (mid.replaceWithText ("an older take"));
    const auto before = contentOf (mid);
    EditorOnDesktop desktop (*h.processor);
    ASSERT_NE (desktop.editor, nullptr);
    const auto notified = recordedNotifications().size();

    EXPECT_TRUE (desktop.drop ({ wav.getFullPathName() }));
    ASSERT_NE (desktop.task(), nullptr);
    auto& window = desktop.task()->getWindow();
    bool cancelled = false;
    // Clicks Cancel once, at the first sight of the processing stage. The callback runs between
    // pumps, while the task and its window still exist.
    const auto seen = desktop.followTask ([&] (const juce::String& description)
    {
        if (! description.endsWith ("Processing audio data...") || cancelled)
            return;
        window.triggerButtonClick ("Cancel");
        cancelled = true;
    });
    // If the stage was never caught, nothing was cancelled and the checks below would say nothing
    // about Cancel.
    ASSERT_TRUE (cancelled) << seen.joinIntoString (" | ");
    expectStagesInOrder (seen);
    // Cancelling must take effect before the writing stage, which is what keeps the older file
    // intact.
    EXPECT_FALSE (seen.contains ("Convert File. Writing MIDI file..."));

    const auto notifications = waitForNotifications (notified + 1);
    ASSERT_EQ (notifications.size(), notified + 1);
    EXPECT_EQ (notifications.back().summary, "Cancelled by user");
    EXPECT_EQ (notifications.back().body, cancelledText);
    pump (300);
    EXPECT_EQ (modalCount(), 0) << "a Failure alert";
    EXPECT_TRUE (opener.recorded().empty()) << "a folder was revealed";
    EXPECT_EQ (contentOf (mid), before);
    EXPECT_FALSE (folder.dir.getChildFile ("Take 1.txt").exists());
}

// Folder names that a shell would run reach the opener as they are.
TEST_F (EditorConversion, FolderNamesAreNeverRun)
{
    const auto marker = folder.dir.getChildFile ("PWNED");
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The names use a relative path, so a command run from them would create the marker in the
    // working directory. Making that the test's folder puts it where the checks look.
    folder.dir.setAsCurrentWorkingDirectory();
    EditorOnDesktop desktop (*h.processor);
    ASSERT_NE (desktop.editor, nullptr);

    // Command substitution, both kinds of quotes with a command separator, and backticks.
    for (const auto* name : { "x$(touch PWNED)", "Take \"1\" 'a'; touch PWNED", "`touch PWNED`" })
    {
        SCOPED_TRACE (name);
        const auto sub = folder.dir.getChildFile (name);
        ASSERT_TRUE (sub.createDirectory());
        const auto wav = sub.getChildFile ("Take 1.wav");
        writeWav (wav, { melody ({ 62, 65 }) }, 44100);
        opener.forget();

        EXPECT_TRUE (desktop.drop ({ wav.getFullPathName() }));
        desktop.followTask();
        EXPECT_TRUE (h.processor->conversionSucceeded.load());
        EXPECT_TRUE (sub.getChildFile ("Take 1.mid").existsAsFile());
        const auto calls = opener.waitForCalls (1);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0], juce::StringArray (sub.getFullPathName()));
        pump (200);
        EXPECT_FALSE (marker.exists());
        // Covers a command run with the take's own folder as its working directory.
        EXPECT_FALSE (sub.getChildFile ("PWNED").exists());
    }
    // The working directory belongs to the whole process, so later tests would otherwise inherit
    // it.
    previous.setAsCurrentWorkingDirectory();
}

namespace
{
// A conversion of the same processor, started by a test, that holds at its
// first report until released: the editor's conversion waits behind it.
std::atomic<bool> holdReleased { false };
// Tells the test that the held conversion has really begun. These are atomic globals because the
// callback is a plain function without a context argument and runs on another thread.
std::atomic<int> heldReports { 0 };

// Counts before it spins, so the test can see the hold while it lasts. The cancel flag is left
// alone, so the conversion finishes normally once released.
void holdAtFirstReport (bool*, float, int32_t)
{
    ++heldReports;
    while (! holdReleased.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

// An editor closed while its conversion still runs returns after its short
// wait; the conversion is asked to stop, never killed, ends by itself, and
// the processor waits for it.
TEST_F (EditorConversion, ClosingTheEditorLetsTheConversionEndByItself)
{
    {
        SCOPED_TRACE ("closed while processing");
        const auto wav = take ("Take 1.wav", longMelody());
        EditorOnDesktop desktop (*h.processor);
        ASSERT_NE (desktop.editor, nullptr);
        // Calls the button directly instead of going through the window, so the task exists as
        // soon as this returns, without a pump.
        desktop.editor->listenButton.filesDropped ({ wav.getFullPathName() }, 0, 0);
        ASSERT_NE (desktop.task(), nullptr);
        for (int waited = 0; ! desktop.task()->getWindow().getDescription().endsWith ("Processing audio data...")
                             && waited < 60000;
             waited += 10)
            pump (10);
        // Makes sure the editor is closed during the conversion and not after it.
        ASSERT_FALSE (desktop.task()->hasEnded());
        desktop.editor.reset();
        // Asked to stop, it ended at the library's next report: no file.
        EXPECT_FALSE (folder.dir.getChildFile ("Take 1.mid").exists());
    }

    SCOPED_TRACE ("closed while waiting for its turn");
    // Reset before the thread starts, since a value left over from an earlier run would let it
    // pass without holding.
    holdReleased = false;
    heldReports = 0;
    // A harness of its own, because this test destroys the processor while conversions are still
    // pending.
    ProcessorHarness doomed;
    auto& p = *doomed.processor;
    const auto first = take ("First.wav", melody ({ 60, 64 }));
    const auto second = take ("Second.wav", melody ({ 67, 72 }));
    std::thread held ([&] { p.convertAudioFile (first, folder.dir.getChildFile ("First.mid"), holdAtFirstReport); });
    // From here on the first conversion occupies the processor, and the one dropped next has to
    // wait.
    while (heldReports.load() == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    editor->listenButton.filesDropped ({ second.getFullPathName() }, 0, 0);
    pump (300);
    ASSERT_NE (editor->currentConversionTask, nullptr);
    ASSERT_FALSE (editor->currentConversionTask->hasEnded());

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    // The waiting conversion cannot end before holdReleased is set, so a close that waited for it
    // without a limit would hang here.
    editor.reset(); // returns while its conversion cannot end
    std::cout << "the editor closed in " << juce::Time::getMillisecondCounterHiRes() - closing << " ms" << std::endl;
    EXPECT_EQ (modalCount(), 0);

    std::atomic<bool> letGo { false };
    std::thread releaser ([&]
                          {
                              std::this_thread::sleep_for (std::chrono::milliseconds (300));
                              // Set before holdReleased on purpose. The processor may go only
                              // after the held conversion ends, which needs holdReleased, so letGo
                              // must be true by the time the reset below returns. A processor that
                              // did not wait would be gone within the 300 ms and find it false.
                              letGo = true;
                              holdReleased = true;
                          });
    // Blocks until both conversions are done, which is why the release has to come from another
    // thread.
    doomed.processor.reset();
    EXPECT_TRUE (letGo.load()) << "the processor went before its conversions";
    releaser.join();
    held.join();
    // Nobody asked this one to stop, so it completes although its processor was being destroyed.
    EXPECT_TRUE (folder.dir.getChildFile ("First.mid").existsAsFile());
    // The handed-over conversion had been asked to stop before it began.
    EXPECT_FALSE (folder.dir.getChildFile ("Second.mid").exists());
}

// Editors of two processors convert at the same time, each with its own
// window, status and Cancel; the files are those of runs alone.
TEST_F (EditorConversion, TwoEditorsConvertAtOnce)
{
    ProcessorHarness other;
    // The takes last 8 * 1.0 + 0.4 = 8.4 s and 3 * 0.5 + 0.4 = 1.9 s, so the conversions differ in
    // length and in notes, and mixed-up results would show.
    const auto longer = take ("Longer.wav", melody ({ 57, 60, 64, 69, 72, 76, 81, 84 }, 1.0f));
    const auto shorter = take ("Shorter.wav", melody ({ 62, 66, 69 }));
    const auto aloneLonger = folder.dir.getChildFile ("alone-longer.mid");
    const auto aloneShorter = folder.dir.getChildFile ("alone-shorter.mid");
    // Reference files, made one after the other and without a progress callback, to be compared
    // byte for byte with the parallel results.
    h.processor->convertAudioFile (longer, aloneLonger, nullptr);
    other.processor->convertAudioFile (shorter, aloneShorter, nullptr);
    // Two empty results would also compare equal, so the references must hold notes.
    ASSERT_FALSE (notesOf (aloneLonger).empty());
    ASSERT_FALSE (notesOf (aloneShorter).empty());

    auto a = openEditor (*h.processor);
    auto b = openEditor (*other.processor);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    const auto notified = recordedNotifications().size();

    // Both at once, each window following its own conversion.
    a->listenButton.filesDropped ({ longer.getFullPathName() }, 0, 0);
    b->listenButton.filesDropped ({ shorter.getFullPathName() }, 0, 0);
    ASSERT_NE (a->currentConversionTask, nullptr);
    ASSERT_NE (b->currentConversionTask, nullptr);
    EXPECT_EQ (modalCount(), 2);
    juce::StringArray seenA, seenB;
    for (int waited = 0; waited < 300000; waited += 10)
    {
        // The lists are passed by pointer, so each window's descriptions go into its own list. One
        // pump serves both editors, since they share the message thread.
        for (auto [editor, seen] : { std::pair (a.get(), &seenA), std::pair (b.get(), &seenB) })
        {
            const auto description = editor->currentConversionTask->getWindow().getDescription();
            if (seen->isEmpty() || (*seen)[seen->size() - 1] != description)
                seen->add (description);
        }
        if (a->currentConversionTask->hasEnded() && b->currentConversionTask->hasEnded()
            && ! a->currentConversionTask->getWindow().isVisible() && ! b->currentConversionTask->getWindow().isVisible())
            break;
        pump (10);
    }
    expectStagesInOrder (seenA);
    expectStagesInOrder (seenB);
    EXPECT_EQ (contentOf (folder.dir.getChildFile ("Longer.mid")), contentOf (aloneLonger));
    EXPECT_EQ (contentOf (folder.dir.getChildFile ("Shorter.mid")), contentOf (aloneShorter));
    // Both outcomes read the same, so it does not matter which conversion finishes first.
    EXPECT_EQ (summaries (waitForNotifications (notified + 2), notified),
               (std::vector<juce::String> { "Success", "Success" }));
    EXPECT_EQ (opener.waitForCalls (2).size(), 2u);

    // Cancel in one window stops that conversion only.
    const auto longest = take ("Longest.wav", longMelody());
    const auto longestToo = take ("Longest too.wav", longMelody());
    const auto notifiedAgain = recordedNotifications().size();
    a->listenButton.filesDropped ({ longest.getFullPathName() }, 0, 0);
    b->listenButton.filesDropped ({ longestToo.getFullPathName() }, 0, 0);
    // Taken after the new drops, so they refer to these conversions and not to the finished ones.
    auto& cancelled = *a->currentConversionTask;
    auto& continued = *b->currentConversionTask;
    for (int waited = 0; ! cancelled.getWindow().getDescription().endsWith ("Processing audio data...") && waited < 60000;
         waited += 10)
        pump (10);
    cancelled.getWindow().triggerButtonClick ("Cancel");
    for (int waited = 0; ! (cancelled.hasEnded() && continued.hasEnded()) && waited < 300000; waited += 10)
        pump (10);
    pump (300);
    EXPECT_FALSE (folder.dir.getChildFile ("Longest.mid").exists());
    expectAStandardMidiFileOfFormat1 (folder.dir.getChildFile ("Longest too.mid"));
    EXPECT_FALSE (notesOf (folder.dir.getChildFile ("Longest too.mid")).empty());
    auto outcomes = summaries (waitForNotifications (notifiedAgain + 2), notifiedAgain);
    // The order in which the two end is not fixed, so the summaries are sorted before they are
    // compared.
    std::sort (outcomes.begin(), outcomes.end());
    EXPECT_EQ (outcomes, (std::vector<juce::String> { "Cancelled by user", "Success" }));
}

// The library's callback on a thread that no task started asks for nothing.
TEST_F (EditorConversion, TheProgressCallbackOutsideATaskCancelsNothing)
{
    const auto wav = take ("Direct.wav", melody ({ 60, 67 }));
    bool cancel = false;
    // Called directly on the test's own thread, where the flag must keep the value it came with.
    Task::conversionProgressCallback (&cancel, 0.5f, 1);
    EXPECT_FALSE (cancel);
    // The same callback now runs inside a real conversion, which must reach its end with both
    // notes because nothing sets the flag.
    h.processor->convertAudioFile (wav, folder.dir.getChildFile ("Direct.mid"), Task::conversionProgressCallback);
    EXPECT_TRUE (h.processor->conversionSucceeded.load());
    EXPECT_EQ (notesOf (folder.dir.getChildFile ("Direct.mid")), (std::vector<int> { 60, 67 }));
}
