// Reading back the MIDI-as-CSV text the writers produce.
#pragma once

#include <string>
#include <vector>

namespace midi_csv {

// The text's lines without their line ends.
std::vector<std::string> lines_of(const std::string &text);

// One line of the text, split at its commas; leading spaces of each field
// are dropped, trailing ones kept so that a stray space still shows.
struct CsvRecord {
    int track = -1; // -1 on lines of fewer than three fields
    int tick = -1;
    std::string type;
    std::vector<std::string> fields; // after the type
    std::string line;
};

std::vector<CsvRecord> parse_csv(const std::string &text);

// The tempo track's (track 2) microseconds per quarter note, the last one
// given; 0 without one.
int tempo_us(const std::vector<CsvRecord> &records);

// The lines of one track ("n, ..." with n its number).
std::vector<std::string> track_lines(const std::string &csv, int track);

} // namespace midi_csv
