/*
 * Makes melodies on disk and runs both analyses over them. make_melody renders the notes by the
 * timbre's kind and writes a WAV file into the work folder; run_roads passes that file to convert
 * and stream and scores what each returns. The folder must therefore outlive the last run_roads
 * call, since its destructor deletes the files unless they are kept.
 */
#include "suite.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "roads.h"

namespace accuracy {

// Each row holds the name, the kind of source, the MIDI program counted from 0 (-1 where none is
// used) and the lowest and highest pitch.
const timbre realistic_timbres[] = {
    {"sung", source::sung, -1, 45, 72},
    {"strings", source::soundfont, 48, 48, 76},     // String Ensemble 1
    {"choir", source::soundfont, 52, 50, 74},       // Choir Aahs
    {"synth-voice", source::soundfont, 54, 50, 76}, // Synth Voice
    {"clarinet", source::soundfont, 71, 52, 79},
    {"alto-sax", source::soundfont, 65, 49, 75},
    {"trumpet", source::soundfont, 56, 55, 80},
    {"piano", source::soundfont, 0, 40, 84},        // Acoustic Grand Piano
    {"whistle", source::soundfont, 78, 72, 86},
};
const int realistic_timbre_count = (int)(sizeof realistic_timbres / sizeof realistic_timbres[0]);

const timbre *find_timbre(const char *name)
{
    for (int i = 0; i < realistic_timbre_count; ++i)
        if (strcmp(realistic_timbres[i].name, name) == 0) return &realistic_timbres[i];
    return nullptr;
}

work_folder::work_folder()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/melodrix-accuracy-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy. If it fails, path_ stays empty and ok() returns false.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
    const char *k = getenv("OMBREL_ACCURACY_KEEP");
    // Unset, empty and "0" all mean that the folder is removed.
    keep_ = k && *k && strcmp(k, "0") != 0;
}

work_folder::~work_folder()
{
    if (keep_ || path_.empty()) return;
    if (DIR *d = opendir(path_.c_str())) {
        // rmdir removes only an empty directory, so the files go first. The search is not
        // recursive: a subfolder would stay, and the work folder with it.
        while (const dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                unlink((path_ + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(path_.c_str());
}

plan realistic_plan(const timbre &t, random_source &r, int count)
{
    plan p;
    p.lowest = t.lowest;
    p.highest = t.highest;
    // Tempo in steps of 12 from 72: a draw of 2 gives 96. It is drawn before the lead, and
    // swapping the two would change the melodies a given seed produces.
    p.bpm = 72.0 + 12.0 * r.integer(0, 5);
    p.gap_chance = 0.35;
    p.lead_s = r.between(0.4, 1.5);
    p.longest_rest_s = 0.6;
    p.count = count;
    return p;
}

bool make_melody(const timbre &t, const std::string &name, std::vector<note> notes, double bpm, random_source &r,
                 int32_t rate, const work_folder &folder, melody *m)
{
    m->timbre = t.name;
    m->name = name;
    m->rate = rate;
    m->wav = folder.path() + "/" + name + ".wav";
    if (t.kind == source::harmonic) {
        m->samples = render_harmonic(r, notes, rate);
    } else if (t.kind == source::sung) {
        m->samples = render_sung(r, notes, rate);
    } else {
        const std::string midi = folder.path() + "/" + name + ".mid";
        if (!write_midi_file(midi, &notes, t.program, bpm, r)) return false;
        if (!render_soundfont(midi, folder.path() + "/" + name + ".rendered.wav", rate, &m->samples))
            return false;
        if (!folder.keep()) unlink(midi.c_str());
    }
    // Stored only after rendering, because write_midi_file gets the notes by pointer and may
    // adjust them; scoring has to use the notes as they were rendered.
    m->notes = std::move(notes);
    if (folder.keep()) write_reference(folder.path() + "/" + name + ".notes", m->notes);
    return write_wav(m->wav, m->samples, rate);
}

bool run_roads(const melody &m, const work_folder &folder, outcome *o)
{
    const std::string csv = folder.path() + "/" + m.name + ".csv";
    std::vector<note> converted, streamed;
    const int result = convert(m.wav, csv, &converted, &o->lead_s, &o->velocity_zero);
    if (result != 0) {
        fprintf(stderr, "accuracy: converting %s failed with result %d\n", m.name.c_str(), result);
        return false;
    }
    // The WAV file stays, as stream reads it next and the benchmark can run the same melody again.
    if (!folder.keep()) {
        unlink(csv.c_str());
        unlink((folder.path() + "/" + m.name + ".txt").c_str()); // the side file
    }
    if (!stream(m.wav, &streamed, &o->latency_ms)) {
        fprintf(stderr, "accuracy: streaming %s failed\n", m.name.c_str());
        return false;
    }
    // The known notes go first: evaluate takes recall, offset tolerance and the sign of the lags
    // from that side.
    o->conversion = evaluate(m.notes, converted);
    o->stream = evaluate(m.notes, streamed);
    return true;
}

} // namespace accuracy
