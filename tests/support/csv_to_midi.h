// Runs the MIDI-as-CSV converter on text held in memory, catching what it
// prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace csv_to_midi {

struct conversion_result {
    int code;
    std::vector<uint8_t> midi;
    std::string out; // standard output
    std::string err; // standard error
};

// The text goes through temporary files both ways.
conversion_result convert(const std::string &csv);

} // namespace csv_to_midi
