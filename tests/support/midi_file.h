// Pieces for reading Standard MIDI File bytes back in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace midi_file {

// The `bytes`-byte big-endian number at `at`; the caller keeps it inside b.
inline uint32_t big_endian(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + (size_t)i];
    return v;
}

} // namespace midi_file
