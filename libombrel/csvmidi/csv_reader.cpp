// Reading MIDI-as-CSV lines and their comma-separated fields.
#include "csvmidi/csv_reader.h"

#include <ctype.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char *const program_name = "csvmidi";
const size_t line_initial = 1024;
const size_t line_step = 1024;
const size_t field_initial = 256;
const size_t field_step = 1024;

// The cast matters because isspace is undefined for negative values, which a plain char above 127
// may have.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Grows the line buffer in whole steps until `needed` more bytes and the
// terminator fit.
void line_reserve(csv_reader *r, size_t length, size_t needed)
{
    // With 1023 bytes in a 1024-byte buffer, one more byte and the terminator need 1025, so the
    // buffer grows to 2048.
    if (length + needed + 1 <= r->line_size) return;
    size_t size = r->line_size;
    while (length + needed + 1 > size) size += line_step;
    char *grown = static_cast<char *>(realloc(r->line, size));
    if (!grown) {
        fprintf(stderr, "%s: Unable to expand CSV input line buffer to %zu bytes.\n", program_name,
                size);
        exit(2);
    }
    // realloc may move the block, which leaves r->text pointing at the old one until csv_read_line
    // sets it again.
    r->line = grown;
    r->line_size = size;
}

void field_append(csv_reader *r, char c)
{
    // The 2 covers this character and the terminator that csv_scan_field adds later without a
    // check of its own.
    if (r->field_length + 2 > r->field_size) {
        size_t size = r->field_size;
        while (r->field_length + 2 > size) size += field_step;
        char *grown = static_cast<char *>(realloc(r->field, size));
        if (!grown) {
            fprintf(stderr, "Unable to expand CSV field buffer to %zu bytes.\n", size);
            abort();
        }
        r->field = grown;
        r->field_size = size;
    }
    r->field[r->field_length++] = c;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

} // namespace

void csv_reader_open(csv_reader *r, FILE *in)
{
    memset(r, 0, sizeof *r);
    r->in = in;
    // One below the first line, so csv_read_line numbers lines from 0.
    r->line_number = -1;
    r->line = static_cast<char *>(malloc(line_initial));
    if (!r->line) {
        fprintf(stderr, "%s: Unable to allocate %zu byte_t CSV input line buffer.\n", program_name,
                line_initial);
        exit(2);
    }
    r->line_size = line_initial;
    r->line[0] = '\0';
    // Until a line is read the text is empty, so a scan finds no field.
    r->text = r->line;
    r->field = static_cast<char *>(malloc(field_initial));
    if (!r->field) {
        fprintf(stderr, "Unable to allocate %zu byte CSV field buffer.\n", field_initial);
        abort();
    }
    r->field_size = field_initial;
    r->field[0] = '\0';
}

// Frees the buffers only; the input stream stays open for its owner. The nulled pointers make a
// second close harmless.
void csv_reader_close(csv_reader *r)
{
    free(r->line);
    free(r->field);
    r->line = nullptr;
    r->field = nullptr;
    r->text = nullptr;
}

// Reads one line of any length and trims it. A last line without a line end still returns true;
// false means nothing was left, and read_error tells a failed read from the end of the input. An
// error in mid-line sets read_error but still returns the part that was read.
bool csv_read_line(csv_reader *r)
{
    size_t length = 0;
    int c = getc(r->in);
    if (c == EOF) {
        if (ferror(r->in)) r->read_error = true;
        return false;
    }
    while (c != EOF && c != '\n' && c != '\r') {
        line_reserve(r, length, 1);
        r->line[length++] = static_cast<char>(c);
        c = getc(r->in);
    }
    if (c == EOF) {
        if (ferror(r->in)) r->read_error = true;
    } else {
        // CR LF and LF CR each count as one line end.
        int other = c == '\n' ? '\r' : '\n';
        // Looks one character ahead: CR LF is consumed whole, while in LF LF the second is pushed
        // back and ends an empty line of its own.
        int next = getc(r->in);
        if (next != other && next != EOF) ungetc(next, r->in);
        if (next == EOF && ferror(r->in)) r->read_error = true;
    }
    r->line[length] = '\0';
    r->line_number++;

    while (length > 0 && is_space(r->line[length - 1])) r->line[--length] = '\0';
    size_t start = 0;
    while (start < length && is_space(r->line[start])) ++start;
    // Leading spaces are skipped by moving the pointer, so r->text must never be freed; r->line
    // owns the memory.
    r->text = r->line + start;
    r->text_length = length - start;
    r->position = 0;
    return true;
}

// The text is already trimmed, so a comment mark counts even when the line was indented.
bool csv_line_is_blank(const csv_reader *r)
{
    return r->text_length == 0 || r->text[0] == '#' || r->text[0] == ';';
}

// Reads the field at r->position into r->field and moves past its comma. For `2, 0, Title_t,
// "Tempo"` successive calls give 2, 0, Title_t and Tempo, then false. Two commas in a row give an
// empty field, but nothing after a trailing comma counts as one.
bool csv_scan_field(csv_reader *r)
{
    const char *t = r->text;
    size_t n = r->text_length;
    size_t p = r->position;
    while (p < n && is_space(t[p])) ++p;
    r->field_length = 0;
    if (p >= n) {
        r->position = p;
        r->field[0] = '\0';
        return false;
    }
    if (t[p] == '"') {
        ++p;
        while (p < n) {
            char c = t[p];
            if (c == '"') {
                // A doubled quote inside a quoted field stands for one quote character and does
                // not end the field.
                if (p + 1 < n && t[p + 1] == '"') {
                    field_append(r, '"');
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            if (c == '\\') {
                if (p + 1 < n && t[p + 1] == '\\') {
                    field_append(r, '\\');
                    p += 2;
                    continue;
                }
                // One to three octal digits give that byte (its low 8 bits:
                // \777 exists); no digit gives a 0 byte and the character
                // after the backslash is read as usual.
                unsigned value = 0;
                // \101 gives the byte 65, "A". Because \0 puts a zero byte in the field,
                // field_length is the true length and strlen may fall short.
                size_t q = p + 1;
                for (int digits = 0; digits < 3 && q < n && is_octal(t[q]); ++digits, ++q)
                    value = value * 8u + static_cast<unsigned>(t[q] - '0');
                field_append(r, static_cast<char>(static_cast<unsigned char>(value & 0xFFu)));
                p = q;
                continue;
            }
            field_append(r, c);
            ++p;
        }
        // Whatever follows the closing quote up to the comma is kept as is.
        while (p < n && t[p] != ',') field_append(r, t[p++]);
    } else {
        while (p < n && t[p] != ',') field_append(r, t[p++]);
        while (r->field_length > 0 && is_space(r->field[r->field_length - 1])) --r->field_length;
    }
    if (p < n && t[p] == ',') ++p;
    r->position = p;
    r->field[r->field_length] = '\0';
    return true;
}

// Takes an optional sign and at least one digit, with no leading space, and stops at the first
// non-digit. On false, *value is left unset.
bool csv_parse_long(const char *text, long *value)
{
    const char *s = text;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
    // Saturate instead of overflowing: the range check then reports it.
    long v = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); ++s) {
        int d = *s - '0';
        if (!negative) {
            // The limit is tested before multiplying, so the sum cannot overflow; once saturated,
            // the value stays there for all further digits.
            v = v > (LONG_MAX - d) / 10 ? LONG_MAX : v * 10 + d;
        } else {
            // Negative numbers are built downwards, because LONG_MIN has no positive counterpart.
            v = v < (LONG_MIN + d) / 10 ? LONG_MIN : v * 10 - d;
        }
    }
    *value = v;
    return true;
}

void csv_line_error(const csv_reader *r, const char *format, ...)
{
    // Formatted whole first so that both lines leave in one write; a field
    // quoted in the message can be as long as the line.
    char small[512];
    char *message = small;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // vsnprintf returns the full length, so 512 or more means the message was cut. It is then
    // formatted again with a fresh va_start, since the first pass used up the arguments; if malloc
    // fails, the cut message is printed.
    if (length >= static_cast<int>(sizeof small)) {
        char *large = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
        if (large) {
            va_start(args, format);
            vsnprintf(large, static_cast<size_t>(length) + 1, format, args);
            va_end(args);
            message = large;
        }
    }
    fprintf(stderr, "%s: Error on line %d: %s\n%s\n", program_name, r->line_number, r->text,
            message);
    if (message != small) free(message);
}

// Both limits are inclusive; a value outside them is reported here, so callers need no message of
// their own.
bool csv_check_range(const csv_reader *r, long value, long minimum, long maximum, const char *label)
{
    if (value >= minimum && value <= maximum) return true;
    csv_line_error(r, "%s out of range. Value (%ld) outside limits of %ld to %ld.", label, value,
                   minimum, maximum);
    return false;
}

// Checks that the next `count` fields are present and numeric, then restores the position so the
// caller can read them again. It stops at the first bad field, so one message is printed; with
// first_field 5, the third data field is reported as 7. r->field is left holding the last field
// scanned.
bool csv_check_data_fields(csv_reader *r, long count, int first_field)
{
    size_t saved = r->position;
    bool ok = true;
    for (long k = 0; k < count && ok; ++k) {
        long field_number = first_field + k;
        if (!csv_scan_field(r)) {
            csv_line_error(r, "Missing field %ld.", field_number);
            ok = false;
        } else {
            long v;
            if (!csv_parse_long(r->field, &v)) {
                csv_line_error(r, "Invalid field %ld.", field_number);
                ok = false;
            }
        }
    }
    r->position = saved;
    return ok;
}
