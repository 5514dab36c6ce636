// The two analyses run as the plug-in runs them, their notes read back.
#pragma once

#include <string>
#include <vector>

#include "corpus.h"

namespace accuracy {

// The plug-in's file conversion of `wav` into the MIDI-as-CSV text `csv`,
// its "Melody" track read back with the trimmed leading silence added back
// (the converter counts times from the first sound). Returns the result
// code; *velocity_zero counts note-ons of velocity 0, which MIDI reads as
// note-offs.
int convert(const std::string &wav, const std::string &csv, std::vector<note> *notes, double *lead_s,
            int *velocity_zero);

// The plug-in's real-time analysis over a mono `wav` in 512-frame blocks:
// a note starts and ends where the current note changes, at the end of the
// block, moved back by the reported latency.
bool stream(const std::string &wav, std::vector<note> *notes, float *latency_ms);

} // namespace accuracy
