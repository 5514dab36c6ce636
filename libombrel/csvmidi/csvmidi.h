// Converts a MIDI-as-CSV text (one record per line: header, track start and
// end, channel, system-exclusive and meta events with absolute times in
// ticks) into a Standard MIDI File.
#pragma once

#include <stdio.h>

// Results of csvmidi_write_file.
enum {
    CSVMIDI_OK = 0,             // the input ended with an End_of_file record seen
    CSVMIDI_NO_END_OF_FILE = 1, // the input ended without one
    CSVMIDI_LINE_ERROR = 2,     // a bad line stopped the conversion
    CSVMIDI_STREAM_ERROR = 3,   // a null stream, or the input could not be read
    CSVMIDI_WRITE_ERROR = 4     // a write or the final flush of the output failed
};

// Reads `csv` to its end and writes the MIDI file to `midi` (opened for
// binary writing); both streams stay open. Prints one progress line on
// standard output after the header and after each track, and the reason for
// any failure on standard error. All state lives in the call, so several
// conversions may run at once on different threads.
int csvmidi_write_file(FILE *csv, FILE *midi);
