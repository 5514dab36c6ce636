// Note accuracy of the two analyses on synthesized monophonic melodies with
// known notes: the file conversion (set up as the plug-in converts, read
// back from its MIDI-as-CSV text) and the real-time road (set up as the
// plug-in listens, the current note per 512-frame block, onsets moved back
// by the reported latency). A note counts as found when an estimated note of
// the same MIDI number starts within 50 ms of it, each note matched at most
// once. Run on demand; the figures are printed and given as counters.
//
// Set OMBREL_ACCURACY_KEEP=1 to keep the WAV and CSV files, and the known
// notes, for inspection.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "../tools/analysis_setup.h"

namespace {

struct note {
    double onset_s;
    double offset_s;
    int pitch;
};

struct melody {
    std::string name;
    int32_t rate;
    std::vector<note> notes;
    std::vector<float> samples;
};

// ---------------------------------------------------------------- synthesis

struct random_source {
    uint64_t state;
    double uniform() // [0, 1)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(state >> 11) / 9007199254740992.0;
    }
    double between(double a, double b) { return a + (b - a) * uniform(); }
    int integer(int a, int b) { return a + (int)(uniform() * (double)(b - a + 1)); }
};

// The notes of one melody: a random walk in a register, durations in beats
// at the melody's tempo, some notes cut short to leave a gap before the
// next (never more than 30 % of it, so that every note sounds longer than
// the quarter beat below which the conversion drops notes by design). The
// first note starts at 0 so that no leading silence is trimmed.
std::vector<note> compose(random_source &r, int lowest, int highest, double bpm, double gap_chance,
                          int count)
{
    static const double lengths[] = {0.5, 1.0, 1.0, 1.5, 2.0, 0.5, 1.0};
    const double beat_s = 60.0 / bpm;
    std::vector<note> out;
    int pitch = r.integer(lowest + 3, highest - 3);
    double t = 0.0;
    for (int i = 0; i < count; ++i) {
        const double duration = lengths[r.integer(0, 6)] * beat_s;
        const bool gap = r.uniform() < gap_chance;
        const double sounding = gap ? duration - std::min(r.between(0.04, 0.15), 0.3 * duration) : duration;
        out.push_back({t, t + sounding, pitch});
        t += duration;
        int next = pitch;
        while (next == pitch) {
            next = pitch + r.integer(-5, 5);
            if (next < lowest) next = lowest + (lowest - next);
            if (next > highest) next = highest - (next - highest);
        }
        pitch = next;
    }
    return out;
}

// Sung-like rendering: one oscillator whose pitch carries delayed vibrato
// and a little drift per note, and glides between legato notes centred on
// the boundary (the pitch is half way at the written onset, where the
// nearest note changes); partials falling as 1/k^tilt; attack and release
// around gaps; faint breath noise throughout.
std::vector<float> render(random_source &r, const std::vector<note> &notes, int32_t rate)
{
    const double end_s = notes.back().offset_s + 0.6;
    const size_t length = (size_t)(end_s * rate);
    const double tilt = r.between(0.7, 1.3);
    const int partials = r.integer(8, 14);
    const double vibrato_hz = r.between(4.5, 6.5);
    const double vibrato_cents = r.between(15.0, 55.0);
    const double glide_s = r.between(0.02, 0.06);
    double weights[16] = {};
    double norm = 0.0;
    for (int k = 1; k <= partials; ++k) norm += weights[k] = 1.0 / std::pow((double)k, tilt);

    // Pitch in cents from A4 and amplitude, sample by sample; 0 amplitude
    // between notes.
    std::vector<double> cents(length, 0.0), amplitude(length, 0.0);
    std::vector<bool> restart(length, false);
    for (size_t i = 0; i < notes.size(); ++i) {
        const note &n = notes[i];
        const bool legato_in = i > 0 && notes[i - 1].offset_s >= n.onset_s - 1e-9;
        const bool legato_out = i + 1 < notes.size() && n.offset_s >= notes[i + 1].onset_s - 1e-9;
        const double level = r.between(0.15, 0.45) / norm;
        const double drift = r.between(-8.0, 8.0);
        const size_t first = (size_t)std::lround(n.onset_s * rate);
        const size_t last = std::min(length, (size_t)std::lround(n.offset_s * rate));
        if (!legato_in && first < length) restart[first] = true;
        for (size_t s = first; s < last; ++s) {
            const double t = (double)(s - first) / rate;
            const double left = (double)(last - s) / rate;
            cents[s] = 100.0 * (n.pitch - 69) + drift +
                       vibrato_cents * std::min(1.0, std::max(0.0, (t - 0.12) / 0.25)) *
                           std::sin(2.0 * M_PI * vibrato_hz * t);
            const double attack = legato_in ? 1.0 : std::min(1.0, t / 0.025);
            const double release = legato_out ? 1.0 : std::min(1.0, left / 0.03);
            amplitude[s] = level * attack * release;
        }
    }
    // Glides: a linear ramp from one note's pitch to the next over glide_s
    // around each legato boundary.
    for (size_t i = 1; i < notes.size(); ++i) {
        if (notes[i - 1].offset_s < notes[i].onset_s - 1e-9) continue;
        const double step = 100.0 * (notes[i].pitch - notes[i - 1].pitch);
        const double boundary = notes[i].onset_s;
        const size_t from = (size_t)std::max(0.0, (boundary - glide_s / 2) * rate);
        const size_t to = std::min(length, (size_t)((boundary + glide_s / 2) * rate));
        for (size_t s = from; s < to; ++s) {
            const double u = ((double)s / rate - (boundary - glide_s / 2)) / glide_s; // 0..1
            cents[s] += (double)s / rate < boundary ? step * u : -step * (1.0 - u);
        }
    }
    std::vector<float> out(length, 0.0f);
    double phase = 0.0;
    for (size_t s = 0; s < length; ++s) {
        if (restart[s]) phase = 0.0;
        if (amplitude[s] <= 0.0) continue;
        const double f = 440.0 * std::pow(2.0, cents[s] / 1200.0);
        phase += 2.0 * M_PI * f / rate;
        if (phase > 2.0 * M_PI * 1e4) phase = std::fmod(phase, 2.0 * M_PI);
        double v = 0.0;
        for (int k = 1; k <= partials && k * f < 0.45 * rate; ++k) v += weights[k] * std::sin(k * phase);
        out[s] = (float)(amplitude[s] * v);
    }
    for (float &x : out) x += (float)(0.0015 * (r.uniform() - 0.5));
    return out;
}

std::vector<melody> make_melodies()
{
    struct plan {
        int lowest, highest;
        double bpm, gap_chance;
        int32_t rate;
    };
    static const plan plans[] = {
        {40, 56, 72, 0.3, 48000},  {44, 60, 96, 0.0, 44100},  {48, 64, 120, 0.2, 48000},
        {52, 68, 150, 0.4, 44100}, {55, 71, 84, 0.1, 48000},  {58, 74, 108, 0.3, 44100},
        {62, 78, 132, 0.0, 48000}, {66, 82, 66, 0.2, 44100},  {68, 84, 100, 0.4, 48000},
        {40, 84, 90, 0.2, 44100},  {50, 70, 160, 0.1, 48000}, {60, 80, 60, 0.3, 44100},
    };
    std::vector<melody> out;
    random_source r{20261221ull};
    int index = 0;
    for (const plan &p : plans) {
        melody m;
        char name[64];
        std::snprintf(name, sizeof name, "melody%02d_%d-%d_%gbpm", ++index, p.lowest, p.highest, p.bpm);
        m.name = name;
        m.rate = p.rate;
        m.notes = compose(r, p.lowest, p.highest, p.bpm, p.gap_chance, 28 + index % 4 * 4);
        m.samples = render(r, m.notes, p.rate);
        out.push_back(std::move(m));
    }
    return out;
}

bool write_wav(const std::string &path, const melody &m)
{
    SF_INFO info = {};
    info.samplerate = m.rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = (sf_count_t)m.samples.size();
    const bool ok = sf_writef_float(f, m.samples.data(), n) == n;
    return sf_close(f) == 0 && ok;
}

// The known notes, one "onset_seconds,offset_seconds,midi_note" line each,
// beside the kept files.
void write_reference(const std::string &path, const melody &m)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return;
    for (const note &n : m.notes) std::fprintf(f, "%.4f,%.4f,%d\n", n.onset_s, n.offset_s, n.pitch);
    std::fclose(f);
}

// ------------------------------------------------------------------ scoring

struct score {
    int references = 0;
    int estimates = 0;
    int matched = 0;
    int onset_matched = 0;              // onset within tolerance, any pitch
    std::vector<double> onset_errors_s; // estimate - reference, matched notes
    // Estimate - reference for the nearest estimate of the same note within
    // 250 ms, whether or not it matched: notes after a rest, legato notes.
    std::vector<double> lag_after_rest_s, lag_legato_s;
    void add(const score &o)
    {
        lag_after_rest_s.insert(lag_after_rest_s.end(), o.lag_after_rest_s.begin(), o.lag_after_rest_s.end());
        lag_legato_s.insert(lag_legato_s.end(), o.lag_legato_s.begin(), o.lag_legato_s.end());
        references += o.references;
        estimates += o.estimates;
        matched += o.matched;
        onset_matched += o.onset_matched;
        onset_errors_s.insert(onset_errors_s.end(), o.onset_errors_s.begin(), o.onset_errors_s.end());
    }
    double precision() const { return estimates ? (double)matched / estimates : 0.0; }
    double recall() const { return references ? (double)matched / references : 0.0; }
    double f_measure() const
    {
        const double p = precision(), r = recall();
        return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
    }
    double onset_f() const
    {
        const int sum = references + estimates;
        return sum ? 2.0 * onset_matched / sum : 0.0;
    }
    static double median_ms(std::vector<double> e)
    {
        if (e.empty()) return NAN;
        std::nth_element(e.begin(), e.begin() + (long)(e.size() / 2), e.end());
        return 1000.0 * e[e.size() / 2];
    }
    double median_onset_error_ms() const { return median_ms(onset_errors_s); }
};

// Largest one-to-one matching of references to estimates (augmenting paths).
int match(const std::vector<note> &ref, const std::vector<note> &est, double tolerance_s, bool pitch,
          std::vector<int> *partner)
{
    std::vector<std::vector<int>> edges(ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
        for (size_t j = 0; j < est.size(); ++j)
            if (std::fabs(est[j].onset_s - ref[i].onset_s) <= tolerance_s &&
                (!pitch || est[j].pitch == ref[i].pitch))
                edges[i].push_back((int)j);
    std::vector<int> owner(est.size(), -1);
    std::vector<char> seen;
    struct search {
        static bool augment(int i, const std::vector<std::vector<int>> &edges, std::vector<int> &owner,
                            std::vector<char> &seen)
        {
            for (int j : edges[(size_t)i]) {
                if (seen[(size_t)j]) continue;
                seen[(size_t)j] = 1;
                if (owner[(size_t)j] < 0 || augment(owner[(size_t)j], edges, owner, seen)) {
                    owner[(size_t)j] = i;
                    return true;
                }
            }
            return false;
        }
    };
    int count = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        seen.assign(est.size(), 0);
        if (search::augment((int)i, edges, owner, seen)) ++count;
    }
    if (partner) {
        partner->assign(ref.size(), -1);
        for (size_t j = 0; j < est.size(); ++j)
            if (owner[j] >= 0) (*partner)[(size_t)owner[j]] = (int)j;
    }
    return count;
}

score evaluate(const std::vector<note> &ref, const std::vector<note> &est)
{
    constexpr double tolerance_s = 0.05;
    score s;
    s.references = (int)ref.size();
    s.estimates = (int)est.size();
    std::vector<int> partner;
    s.matched = match(ref, est, tolerance_s, true, &partner);
    s.onset_matched = match(ref, est, tolerance_s, false, nullptr);
    for (size_t i = 0; i < ref.size(); ++i)
        if (partner[i] >= 0) s.onset_errors_s.push_back(est[(size_t)partner[i]].onset_s - ref[i].onset_s);
    for (size_t i = 0; i < ref.size(); ++i) {
        double nearest = 0.25;
        bool found = false;
        for (const note &e : est) {
            const double d = e.onset_s - ref[i].onset_s;
            if (e.pitch == ref[i].pitch && std::fabs(d) <= std::fabs(nearest)) {
                nearest = d;
                found = true;
            }
        }
        if (!found) continue;
        const bool legato = i > 0 && ref[i - 1].offset_s >= ref[i].onset_s - 1e-9;
        (legato ? s.lag_legato_s : s.lag_after_rest_s).push_back(nearest);
    }
    return s;
}

// ------------------------------------------------------------ the analyses

// The "Melody" track of a MIDI-as-CSV text, times from the header's PPQ and
// the tempo event. A note-on of velocity 0 ends a note, as MIDI reads it;
// such notes are counted, since they vanish from the MIDI file.
bool read_csv_melody(const std::string &path, std::vector<note> *notes, int *silent_note_ons)
{
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char line[512];
    int ppq = 0, melody_track = -1;
    double us_per_quarter = 500000.0;
    struct pending {
        int pitch;
        long tick;
    };
    std::vector<pending> sounding;
    std::vector<std::pair<long, int>> events; // tick, pitch (>0 on, <0 off)
    while (std::fgets(line, sizeof line, f)) {
        int track = 0;
        long tick = 0;
        char type[64] = {};
        if (std::sscanf(line, "%d, %ld, %63[A-Za-z_]", &track, &tick, type) != 3) continue;
        const char *rest = std::strchr(line, ',');
        rest = rest ? std::strchr(rest + 1, ',') : nullptr;
        rest = rest ? std::strchr(rest + 1, ',') : nullptr;
        const std::string t = type;
        if (t == "Header" && rest) {
            int format = 0, tracks = 0;
            std::sscanf(rest + 1, "%d, %d, %d", &format, &tracks, &ppq);
        } else if (t == "Tempo" && rest) {
            std::sscanf(rest + 1, "%lf", &us_per_quarter);
        } else if (t == "Title_t" && std::strstr(line, "\"Melody\"")) {
            melody_track = track;
        } else if ((t == "Note_on_c" || t == "Note_off_c") && track == melody_track && rest) {
            int channel = 0, pitch = 0, velocity = 0;
            std::sscanf(rest + 1, "%d, %d, %d", &channel, &pitch, &velocity);
            const bool on = t == "Note_on_c" && velocity > 0;
            if (t == "Note_on_c" && velocity == 0) ++*silent_note_ons;
            events.push_back({tick, on ? pitch + 1 : -(pitch + 1)});
        }
    }
    std::fclose(f);
    if (ppq <= 0) return false;
    const double seconds_per_tick = us_per_quarter * 1e-6 / ppq;
    for (const auto &e : events) {
        if (e.second > 0) {
            sounding.push_back({e.second - 1, e.first});
            continue;
        }
        for (size_t i = 0; i < sounding.size(); ++i) {
            if (sounding[i].pitch != -e.second - 1) continue;
            notes->push_back({sounding[i].tick * seconds_per_tick, e.first * seconds_per_tick, sounding[i].pitch});
            sounding.erase(sounding.begin() + (long)i);
            break;
        }
    }
    std::sort(notes->begin(), notes->end(), [](const note &a, const note &b) { return a.onset_s < b.onset_s; });
    return true;
}

// The plug-in's file conversion into ".csv"; its result code.
int convert(const std::string &wav, const std::string &csv)
{
    ombrel_instance *in = ombrel_open(16000, 512);
    analysis_setup::apply_offline(in);
    analysis_setup::apply_scale(in, analysis_setup::Scale{});
    ombrel_instrument voice;
    if (!analysis_setup::initialize(in, &voice)) {
        ombrel_close(&in);
        return OMBREL_ERROR_NOT_INITIALIZED;
    }
    ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(0.5f));
    const int result = ombrel_decode(in, wav.c_str(), csv.c_str(), nullptr, -1.0f, -1.0f, nullptr);
    ombrel_close(&in);
    return result;
}

// The plug-in's real-time analysis over the file in 512-frame blocks: a
// note starts and ends where the current note changes, at the end of the
// block, moved back by the reported latency.
bool stream(const std::string &wav, std::vector<note> *notes, float *latency_ms)
{
    constexpr int32_t block = 512;
    SF_INFO info = {};
    SNDFILE *file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file) return false;
    ombrel_instance *in = ombrel_open(info.samplerate, block);
    analysis_setup::apply_realtime(in);
    analysis_setup::apply_scale(in, analysis_setup::Scale{});
    ombrel_instrument voice;
    if (info.channels != 1 || !analysis_setup::initialize(in, &voice)) {
        ombrel_close(&in);
        sf_close(file);
        return false;
    }
    ombrel_get(in, OMBREL_KEY_LATENCY_MS, latency_ms);
    const double shift_s = *latency_ms / 1000.0;
    std::vector<float> frames(block);
    long consumed = 0;
    int current = -1;
    double onset_s = 0.0;
    for (;;) {
        const sf_count_t n = sf_readf_float(file, frames.data(), block);
        if (n <= 0) break;
        ombrel_process(in, frames.data(), (int32_t)n, nullptr);
        consumed += (long)n;
        int32_t now_note = -1;
        ombrel_get(in, OMBREL_KEY_CURRENT_NOTE, &now_note);
        const double now_s = (double)consumed / info.samplerate - shift_s;
        if (now_note != current) {
            if (current >= 0) notes->push_back({onset_s, now_s, current});
            current = now_note;
            onset_s = now_s;
        }
    }
    if (current >= 0) notes->push_back({onset_s, (double)consumed / info.samplerate - shift_s, current});
    ombrel_close(&in);
    sf_close(file);
    return true;
}

// ------------------------------------------------------------- the fixture

struct corpus {
    std::string folder;
    std::vector<melody> melodies;
    std::vector<std::string> wavs;
    bool ok = false;
    bool keep = false;

    corpus()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/melodrix-accuracy-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) return;
        folder = name.data();
        const char *k = std::getenv("OMBREL_ACCURACY_KEEP");
        keep = k && *k && std::strcmp(k, "0") != 0;
        melodies = make_melodies();
        double seconds = 0.0;
        int count = 0;
        for (const melody &m : melodies) {
            wavs.push_back(folder + "/" + m.name + ".wav");
            if (!write_wav(wavs.back(), m)) return;
            if (keep) write_reference(folder + "/" + m.name + ".notes", m);
            seconds += (double)m.samples.size() / m.rate;
            count += (int)m.notes.size();
        }
        std::printf("accuracy corpus: %zu melodies, %d notes, %.1f s of audio in %s\n", melodies.size(),
                    count, seconds, folder.c_str());
        ok = true;
    }
    ~corpus()
    {
        if (keep || folder.empty()) return;
        // The conversion leaves a side file beside each output: remove
        // whatever the folder holds.
        if (DIR *d = opendir(folder.c_str())) {
            while (const dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    unlink((folder + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(folder.c_str());
    }
};

corpus &the_corpus()
{
    static corpus c;
    return c;
}

void print_score(const char *what, const std::string &name, const score &s)
{
    std::printf("%-12s %-28s ref %3d est %3d hit %3d  P %.3f R %.3f F %.3f  onset-F %.3f  median onset "
                "error %+6.1f ms\n",
                what, name.c_str(), s.references, s.estimates, s.matched, s.precision(), s.recall(),
                s.f_measure(), s.onset_f(), s.median_onset_error_ms());
}

// Where the onsets of the whole set lie, matched or not.
void print_lags(const char *what, const score &s)
{
    std::printf("%-12s nearest same note within 250 ms: after a rest %zu notes, median %+.1f ms; legato %zu "
                "notes, median %+.1f ms\n",
                what, s.lag_after_rest_s.size(), score::median_ms(s.lag_after_rest_s), s.lag_legato_s.size(),
                score::median_ms(s.lag_legato_s));
}

void report(benchmark::State &state, const score &total)
{
    state.counters["precision"] = total.precision();
    state.counters["recall"] = total.recall();
    state.counters["F"] = total.f_measure();
    state.counters["onset_F"] = total.onset_f();
    state.counters["median_onset_ms"] = total.median_onset_error_ms();
    state.counters["rest_lag_ms"] = score::median_ms(total.lag_after_rest_s);
    state.counters["legato_lag_ms"] = score::median_ms(total.lag_legato_s);
}

void BM_AccuracyConversion(benchmark::State &state)
{
    corpus &c = the_corpus();
    if (!c.ok) {
        state.SkipWithError("could not write the melodies");
        return;
    }
    for (auto _ : state) {
        score total;
        int silent = 0;
        for (size_t i = 0; i < c.melodies.size(); ++i) {
            const std::string csv = c.wavs[i].substr(0, c.wavs[i].size() - 4) + ".csv";
            const int result = convert(c.wavs[i], csv);
            std::vector<note> est;
            if (result != OMBREL_OK || !read_csv_melody(csv, &est, &silent)) {
                std::printf("conversion   %-28s failed with result %d\n", c.melodies[i].name.c_str(), result);
                state.SkipWithError("a conversion failed");
                return;
            }
            const score s = evaluate(c.melodies[i].notes, est);
            print_score("conversion", c.melodies[i].name, s);
            total.add(s);
        }
        print_score("conversion", "ALL", total);
        print_lags("conversion", total);
        if (silent) std::printf("conversion: %d melody note-ons have velocity 0\n", silent);
        state.counters["silent_note_ons"] = silent;
        report(state, total);
    }
}

void BM_AccuracyStream(benchmark::State &state)
{
    corpus &c = the_corpus();
    if (!c.ok) {
        state.SkipWithError("could not write the melodies");
        return;
    }
    for (auto _ : state) {
        score total;
        float latency_ms = 0.0f;
        for (size_t i = 0; i < c.melodies.size(); ++i) {
            std::vector<note> est;
            if (!stream(c.wavs[i], &est, &latency_ms)) {
                state.SkipWithError("a stream could not run");
                return;
            }
            const score s = evaluate(c.melodies[i].notes, est);
            print_score("stream", c.melodies[i].name, s);
            std::printf("%-12s %-28s latency %.2f ms at %d Hz\n", "", "", (double)latency_ms,
                        (int)c.melodies[i].rate);
            total.add(s);
        }
        print_score("stream", "ALL", total);
        print_lags("stream", total);
        state.counters["latency_ms"] = latency_ms;
        report(state, total);
    }
}

BENCHMARK(BM_AccuracyConversion)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccuracyStream)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
