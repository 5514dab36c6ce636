/*
 * Writes the results of an analysis in the format that the output path's extension selects: a note
 * list, MIDI-as-CSV, or MIDI for everything else. MIDI takes the CSV route too: the same text goes
 * to a temporary file, which is rewound and converted into the output. Every output is built under
 * a temporary name and must end in a commit or a discard. CSV and MIDI outputs are joined by a
 * text side file giving tempo, key and the tracks included.
 */
#include "core/writers.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "core/instance_recognizers.h"
#include "core/instruments.h"
#include "core/output_file.h"
#include "csvmidi/csvmidi.h"
#include "theory/theory.h"

namespace {

// Searches for the dot only after the last slash, so "a.b/song" has no extension. The result
// points into `path`; "song." gives an empty string, not null.
const char *extension_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    const char *dot = strrchr(base, '.');
    return dot ? dot + 1 : nullptr;
}

void key_name(const ombrel_key &key, char *buffer, size_t size)
{
    if (key_is_none(&key)) {
        buffer[0] = '\0';
        return;
    }
    snprintf(buffer, size, "%s%s", key_tonic_name(key.mode, key.tonic_index), key_mode_suffix(key.mode));
}

// What the event tracks share: the stream, the track number that starts each line, and the factor
// from milliseconds to ticks.
struct track_writer {
    FILE *out;
    int32_t number;
    float ticks_per_ms;
};

// Maps a level of 0 to 1 onto 0 to 127 and truncates: level 0.5 gives 63 with exponent 1 and 31
// with exponent 2.
int velocity_of(float level, float exponent)
{
    // NaN clamps to 0 rather than reaching the int conversion.
    return (int)(127.0f * powf(fminf(fmaxf(level, 0.0f), 1.0f), exponent));
}

// One event track: title, instrument, program, then the notes' events in
// time order. Frees `notes`.
void write_event_track(const track_writer &t, const char *title, const char *instrument,
                       int32_t channel, int32_t program, ombrel_list *notes, float start_ms,
                       float end_ms, bool floor_ticks, bool beat_velocity, float exponent,
                       int32_t fixed_note)
{
    fprintf(t.out, "%i, %i, Start_track\n", t.number, 0);
    fprintf(t.out, "%i, %i, Title_t, \"%s\"\n", t.number, 0, title);
    fprintf(t.out, "%i, %i, Instrument_name_t, \"%s\"\n", t.number, 0, instrument);
    fprintf(t.out, "%i, %i, Program_c, %i, %i\n", t.number, 0, channel, program);
    ombrel_list *events = notes_to_events(notes, start_ms, end_ms);
    sort_list(events, compare_events);
    int last_tick = 0;
    for (const ombrel_node *node = events->head; node; node = node->next) {
        const ombrel_note_event *e = static_cast<const ombrel_note_event *>(node->data);
        const float ticks = e->time * t.ticks_per_ms;
        // A position of 10.7 ticks becomes 10 when flooring and 11 when rounding.
        const int tick = floor_ticks ? (int)floorf(ticks) : (int)roundf(ticks);
        // A fixed_note of 0 or more replaces the pitch of every event; -1 keeps each event's own
        // note.
        const int note = fixed_note >= 0 ? fixed_note : e->note;
        if (e->type == OMBREL_NOTE_OFF) {
            fprintf(t.out, "%i, %i, Note_off_c, %i, %i, 0\n", t.number, tick, channel, note);
        } else {
            // Beat levels are already velocities and are only cast; other levels pass through the
            // velocity curve.
            const int velocity = beat_velocity ? (int)e->level : velocity_of(e->level, exponent);
            fprintf(t.out, "%i, %i, Note_on_c, %i, %i, %i\n", t.number, tick, channel, note, velocity);
        }
        last_tick = tick;
    }
    // The track ends at the tick of its last event, or at 0 when it has no events.
    fprintf(t.out, "%i, %i, End_track\n", t.number, last_tick);
    free_list(events);
    free_list(notes);
}

void write_csv(ombrel_instance *in, FILE *out, float start_ms, float end_ms)
{
    const ombrel_settings &s = in->settings;
    const bool keyed = !key_is_none(&s.key);
    // The header comes first, so the tracks are counted ahead. These conditions must match the
    // blocks below: with a key and a melody the count is 4, and those two tracks get numbers 3 and
    // 4.
    const int tracks = 2 + (keyed ? 1 : 0) + (s.meter ? 1 : 0) + (s.notes ? 1 : 0) +
                       (s.melody ? 1 : 0) + (s.chords ? 1 : 0);
    fprintf(out, "0, 0, Header, %i, %i, %i\n", 1, tracks, s.ppq);

    fprintf(out, "1, 0, Start_track\n");
    fprintf(out, "1, 0, Title_t, \"%s\"\n", "Time signature");
    // In MIDI the denominator is a power of two, so 4, 2 means 4/4; the 24 is clocks per metronome
    // click and the 8 is thirty-second notes per quarter note.
    fprintf(out, "1, 0, Time_signature, 4, 2, 24, 8\n");
    fprintf(out, "1, 0, End_track\n");

    fprintf(out, "2, 0, Start_track\n");
    fprintf(out, "2, 0, Title_t, \"%s\"\n", "Tempo");
    // Tempo is stored as microseconds per quarter note: 120 bpm gives 500000. s.tempo must be
    // above 0.
    fprintf(out, "2, 0, Tempo, %i\n", (int)round(60000000.0 / (double)s.tempo));
    fprintf(out, "2, 0, End_track\n");

    // The constant is 1/60000, minutes per millisecond. With tick_exponent 2 the power is 1, so
    // 120 bpm at 480 ppq gives 0.96 ticks per ms; each further step of the exponent doubles that.
    const float ticks_per_ms =
        powf(2.0f, (float)(s.tick_exponent - 2)) * (float)s.tempo * ((float)s.ppq * 1.6666667e-5f);
    // Ticks of key sections count from here; a negative start counts as 0.
    const float origin = fmaxf(start_ms, 0.0f);
    int32_t number = 3;
    if (keyed) {
        fprintf(out, "%i, %i, Start_track\n", number, 0);
        fprintf(out, "%i, %i, Title_t, \"%s\"\n", number, 0, "Key signature");
        // The field counts sharps, or flats when negative: tonic index 5 gives 0, and index 3
        // gives -2, two flats.
        fprintf(out, "%i, %i, Key_signature, %i, %s\n", number, 0, s.key.tonic_index - 5,
                s.key.mode == 1 ? "minor" : "major");
        int last_tick = 0;
        if (s.key_detection && in->key_sections) {
            for (const ombrel_node *node = in->key_sections->head; node; node = node->next) {
                const ombrel_section *section = static_cast<const ombrel_section *>(node->data);
                // Sections that end at or before the start are dropped. One that straddles it is
                // clamped to it: with a start of 10000 ms, a section from 8000 to 15000 lands on
                // tick 0, and one starting at 12000 lands on 1920 at 0.96 ticks per ms.
                if (!(section->end > start_ms)) continue;
                const int tick = (int)roundf((fmaxf(section->start, start_ms) - origin) * ticks_per_ms);
                fprintf(out, "%i, %i, Key_signature, %i, %s\n", number, tick,
                        section->key.tonic_index - 5, section->key.mode == 1 ? "minor" : "major");
                last_tick = tick;
            }
        }
        fprintf(out, "%i, %i, End_track\n", number, last_tick);
        ++number;
    }

    const float exponent = s.velocity_exponent;
    if (s.meter) {
        // The number advances only inside an enabled block, which keeps track numbers consecutive
        // whichever tracks are switched off.
        const track_writer t = {out, number++, ticks_per_ms};
        // Channel 9 counts from 0 and is General MIDI's percussion channel. All beats sound as
        // note 24 and differ only in velocity.
        write_event_track(t, "Beats", gm_drum_kit_name(0), 9, 0,
                          beats_to_notes(in->beats, in->frame_ms, 0.0f, false), start_ms, end_ms,
                          false, true, exponent, 24);
    }
    if (s.notes) {
        const int32_t program = instrument_program(in->instrument_type, in->instrument->subtype);
        const track_writer t = {out, number++, ticks_per_ms};
        write_event_track(t, "Notes", gm_program_name_for_byte((int8_t)program), 0, program,
                          recognizers_note_track(in), start_ms, end_ms, false, false, exponent, -1);
    }
    if (s.chords) {
        const track_writer t = {out, number++, ticks_per_ms};
        write_event_track(t, "Chords", gm_program_name_for_byte(0), 0, 0,
                          recognizers_chord_track(in), start_ms, end_ms, false, false, exponent, -1);
    }
    if (s.melody) {
        const track_writer t = {out, number++, ticks_per_ms};
        write_event_track(t, "Melody", gm_program_name_for_byte(0), 0, 0,
                          melody_transpose_notes(in->melody_notes, s.transposition), start_ms,
                          end_ms, true, false, exponent, -1);
    }
    fprintf(out, "0, 0, End_of_file\n");
}

// Sorts in->notes in place, then prints onset, end, note and level per line. A null list leaves
// the file empty and still counts as success; a failed write shows up when the caller commits.
int write_note_list(ombrel_instance *in, FILE *out)
{
    if (in->notes) {
        sort_list(in->notes, compare_recognized_notes);
        for (const ombrel_node *node = in->notes->head; node; node = node->next) {
            const ombrel_recognized_note *n = static_cast<const ombrel_recognized_note *>(node->data);
            fprintf(out, "Note %10.3f %10.3f %3d %.2f\n", n->onset, n->onset + n->duration, n->note,
                    n->level);
        }
    }
    return OMBREL_OK;
}

} // namespace

// Case does not matter, so "Song.CSV" is CSV. A null path, a missing extension or an unknown one
// means MIDI.
int32_t output_format_for_path(const char *path)
{
    const char *extension = path ? extension_of(path) : nullptr;
    if (extension && strcasecmp(extension, "txt") == 0) return OUTPUT_NOTE_LIST;
    if (extension && strcasecmp(extension, "csv") == 0) return OUTPUT_CSV;
    return OUTPUT_MIDI;
}

// Swaps the extension for .txt, or adds it when there is none: for "out/song.mid" the stem is 8
// characters and the result "out/song.txt". A .txt path maps to itself; write_output makes no side
// file for that format.
bool side_file_path(const char *output, char *buffer, size_t size)
{
    const char *extension = extension_of(output);
    const size_t stem = extension ? (size_t)(extension - 1 - output) : strlen(output);
    const int n = snprintf(buffer, size, "%.*s.txt", (int)stem, output);
    // snprintf returns the length it wanted, without the terminator, so a result equal to `size`
    // is already cut short.
    return n > 0 && (size_t)n < size;
}

// Prints minutes, seconds and hundredths: 83450 ms gives "01:23:45".
void format_section_time(float ms, char *buffer, size_t size)
{
    const long total = (long)ms;
    snprintf(buffer, size, "%02d:%02d:%02d", (int)(total / 60000 % 60), (int)(total / 1000 % 60),
             (int)(total / 10 % 100));
}

namespace {

void write_side_lines(const ombrel_instance *in, FILE *out)
{
    const ombrel_settings &s = in->settings;
    fprintf(out, "Tempo:  %d (%s)\n", s.tempo, s.meter ? "detected" : "default");
    char name[16];
    key_name(s.key, name, sizeof name);
    // A null list counts as one section, so the branch that walks the list is entered only when
    // the list exists.
    const uint64_t sections = in->key_sections ? in->key_sections->count : 1;
    if (s.key_detection && sections > 1) {
        fprintf(out, "Key:    %s (main)", name);
        for (const ombrel_node *node = in->key_sections->head; node; node = node->next) {
            const ombrel_section *section = static_cast<const ombrel_section *>(node->data);
            char when[16], section_key[16];
            format_section_time(section->start, when, sizeof when);
            key_name(section->key, section_key, sizeof section_key);
            fprintf(out, " %s: %s", when, section_key);
        }
        fprintf(out, "\n");
    } else {
        fprintf(out, "Key:    %s (%s)\n", name, s.key_detection ? "detected" : "default");
    }
    fprintf(out, "Beats:  %s\n",
            s.meter ? (s.metrical_levels ? "included (meter)" : "included (pulse)") : "excluded");
    fprintf(out, "Notes:  %s\n", s.notes ? "included" : "excluded");
    fprintf(out, "Chords: %s\n", s.chords ? "included" : "excluded");
    fprintf(out, "Melody: %s\n", s.melody ? "included" : "excluded");
}

// Opens the side file's temporary; false after the historical message when
// it cannot be opened, which leaves the conversion's result as it is.
bool open_side_file(const char *output, output_file *side)
{
    char path[PATH_MAX];
    if (side_file_path(output, path, sizeof path) && output_file_open(side, path)) return true;
    perror("write_metadata");
    return false;
}

// Flushing brings out errors, such as a full disk, that buffered writes have not reported yet;
// ferror covers the earlier writes.
bool written(FILE *stream) { return fflush(stream) == 0 && !ferror(stream); }

// The output and its side file appear together, and only when both are
// complete.
int commit_with_side_file(ombrel_instance *in, const char *output, output_file *result)
{
    output_file side;
    // A side file that cannot be opened is tolerated: the output is then committed alone.
    const bool have_side = open_side_file(output, &side);
    if (have_side) write_side_lines(in, side.stream);
    // Both streams are checked before either file is published, so a failed write in one holds
    // back both.
    if (!written(result->stream) || (have_side && !written(side.stream))) {
        output_file_discard(result);
        if (have_side) output_file_discard(&side);
        return OMBREL_ERROR_OPEN_OUTPUT;
    }
    // A failed commit has already removed its own temporary, so only the side file is left to
    // discard.
    if (!output_file_commit(result)) {
        if (have_side) output_file_discard(&side);
        return OMBREL_ERROR_OPEN_OUTPUT;
    }
    if (have_side && !output_file_commit(&side)) return OMBREL_ERROR_OPEN_OUTPUT;
    return OMBREL_OK;
}

} // namespace

// Writes the side file alone. Here, unlike in commit_with_side_file, failing to open it is an
// error.
int write_metadata(ombrel_instance *in, const char *output)
{
    output_file side;
    if (!in || !output || !open_side_file(output, &side)) return OMBREL_ERROR_OPEN_OUTPUT;
    write_side_lines(in, side.stream);
    return output_file_commit(&side) ? OMBREL_OK : OMBREL_ERROR_OPEN_OUTPUT;
}

int write_output(ombrel_instance *in, const char *output, const char *temp_dir, float start_ms,
                 float end_ms)
{
    if (!in) return OMBREL_ERROR_NULL_INSTANCE;
    if (!in->initialized) return OMBREL_ERROR_NOT_INITIALIZED;
    if (!output) return OMBREL_ERROR_OPEN_OUTPUT;
    if (in->settings.verbose) printf("Writing output to \"%s\"...\n", output);
    const int32_t format = output_format_for_path(output);
    in->settings.output_format = format;

    output_file result;
    // Opened before any conversion work, so a destination that cannot be written fails early. From
    // here on every return must commit or discard `result`.
    if (!output_file_open(&result, output)) return OMBREL_ERROR_OPEN_OUTPUT;

    if (format == OUTPUT_NOTE_LIST) {
        write_note_list(in, result.stream);
        return output_file_commit(&result) ? OMBREL_OK : OMBREL_ERROR_OPEN_OUTPUT;
    }
    if (format == OUTPUT_CSV) {
        write_csv(in, result.stream, start_ms, end_ms);
        return commit_with_side_file(in, output, &result);
    }

    char dir[PATH_MAX];
    // A temp_dir too long for the buffer counts as having no directory, which ends in the
    // temporary-file error below instead of a cut path.
    const bool have_dir = temp_dir ? snprintf(dir, sizeof dir, "%s", temp_dir) < (int)sizeof dir
                                   : system_temporary_directory(dir, sizeof dir);
    char csv_path[PATH_MAX];
    FILE *csv = have_dir ? named_temporary_file(dir, csv_path, sizeof csv_path) : nullptr;
    if (!csv) {
        output_file_discard(&result);
        return OMBREL_ERROR_TEMP_FILE;
    }
    write_csv(in, csv, start_ms, end_ms);
    int code = OMBREL_OK;
    // Must come before rewind, which clears the stream's error indicator and would hide a failed
    // write.
    if (fflush(csv) != 0 || ferror(csv)) code = OMBREL_ERROR_TEMP_FILE;
    if (code == OMBREL_OK) {
        // The CSV is read back through the stream that wrote it, so it has to return to the start
        // first.
        rewind(csv);
        if (csvmidi_write_file(csv, result.stream) != CSVMIDI_OK) code = OMBREL_ERROR_MIDI_CONVERSION;
    }
    fclose(csv);
    // Runs before `code` is examined, so the temporary CSV is removed on success and failure
    // alike.
    unlink(csv_path);
    if (code != OMBREL_OK) {
        output_file_discard(&result);
        return code;
    }
    return commit_with_side_file(in, output, &result);
}
