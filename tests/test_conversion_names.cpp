// What the names a conversion is given may reach, as real files in a
// temporary folder: an output or side file that is the input (by any name),
// outputs behind symbolic links, targets that are not plain files, write-
// protected outputs, and inputs that are not plain files (pipes, devices,
// sockets), none of which may hang, destroy or change a file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <functional>

#include "test_conversion_support.h"

using namespace conversion;

namespace {

// Long enough for any conversion here; a hang fails instead of stalling CI.
constexpr unsigned time_limit_seconds = 120;

// Every entry under a folder, with what it is: plain files with their bytes,
// links with their targets.
std::map<std::string, std::string> snapshot(const std::string &folder)
{
    // Keys are paths relative to the folder, such as "midi/out.mid". Two snapshots are equal only
    // when names, kinds, permissions, file bytes and link targets all agree, so one map comparison
    // shows whether anything was added, removed or changed.
    std::map<std::string, std::string> entries;
    // The lambda calls itself for subfolders, so it needs a named std::function that it can
    // capture by reference; a plain auto lambda could not refer to itself here.
    std::function<void(const std::string &, const std::string &)> walk = [&](const std::string &path,
                                                                            const std::string &name) {
        for (const std::string &entry : audio_files::list(path)) {
            const std::string full = path + "/" + entry, key = name + entry;
            struct stat st;
            // lstat looks at the entry itself. With stat, a link replaced by a copy of its target
            // would look unchanged, and the links in a loop would fail and drop out of the
            // snapshot.
            if (lstat(full.c_str(), &st) != 0) continue;
            // The mask keeps the permission, set-id and sticky bits. They are printed in decimal,
            // so 0644 appears as 420 when a comparison fails.
            const std::string mode = std::to_string(st.st_mode & 07777) + " ";
            if (S_ISLNK(st.st_mode)) {
                char target[PATH_MAX] = "";
                // readlink adds no terminating zero, so the target is built from the returned
                // count. A failure returns -1 and is recorded as an empty target.
                const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
                entries[key] = "link " + std::string(target, n > 0 ? (size_t)n : 0);
            } else if (S_ISDIR(st.st_mode)) {
                entries[key] = "folder " + mode;
                // Links were sorted out above, so only real folders are entered and a link back to
                // a parent cannot cause endless recursion.
                walk(full, key + "/");
            } else if (S_ISREG(st.st_mode)) {
                // Contents are read for plain files only. Opening a pipe to read would block until
                // a writer came, which is why the other kinds record just their mode.
                entries[key] = "file " + mode + audio_files::read_text(full);
            } else {
                entries[key] = "other " + mode;
            }
        }
    };
    walk(folder, "");
    return entries;
}

// One folder with a short recording, "take.wav", and an empty "midi" folder.
struct Scene {
    // The three folders are kept apart on purpose. The snapshots cover dir, temp is handed to the
    // conversion and checked for leftovers, and logs takes the error text, which would otherwise
    // show up as a change in dir. dir must be declared before take, whose initialiser uses it.
    audio_files::TempDir dir, temp, logs;
    std::string take = dir.file("take.wav");
    std::string errors; // of the last conversion

    // Not a constructor, because the ASSERT macros return from the function they stand in and so
    // need one that returns void. A failure here does not stop the calling test by itself.
    void prepare()
    {
        // Silence of 0.2 s, or 3200 samples, comes before a 0.6 s tone, so the recording has a
        // clear note start.
        std::vector<float> x = signals::silence(0.2f, 16000);
        signals::append(x, signals::harmonic(signals::note_frequency(64), 0.6f, 16000));
        ASSERT_TRUE(audio_files::write(take, x, 16000));
        ASSERT_EQ(mkdir(dir.file("midi").c_str(), 0755), 0);
    }
    // A name in the folder; absolute names stay as they are.
    std::string file(const std::string &name) const { return name[0] == '/' ? name : dir.file(name); }
    // The file is written first and given its mode afterwards. A 0444 file can therefore still be
    // filled, and the final mode is exact whatever the umask of the process is.
    void write_file(const std::string &name, const std::string &text, mode_t mode = 0644)
    {
        FILE *f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ASSERT_EQ(chmod(file(name).c_str(), mode), 0);
    }
    // The target is stored as given, without going through file(), because a relative target is
    // resolved from the folder that holds the link. This member hides the system call of the same
    // name, so hard links are made with ::link.
    void link(const std::string &target, const std::string &name)
    {
        ASSERT_EQ(symlink(target.c_str(), file(name).c_str()), 0) << name;
    }
    // Converts in a child with a time limit, standard error into `errors`.
    int convert(const std::string &input, const std::string &output)
    {
        // The paths are worked out before the child starts, and the log lies outside the scene's
        // folder so that it cannot disturb the snapshots.
        const std::string log = logs.file("stderr.txt");
        const std::string in_path = file(input), out_path = file(output), temp_path = temp.path;
        // The values 100, 101 and 102 report trouble in the test's own steps. They come back the
        // same way as a conversion result, so a failed comparison tells which step went wrong.
        const int code = run_with_time_limit(time_limit_seconds, [&] {
            if (!std::freopen(log.c_str(), "w", stderr)) return 100;
            Converter c;
            if (!c.ok) return 101;
            // The check after the conversion counts progress calls, so the record has to start
            // empty.
            reset_progress();
            const int result = ombrel_decode(c.in, in_path.c_str(), out_path.c_str(), temp_path.c_str(),
                                             -1.0f, -1.0f, record_progress);
            // Refusals come before the analysis: nothing after stage 0.
            if (result != OMBREL_OK && progress_calls().size() != 1) return 102;
            return result;
        });
        // Read here, after the run, because a change the child made to this member would stay in
        // the child's own memory.
        errors = audio_files::read_text(log);
        return code;
    }
};

// One refused conversion: how the folder is set up, the names given, and the result code and
// message expected.
struct RefusedCase {
    const char *name;
    // Null when the prepared scene is enough. Otherwise it runs after prepare() and before the
    // first snapshot, so what it creates belongs to the state that must survive.
    std::function<void(Scene &)> arrange;
    std::string input;  // in the folder
    std::string output; // in the folder, or absolute
    int code;
    // Searched for anywhere in the error text, so a folder printed before the name does not
    // matter.
    const char *reason;
};

// Each case gets a new scene, is photographed before and after the conversion, and must match in
// result code, message and folder contents.
TEST(ConversionNames, RefusedBeforeAnythingIsWritten)
{
    const std::vector<RefusedCase> cases = {
        {"the output is the input", nullptr, "take.wav", "take.wav", OMBREL_ERROR_OPEN_OUTPUT,
         "take.wav: would replace the input file"},
        {"the output is the input by another path", nullptr, "take.wav", "midi/../take.wav",
         OMBREL_ERROR_OPEN_OUTPUT, "would replace the input file"},
        {"the output links to the input", [](Scene &t) { t.link("take.wav", "take.mid"); }, "take.wav",
         "take.mid", OMBREL_ERROR_OPEN_OUTPUT, "take.mid: would replace the input file"},
        {"the output is a hard link of the input",
         [](Scene &t) { ASSERT_EQ(::link(t.take.c_str(), t.file("hard.mid").c_str()), 0); }, "take.wav",
         "hard.mid", OMBREL_ERROR_OPEN_OUTPUT, "would replace the input file"},
        {"the side file is the input",
         [](Scene &t) { ASSERT_EQ(std::rename(t.take.c_str(), t.file("take.txt").c_str()), 0); },
         "take.txt", "take.mid", OMBREL_ERROR_OPEN_OUTPUT, "take.txt: would replace the input file"},
        {"the side file links to the input", [](Scene &t) { t.link("take.wav", "out.txt"); }, "take.wav",
         "out.csv", OMBREL_ERROR_OPEN_OUTPUT, "out.txt: would replace the input file"},
        {"the side file links to the output",
         [](Scene &t) {
             // An old out.mid alone is no obstacle. The refusal comes from out.txt, the side
             // file's name, which leads to the same file, so the notes would overwrite the MIDI
             // output.
             t.write_file("out.mid", "an older MIDI file");
             t.link("out.mid", "out.txt");
         },
         "take.wav", "out.mid", OMBREL_ERROR_OPEN_OUTPUT, "out.txt: would replace the output file"},
        {"the output is a folder", [](Scene &t) { ASSERT_EQ(mkdir(t.file("out.mid").c_str(), 0755), 0); },
         "take.wav", "out.mid", OMBREL_ERROR_OPEN_OUTPUT, "out.mid: is a folder"},
        {"the output links to a folder", [](Scene &t) { t.link("midi", "out.mid"); }, "take.wav", "out.mid",
         OMBREL_ERROR_OPEN_OUTPUT, "out.mid: is a folder"},
        {"the side file is a folder", [](Scene &t) { ASSERT_EQ(mkdir(t.file("out.txt").c_str(), 0755), 0); },
         "take.wav", "out.mid", OMBREL_ERROR_OPEN_OUTPUT, "out.txt: is a folder"},
        {"the output is a device", nullptr, "take.wav", "/dev/null", OMBREL_ERROR_OPEN_OUTPUT,
         "/dev/null: is not a plain file"},
        {"the output links to a device", [](Scene &t) { t.link("/dev/null", "out.mid"); }, "take.wav", "out.mid",
         OMBREL_ERROR_OPEN_OUTPUT, "out.mid: is not a plain file"},
        {"the output is a pipe", [](Scene &t) { ASSERT_EQ(mkfifo(t.file("out.mid").c_str(), 0644), 0); },
         "take.wav", "out.mid", OMBREL_ERROR_OPEN_OUTPUT, "out.mid: is not a plain file"},
        {"the output is write-protected",
         [](Scene &t) { t.write_file("out.mid", "a protected MIDI file", 0444); }, "take.wav",
         "out.mid", OMBREL_ERROR_OPEN_OUTPUT, "out.mid: is write-protected"},
        {"the side file is write-protected",
         [](Scene &t) { t.write_file("out.txt", "protected notes", 0444); }, "take.wav", "out.mid",
         OMBREL_ERROR_OPEN_OUTPUT, "out.txt: is write-protected"},
        {"the link's target is write-protected",
         [](Scene &t) {
             // The link itself carries no protection; the mode that counts is the one on the file
             // at its end.
             t.write_file("midi/out.mid", "a protected MIDI file", 0444);
             t.link("midi/out.mid", "out.mid");
         },
         "take.wav", "out.mid", OMBREL_ERROR_OPEN_OUTPUT, "out.mid: is write-protected"},
        {"links in a loop",
         [](Scene &t) {
             // a.mid leads to b.mid and back again, so no final target exists. The expected text
             // is the system's own message for this error.
             t.link("b.mid", "a.mid");
             t.link("a.mid", "b.mid");
         },
         "take.wav", "a.mid", OMBREL_ERROR_OPEN_OUTPUT, "a.mid: Too many levels of symbolic links"},
        {"the output's folder is missing", nullptr, "take.wav", "none/out.mid", OMBREL_ERROR_OPEN_OUTPUT,
         "none/out.mid: No such file or directory"},
        {"the input is a pipe", [](Scene &t) { ASSERT_EQ(mkfifo(t.file("pipe.mp3").c_str(), 0644), 0); },
         "pipe.mp3", "out.mid", OMBREL_ERROR_OPEN_INPUT, "pipe.mp3: is a pipe"},
        {"the input links to a pipe",
         [](Scene &t) {
             // The name given ends in .wav and is only a link, yet the message must name song.wav
             // and call it a pipe: the kind is taken from the target, the name from the caller.
             ASSERT_EQ(mkfifo(t.file("pipe").c_str(), 0644), 0);
             t.link("pipe", "song.wav");
         },
         "song.wav", "out.mid", OMBREL_ERROR_OPEN_INPUT, "song.wav: is a pipe"},
        {"the input is a folder", nullptr, "midi", "out.mid", OMBREL_ERROR_OPEN_INPUT, "midi: is a folder"},
        {"the input is a device", nullptr, "/dev/zero", "out.mid", OMBREL_ERROR_OPEN_INPUT,
         "/dev/zero: is a device"},
        {"the input is a socket",
         [](Scene &t) {
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(s, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             const std::string path = t.file("socket.wav");
             // sun_path is a short fixed array. Strictly less leaves room for the terminating
             // zero, which the copy below includes through size() + 1.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             // Binding is what creates the socket's entry in the folder. Closing the descriptor
             // leaves that entry behind, so the conversion meets a socket that nobody listens on.
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
             close(s);
         },
         "socket.wav", "out.mid", OMBREL_ERROR_OPEN_INPUT, "socket.wav: is a socket"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.prepare();
        // Calling an empty std::function would throw, so cases without a setup are skipped here.
        if (c.arrange) c.arrange(scene);
        // An ASSERT that fails in prepare() or in a setup lambda leaves only that function.
        // Without this check the conversion would run on a half-built scene.
        if (::testing::Test::HasFatalFailure()) return;
        const std::map<std::string, std::string> before = snapshot(scene.dir.path);
        EXPECT_EQ(scene.convert(c.input, c.output), c.code) << scene.errors;
        EXPECT_NE(scene.errors.find(c.reason), std::string::npos) << scene.errors;
        // This covers the input as well as the outputs: a truncated recording, a replaced link, a
        // changed mode or a new side file would each make the maps differ.
        EXPECT_EQ(snapshot(scene.dir.path), before);
        // The temporary folder is not part of the snapshot and needs its own check.
        EXPECT_EQ(leftovers(scene.temp.path), std::vector<std::string>{});
    }
    // /dev/null lies outside the snapshots. Run as root, a conversion that renamed its result over
    // the device would leave a plain file there, so its kind is checked after the cases.
    struct stat null_device;
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    EXPECT_TRUE(S_ISCHR(null_device.st_mode));
}

// A pipe with an MP3 stream waiting in it and a writer holding it open: it is
// refused before libsndfile ever reads from it.
TEST(ConversionNames, PipeWithDataWaitingIsRefused)
{
    Scene scene;
    scene.prepare();
    // The melody is first made as an ordinary file and its bytes are then poured into the pipe.
    const std::string mp3 = scene.file("melody.mp3"), pipe = scene.file("live.mp3");
    ASSERT_TRUE(write_mp3(mp3, melody_signal(44100), 44100, 1, false));
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Opening for both reading and writing succeeds at once on Linux. A write-only, non-blocking
    // open would fail as long as nobody has the pipe open for reading.
    const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::vector<uint8_t> bytes = audio_files::read_bytes(mp3);
    // At most 32768 bytes are written, which fits the usual 64 KiB pipe buffer on Linux, so the
    // data can wait there without a reader.
    ASSERT_GT(write(writer, bytes.data(), std::min<size_t>(bytes.size(), 32768)), 0);
    EXPECT_EQ(scene.convert("live.mp3", "out.mid"), OMBREL_ERROR_OPEN_INPUT) << scene.errors;
    EXPECT_NE(scene.errors.find("live.mp3: is a pipe"), std::string::npos) << scene.errors;
    EXPECT_FALSE(audio_files::exists(scene.file("out.mid")));
    // The writer stays open until the conversion is over. Had it been closed earlier, a reader
    // would reach an end of file instead of waiting for more data, and a hang would go unnoticed.
    close(writer);
}

// One conversion through links: the name given, the two places where files must land, and the
// links that must outlive it.
struct LinkCase {
    const char *name;
    std::function<void(Scene &)> arrange;
    std::string output;      // the name given
    std::string written;     // where the MIDI file lands
    std::string side_file;   // where the side file lands
    std::vector<std::string> links; // names that must still be links
};

// The output name is followed to its final target, which gets the new file;
// the links stay links.
TEST(ConversionNames, LinksKeepPointingAtTheNewFile)
{
    // The side file's name comes from the output name as given, not from the link's target: a.mid
    // leading to midi/c.mid gives a.txt in the scene's folder.
    const std::vector<LinkCase> cases = {
        {"a link to a file not yet made", [](Scene &t) { t.link("midi/out.mid", "out.mid"); }, "out.mid",
         "midi/out.mid", "out.txt", {"out.mid"}},
        {"a link to a stale file",
         [](Scene &t) {
             t.write_file("midi/old.mid", "stale");
             t.link("midi/old.mid", "out.mid");
         },
         "out.mid", "midi/old.mid", "out.txt", {"out.mid"}},
        {"a chain of links",
         [](Scene &t) {
             // Two steps, a.mid to b.mid to midi/c.mid. Stopping after the first would replace
             // b.mid with a plain file, which the links list catches.
             t.link("b.mid", "a.mid");
             t.link("midi/c.mid", "b.mid");
         },
         "a.mid", "midi/c.mid", "a.txt", {"a.mid", "b.mid"}},
        {"a relative link in another folder",
         [](Scene &t) {
             // The target counts from songs, the link's own folder, so ../midi/out.mid means
             // midi/out.mid in the scene. Counted from the scene's folder it would point outside
             // it.
             ASSERT_EQ(mkdir(t.file("songs").c_str(), 0755), 0);
             t.link("../midi/out.mid", "songs/out.mid");
         },
         "songs/out.mid", "midi/out.mid", "songs/out.txt", {"songs/out.mid"}},
        {"an absolute link", [](Scene &t) { t.link(t.file("midi/abs.mid"), "out.mid"); }, "out.mid",
         "midi/abs.mid", "out.txt", {"out.mid"}},
        {"a side file behind a link",
         [](Scene &t) {
             // Here the MIDI name is plain and only the side file is linked, so the side file must
             // be followed to its target in the same way.
             t.write_file("midi/notes.txt", "stale");
             t.link("midi/notes.txt", "out.txt");
         },
         "out.mid", "out.mid", "midi/notes.txt", {"out.txt"}},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.prepare();
        // Every case in this table has a setup, so no test for an empty function is needed.
        c.arrange(scene);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(scene.convert("take.wav", c.output), OMBREL_OK) << scene.errors;
        EXPECT_EQ(midi_file_problem(scene.file(c.written)), "");
        // Searching backwards from position 0 can match only at the very start, so 0 means the
        // text begins with "Tempo:". Stale contents would give npos.
        EXPECT_EQ(audio_files::read_text(scene.file(c.side_file)).rfind("Tempo:", 0), 0u);
        for (const std::string &name : c.links) {
            struct stat st;
            ASSERT_EQ(lstat(scene.file(name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " was replaced by a plain file";
        }
        struct stat written;
        // lstat again, so that the final place must hold a plain file itself and not a link to
        // one.
        ASSERT_EQ(lstat(scene.file(c.written).c_str(), &written), 0);
        EXPECT_TRUE(S_ISREG(written.st_mode));
        // "." stands for the scene's folder. Both places are searched because a temporary could be
        // left beside the name given or beside the link's target.
        for (const char *folder : {".", "midi"})
            EXPECT_EQ(leftovers(scene.file(folder)), std::vector<std::string>{}) << folder;
    }
}

// A link to a regular input is read like the file itself.
TEST(ConversionNames, InputBehindALinkConverts)
{
    // The counterpart of the refused links: a link as such is no reason to refuse an input, only
    // what it leads to.
    Scene scene;
    scene.prepare();
    scene.link("take.wav", "alias.wav");
    ASSERT_EQ(scene.convert("alias.wav", "out.mid"), OMBREL_OK) << scene.errors;
    EXPECT_EQ(midi_file_problem(scene.file("out.mid")), "");
}

} // namespace
