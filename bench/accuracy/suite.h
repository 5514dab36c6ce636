// Melodies made, converted, streamed and scored: what the accuracy
// benchmark and its test share.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "score.h"

namespace accuracy {

// The realistic timbres: the sung-like voice and General MIDI programs
// with slow attacks (strings, choir, synth voice) and fast ones (reeds,
// brass, piano, whistle), each in its own register within the voice range.
extern const timbre realistic_timbres[];
extern const int realistic_timbre_count;
const timbre *find_timbre(const char *name); // null when unknown

struct melody {
    std::string timbre;
    std::string name;
    int32_t rate;
    std::vector<note> notes;
    std::vector<float> samples; // mono
    std::string wav;            // where it was written
};

// A folder for one run's files, removed with what it holds unless
// OMBREL_ACCURACY_KEEP is set (then the known notes are kept beside each
// file too).
class work_folder {
public:
    work_folder();
    ~work_folder();
    bool ok() const { return !path_.empty(); }
    bool keep() const { return keep_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    bool keep_ = false;
};

// Renders `notes` in the timbre at `rate` and writes the mono WAV file.
bool make_melody(const timbre &t, const std::string &name, std::vector<note> notes, double bpm, random_source &r,
                 int32_t rate, const work_folder &folder, melody *m);

// A melody for a realistic timbre in its register: leading silence, rests
// and slurs, `count` notes.
plan realistic_plan(const timbre &t, random_source &r, int count);

struct outcome {
    score conversion, stream;
    double lead_s = 0.0;     // trimmed by the conversion
    float latency_ms = 0.0f; // reported by the real-time road
    int velocity_zero = 0;
};

// Both roads over the melody's file, scored against its notes; false with
// a message on standard error when a road fails.
bool run_roads(const melody &m, const work_folder &folder, outcome *o);

} // namespace accuracy
