/*
 * Makes test melodies with known notes and turns them into audio. A composed note list goes either
 * straight into one of two synthesizers, or into a MIDI file that an external FluidSynth process
 * renders and that is read back as mono samples. All randomness comes from the generator the
 * caller passes in, so a result depends on its state and on the order of the draws; adding or
 * moving a draw changes everything after it. Writing the MIDI file shifts the note times, so a
 * reference for that audio has to be written afterwards. Both synthesizers read the last note and
 * need a list that is not empty.
 */
#include "corpus.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace accuracy {

double random_source::uniform()
{
    // A linear congruential step that relies on unsigned 64-bit wraparound. The low bits of such a
    // generator are its weakest, so the shift drops 11 of them; the 53 left fit a double exactly,
    // and dividing by 2^53 keeps the result below 1.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (double)(state >> 11) / 9007199254740992.0;
}

namespace {

// A rest up to this long is cut from the note before it; a longer one is
// added after the note.
constexpr double short_rest_s = 0.15;
constexpr double peak_level = 0.5; // every rendering is scaled to this peak

bool legato_into(const std::vector<note> &notes, size_t i)
{
    // The 1e-9 s tolerance lets notes that touch count as legato although their times are sums of
    // rounded doubles. The first note has no predecessor and is never legato.
    return i > 0 && notes[i - 1].offset_s >= notes[i].onset_s - 1e-9;
}

bool legato_out_of(const std::vector<note> &notes, size_t i)
{
    // Written as i + 1 < size, since size() - 1 would wrap around on an empty list.
    return i + 1 < notes.size() && notes[i].offset_s >= notes[i + 1].onset_s - 1e-9;
}

void scale_to_peak(std::vector<float> *samples)
{
    float peak = 0.0f;
    for (float x : *samples) peak = std::max(peak, std::fabs(x));
    // A silent buffer stays as it is; the gain would otherwise be a division by zero.
    if (peak <= 0.0f) return;
    const float gain = (float)peak_level / peak;
    for (float &x : *samples) x *= gain;
}

// Pitch in cents from A4 with glides across legato boundaries: a linear
// ramp from one note's pitch to the next over `glide_s`, centred on the
// boundary, so the pitch is half way at the written onset.
void add_glides(const std::vector<note> &notes, double glide_s, int32_t rate, std::vector<double> *cents)
{
    const size_t length = cents->size();
    for (size_t i = 1; i < notes.size(); ++i) {
        if (!legato_into(notes, i)) continue;
        // The notes' own pitches must already be in `cents`, because the ramp is added to them.
        // From note 60 to 62 the step is 200: just before the boundary the old note is raised by
        // nearly 100 cents, and at the boundary the new one is lowered by 100, so both sides meet
        // at note 61.
        const double step = 100.0 * (notes[i].pitch - notes[i - 1].pitch);
        const double boundary = notes[i].onset_s;
        // Clamped before the cast, because converting a negative double to size_t is undefined.
        const size_t from = (size_t)std::max(0.0, (boundary - glide_s / 2) * rate);
        const size_t to = std::min(length, (size_t)((boundary + glide_s / 2) * rate));
        for (size_t s = from; s < to; ++s) {
            const double u = ((double)s / rate - (boundary - glide_s / 2)) / glide_s; // 0..1
            (*cents)[s] += (double)s / rate < boundary ? step * u : -step * (1.0 - u);
        }
    }
}

} // namespace

std::vector<note> compose(random_source &r, const plan &p)
{
    static const double lengths[] = {0.5, 1.0, 1.0, 1.5, 2.0, 0.5, 1.0};
    const double beat_s = 60.0 / p.bpm;
    std::vector<note> out;
    // The walk starts at least three semitones inside either end of the register.
    int pitch = r.integer(p.lowest + 3, p.highest - 3);
    double t = p.lead_s;
    for (int i = 0; i < p.count; ++i) {
        // Repeated entries are weights: one beat comes up 3 times in 7, half a beat 2 in 7, the
        // others once each.
        const double duration = lengths[r.integer(0, 6)] * beat_s;
        const bool gap = r.uniform() < p.gap_chance;
        double sounding = duration, after = 0.0;
        if (gap) {
            // At 120 bpm a half-beat note lasts 0.25 s. A drawn rest of 0.1 s is limited to 30 %
            // of that, 0.075 s, and leaves 0.175 s sounding; a drawn rest of 0.3 s leaves the note
            // whole and delays the next one by 0.3 s.
            const double rest = r.between(0.04, p.longest_rest_s);
            if (rest <= short_rest_s)
                sounding = duration - std::min(rest, 0.3 * duration);
            else
                after = rest;
        }
        out.push_back({t, t + sounding, pitch});
        // A short rest does not move the next onset, since `duration` is still the full written
        // length; only a long rest does, through `after`.
        t += duration + after;
        int next = pitch;
        // Redraws until the pitch differs, so that neighbouring notes always have a pitch change
        // between them. Testing the result and not the step matters, because a reflection can land
        // on the old pitch: with lowest 40, pitch 41 and a step of -2 give 39, reflected to 41. In
        // a register at least six semitones wide, one reflection is enough to land inside.
        while (next == pitch) {
            next = pitch + r.integer(-5, 5);
            if (next < p.lowest) next = p.lowest + (p.lowest - next);
            if (next > p.highest) next = p.highest - (next - p.highest);
        }
        pitch = next;
    }
    return out;
}

std::vector<float> render_harmonic(random_source &r, const std::vector<note> &notes, int32_t rate)
{
    // Leaves 0.6 s after the last note.
    const double end_s = notes.back().offset_s + 0.6;
    const size_t length = (size_t)(end_s * rate);
    const double tilt = r.between(0.7, 1.3);
    const int partials = r.integer(8, 14);
    const double vibrato_hz = r.between(4.5, 6.5);
    const double vibrato_cents = r.between(15.0, 55.0);
    const double glide_s = r.between(0.02, 0.06);
    double weights[16] = {};
    double norm = 0.0;
    // Sums the weights while filling them; slot 0 stays unused, and at most 14 partials fit the 16
    // slots. Dividing each note's level by this sum keeps the tone within 0.45 even if all
    // partials peak together.
    for (int k = 1; k <= partials; ++k) norm += weights[k] = 1.0 / std::pow((double)k, tilt);

    // Pitch in cents from A4 and amplitude, sample by sample; 0 amplitude
    // between notes.
    std::vector<double> cents(length, 0.0), amplitude(length, 0.0);
    std::vector<bool> restart(length, false);
    for (size_t i = 0; i < notes.size(); ++i) {
        const note &n = notes[i];
        const bool legato_in = legato_into(notes, i);
        const bool legato_out = legato_out_of(notes, i);
        const double level = r.between(0.15, 0.45) / norm;
        const double drift = r.between(-8.0, 8.0);
        // One note's end and the next one's start are rounded the same way, so legato notes meet
        // without a gap or an overlap.
        const size_t first = (size_t)std::lround(n.onset_s * rate);
        const size_t last = std::min(length, (size_t)std::lround(n.offset_s * rate));
        if (!legato_in && first < length) restart[first] = true;
        for (size_t s = first; s < last; ++s) {
            const double t = (double)(s - first) / rate;
            const double left = (double)(last - s) / rate;
            // The vibrato waits 0.12 s and then grows for 0.25 s: half its depth at 0.245 s, all
            // of it from 0.37 s.
            cents[s] = 100.0 * (n.pitch - 69) + drift +
                       vibrato_cents * std::min(1.0, std::max(0.0, (t - 0.12) / 0.25)) *
                           std::sin(2.0 * M_PI * vibrato_hz * t);
            // The fades are left out on a legato side, where they would cut a dip into the slur.
            const double attack = legato_in ? 1.0 : std::min(1.0, t / 0.025);
            const double release = legato_out ? 1.0 : std::min(1.0, left / 0.03);
            amplitude[s] = level * attack * release;
        }
    }
    add_glides(notes, glide_s, rate, &cents);
    std::vector<float> out(length, 0.0f);
    double phase = 0.0;
    for (size_t s = 0; s < length; ++s) {
        // This has to come before the silence test: a detached note's attack starts at 0, so its
        // first sample is skipped below and the reset would be missed. Legato notes keep their
        // phase and join without a jump.
        if (restart[s]) phase = 0.0;
        if (amplitude[s] <= 0.0) continue;
        const double f = 440.0 * std::pow(2.0, cents[s] / 1200.0);
        // Adding up the phase step by step lets the frequency glide and vibrate without breaks in
        // the waveform.
        phase += 2.0 * M_PI * f / rate;
        // Taking off whole turns keeps the number small enough to stay precise, and changes no
        // partial because each k is an integer.
        if (phase > 2.0 * M_PI * 1e4) phase = std::fmod(phase, 2.0 * M_PI);
        double v = 0.0;
        // Partials stop below 0.45 of the rate to stay clear of aliasing. At 16 kHz the limit is
        // 7200 Hz, so a tone of 880 Hz gets eight partials, the eighth at 7040 Hz.
        for (int k = 1; k <= partials && k * f < 0.45 * rate; ++k) v += weights[k] * std::sin(k * phase);
        out[s] = (float)(amplitude[s] * v);
    }
    // Faint noise of at most 0.00075 either way covers the rests too, so they are not digital
    // silence.
    for (float &x : out) x += (float)(0.0015 * (r.uniform() - 0.5));
    return out;
}

namespace {

// Formant frequencies and bandwidths (Hz) of five sung vowels.
struct vowel {
    double frequency[4];
    double bandwidth[4];
};
constexpr vowel vowels[] = {
    {{650, 1080, 2650, 2900}, {80, 90, 120, 130}},  // a
    {{400, 1700, 2600, 3200}, {70, 80, 100, 120}},  // e
    {{290, 1870, 2800, 3250}, {40, 90, 100, 120}},  // i
    {{400, 800, 2600, 2800}, {40, 80, 100, 120}},   // o
    {{350, 600, 2700, 2900}, {40, 60, 100, 120}},   // u
};
constexpr int vowel_count = (int)(sizeof vowels / sizeof vowels[0]);
constexpr double highest_harmonic_hz = 5000.0;
// At 16 kHz this is one update every 2 ms, which spares computing four resonances per harmonic for
// every sample.
constexpr size_t formant_update = 32; // samples between formant weight updates
constexpr double vowel_change_s = 0.06;

// Gain of a cascade of second-order resonances at f: 1 at 0 Hz, about
// F/B at each formant, as a vocal tract shapes its source.
double tract_gain(const double *frequency, const double *bandwidth, double f)
{
    double g = 1.0;
    for (int i = 0; i < 4; ++i) {
        const double F = frequency[i], B = bandwidth[i];
        // For a formant at 650 Hz with a bandwidth of 80 Hz the factor is 1 at 0 Hz and 650 / 80,
        // about 8.1, at the formant itself.
        g *= F * F / std::sqrt((F * F - f * f) * (F * F - f * f) + B * B * f * f);
    }
    return g;
}

} // namespace

// Works in two passes. The first lays out pitch, loudness, breath and vowel for every sample of
// every note; the second runs once through the samples and carries the phase, jitter, noise and
// vowel state along.
std::vector<float> render_sung(random_source &r, const std::vector<note> &notes, int32_t rate)
{
    const double end_s = notes.back().offset_s + 0.6;
    const size_t length = (size_t)(end_s * rate);
    const double vibrato_hz = r.between(4.8, 6.2);
    const double vibrato_cents = r.between(25.0, 60.0);
    const double glide_s = r.between(0.04, 0.09);

    std::vector<double> cents(length, 0.0), amplitude(length, 0.0), breath(length, 0.0);
    std::vector<int> vowel_of(length, -1);
    int previous_vowel = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const note &n = notes[i];
        const bool legato_in = legato_into(notes, i);
        const bool legato_out = legato_out_of(notes, i);
        const double level = r.between(0.3, 1.0);
        const double drift = r.between(-10.0, 10.0);
        // Most notes after a rest are scooped into from below.
        const bool scoop = !legato_in && r.uniform() < 0.7;
        // Depth and length are drawn even when the note is not scooped, so that decision does not
        // shift the draws that follow.
        const double scoop_cents = r.between(80.0, 250.0);
        const double scoop_s = r.between(0.05, 0.14);
        const double attack_s = r.between(0.03, 0.08);
        const double vibrato_delay_s = r.between(0.12, 0.3);
        int v = r.integer(0, vowel_count - 1);
        // The starting value of `previous_vowel` is never sung, because the first note cannot be
        // legato.
        if (legato_in && r.uniform() < 0.5) v = previous_vowel; // often one vowel across a slur
        previous_vowel = v;
        const size_t first = (size_t)std::lround(n.onset_s * rate);
        const size_t last = std::min(length, (size_t)std::lround(n.offset_s * rate));
        for (size_t s = first; s < last; ++s) {
            const double t = (double)(s - first) / rate;
            const double left = (double)(last - s) / rate;
            double c = 100.0 * (n.pitch - 69) + drift +
                       vibrato_cents * std::min(1.0, std::max(0.0, (t - vibrato_delay_s) / 0.2)) *
                           std::sin(2.0 * M_PI * vibrato_hz * t);
            // The time constant is a third of scoop_s, so after scoop_s about 5 % is left: a scoop
            // of 200 cents is then 10 cents short of the note.
            if (scoop) c -= scoop_cents * std::exp(-t / (scoop_s / 3.0));
            cents[s] = c;
            const double attack = legato_in ? 1.0 : std::min(1.0, t / attack_s);
            const double release = legato_out ? 1.0 : std::min(1.0, left / 0.05);
            amplitude[s] = level * attack * release;
            // Breath: an aspirated start, then a little air under the tone.
            breath[s] = level * (legato_in ? 0.02 : 0.02 + 0.1 * std::exp(-t / 0.03));
            vowel_of[s] = v;
        }
    }
    add_glides(notes, glide_s, rate, &cents);

    std::vector<float> out(length, 0.0f);
    double phase = 0.0, jitter = 0.0;
    double weights[64] = {};
    double frequency[4] = {}, bandwidth[4] = {};
    int current_vowel = -1, from_vowel = 0;
    size_t vowel_since = 0;
    double noise_state = 0.0;
    for (size_t s = 0; s < length; ++s) {
        const double white = r.uniform() - 0.5;
        // A first difference tilts the noise towards the highs, like air.
        const double air = white - noise_state;
        noise_state = white;
        double x = 0.0015 * white;
        if (amplitude[s] > 0.0) {
            // The second term pulls the value back to zero. With steps of at most 0.01 it cannot
            // go beyond 0.01 / 0.002 = 5 cents.
            jitter += 0.02 * (r.uniform() - 0.5) - 0.002 * jitter; // a few cents of wander
            const double f = 440.0 * std::pow(2.0, (cents[s] + jitter) / 1200.0);
            phase += 2.0 * M_PI * f / rate;
            if (phase > 2.0 * M_PI * 1e4) phase = std::fmod(phase, 2.0 * M_PI);
            // After silence there is no current vowel, so the new one starts at once; across a
            // slur it blends from the vowel sung before.
            if (vowel_of[s] != current_vowel) {
                from_vowel = current_vowel < 0 ? vowel_of[s] : current_vowel;
                current_vowel = vowel_of[s];
                vowel_since = s;
            }
            // The 63 keeps the index inside `weights`, whose slot 0 is unused. At 16 kHz a tone of
            // 100 Hz gets 50 harmonics, while one of 65.4 Hz would get 76 and is held to 63.
            const int harmonics = std::min(63, (int)(std::min(highest_harmonic_hz, 0.45 * rate) / f));
            // The second condition refreshes the weights on a vowel's very first sample; without
            // it up to 31 samples could sound with stale ones, or with zeros at the start.
            if (s % formant_update == 0 || s == vowel_since) {
                const double u = std::min(1.0, (double)(s - vowel_since) / rate / vowel_change_s);
                for (int i = 0; i < 4; ++i) {
                    frequency[i] = vowels[from_vowel].frequency[i] +
                                   u * (vowels[current_vowel].frequency[i] - vowels[from_vowel].frequency[i]);
                    bandwidth[i] = vowels[from_vowel].bandwidth[i] +
                                   u * (vowels[current_vowel].bandwidth[i] - vowels[from_vowel].bandwidth[i]);
                }
                // The source falls 12 dB an octave, the lips lift 6 dB.
                for (int k = 1; k <= harmonics; ++k)
                    weights[k] = tract_gain(frequency, bandwidth, k * f) / k;
            }
            double v = 0.0;
            for (int k = 1; k <= harmonics; ++k) v += weights[k] * std::sin(k * phase);
            x += 0.05 * amplitude[s] * v + breath[s] * air;
        } else {
            // Forgetting the vowel in silence keeps the next note from blending out of one sung
            // before the rest.
            current_vowel = -1;
        }
        out[s] = (float)x;
    }
    // The factors above set only the balance of tone, breath and noise; the final level comes from
    // here.
    scale_to_peak(&out);
    return out;
}

bool write_wav(const std::string &path, const std::vector<float> &samples, int32_t rate)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t n = (sf_count_t)samples.size();
    const bool ok = sf_writef_float(f, samples.data(), n) == n;
    // The close comes first in the expression, so the file is closed after a short write too.
    return sf_close(f) == 0 && ok;
}

bool write_reference(const std::string &path, const std::vector<note> &notes)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return false;
    for (const note &n : notes) fprintf(f, "%.4f,%.4f,%d\n", n.onset_s, n.offset_s, n.pitch);
    // Output is buffered, so a full disk may show only when the file is closed; the result of the
    // close is therefore the one returned.
    return fclose(f) == 0;
}

namespace {

constexpr int ticks_per_quarter = 480;
constexpr double tail_s = 1.5; // room for the last release before the track ends

void put_variable(std::vector<uint8_t> *out, uint32_t v)
{
    // Seven bits go into each byte, so five bytes hold any 32-bit value. They are collected from
    // the low end and written out in reverse, with the top bit set on all but the last: 480
    // becomes 0x83 0x60.
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = (uint8_t)(v & 0x7f);
    while (v >>= 7) bytes[n++] = (uint8_t)(0x80 | (v & 0x7f));
    while (n > 0) out->push_back(bytes[--n]);
}

void put_big_endian(std::vector<uint8_t> *out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out->push_back((uint8_t)(v >> (8 * i)));
}

} // namespace

bool write_midi_file(const std::string &path, std::vector<note> *notes, int program, double bpm,
                     random_source &r)
{
    // At 120 bpm this is 960 ticks per second, so an onset at 1.0003 s falls on tick 960 and is
    // moved to 1.0 s.
    const double ticks_per_s = ticks_per_quarter * bpm / 60.0;
    struct event {
        long tick;
        // With the opposite order, a repeated pitch would have its new note ended by the old
        // note's off event.
        int order; // note-offs before note-ons at one tick
        uint8_t status, data1, data2;
    };
    std::vector<event> events;
    for (note &n : *notes) {
        const long on = std::lround(n.onset_s * ticks_per_s), off = std::lround(n.offset_s * ticks_per_s);
        n.onset_s = (double)on / ticks_per_s;
        n.offset_s = (double)off / ticks_per_s;
        const uint8_t velocity = (uint8_t)r.integer(80, 110);
        events.push_back({on, 1, 0x90, (uint8_t)n.pitch, velocity});
        events.push_back({off, 0, 0x80, (uint8_t)n.pitch, 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const event &a, const event &b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> track;
    // 120 bpm gives 500000, stored as 07 a1 20. The three bytes hold tempos down to about 3.6 bpm.
    const uint32_t us_per_quarter = (uint32_t)std::lround(60e6 / bpm);
    track.insert(track.end(), {0x00, 0xff, 0x51, 0x03});
    put_big_endian(&track, us_per_quarter, 3);
    track.insert(track.end(), {0x00, 0xc0, (uint8_t)program});
    long now = 0;
    for (const event &e : events) {
        // Events store the distance from the one before; the sort above keeps that from going
        // negative.
        put_variable(&track, (uint32_t)(e.tick - now));
        now = e.tick;
        track.insert(track.end(), {e.status, e.data1, e.data2});
    }
    put_variable(&track, (uint32_t)std::lround(tail_s * ticks_per_s));
    track.insert(track.end(), {0xff, 0x2f, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    put_big_endian(&file, 6, 4);
    put_big_endian(&file, 0, 2); // format 0
    put_big_endian(&file, 1, 2); // one track
    put_big_endian(&file, ticks_per_quarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The length stands before the track data, which is why the track is built in memory first.
    put_big_endian(&file, (uint32_t)track.size(), 4);
    file.insert(file.end(), track.begin(), track.end());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    return fclose(f) == 0 && ok;
}

std::string soundfont_path()
{
    const char *chosen = getenv("OMBREL_SOUNDFONT");
    // A variable that is set but empty counts as not set.
    return chosen && *chosen ? chosen : "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}

bool render_soundfont(const std::string &midi_path, const std::string &work_wav, int32_t rate,
                      std::vector<float> *mono)
{
    const std::string font = soundfont_path();
    struct stat st;
    if (stat(font.c_str(), &st) != 0) {
        fprintf(stderr, "accuracy: no soundfont at %s (scripts/install-deps installs it)\n", font.c_str());
        return false;
    }
    // Kept in a named string because argv holds only a pointer to its text, which must last until
    // the exec.
    const std::string rate_text = std::to_string(rate);
    const char *argv[] = {"fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r",
                          rate_text.c_str(), "-T", "wav", "-O", "float", "-F", work_wav.c_str(),
                          font.c_str(), midi_path.c_str(), nullptr};
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's input and output go to /dev/null, while its standard error stays open for
        // FluidSynth's own messages.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        execvp(argv[0], const_cast<char *const *>(argv));
        // Reached only if the exec fails. _exit leaves without flushing the stdio buffers copied
        // from the parent, and 127 is the shell's usual code for a command that was not found.
        _exit(127);
    }
    int status = 0;
    // The fork result is tested first, because waitpid with -1 would wait for any child.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "accuracy: fluidsynth failed (exit %d; scripts/install-deps installs it)\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    SF_INFO info = {};
    SNDFILE *f = sf_open(work_wav.c_str(), SFM_READ, &info);
    if (!f) return false;
    std::vector<float> frames((size_t)info.frames * (size_t)info.channels);
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    // Removed before the checks below, so a rendering that is turned down leaves no work file
    // either.
    unlink(work_wav.c_str());
    // Samples at another rate would put every note at the wrong time.
    if (got != info.frames || info.samplerate != rate) return false;
    mono->assign((size_t)info.frames, 0.0f);
    for (size_t i = 0; i < mono->size(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c) sum += frames[i * (size_t)info.channels + (size_t)c];
        (*mono)[i] = sum / (float)info.channels;
    }
    scale_to_peak(mono);
    return true;
}

} // namespace accuracy
