// MIDI-as-CSV records to Standard MIDI File chunks. Each track's bytes are
// collected in memory and written as one chunk at its End_track; channel
// events use running status.
#include "csvmidi/csvmidi.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "csvmidi/csv_reader.h"

namespace {

// Turns parsed CSV records into header and track chunks. csvmidi_write_file pulls in the lines one
// by one and gives those that are not blank to record, which reads the three leading fields,
// checks track state and time order, and passes in-track records to event. The encoder chosen
// there reads the remaining fields and appends the delta time and the event bytes to the track
// buffer. end_track writes that buffer out behind its length and resets the per-track state. One
// conversion object carries the state from record to record, and the first record that fails ends
// the loop.
const char *const program_name = "csvmidi";
const size_t track_initial = 16384;
const size_t track_step = 16384;
// 2^28 - 1, that is four groups of seven bits. put_quantity stores no more than four groups, so
// larger values have to be refused before they reach it.
const long max_quantity = 268435455; // the largest four-byte variable-length quantity

// The values double as indexes into record_names, so a new type needs its name at the same
// position there and a case in event.
enum record_type {
    REC_HEADER,
    REC_START_TRACK,
    REC_END_TRACK,
    REC_END_OF_FILE,
    REC_NOTE_OFF,
    REC_NOTE_ON,
    REC_POLY_AFTERTOUCH,
    REC_CONTROL,
    REC_PROGRAM,
    REC_CHANNEL_AFTERTOUCH,
    REC_PITCH_BEND,
    REC_SYSEX,
    REC_SYSEX_PACKET,
    REC_SEQUENCE_NUMBER,
    REC_TEXT,
    REC_COPYRIGHT,
    REC_TITLE,
    REC_INSTRUMENT_NAME,
    REC_LYRIC,
    REC_MARKER,
    REC_CUE_POINT,
    REC_CHANNEL_PREFIX,
    REC_MIDI_PORT,
    REC_TEMPO,
    REC_SMPTE_OFFSET,
    REC_TIME_SIGNATURE,
    REC_KEY_SIGNATURE,
    REC_SEQUENCER_SPECIFIC,
    REC_UNKNOWN_META,
    REC_COUNT
};

// Matched without regard to letter case, in the order of record_type.
const char *const record_names[REC_COUNT] = {
    "Header",
    "Start_track",
    "End_track",
    "End_of_file",
    "Note_off_c",
    "Note_on_c",
    "Poly_aftertouch_c",
    "Control_c",
    "Program_c",
    "Channel_aftertouch_c",
    "Pitch_bend_c",
    "System_exclusive",
    "System_exclusive_packet",
    "Sequence_number",
    "Text_t",
    "Copyright_t",
    "Title_t",
    "Instrument_name_t",
    "Lyric_t",
    "Marker_t",
    "Cue_point_t",
    "Channel_prefix",
    "MIDI_port",
    "Tempo",
    "SMPTE_offset",
    "Time_signature",
    "Key_signature",
    "Sequencer_specific",
    "Unknown_meta_event",
};

// length bytes are in use out of size allocated. The block is kept from one track to the next;
// only length goes back to 0.
struct track_buffer {
    uint8_t *bytes;
    size_t size;
    size_t length;
};

// Starts out zeroed. track_number has a meaning only while track_open is set; time is the absolute
// time of the current record, previous_time that of the last event given a delta in this track.
struct conversion {
    csv_reader csv;
    FILE *out;
    track_buffer track;
    bool track_open;
    long track_number;
    long time;
    long previous_time;
    int last_status; // 0: none remembered
    bool header_seen;
    // Set by an End_of_file record. Reading goes on to the end of the input, and the flag is
    // looked at only then.
    bool end_seen;
    int tracks_written;
};

// Outcome of one record.
enum step { STEP_OK, STEP_LINE_ERROR, STEP_WRITE_ERROR };

// The loop stops at the first terminator in either string, and the final comparison holds only if
// both ended there, so a mere prefix such as "Text" does not match "Text_t". The casts matter
// because tolower is undefined for negative char values other than EOF.
bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Returns the index of the name, which is also its record_type value, or -1 for an unknown name.
int find_record(const char *name)
{
    for (int i = 0; i < REC_COUNT; ++i)
        if (same_ignoring_case(name, record_names[i])) return i;
    return -1;
}

// Makes room for `needed` more bytes plus one spare, growing in whole steps. With length 16380,
// size 16384 and needed 4, the sum 16385 is too large and the size becomes 32768. Running out of
// memory ends the process with status 2, so callers have no failure to handle.
void track_reserve(track_buffer *t, size_t needed)
{
    if (t->length + needed + 1 <= t->size) return;
    size_t size = t->size;
    while (t->length + needed + 1 > size) size += track_step;
    // realloc may move the block, so a pointer into the old bytes must not be kept across any call
    // that appends.
    uint8_t *grown = static_cast<uint8_t *>(realloc(t->bytes, size));
    if (!grown) {
        fprintf(stderr, "%s: Unable to allocate memory to expand track buffer to %zu bytes.\n",
                program_name, size);
        exit(2);
    }
    t->bytes = grown;
    t->size = size;
}

void put_byte(track_buffer *t, unsigned value)
{
    track_reserve(t, 1);
    t->bytes[t->length++] = static_cast<uint8_t>(value);
}

void put_bytes(track_buffer *t, const void *data, size_t n)
{
    track_reserve(t, n);
    memcpy(t->bytes + t->length, data, n);
    t->length += n;
}

// Seven bits per byte, most significant group first, high bit on all but
// the last byte.
void put_quantity(track_buffer *t, unsigned long value)
{
    uint8_t groups[4];
    int n = 0;
    // The groups come out lowest first and are then written in reverse. 200 splits into 0x48 and
    // 0x01 and is written as 0x81 0x48. Testing at the end of the loop makes 0 yield one group, so
    // it is still written as a single 0x00 byte.
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7Fu);
        value >>= 7;
    } while (value != 0 && n < 4);
    while (n > 1) put_byte(t, groups[--n] | 0x80u);
    put_byte(t, groups[0]);
}

// A short write counts as a failure. Success only means that the stream took the bytes; the flush
// in csvmidi_write_file settles whether they got through.
bool write_out(conversion *c, const void *data, size_t n)
{
    if (n == 0) return true;
    if (fwrite(data, 1, n, c->out) == n) return true;
    fprintf(stderr, "%s: Unable to write MIDI output stream.\n", program_name);
    return false;
}

// Shifting gives the big-endian order of the file format whatever the byte order of the host.
void store_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void store_be16(uint8_t *p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Reads a numeric field and checks its range; reports and returns false
// otherwise.
bool read_value(conversion *c, int field_number, long minimum, long maximum, const char *label,
                long *value)
{
    // field_number serves the messages only. The scanner moves forward through the line, so
    // callers must ask for their fields in order and without gaps.
    if (!csv_scan_field(&c->csv)) {
        csv_line_error(&c->csv, "Missing field %d.", field_number);
        return false;
    }
    if (!csv_parse_long(c->csv.field, value)) {
        csv_line_error(&c->csv, "Invalid field %d.", field_number);
        return false;
    }
    return csv_check_range(&c->csv, *value, minimum, maximum, label);
}

// Track and time fields read non-numeric text as 0.
long number_or_zero(const char *text)
{
    long v;
    return csv_parse_long(text, &v) ? v : 0;
}

// Appends the delta time since the track's previous event. Deltas beyond
// four bytes cannot be encoded and stop the conversion.
bool put_delta(conversion *c)
{
    // Events at ticks 480 and 960 give a delta of 480, stored as 0x83 0x60. previous_time moves on
    // only once the delta has been accepted.
    long delta = c->time - c->previous_time;
    if (!csv_check_range(&c->csv, delta, 0, max_quantity, "Field 2 (delta time)")) return false;
    put_quantity(&c->track, static_cast<unsigned long>(delta));
    c->previous_time = c->time;
    return true;
}

// Leaves the status byte out when it equals the previous one: two note-ons on channel 0 in a row
// share one 0x90. The encoders of meta and system-exclusive events set last_status to a value no
// channel event uses, which forces the next channel event to write its status again.
void put_status(conversion *c, unsigned status)
{
    if (static_cast<int>(status) != c->last_status) put_byte(&c->track, status);
    c->last_status = static_cast<int>(status);
}

// Goes straight to the output instead of through the track buffer, since its size is fixed: four
// type bytes, the length 6 and three 16-bit values, 14 bytes in all.
step write_header(conversion *c)
{
    long format, tracks, division;
    if (!read_value(c, 4, 0, 2, "Field 4 (format)", &format) ||
        !read_value(c, 5, 0, 65535, "Field 5 (number of tracks)", &tracks) ||
        !read_value(c, 6, 0, 65535, "Field 6 (pulses per quarter note)", &division))
        return STEP_LINE_ERROR;
    uint8_t chunk[14] = {'M', 'T', 'h', 'd'};
    store_be32(chunk + 4, 6);
    store_be16(chunk + 8, static_cast<unsigned>(format));
    store_be16(chunk + 10, static_cast<unsigned>(tracks));
    store_be16(chunk + 12, static_cast<unsigned>(division));
    if (!write_out(c, chunk, sizeof chunk)) return STEP_WRITE_ERROR;
    c->header_seen = true;
    printf("Format %d MIDI file. %d tracks, %d ticks per quarter note.\n", static_cast<int>(format),
           static_cast<int>(tracks), static_cast<int>(division));
    return STEP_OK;
}

// The chunk length stands before the data and is known only now, which is why the track is held in
// memory: the output never needs to seek back. The end marker takes a delta time like any other
// event and counts towards the length.
step end_track(conversion *c)
{
    if (!put_delta(c)) return STEP_LINE_ERROR;
    const uint8_t end[3] = {0xFF, 0x2F, 0x00};
    put_bytes(&c->track, end, sizeof end);
    uint8_t chunk[8] = {'M', 'T', 'r', 'k'};
    store_be32(chunk + 4, static_cast<uint32_t>(c->track.length));
    if (!write_out(c, chunk, sizeof chunk) || !write_out(c, c->track.bytes, c->track.length))
        return STEP_WRITE_ERROR;
    // The number printed counts the chunks written so far; it is not the track number from the
    // CSV.
    printf("Track %d: %ld bytes\n", ++c->tracks_written, static_cast<long>(c->track.length));
    c->track_open = false;
    c->track.length = 0;
    // Also needed outside tracks: record compares the time of an End_of_file record with
    // previous_time, and that record may well carry time 0 after a long track.
    c->previous_time = 0;
    c->last_status = 0;
    return STEP_OK;
}

// Note-off, note-on, poly aftertouch and control change: status, two bytes.
step channel_event_2(conversion *c, unsigned kind)
{
    long channel, note, value;
    // put_delta stands last in the chain, so it runs only when every field has passed and a
    // rejected record leaves the track buffer as it was.
    if (!read_value(c, 4, 0, 15, "Field 4 (channel)", &channel) ||
        !read_value(c, 5, 0, 127, "Field 5 (note number)", &note) ||
        !read_value(c, 6, 0, 127, "Field 6 (value)", &value) || !put_delta(c))
        return STEP_LINE_ERROR;
    // The kind fills the upper four bits and the channel the lower four: 0x90 with channel 3 gives
    // 0x93.
    put_status(c, kind | static_cast<unsigned>(channel));
    put_byte(&c->track, static_cast<unsigned>(note));
    put_byte(&c->track, static_cast<unsigned>(value));
    return STEP_OK;
}

// Program change and channel aftertouch: status, one byte.
step channel_event_1(conversion *c, unsigned kind)
{
    long channel, value;
    if (!read_value(c, 4, 0, 15, "Field 4 (channel)", &channel) ||
        !read_value(c, 5, 0, 127, "Field 5 (value)", &value) || !put_delta(c))
        return STEP_LINE_ERROR;
    put_status(c, kind | static_cast<unsigned>(channel));
    put_byte(&c->track, static_cast<unsigned>(value));
    return STEP_OK;
}

// The 14-bit value is split into two data bytes, the low seven bits first. The centre value 8192
// becomes 0x00 0x40.
step pitch_bend(conversion *c)
{
    long channel, value;
    if (!read_value(c, 4, 0, 15, "Field 4 (channel)", &channel) ||
        !read_value(c, 5, 0, 16383, "Field 5 (value)", &value) || !put_delta(c))
        return STEP_LINE_ERROR;
    put_status(c, 0xE0u | static_cast<unsigned>(channel));
    put_byte(&c->track, static_cast<unsigned>(value) & 0x7Fu);
    put_byte(&c->track, (static_cast<unsigned>(value) >> 7) & 0x7Fu);
    return STEP_OK;
}

// Length-prefixed data: every data field is checked to be present and
// numeric before anything reaches the track.
step data_event(conversion *c, const uint8_t *prefix, size_t prefix_length, int length_field,
                const char *length_label, const char *byte_label, unsigned status_after)
{
    long length;
    // The length comes from the input and may be as large as 268435455, so the fields are counted
    // before memory is reserved for them. The check consumes nothing, and the loop below scans the
    // same fields again.
    if (!read_value(c, length_field, 0, max_quantity, length_label, &length) ||
        !csv_check_data_fields(&c->csv, length, length_field + 1) || !put_delta(c))
        return STEP_LINE_ERROR;
    put_bytes(&c->track, prefix, prefix_length);
    put_quantity(&c->track, static_cast<unsigned long>(length));
    // Grows the buffer once for the whole event; the put_byte calls in the loop then find enough
    // room.
    track_reserve(&c->track, static_cast<size_t>(length));
    for (long k = 0; k < length; ++k) {
        long value;
        // The range of a byte is tested only here, after the prefix and length were appended. A
        // bad value therefore leaves a partial event in the buffer, but it also ends the
        // conversion, and an unfinished track is not written.
        if (!read_value(c, length_field + 1 + static_cast<int>(k), 0, 255, byte_label, &value))
            return STEP_LINE_ERROR;
        put_byte(&c->track, static_cast<unsigned>(value));
    }
    c->last_status = static_cast<int>(status_after);
    return STEP_OK;
}

step text_event(conversion *c, unsigned meta_type)
{
    if (!csv_scan_field(&c->csv)) {
        csv_line_error(&c->csv, "Missing field 4.");
        return STEP_LINE_ERROR;
    }
    // put_delta scans no field, so csv.field still holds the text afterwards. An empty text is
    // written with length 0 and no data.
    if (!put_delta(c)) return STEP_LINE_ERROR;
    // The text ends at its first 0 byte.
    size_t length = strlen(c->csv.field);
    put_byte(&c->track, 0xFF);
    put_byte(&c->track, meta_type);
    put_quantity(&c->track, static_cast<unsigned long>(length));
    put_bytes(&c->track, c->csv.field, length);
    c->last_status = 0xFF;
    return STEP_OK;
}

// Meta events of fixed length: each byte a numeric field 0..255.
step fixed_meta(conversion *c, unsigned meta_type, const char *const *labels, int count)
{
    // Sized for the longest user, the SMPTE offset with its five fields; count must not exceed it.
    // The values wait here because the delta time has to precede the event in the track.
    uint8_t data[5];
    for (int i = 0; i < count; ++i) {
        long v;
        if (!read_value(c, 4 + i, 0, 255, labels[i], &v)) return STEP_LINE_ERROR;
        data[i] = static_cast<uint8_t>(v);
    }
    if (!put_delta(c)) return STEP_LINE_ERROR;
    put_byte(&c->track, 0xFF);
    put_byte(&c->track, meta_type);
    put_byte(&c->track, static_cast<unsigned>(count));
    put_bytes(&c->track, data, static_cast<size_t>(count));
    c->last_status = 0xFF;
    return STEP_OK;
}

// Writes the value in `bytes` bytes, most significant first, so maximum must fit into that many. A
// tempo of 500000 is 0x07A120 and goes out as 0x07 0xA1 0x20 with shifts of 16, 8 and 0.
step meta_value(conversion *c, unsigned meta_type, int bytes, long maximum, const char *label)
{
    long v;
    if (!read_value(c, 4, 0, maximum, label, &v) || !put_delta(c)) return STEP_LINE_ERROR;
    put_byte(&c->track, 0xFF);
    put_byte(&c->track, meta_type);
    put_byte(&c->track, static_cast<unsigned>(bytes));
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        put_byte(&c->track, (static_cast<unsigned long>(v) >> shift) & 0xFFu);
    c->last_status = 0xFF;
    return STEP_OK;
}

// Both fields are checked before the delta is added. The mode must be the whole word "major" or
// "minor", in any letter case.
step key_signature(conversion *c)
{
    long key;
    if (!read_value(c, 4, -7, 7, "Field 4 (key)", &key)) return STEP_LINE_ERROR;
    if (!csv_scan_field(&c->csv)) {
        csv_line_error(&c->csv, "Missing field 5.");
        return STEP_LINE_ERROR;
    }
    int minor;
    if (same_ignoring_case(c->csv.field, "major")) {
        minor = 0;
    } else if (same_ignoring_case(c->csv.field, "minor")) {
        minor = 1;
    } else {
        csv_line_error(&c->csv, "Field 5 has invalid major/minor indicator: \"%s\".", c->csv.field);
        return STEP_LINE_ERROR;
    }
    if (!put_delta(c)) return STEP_LINE_ERROR;
    const uint8_t prefix[3] = {0xFF, 0x59, 0x02};
    put_bytes(&c->track, prefix, sizeof prefix);
    // Negative keys are stored as a two's complement byte: -3 becomes 0xFD.
    put_byte(&c->track, static_cast<uint8_t>(static_cast<int8_t>(key)));
    put_byte(&c->track, static_cast<unsigned>(minor));
    c->last_status = 0xFF;
    return STEP_OK;
}

// Picks the encoder for a record inside an open track; record has already checked the track number
// and the time order, and the scanner stands before field 4.
step event(conversion *c, int type)
{
    static const char *const smpte_labels[5] = {"Field 4 (hour)", "Field 5 (minute)",
                                                "Field 6 (second)", "Field 7 (frame)",
                                                "Field 8 (frame fraction)"};
    static const char *const time_signature_labels[4] = {"Field 4 (numerator)",
                                                         "Field 5 (denominator)", "Field 6 (click)",
                                                         "Field 7 (notes per quarter)"};
    // First bytes of the length-prefixed events; data_event copies them ahead of the length.
    static const uint8_t sysex[1] = {0xF0};
    static const uint8_t sysex_packet[1] = {0xF7};
    static const uint8_t sequencer[2] = {0xFF, 0x7F};
    switch (type) {
    case REC_END_TRACK: return end_track(c);
    case REC_NOTE_OFF: return channel_event_2(c, 0x80);
    case REC_NOTE_ON: return channel_event_2(c, 0x90);
    case REC_POLY_AFTERTOUCH: return channel_event_2(c, 0xA0);
    case REC_CONTROL: return channel_event_2(c, 0xB0);
    case REC_PROGRAM: return channel_event_1(c, 0xC0);
    case REC_CHANNEL_AFTERTOUCH: return channel_event_1(c, 0xD0);
    case REC_PITCH_BEND: return pitch_bend(c);
    case REC_SYSEX:
        return data_event(c, sysex, 1, 4, "Field 4 (length)", "Field 4 (sysex data byte)", 0xF0);
    case REC_SYSEX_PACKET:
        return data_event(c, sysex_packet, 1, 4, "Field 4 (length)", "Field 4 (sysex data byte)",
                          0xF7);
    case REC_SEQUENCE_NUMBER: return meta_value(c, 0x00, 2, 65535, "Field 4 (sequence number)");
    case REC_TEXT: return text_event(c, 0x01);
    case REC_COPYRIGHT: return text_event(c, 0x02);
    case REC_TITLE: return text_event(c, 0x03);
    case REC_INSTRUMENT_NAME: return text_event(c, 0x04);
    case REC_LYRIC: return text_event(c, 0x05);
    case REC_MARKER: return text_event(c, 0x06);
    case REC_CUE_POINT: return text_event(c, 0x07);
    case REC_CHANNEL_PREFIX: return meta_value(c, 0x20, 1, 255, "Field 4 (number)");
    case REC_MIDI_PORT: return meta_value(c, 0x21, 1, 255, "Field 4 (number)");
    case REC_TEMPO: return meta_value(c, 0x51, 3, 16777215, "Field 4 (value)");
    case REC_SMPTE_OFFSET: return fixed_meta(c, 0x54, smpte_labels, 5);
    case REC_TIME_SIGNATURE: return fixed_meta(c, 0x58, time_signature_labels, 4);
    case REC_KEY_SIGNATURE: return key_signature(c);
    case REC_SEQUENCER_SPECIFIC:
        return data_event(c, sequencer, 2, 4, "Field 4 (length)", "Field 4 (sequencer data byte)",
                          0xFF);
    // The meta type takes field 4, so the length moves to field 5 and the data starts at field 6.
    case REC_UNKNOWN_META: {
        long meta_type;
        if (!read_value(c, 4, 0, 255, "Field 4 (unknown meta type)", &meta_type))
            return STEP_LINE_ERROR;
        const uint8_t prefix[2] = {0xFF, static_cast<uint8_t>(meta_type)};
        return data_event(c, prefix, 2, 5, "Field 5 (unknown meta length)",
                          "Unknown meta data byte", 0xFF);
    }
    // Header, Start_track and End_of_file are dealt with in record and do not come here.
    default: return STEP_OK;
    }
}

// Fields are read strictly from left to right. Records that change the track state are handled
// first, then come the checks shared by events and file-level records, and event runs last.
step record(conversion *c)
{
    csv_reader *r = &c->csv;
    long track = 0;
    // A missing or non-numeric track field counts as track 0.
    if (csv_scan_field(r)) track = number_or_zero(r->field);
    if (!csv_check_range(r, track, 0, 65535, "Field 1 (track)")) return STEP_LINE_ERROR;
    if (!csv_scan_field(r)) {
        csv_line_error(r, "Missing absolute time (field 2).");
        return STEP_LINE_ERROR;
    }
    c->time = number_or_zero(r->field);
    if (!csv_check_range(r, c->time, 0, 2147483647L, "Field 2 (time)")) return STEP_LINE_ERROR;
    if (!csv_scan_field(r)) {
        csv_line_error(r, "Missing record type (field 3).");
        return STEP_LINE_ERROR;
    }
    int type = find_record(r->field);
    if (type < 0) {
        csv_line_error(r, "Unknown record type: \"%s\".", r->field);
        return STEP_LINE_ERROR;
    }

    if (type == REC_HEADER) {
        if (c->header_seen) {
            csv_line_error(r, "Duplicate header record.");
            return STEP_LINE_ERROR;
        }
        step s = write_header(c);
        if (s != STEP_OK) return s;
    } else if (type == REC_START_TRACK) {
        if (c->track_open) {
            csv_line_error(r, "Previous track end missing.");
            return STEP_LINE_ERROR;
        }
        c->track_open = true;
        c->track_number = track;
        // Deltas count from tick 0, not from the time given in the Start_track record, which is
        // range-checked but otherwise unused.
        c->previous_time = 0;
        c->last_status = 0;
        c->track.length = 0;
        return STEP_OK;
    } else if (type == REC_END_OF_FILE) {
        c->end_seen = true;
        if (c->track_open) {
            csv_line_error(r, "Last track end missing.");
            return STEP_LINE_ERROR;
        }
    }

    // An open flag, not track number 0, says whether a track is open:
    // outside one only the file-level records (on track 0) belong.
    if (c->track_open) {
        if (track != c->track_number) {
            csv_line_error(r, "Incorrect track number in event.");
            return STEP_LINE_ERROR;
        }
    } else if (track != 0 || (type != REC_HEADER && type != REC_END_OF_FILE)) {
        csv_line_error(r, "EVENT not within track.");
        return STEP_LINE_ERROR;
    }
    // Equal times pass and give a delta of 0, as for the notes of a chord. This test also keeps
    // the delta in put_delta from being negative.
    if (c->time < c->previous_time) {
        csv_line_error(r, "Events out of order; this event is before the previous.");
        return STEP_LINE_ERROR;
    }
    if (type == REC_HEADER || type == REC_END_OF_FILE) return STEP_OK;
    return event(c, type);
}

} // namespace

int csvmidi_write_file(FILE *csv, FILE *midi)
{
    if (!csv) {
        fprintf(stderr, "Unable to to access CSV input stream.\n");
        return CSVMIDI_STREAM_ERROR;
    }
    if (!midi) {
        fprintf(stderr, "Unable to to access MIDI output stream.\n");
        return CSVMIDI_STREAM_ERROR;
    }
    conversion c;
    // Must come before the track buffer and the reader are set up, as it would wipe their
    // pointers. Zero is the right start for the flags, the times and last_status.
    memset(&c, 0, sizeof c);
    c.out = midi;
    c.track.bytes = static_cast<uint8_t *>(malloc(track_initial));
    if (!c.track.bytes) {
        perror("csvmidi_write_file");
        abort();
    }
    c.track.size = track_initial;
    csv_reader_open(&c.csv, csv);

    int result = CSVMIDI_OK;
    while (result == CSVMIDI_OK && csv_read_line(&c.csv)) {
        if (csv_line_is_blank(&c.csv)) continue;
        step s = record(&c);
        if (s == STEP_LINE_ERROR) result = CSVMIDI_LINE_ERROR;
        if (s == STEP_WRITE_ERROR) result = CSVMIDI_WRITE_ERROR;
    }
    // csv_read_line returns false both at the end of the input and on a read error; the flag tells
    // the two apart.
    if (result == CSVMIDI_OK && c.csv.read_error) {
        fprintf(stderr, "%s: Unable to read CSV input stream.\n", program_name);
        result = CSVMIDI_STREAM_ERROR;
    }
    if (result == CSVMIDI_OK && !c.end_seen) {
        fprintf(stderr, " Missing END_OF_FILE record.\n");
        result = CSVMIDI_NO_END_OF_FILE;
    }
    // Buffered writes fail for certain only here (a full disk shows at the
    // flush).
    if ((result == CSVMIDI_OK || result == CSVMIDI_NO_END_OF_FILE) &&
        (fflush(midi) != 0 || ferror(midi))) {
        fprintf(stderr, "%s: Unable to write MIDI output stream.\n", program_name);
        result = CSVMIDI_WRITE_ERROR;
    }

    // Failures after the set-up only change result and do not return early, so both buffers are
    // released here on each of these paths.
    csv_reader_close(&c.csv);
    free(c.track.bytes);
    return result;
}
