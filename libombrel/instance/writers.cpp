/*
 * Turns the results held by an instance into a note list, MIDI-as-CSV text or a MIDI file, chosen
 * by the extension of the output name. The CSV text is the common form of the last two: it goes
 * straight to the output, or through a temporary file into the converter. Its note tracks come
 * from lists that are cut to a time window, sorted as events and converted to ticks. CSV and MIDI
 * results get a .txt side file with tempo, key and contents, while a note list goes out alone.
 * Names can be checked against the input before a conversion starts.
 */
#include "instance/writers.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "base/instruments.h"
#include "csvmidi/csvmidi.h"
#include "instance/instance_recognizers.h"
#include "instance/output_file.h"
#include "meter/beat_lists.h"
#include "theory/theory.h"

namespace {

// The extension counts only after the last path separator: "dir.v2/out" has none.
const char *extension_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    // The last dot counts, so "a.b.csv" gives "csv". A name ending in a dot gives an empty
    // extension, which differs from null.
    const char *dot = strrchr(base, '.');
    return dot ? dot + 1 : nullptr;
}

void key_name(const ombrel_key &key, char *buffer, size_t size)
{
    // A key that is none prints its tonic name without a mode suffix. snprintf cuts a name that
    // does not fit and still terminates it.
    snprintf(buffer, size, "%s%s", key_tonic_name(key.mode, key.tonic_index),
             key_is_none(&key) ? "" : key_mode_suffix(key.mode));
}

// Everything that is not minor reads as major, a mode of -1 included.
const char *mode_word(int32_t mode) { return mode == OMBREL_MODE_MINOR ? "minor" : "major"; }

// Ticks of a time in ms; the converter takes 0..INT32_MAX, so nothing outside
// (or NaN) reaches an int conversion.
int tick_of(float ms, float ticks_per_ms, bool floored)
{
    // At 120 BPM and 960 ticks per beat there are 1.92 ticks in a millisecond, so 250.4 ms is
    // 480.77 ticks: 481 when rounded, 480 when floored.
    const float ticks = ms * ticks_per_ms;
    const double t =
        floored ? floor(static_cast<double>(ticks)) : static_cast<double>(roundf(ticks));
    // Written as a negation so that NaN, for which every comparison is false, gives 0 along with
    // negative times.
    if (!(t > 0.0)) return 0;
    // The comparison is made in double because INT_MAX has no exact float value and would round up
    // to 2147483648, which an int cannot hold.
    return t >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(t);
}

// A note-on of velocity 0 is a note-off to every MIDI reader, so the
// softest note written is 1.
constexpr int softest_velocity = 1;
constexpr int loudest_velocity = 127;

int audible(int velocity)
{
    return velocity < softest_velocity
               ? softest_velocity
               : (velocity > loudest_velocity ? loudest_velocity : velocity);
}

// The level is clamped to 0..1 before the power, so any exponent from 0 up stays within 127. Level
// 0.25 with exponent 0.5 gives 63.5, cut to 63; level 0 gives 0, which audible raises to 1.
int velocity_of(float level, float exponent)
{
    // fmaxf maps NaN to 0 rather than letting it reach the int conversion.
    return audible(static_cast<int>(127.0f * powf(fminf(fmaxf(level, 0.0f), 1.0f), exponent)));
}

// What sets the beat, note, chord and melody tracks apart; write_event_track does the rest the
// same way for all of them.
struct event_track {
    int32_t number;
    const char *title;
    const char *instrument;
    int32_t channel;
    int32_t program;
    int32_t fixed_note; // -1: each event's own note
    bool floor_ticks;   // the melody's ticks are floored, the others rounded
    bool beat_velocity; // the level is the velocity itself
};

// Title, instrument, program, then the notes' events in time order. Frees `notes`.
void write_event_track(FILE *out, const event_track &t, ombrel_list *notes, float ticks_per_ms,
                       float start_ms, float end_ms, float exponent)
{
    fprintf(out, "%i, %i, Start_track\n", t.number, 0);
    fprintf(out, "%i, %i, Title_t, \"%s\"\n", t.number, 0, t.title);
    fprintf(out, "%i, %i, Instrument_name_t, \"%s\"\n", t.number, 0, t.instrument);
    fprintf(out, "%i, %i, Program_c, %i, %i\n", t.number, 0, t.channel, t.program);
    ombrel_list *events = notes_to_events(notes, start_ms, end_ms);
    // Overlapping notes make the sort necessary: one from 0 to 500 ms and one from 100 to 200 must
    // come out as on, on, off, off. It also makes the last event printed the latest, which
    // End_track relies on.
    sort_list(events, compare_events);
    int last_tick = 0;
    for (const ombrel_node *node = events->head; node; node = node->next) {
        const ombrel_note_event *e = static_cast<const ombrel_note_event *>(node->data);
        const int tick = tick_of(e->time, ticks_per_ms, t.floor_ticks);
        const int note = t.fixed_note >= 0 ? t.fixed_note : e->note;
        if (e->type == OMBREL_NOTE_OFF) {
            fprintf(out, "%i, %i, Note_off_c, %i, %i, 0\n", t.number, tick, t.channel, note);
        } else {
            // Beat levels already lie on the velocity scale, so they skip the exponent. They are
            // clamped as floats first, because converting NaN or a huge float to int is undefined.
            const int velocity =
                t.beat_velocity ? audible(static_cast<int>(fminf(fmaxf(e->level, 0.0f), 127.0f)))
                                : velocity_of(e->level, exponent);
            fprintf(out, "%i, %i, Note_on_c, %i, %i, %i\n", t.number, tick, t.channel, note,
                    velocity);
        }
        last_tick = tick;
    }
    // The track ends at its last event, or at tick 0 when the window holds none.
    fprintf(out, "%i, %i, End_track\n", t.number, last_tick);
    free_list(events);
    free_list(notes);
}

// The "Notes" track's General MIDI program. An instrument type that
// initialisation would have refused falls back to the guitar's rule.
int32_t notes_program(const ombrel_instance *in)
{
    int32_t type = in->instrument_type;
    if (type < OMBREL_INSTRUMENT_GUITAR || type > OMBREL_INSTRUMENT_VIOLIN_FAMILY) {
        fputs("Bad instrument.\n", stderr);
        type = OMBREL_INSTRUMENT_GUITAR;
    }
    // Without an opened instrument the subtype counts as 0.
    return instrument_program(type, in->instrument ? in->instrument->subtype : 0);
}

void write_key_track(FILE *out, const ombrel_instance *in, int32_t number, float ticks_per_ms,
                     float start_ms)
{
    const ombrel_settings &s = in->settings;
    // A negative start must not be subtracted: with start_ms at -1, a section beginning at 0 would
    // land 1 ms late.
    const float origin = fmaxf(start_ms, 0.0f);
    fprintf(out, "%i, %i, Start_track\n", number, 0);
    fprintf(out, "%i, %i, Title_t, \"%s\"\n", number, 0, "Key signature");
    // The main key stands at tick 0 even when detected sections follow. Index 5 gives 0, index 7
    // gives two sharps.
    fprintf(out, "%i, %i, Key_signature, %i, %s\n", number, 0, s.key.tonic_index - 5,
            mode_word(s.key.mode));
    int last_tick = 0;
    if (s.key_detection && in->key_sections) {
        for (const ombrel_node *node = in->key_sections->head; node; node = node->next) {
            const ombrel_section *section = static_cast<const ombrel_section *>(node->data);
            // Sections that ended before the window are skipped. One that began earlier but
            // reaches into it is moved to the window's start: with a start of 5000 ms, a section
            // from 3000 to 9000 lands on tick 0.
            if (!(section->end > start_ms)) continue;
            const int tick = tick_of(fmaxf(section->start, start_ms) - origin, ticks_per_ms, false);
            fprintf(out, "%i, %i, Key_signature, %i, %s\n", number, tick,
                    section->key.tonic_index - 5, mode_word(section->key.mode));
            last_tick = tick;
        }
    }
    fprintf(out, "%i, %i, End_track\n", number, last_tick);
}

// The MIDI-as-CSV text of the result lists, End_of_file included.
void write_csv(ombrel_instance *in, FILE *out, float start_ms, float end_ms)
{
    const ombrel_settings &s = in->settings;
    const bool keyed = !key_is_none(&s.key);
    // The header announces the track count before any track is written, so every condition here
    // must match the one that writes the track below. With the default settings the count is 2 +
    // key + beats + notes = 5.
    const int tracks = 2 + (keyed ? 1 : 0) + (s.meter ? 1 : 0) + (s.notes ? 1 : 0) +
                       (s.melody ? 1 : 0) + (s.chords ? 1 : 0);
    fprintf(out, "0, 0, Header, %i, %i, %i\n", 1, tracks, s.ppq);

    fprintf(out, "1, 0, Start_track\n");
    fprintf(out, "1, 0, Title_t, \"%s\"\n", "Time signature");
    fprintf(out, "1, 0, Time_signature, 4, 2, 24, 8\n");
    fprintf(out, "1, 0, End_track\n");

    fprintf(out, "2, 0, Start_track\n");
    fprintf(out, "2, 0, Title_t, \"%s\"\n", "Tempo");
    // Microseconds per beat: 120 BPM gives 500000.
    fprintf(out, "2, 0, Tempo, %i\n",
            static_cast<int>(round(60000000.0 / static_cast<double>(s.tempo))));
    fprintf(out, "2, 0, End_track\n");

    // The last factor is 1/60000, the minutes in a millisecond. With a tick exponent of 2 the
    // power is 1, so 120 BPM at 960 ticks per beat gives 120 * 960 / 60000 = 1.92.
    const float ticks_per_ms = powf(2.0f, static_cast<float>(s.tick_exponent - 2)) *
                               static_cast<float>(s.tempo) *
                               (static_cast<float>(s.ppq) * 1.6666667e-5f);
    // Tracks 1 and 2 are taken above. Counting up only when a track is written keeps the numbers
    // free of gaps.
    int32_t number = 3;
    if (keyed) write_key_track(out, in, number++, ticks_per_ms, start_ms);

    const float exponent = s.velocity_exponent;
    const char *piano = gm_program_name_for_byte(0);
    if (s.meter) {
        // Channel 9, counted from 0, is the General MIDI drum channel, and every beat sounds note
        // 24 whatever its event carries.
        const event_track t = {number++, "Beats", gm_drum_kit_name(0), 9, 0, 24, false, true};
        write_event_track(out, t, beats_to_notes(in->beats, in->frame_ms, 0.0f, false),
                          ticks_per_ms, start_ms, end_ms, exponent);
    }
    if (s.notes) {
        const int32_t program = notes_program(in);
        const event_track t = {
            number++, "Notes", gm_program_name_for_byte(static_cast<int8_t>(program)),
            0,        program, -1,
            false,    false};
        write_event_track(out, t, recognizers_note_track(in), ticks_per_ms, start_ms, end_ms,
                          exponent);
    }
    if (s.chords) {
        const event_track t = {number++, "Chords", piano, 0, 0, -1, false, false};
        write_event_track(out, t, recognizers_chord_track(in), ticks_per_ms, start_ms, end_ms,
                          exponent);
    }
    if (s.melody) {
        // The only track whose ticks are floored.
        const event_track t = {number++, "Melody", piano, 0, 0, -1, true, false};
        write_event_track(out, t, melody_transpose_notes(in->melody_notes, s.transposition),
                          ticks_per_ms, start_ms, end_ms, exponent);
    }
    fprintf(out, "0, 0, End_of_file\n");
}

// The multi-pitch notes as they are: no transposition, no window.
void write_note_list(ombrel_instance *in, FILE *out)
{
    if (!in->notes) return;
    // Sorts the instance's own list in place, so its order has changed for later readers too.
    sort_list(in->notes, compare_recognized_notes);
    for (const ombrel_node *node = in->notes->head; node; node = node->next) {
        const ombrel_recognized_note *n = static_cast<const ombrel_recognized_note *>(node->data);
        const float offset = n->onset + n->duration;
        fprintf(out, "Note %10.3f %10.3f %3d %.2f\n", static_cast<double>(n->onset),
                static_cast<double>(offset), n->note, static_cast<double>(n->level));
    }
}

// The CSV text goes through a named temporary file into the converter; the
// temporary is removed whatever happens.
int write_midi(ombrel_instance *in, FILE *midi, const char *temp_dir, float start_ms, float end_ms)
{
    char dir[PATH_MAX];
    if (!system_temporary_directory(dir, sizeof dir)) return OMBREL_ERROR_TEMP_FILE;
    if (temp_dir) {
        // A result as long as the buffer means the path was cut, and a cut path could name a
        // different directory, so it is refused.
        const int n = snprintf(dir, sizeof dir, "%s", temp_dir);
        if (n < 0 || static_cast<size_t>(n) >= sizeof dir) return OMBREL_ERROR_TEMP_FILE;
    }
    char csv_path[PATH_MAX];
    FILE *csv = named_temporary_file(dir, csv_path, sizeof csv_path);
    if (!csv) return OMBREL_ERROR_TEMP_FILE;
    write_csv(in, csv, start_ms, end_ms);
    int code = OMBREL_OK;
    // Flushing first brings out errors still hidden in the buffer, such as a full disk, before the
    // converter reads an incomplete text.
    if (fflush(csv) != 0 || ferror(csv)) {
        code = OMBREL_ERROR_TEMP_FILE;
    } else {
        // The converter reads from the same stream, which has to go back to its start after the
        // writing.
        rewind(csv);
        if (csvmidi_write_file(csv, midi) != CSVMIDI_OK) code = OMBREL_ERROR_MIDI_CONVERSION;
    }
    // A failed close is only reported when nothing failed before it, so the first cause is kept.
    if (fclose(csv) != 0 && code == OMBREL_OK) code = OMBREL_ERROR_TEMP_FILE;
    unlink(csv_path);
    return code;
}

void write_side_lines(const ombrel_instance *in, FILE *out)
{
    const ombrel_settings &s = in->settings;
    fprintf(out, "Tempo:  %d (%s)\n", s.tempo, s.meter ? "detected" : "default");
    char name[16];
    key_name(s.key, name, sizeof name);
    // A missing section list counts as one section.
    const uint64_t sections = in->key_sections ? in->key_sections->count : 1;
    // The count of 1 used for a missing list fails this test, so the loop below never follows a
    // null list.
    if (s.key_detection && sections > 1) {
        fprintf(out, "Key:    %s (main)", name);
        for (const ombrel_node *node = in->key_sections->head; node; node = node->next) {
            const ombrel_section *section = static_cast<const ombrel_section *>(node->data);
            char when[16] = "", section_key[16];
            format_section_time(when, static_cast<int>(sizeof when), section->start);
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

// Opens the side file's temporary; false after a message naming the cause
// when it cannot be opened.
bool open_side_file(const char *output, output_file *side)
{
    char path[PATH_MAX];
    if (!side_file_path(output, path, sizeof path)) {
        fprintf(stderr, "write_metadata: %s: %s\n", output, strerror(ENAMETOOLONG));
        return false;
    }
    if (output_file_open(side, path)) return true;
    fprintf(stderr, "write_metadata: %s: %s\n", path, output_target_reason(&side->target));
    return false;
}

// The output and its side file appear only when both are complete, and
// neither when either cannot be written. The side file moves first, so that
// a failure leaves the output's name untouched.
int publish_with_side_file(const ombrel_instance *in, const char *output, output_file *result)
{
    output_file side;
    if (!open_side_file(output, &side)) {
        output_file_discard(result);
        return OMBREL_ERROR_OPEN_OUTPUT;
    }
    write_side_lines(in, side.stream);
    // The result is finished before the side file is published, so a failure there stops the chain
    // while neither name has been touched.
    bool ok = output_file_finish(result);
    ok = ok && output_file_finish(&side) && output_file_publish(&side);
    ok = ok && output_file_publish(result);
    // Both discards also run after success, so discarding must leave a published file in place.
    output_file_discard(result);
    output_file_discard(&side);
    return ok ? OMBREL_OK : OMBREL_ERROR_OPEN_OUTPUT;
}

// False, with the problem noted, when the target is that existing file.
bool distinct_from(output_target *t, bool file_exists, dev_t device, ino_t inode, int problem)
{
    // Device and inode identify the file itself, so a hard link or another spelling of the same
    // path is caught as well.
    if (!file_exists || !output_target_is(t, device, inode)) return true;
    t->problem = problem;
    return false;
}

// A name refused before the conversion starts; a null target means the name
// was too long to derive the side file's from.
int refused_name(const char *name, const output_target *t)
{
    fprintf(stderr, "ombrel_decode: %s: %s\n", name,
            t ? output_target_reason(t) : strerror(ENAMETOOLONG));
    return OMBREL_ERROR_OPEN_OUTPUT;
}

} // namespace

int32_t output_format_for_path(const char *path)
{
    // A null path, a missing extension and an unknown one all mean MIDI. Case does not matter:
    // "Song.TXT" is a note list.
    const char *extension = path ? extension_of(path) : nullptr;
    if (extension && strcasecmp(extension, "txt") == 0) return OUTPUT_NOTE_LIST;
    if (extension && strcasecmp(extension, "csv") == 0) return OUTPUT_CSV;
    return OUTPUT_MIDI;
}

bool side_file_path(const char *output, char *buffer, size_t size)
{
    const char *extension = extension_of(output);
    // The extension pointer stands just after the dot, so one less gives the stem: "a/b.mid" keeps
    // "a/b" and becomes "a/b.txt". Without an extension the whole name is the stem.
    const size_t stem = extension ? static_cast<size_t>(extension - 1 - output) : strlen(output);
    // The precision of "%.*s" is an int, so a longer stem could not be passed on.
    if (stem > static_cast<size_t>(INT_MAX)) return false;
    const int n = snprintf(buffer, size, "%.*s.txt", static_cast<int>(stem), output);
    return n > 0 && static_cast<size_t>(n) < size;
}

int write_metadata(ombrel_instance *in, const char *output)
{
    output_file side;
    // The side file is opened last, after both pointers have been tested, so a null argument opens
    // nothing.
    if (!in || !output || !open_side_file(output, &side)) return OMBREL_ERROR_OPEN_OUTPUT;
    write_side_lines(in, side.stream);
    return output_file_commit(&side) ? OMBREL_OK : OMBREL_ERROR_OPEN_OUTPUT;
}

int check_output_names(const char *output, dev_t input_device, ino_t input_inode)
{
    if (!output) {
        fputs("ombrel_decode: no output file named\n", stderr);
        return OMBREL_ERROR_OPEN_OUTPUT;
    }
    output_target target;
    if (!output_target_resolve(&target, output) ||
        !distinct_from(&target, target.exists, input_device, input_inode, OUTPUT_TARGET_IS_INPUT))
        return refused_name(output, &target);
    // A note list has no side file, so there is no second name to check.
    if (output_format_for_path(output) == OUTPUT_NOTE_LIST) return OMBREL_OK;
    char side_path[PATH_MAX];
    if (!side_file_path(output, side_path, sizeof side_path)) return refused_name(output, nullptr);
    // The derived name can collide even when the output's own name does not: output "song.csv"
    // leads to "song.txt", which may be the input or a link to the output.
    output_target side;
    if (!output_target_resolve(&side, side_path) ||
        !distinct_from(&side, true, input_device, input_inode, OUTPUT_TARGET_IS_INPUT) ||
        !distinct_from(&side, target.exists, target.device, target.inode, OUTPUT_TARGET_IS_OUTPUT))
        return refused_name(side_path, &side);
    return OMBREL_OK;
}

int write_output(ombrel_instance *in, const char *output, const char *temp_dir, float start_ms,
                 float end_ms)
{
    if (!in) return OMBREL_ERROR_NULL_INSTANCE;
    if (!in->initialized) return OMBREL_ERROR_NOT_INITIALIZED;
    if (!output) return OMBREL_ERROR_OPEN_OUTPUT;
    if (in->settings.verbose) printf("Writing output to \"%s\"...\n", output);
    const int32_t format = output_format_for_path(output);
    // Stored so that a later ombrel_get reports the format actually used.
    in->settings.output_format = format;

    output_file result;
    if (!output_file_open(&result, output)) {
        fprintf(stderr, "write_output: %s: %s\n", output, output_target_reason(&result.target));
        return OMBREL_ERROR_OPEN_OUTPUT;
    }
    if (format == OUTPUT_NOTE_LIST) {
        write_note_list(in, result.stream);
        return output_file_commit(&result) ? OMBREL_OK : OMBREL_ERROR_OPEN_OUTPUT;
    }
    int code = OMBREL_OK;
    if (format == OUTPUT_CSV)
        write_csv(in, result.stream, start_ms, end_ms);
    else
        code = write_midi(in, result.stream, temp_dir, start_ms, end_ms);
    // Only the MIDI path can set an error code here; the unfinished output is then dropped before
    // its name is touched.
    if (code != OMBREL_OK) {
        output_file_discard(&result);
        return code;
    }
    return publish_with_side_file(in, output, &result);
}
