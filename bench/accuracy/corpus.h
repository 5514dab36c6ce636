// Melodies with known notes for the accuracy benchmark and its test: our
// own synthesized timbres, and melodies that FluidSynth plays from a
// Standard MIDI File with a General MIDI soundfont.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace accuracy {

struct note {
    double onset_s;
    double offset_s;
    int pitch; // MIDI number
};

// A small deterministic generator, the same on every machine.
struct random_source {
    uint64_t state;
    double uniform(); // [0, 1)
    double between(double a, double b) { return a + (b - a) * uniform(); }
    int integer(int a, int b) { return a + (int)(uniform() * (double)(b - a + 1)); }
};

// How a timbre is made: one of ours, or a General MIDI program.
enum class source { harmonic, sung, soundfont };

struct timbre {
    const char *name;
    source kind;
    int program; // General MIDI program 0..127 for a soundfont timbre
    int lowest, highest;
};

// How a melody's notes are laid out.
struct plan {
    int lowest, highest;
    double bpm;
    double gap_chance;  // share of notes followed by a rest
    double lead_s;      // silence before the first note
    double longest_rest_s;
    int count;
};

// A random walk in the register, note lengths in beats; some notes are
// followed by a rest of 0.04 s up to `longest_rest_s` (a short rest is cut
// from the note, never more than 30 % of it, so that every note stays
// longer than the quarter beat below which the conversion drops notes by
// design).
std::vector<note> compose(random_source &r, const plan &p);

// Mono renderings at `rate`. The harmonic timbre: partials falling as
// 1/k^tilt with delayed vibrato and glides centred on legato boundaries.
std::vector<float> render_harmonic(random_source &r, const std::vector<note> &notes, int32_t rate);

// A sung-like voice: a glottal source (harmonics falling 12 dB an octave
// with a little jitter) through the formants of a vowel that changes per
// note, delayed vibrato, scoops from below into most notes after a rest,
// glides between legato notes and breath noise that rises at each attack.
std::vector<float> render_sung(random_source &r, const std::vector<note> &notes, int32_t rate);

// A format 0 Standard MIDI File at `bpm`: the program on channel 1 and the
// notes with velocities from 80 to 110; the note times are rounded to its
// ticks, and `notes` is moved onto them so the reference is what plays.
bool write_midi_file(const std::string &path, std::vector<note> *notes, int program, double bpm,
                     random_source &r);

// FluidSynth renders the file with the soundfont, dry (no reverb or
// chorus), at `rate`; the result is mixed to mono. False with a message on
// standard error when the program or the soundfont is missing or fails.
bool render_soundfont(const std::string &midi_path, const std::string &work_wav, int32_t rate,
                      std::vector<float> *mono);

// The soundfont FluidSynth plays: OMBREL_SOUNDFONT, else Debian's FluidR3.
std::string soundfont_path();

bool write_wav(const std::string &path, const std::vector<float> &samples, int32_t rate);

// The known notes, one "onset_seconds,offset_seconds,midi_note" line each.
bool write_reference(const std::string &path, const std::vector<note> &notes);

} // namespace accuracy
