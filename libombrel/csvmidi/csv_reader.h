// Line and field reading for the CSV-to-MIDI converter. One reader belongs to
// one conversion; nothing here is shared between calls.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

typedef struct {
    FILE *in;
    char *line; // the raw line, terminated
    size_t line_size;
    const char *text; // the line without leading and trailing white space
    size_t text_length;
    size_t position; // scan position inside text
    int line_number; // the first line is line 0; comments and blanks count
    char *field;     // the last scanned field after escapes, terminated
    size_t field_size;
    size_t field_length;
    bool read_error;
} csv_reader;

// Allocates the line and field buffers; an allocation failure ends the
// process (there is nothing sensible to return to).
void csv_reader_open(csv_reader *reader, FILE *in);
void csv_reader_close(csv_reader *reader);

// Reads the next line (a line feed, a carriage return or a pair of the two
// ends it); false at the end of the input or on a read error.
bool csv_read_line(csv_reader *reader);
// True for comment lines ("#" or ";") and lines of nothing but white space.
bool csv_line_is_blank(const csv_reader *reader);

// Scans the next field into reader->field; false when the line has no
// characters left (the field is missing).
bool csv_scan_field(csv_reader *reader);

// Reads a decimal integer (optional sign, digits; anything after them is
// ignored). False when the text does not start with a number.
bool csv_parse_long(const char *text, long *value);

// Prints "csvmidi: Error on line N: <line>" and the formatted message on
// standard error.
#if defined(__GNUC__)
#define CSV_PRINTF_FORMAT __attribute__((format(printf, 2, 3)))
#else
#define CSV_PRINTF_FORMAT
#endif
void csv_line_error(const csv_reader *reader, const char *format, ...) CSV_PRINTF_FORMAT;

// Reports the value with its label and limits when it lies outside them.
bool csv_check_range(const csv_reader *reader, long value, long minimum, long maximum,
                     const char *label);

// Makes sure that `count` more fields are present and numeric, without
// consuming them; `first_field` is the 1-based number of the first one.
bool csv_check_data_fields(csv_reader *reader, long count, int first_field);
