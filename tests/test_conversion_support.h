// Shared by the conversion and writer tests: instances set up for file
// conversion, captured standard streams, synthesized melodies and mido as an
// independent reader of Standard MIDI Files.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis_setup.h"
#include "ombrel.h"
#include "support/audio_files.h"
#include "support/instance.h"
#include "support/midi_file.h"
#include "support/signals.h"

namespace conversion {

// --- Instances ------------------------------------------------------------------

inline void set_int(ombrel_instance *in, int32_t key, int32_t v) { ombrel_set(in, key, ombrel_int(v)); }
inline void set_float(ombrel_instance *in, int32_t key, float v) { ombrel_set(in, key, ombrel_float(v)); }

// An instance at 16 kHz, block 512, melody only with one line, every other
// setting at the library's defaults, initialised as the plug-in does.
struct Converter {
    ombrel_instance *in = nullptr;
    ombrel_instrument voice = instance::voice();

    explicit Converter(bool initialise = true, int32_t channels = 1)
    {
        in = ombrel_open(analysis_setup::file_rate, analysis_setup::file_block);
        analysis_setup::apply_file_recognizers(in);
        if (initialise)
            ok = ombrel_initialize(in, channels, analysis_setup::hop, analysis_setup::window_length,
                                   analysis_setup::fft_size, OMBREL_INSTRUMENT_VOICE, &voice,
                                   analysis_setup::concert_pitch, nullptr);
    }
    ~Converter() { ombrel_close(&in); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok = false;
};


// --- Progress ---------------------------------------------------------------------

struct ProgressCall {
    float progress;
    int32_t stage;
};

// The callback is a plain function, so the record of calls is per thread.
inline std::vector<ProgressCall> &progress_calls()
{
    thread_local std::vector<ProgressCall> calls;
    return calls;
}
// Stage at which the callback sets the cancel flag (-1: never), and at which
// call of that stage.
inline int &cancel_stage()
{
    thread_local int stage = -1;
    return stage;
}
inline int &cancel_at_call()
{
    thread_local int call = 1;
    return call;
}

inline void record_progress(bool *cancel, float progress, int32_t stage)
{
    progress_calls().push_back({progress, stage});
    if (stage != cancel_stage()) return;
    int seen = 0;
    for (const ProgressCall &c : progress_calls()) seen += c.stage == stage;
    if (seen >= cancel_at_call()) *cancel = true;
}

inline void reset_progress(int stage = -1, int at_call = 1)
{
    progress_calls().clear();
    cancel_stage() = stage;
    cancel_at_call() = at_call;
}

inline int stage_count(int32_t stage)
{
    int n = 0;
    for (const ProgressCall &c : progress_calls()) n += c.stage == stage;
    return n;
}

// --- Captured standard streams ---------------------------------------------------

// Redirects a standard stream's descriptor into a file while alive.
class Capture {
public:
    explicit Capture(FILE *stream) : stream_(stream), fd_(fileno(stream))
    {
        std::fflush(stream_);
        char name[] = "/tmp/melodrix-capture-XXXXXX";
        file_ = mkstemp(name);
        unlink(name);
        saved_ = dup(fd_);
        dup2(file_, fd_);
    }
    ~Capture() { stop(); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    std::string stop()
    {
        if (saved_ < 0) return text_;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        lseek(file_, 0, SEEK_SET);
        char buffer[4096];
        ssize_t n;
        while ((n = read(file_, buffer, sizeof buffer)) > 0) text_.append(buffer, (size_t)n);
        close(file_);
        return text_;
    }

private:
    FILE *stream_;
    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string text_;
};

// --- Audio fixtures ----------------------------------------------------------------

struct MelodyNote {
    int note;
    float seconds;
};

// The test melody: harmonic tones with short gaps after half a second of silence.
inline std::vector<MelodyNote> test_melody()
{
    return {{60, 0.5f}, {62, 0.5f}, {64, 0.5f}, {67, 0.75f}, {65, 0.5f}, {62, 0.5f}, {57, 0.75f}, {60, 1.0f}};
}
constexpr float melody_lead_in = 0.5f;
constexpr float melody_gap = 0.12f;

// Onset in seconds of each melody note from the start of the audio.
inline std::vector<float> melody_onsets()
{
    std::vector<float> onsets;
    float t = melody_lead_in;
    for (const MelodyNote &n : test_melody()) {
        onsets.push_back(t);
        t += n.seconds + melody_gap;
    }
    return onsets;
}

inline std::vector<float> melody_signal(int32_t rate)
{
    std::vector<float> x = signals::silence(melody_lead_in, rate);
    for (const MelodyNote &n : test_melody()) {
        std::vector<float> tone =
            signals::harmonic(signals::note_frequency((float)n.note), n.seconds, rate, 8, 0.4f);
        // 10 ms ramps: no clicks for the onset detector to take as notes.
        const size_t ramp = (size_t)(0.01f * (float)rate);
        for (size_t i = 0; i < ramp && i < tone.size(); ++i) {
            const float g = (float)i / (float)ramp;
            tone[i] *= g;
            tone[tone.size() - 1 - i] *= g;
        }
        signals::append(x, tone);
        signals::append(x, signals::silence(melody_gap, rate));
    }
    signals::append(x, signals::silence(0.5f, rate));
    return x;
}

inline std::vector<float> to_stereo(const std::vector<float> &mono)
{
    std::vector<float> s(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        s[2 * i] = mono[i] * 0.9f;
        s[2 * i + 1] = mono[i] * 1.1f;
    }
    return s;
}

// Writes an MPEG Layer III file through libsndfile, which Debian builds with
// the LAME encoder. False when it cannot.
inline bool write_mp3(const std::string &path, const std::vector<float> &samples, int32_t rate,
                      int32_t channels, bool variable_bitrate)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    int mode = variable_bitrate ? SF_BITRATE_MODE_VARIABLE : SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    const sf_count_t n = (sf_count_t)samples.size();
    const bool ok = sf_write_float(file, samples.data(), n) == n;
    return sf_close(file) == 0 && ok;
}

// Removes the first frame of an MPEG-1 Layer III file when it is a Xing or
// Info header, so that the file's length can only be estimated. False when
// there is no such frame.
inline bool strip_length_header(const std::string &path)
{
    std::vector<uint8_t> d = audio_files::read_bytes(path);
    size_t start = 0;
    if (d.size() > 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3')
        start = 10 + ((size_t)(d[6] & 0x7f) << 21 | (size_t)(d[7] & 0x7f) << 14 |
                      (size_t)(d[8] & 0x7f) << 7 | (size_t)(d[9] & 0x7f));
    if (d.size() < start + 4 || d[start] != 0xff || (d[start + 1] & 0xfe) != 0xfa) return false;
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    const int bitrate = kbps[d[start + 2] >> 4] * 1000;
    const int rate = rates[(d[start + 2] >> 2) & 3];
    if (!bitrate || !rate) return false;
    const size_t length = (size_t)(144 * bitrate / rate + ((d[start + 2] >> 1) & 1));
    if (d.size() < start + length) return false;
    const std::string frame(d.begin() + (long)start, d.begin() + (long)(start + length));
    if (frame.find("Xing") == std::string::npos && frame.find("Info") == std::string::npos) return false;
    d.erase(d.begin() + (long)start, d.begin() + (long)(start + length));
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
    return std::fclose(f) == 0 && ok;
}

// Files in a folder whose names start with "ombrel" (the writer's temporaries)
// or end in ".part" (an output not yet complete).
inline std::vector<std::string> leftovers(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : audio_files::list(folder))
        if (name.rfind("ombrel", 0) == 0 ||
            (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0))
            found.push_back(name);
    return found;
}

// --- Reading MIDI files back ---------------------------------------------------------

using midi_file::channel_messages;
using midi_file::ChannelMessage;
using midi_file::MidiEvent;
using midi_file::MidiFile;
using midi_file::read_midi;
using midi_file::read_midi_file;
using midi_file::track_notes;
using midi_file::TrackNote;

// --- An independent reader ------------------------------------------------------------

// The distribution's python3 first: mido comes as a distribution package.
inline const char *mido_python()
{
    static const char *const python = [] {
        for (const char *candidate : {"/usr/bin/python3", "python3"}) {
            const std::string command = std::string(candidate) + " -c 'import mido' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) return candidate;
        }
        return (const char *)nullptr;
    }();
    return python;
}

inline bool mido_available() { return mido_python() != nullptr; }

// Loads the file with mido and checks type, track count, resolution, that a
// save gives the same bytes, and that every note_on is switched off. Empty
// when mido agrees; the reason otherwise.
inline std::string mido_problem(const std::string &path, const MidiFile &expected)
{
    audio_files::TempDir dir;
    const std::string script = dir.file("check.py");
    FILE *f = std::fopen(script.c_str(), "w");
    if (!f) return "cannot write the check script";
    std::fputs("import sys, mido\n"
               "m = mido.MidiFile(sys.argv[1])\n"
               "print(m.type, len(m.tracks), m.ticks_per_beat)\n"
               "m.save(sys.argv[2])\n"
               "for t in m.tracks:\n"
               "    on = {}\n"
               "    for msg in t:\n"
               "        if msg.type == 'note_on' and msg.velocity > 0:\n"
               "            on[(msg.channel, msg.note)] = on.get((msg.channel, msg.note), 0) + 1\n"
               "        elif msg.type in ('note_off', 'note_on') and on.get((msg.channel, msg.note), 0):\n"
               "            on[(msg.channel, msg.note)] -= 1\n"
               "    if any(on.values()): print('hanging')\n",
               f);
    std::fclose(f);
    const std::string copy = dir.file("copy.mid");
    const std::string command = std::string(mido_python()) + " '" + script + "' '" + path + "' '" + copy + "' 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "cannot run python3";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (pclose(p) != 0) return "mido failed: " + out;
    const std::string header = std::to_string(expected.format) + " " +
                               std::to_string(expected.track_count) + " " +
                               std::to_string(expected.division) + "\n";
    if (out != header) return "mido read: " + out;
    // Without system-exclusive messages a save gives the same bytes.
    if (audio_files::read_bytes(copy) != audio_files::read_bytes(path)) return "mido saved different bytes";
    return "";
}

// The strict walk, then mido (scripts/install-deps installs it).
inline std::string midi_file_problem(const std::string &path)
{
    const MidiFile m = read_midi_file(path);
    if (!m.problem.empty()) return m.problem;
    if (!mido_available()) return "python3 with mido is not installed";
    return mido_problem(path, m);
}

// --- Child processes with a file size limit ------------------------------------------

// Runs `body` in a child process, after `prepare` there, and returns the
// child's exit status, or -1 when it did not exit normally.
template <typename Prepare, typename Body> int run_in_child(Prepare prepare, Body body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        prepare();
        const int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Files of the child cannot grow past `limit` bytes: writes past it fail
// instead of ending the process.
template <typename Body> int run_with_file_limit(size_t limit, Body body)
{
    return run_in_child(
        [limit] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        },
        body);
}

// A child still running after `seconds` is ended (and gives -1), so that a
// hang fails a test instead of stalling it.
template <typename Body> int run_with_time_limit(unsigned seconds, Body body)
{
    return run_in_child([seconds] { alarm(seconds); }, body);
}

} // namespace conversion
