/*
 * Walks the bytes of a Standard MIDI File strictly and turns them into events, then reduces a
 * track's events to channel messages, notes or texts. Parsing goes chunk by chunk: the header is
 * checked first, and then every track body is walked on its own, so running status and sounding
 * notes do not carry over from one track to the next. The first failed check stops the walk and
 * leaves its reason in the result's problem text, with the tracks finished before it kept. The
 * reducing functions do no checks of their own and rely on events shaped as the walk leaves them.
 */
#include "support/midi_file.h"

#include <cstring>
#include <map>
#include <utility>

#include "support/audio_files.h"

namespace midi_file {

namespace {

constexpr uint8_t meta_status = 0xFF;
constexpr uint8_t end_of_track = 0x2F;
// The channel message types are the status byte's upper four bits, compared after a shift: 0x93 >>
// 4 is 9, a note-on on channel nibble 3.
constexpr int note_off = 0x8;
constexpr int note_on = 0x9;
constexpr int program_change = 0xC;
constexpr int channel_pressure = 0xD;

// One track chunk's events; false with the problem named on anything wrong.
bool walk_track(const std::vector<uint8_t> &b, size_t p, size_t end, Notes notes,
                std::vector<MidiEvent> *events, std::string *problem)
{
    auto fail = [problem](const char *why) {
        *problem = why;
        return false;
    };
    uint32_t tick = 0;
    // 0 means no status to repeat; a real one has its high bit set, so the two cannot be confused.
    uint8_t running = 0;
    int ends = 0;
    std::map<std::pair<int, int>, int> sounding;
    // Reads a variable-length quantity, seven bits a byte with the high bit saying that more
    // follow: 0x81 0x48 gives 1 << 7 | 0x48 = 200. A fourth byte that still has the high bit set
    // fails, as does reaching the chunk's end.
    auto quantity = [&](uint32_t *v) {
        *v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) return false;
            const uint8_t c = b[p++];
            *v = *v << 7 | (c & 0x7f);
            if (!(c & 0x80)) return true;
        }
        return false;
    };
    while (p < end) {
        // Checked before the next delta time is read, so even a lone byte after the end of track
        // is refused.
        if (ends) return fail("events after the end of track");
        uint32_t delta = 0;
        if (!quantity(&delta)) return fail("delta time longer than 4 bytes or cut off");
        tick += delta;
        if (p >= end) return fail("event cut off");
        MidiEvent e{tick, 0, 0, {}};
        uint8_t status = b[p];
        // Without the high bit this byte is already the first data byte, so p stays on it and the
        // previous channel status is used again.
        if (status & 0x80) {
            ++p;
        } else {
            if (!running) return fail("running status without a channel message before it");
            status = running;
        }
        e.status = status;
        if (status == meta_status) {
            if (p >= end) return fail("meta event cut off");
            e.meta_type = b[p++];
            uint32_t n = 0;
            // The length is compared with the bytes left, not added to p first; p never passes
            // end, so the subtraction cannot wrap.
            if (!quantity(&n) || n > end - p) return fail("meta length bad");
            e.data.assign(b.begin() + (long)p, b.begin() + (long)(p + n));
            p += n;
            running = 0;
            if (e.meta_type == end_of_track) {
                if (n != 0) return fail("end of track with data");
                ++ends;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t n = 0;
            if (!quantity(&n) || n > end - p) return fail("sysex length bad");
            e.data.assign(b.begin() + (long)p, b.begin() + (long)(p + n));
            p += n;
            running = 0;
        } else if (status >= 0xF0) {
            return fail("system message inside a track");
        } else {
            const int type = status >> 4;
            const size_t count = (type == program_change || type == channel_pressure) ? 1 : 2;
            if (count > end - p) return fail("channel message cut off");
            for (size_t i = 0; i < count; ++i) {
                if (b[p] & 0x80) return fail("data byte with the high bit set");
                e.data.push_back(b[p++]);
            }
            running = status;
            // Notes are counted per channel and pitch, so a note-off on another channel ends
            // nothing here.
            const std::pair<int, int> key{status & 0x0f, e.data[0]};
            // A note-on with velocity 0 counts as a note-off. An off with nothing sounding is
            // ignored, which keeps the count from going below zero and cancelling a later note-on.
            if (type == note_on && e.data[1] > 0)
                ++sounding[key];
            else if ((type == note_off || type == note_on) && sounding[key] > 0)
                --sounding[key];
        }
        events->push_back(e);
    }
    // A second end of track was refused in the loop, so this catches a track with none, an empty
    // chunk included.
    if (ends != 1) return fail("track without exactly one end of track");
    if (notes == Notes::must_end)
        for (const auto &s : sounding)
            if (s.second != 0) return fail("a note is never switched off");
    return true;
}

} // namespace

MidiFile read_midi(const std::vector<uint8_t> &b, Notes notes)
{
    MidiFile m;
    // Returns a copy of what has been read so far, so header fields and earlier tracks can still
    // be looked at after a failure.
    auto fail = [&m](const std::string &why) {
        if (m.problem.empty()) m.problem = why;
        return m;
    };
    if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0) return fail("no MThd");
    if (big_endian(b, 4, 4) != 6) return fail("MThd length is not 6");
    m.format = (int)big_endian(b, 8, 2);
    m.track_count = (int)big_endian(b, 10, 2);
    m.division = (int)big_endian(b, 12, 2);
    if (m.format > 2) return fail("format above 2");
    // Above 32767 the top bit is set, which in the standard means SMPTE time instead of ticks per
    // quarter note.
    if (m.division < 1 || m.division > 32767) return fail("division outside 1..32767");
    size_t pos = 14;
    while (pos < b.size()) {
        // Fewer than eight bytes left cannot hold a chunk header, so short trailing bytes fail
        // here too.
        if (b.size() - pos < 8 || std::memcmp(&b[pos], "MTrk", 4) != 0) return fail("chunk is not MTrk");
        const uint32_t length = big_endian(b, pos + 4, 4);
        if (length > b.size() - pos - 8) return fail("track length runs past the file");
        const size_t end = pos + 8 + length;
        std::vector<MidiEvent> events;
        std::string problem;
        if (!walk_track(b, pos + 8, end, notes, &events, &problem)) return fail(problem);
        m.tracks.push_back(events);
        m.track_bytes.emplace_back(b.begin() + (long)(pos + 8), b.begin() + (long)end);
        pos = end;
    }
    if ((int)m.tracks.size() != m.track_count) return fail("track count differs from the header");
    return m;
}

MidiFile read_midi_file(const std::string &path, Notes notes)
{
    return read_midi(audio_files::read_bytes(path), notes);
}

std::vector<ChannelMessage> channel_messages(const std::vector<MidiEvent> &track)
{
    std::vector<ChannelMessage> out;
    // Needs at least one data byte in each channel event; program changes and channel pressure
    // have just that one and get -1 as their second.
    for (const MidiEvent &e : track)
        if (e.status < 0xF0) out.push_back({e.tick, e.status, e.data[0], e.data.size() > 1 ? e.data[1] : -1});
    return out;
}

std::vector<TrackNote> track_notes(const std::vector<MidiEvent> &track)
{
    std::vector<TrackNote> notes;
    // Holds positions in notes, not pointers, because push_back may move the elements. The key is
    // the pitch alone, whatever the channel.
    std::map<int, size_t> open;
    for (const ChannelMessage &c : channel_messages(track)) {
        const int type = c.status >> 4;
        if (type == note_on && c.b > 0) {
            open[c.a] = notes.size();
            // The off tick starts equal to the on tick, so a note that is never switched off reads
            // as having no length. Notes stay in the order of their note-ons.
            notes.push_back({c.tick, c.tick, c.a, c.b});
        } else if ((type == note_off || type == note_on) && open.count(c.a)) {
            notes[open[c.a]].off = c.tick;
            open.erase(c.a);
        }
    }
    return notes;
}

std::vector<std::string> track_texts(const std::vector<MidiEvent> &track)
{
    std::vector<std::string> texts;
    for (const MidiEvent &e : track)
        if (e.status == meta_status && e.meta_type >= 1 && e.meta_type <= 7)
            texts.push_back(std::to_string(e.meta_type) + ":" + std::string(e.data.begin(), e.data.end()));
    return texts;
}

} // namespace midi_file
