/*
 * Runs a WAV file through the library in two ways and collects the notes it finds. One lets the
 * library convert the whole file to CSV and reads the melody track back; the other feeds blocks as
 * a host would and watches the current note change. Both apply their settings before initialising,
 * and both give times on the WAV's own clock: the conversion adds back the silence trimmed from
 * the start, the stream takes off the latency. Notes are appended to the caller's list.
 */
#include "roads.h"

#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "analysis_setup.h"
#include "support/audio_files.h"
#include "support/midi_csv.h"

namespace accuracy {

namespace {

// The "Melody" track of a MIDI-as-CSV text, times from the header's PPQ and
// the tempo event.
bool read_csv_melody(const std::string &path, std::vector<note> *notes, int *velocity_zero)
{
    const std::vector<midi_csv::CsvRecord> records = midi_csv::parse_csv(audio_files::read_text(path));
    int ppq = 0, melody_track = -1;
    for (const midi_csv::CsvRecord &r : records) {
        // A first pass finds the resolution and the melody's track number, which the second pass
        // needs for every note.
        if (r.type == "Header" && r.fields.size() >= 3) ppq = atoi(r.fields[2].c_str());
        if (r.type == "Title_t" && !r.fields.empty() && r.fields[0] == "\"Melody\"") melody_track = r.track;
    }
    if (ppq <= 0) return false;
    const int us_per_quarter = midi_csv::tempo_us(records);
    // Without a usable tempo, 500000 microseconds per quarter stands in, the MIDI default of 120
    // bpm.
    const double seconds_per_tick = (us_per_quarter > 0 ? us_per_quarter : 500000) * 1e-6 / ppq;

    struct pending {
        int pitch;
        long tick;
    };
    std::vector<pending> sounding;
    for (const midi_csv::CsvRecord &r : records) {
        if (r.track != melody_track || (r.type != "Note_on_c" && r.type != "Note_off_c") || r.fields.size() < 3)
            continue;
        const int pitch = atoi(r.fields[1].c_str());
        const int velocity = atoi(r.fields[2].c_str());
        // Counted here, then treated below as a note-off, as MIDI defines a note-on with velocity
        // 0.
        if (r.type == "Note_on_c" && velocity == 0) ++*velocity_zero;
        if (r.type == "Note_on_c" && velocity > 0) {
            sounding.push_back({pitch, (long)r.tick});
            continue;
        }
        // Ends the oldest sounding note of this pitch. An off event without a match is ignored,
        // and a note that never ends is not reported.
        for (size_t i = 0; i < sounding.size(); ++i) {
            if (sounding[i].pitch != pitch) continue;
            notes->push_back({sounding[i].tick * seconds_per_tick, r.tick * seconds_per_tick, pitch});
            sounding.erase(sounding.begin() + (long)i);
            break;
        }
    }
    // Notes were added in the order they ended, so they still have to be put in order of onset.
    std::sort(notes->begin(), notes->end(), [](const note &a, const note &b) { return a.onset_s < b.onset_s; });
    return true;
}

// The converter prints the leading silence it trims in its verbose lines,
// "  %.2f seconds" after "Measuring silence from the beginning..."; it
// measures in blocks of 0.1 s, so two decimals are exact.
double trimmed_lead_s(FILE *verbose)
{
    rewind(verbose);
    char line[256];
    bool next = false;
    while (fgets(line, sizeof line, verbose)) {
        double seconds = 0.0;
        if (next && sscanf(line, " %lf seconds", &seconds) == 1) return seconds;
        // Remembers the heading for one line only, so that a duration printed elsewhere is not
        // taken for the lead.
        next = strstr(line, "Measuring silence from the beginning") != nullptr;
    }
    return 0.0;
}

} // namespace

int convert(const std::string &wav, const std::string &csv, std::vector<note> *notes, double *lead_s,
            int *velocity_zero)
{
    ombrel_instance *in = ombrel_open(analysis_setup::file_rate, analysis_setup::file_block);
    analysis_setup::apply_file_settings(in);
    analysis_setup::apply_key_and_scale(in, analysis_setup::Scale{});
    // The instance keeps pointing at this description, so it has to live until the close.
    ombrel_instrument voice;
    if (!analysis_setup::initialize_voice(in, &voice)) {
        ombrel_close(&in);
        return OMBREL_ERROR_NOT_INITIALIZED;
    }
    ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(0.5f));
    ombrel_set(in, OMBREL_KEY_VERBOSE, ombrel_bool(true));
    // The verbose lines go to a file of their own for the call.
    fflush(stdout);
    FILE *verbose = tmpfile();
    // A copy of the real standard output, needed to put it back after the call.
    const int saved = dup(fileno(stdout));
    if (verbose) dup2(fileno(verbose), fileno(stdout));
    const int result = ombrel_decode(in, wav.c_str(), csv.c_str(), nullptr, -1.0f, -1.0f, nullptr);
    // Flushed before the switch back; verbose lines still in the buffer would otherwise reach the
    // real output and be missing from the file.
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, fileno(stdout));
        close(saved);
    }
    ombrel_close(&in);
    *lead_s = verbose ? trimmed_lead_s(verbose) : 0.0;
    if (verbose) fclose(verbose);
    if (result != OMBREL_OK) return result;
    if (!read_csv_melody(csv, notes, velocity_zero)) return -1;
    // A lead of 0.5 s moves an onset at 0.25 s to 0.75 s. The whole list is shifted, so it must be
    // empty when passed in.
    for (note &n : *notes) {
        n.onset_s += *lead_s;
        n.offset_s += *lead_s;
    }
    return OMBREL_OK;
}

bool stream(const std::string &wav, std::vector<note> *notes, float *latency_ms)
{
    constexpr int32_t block = 512;
    SF_INFO info = {};
    SNDFILE *file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file) return false;
    ombrel_instance *in = ombrel_open(info.samplerate, block);
    analysis_setup::apply_realtime_settings(in);
    analysis_setup::apply_key_and_scale(in, analysis_setup::Scale{});
    ombrel_instrument voice;
    // Only mono is accepted, as each block goes to the library unmixed.
    if (info.channels != 1 || !analysis_setup::initialize_voice(in, &voice)) {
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
        // Times move in steps of one block. At 16 kHz with a latency of 100 ms, ten blocks end at
        // 0.32 s and give 0.22 s.
        const double now_s = (double)consumed / info.samplerate - shift_s;
        // -1 means no note. A direct change of pitch ends one note and starts the next at the same
        // moment, while a pitch repeated without a break between blocks stays one note.
        if (now_note != current) {
            if (current >= 0) notes->push_back({onset_s, now_s, current});
            current = now_note;
            onset_s = now_s;
        }
    }
    // A note still sounding at the end of the file sees no further change, so it is closed here.
    if (current >= 0) notes->push_back({onset_s, (double)consumed / info.samplerate - shift_s, current});
    ombrel_close(&in);
    sf_close(file);
    return true;
}

} // namespace accuracy
