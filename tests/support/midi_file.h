// The tests' one reader of Standard MIDI Files: a strict walk over the bytes
// that names the first thing wrong, and the events, messages and notes of a
// track read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace midi_file {

// The `bytes`-byte big-endian number at `at`; the caller keeps it inside b.
inline uint32_t big_endian(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + (size_t)i];
    return v;
}

struct MidiEvent {
    uint32_t tick;
    uint8_t status;            // channel status, 0xF0 / 0xF7, or 0xFF for meta events
    uint8_t meta_type;         // meta events only
    std::vector<uint8_t> data; // data bytes (meta and sysex: the payload)
};

struct MidiFile {
    int format = -1;
    int track_count = -1;
    int division = -1;
    std::vector<std::vector<MidiEvent>> tracks;
    std::vector<std::vector<uint8_t>> track_bytes; // each track chunk's body
    std::string problem;                           // empty when the file passed every check
};

// Whether every note a track switches on must be switched off in it.
enum class Notes { must_end, may_sound };

// A strict walk over the chunks: the header chunk of length 6, big-endian
// track lengths inside the file, quantities of at most four bytes, data bytes
// below 0x80, running status only after a channel message of the same track,
// exactly one end-of-track as each track's last event, the header's track
// count, nothing after the last chunk and, unless told otherwise, every
// sounding note switched off.
MidiFile read_midi(const std::vector<uint8_t> &bytes, Notes notes = Notes::must_end);
MidiFile read_midi_file(const std::string &path, Notes notes = Notes::must_end);

// (tick, status, first data byte, second data byte or -1) of the channel
// messages of a track.
struct ChannelMessage {
    uint32_t tick;
    int status;
    int a;
    int b;
};
std::vector<ChannelMessage> channel_messages(const std::vector<MidiEvent> &track);

// A sounding note of a track: on and off ticks, pitch, velocity.
struct TrackNote {
    uint32_t on;
    uint32_t off;
    int note;
    int velocity;
};
std::vector<TrackNote> track_notes(const std::vector<MidiEvent> &track);

// The text meta events (types 1 to 7) of a track as "type:text", "3:Melody".
std::vector<std::string> track_texts(const std::vector<MidiEvent> &track);

} // namespace midi_file
