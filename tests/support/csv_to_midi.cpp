/*
 * Runs the CSV to MIDI writer on a string by way of two temporary files and returns its code, its
 * captured console output and the bytes written.
 */
#include "support/csv_to_midi.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "csvmidi/csvmidi.h"

namespace csv_to_midi {

conversion_result convert(const std::string &csv)
{
    conversion_result r;
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    fwrite(csv.data(), 1, csv.size(), in);
    rewind(in);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = csvmidi_write_file(in, out);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    rewind(out);
    // An int keeps EOF apart from a data byte of 255.
    int c;
    while ((c = getc(out)) != EOF) r.midi.push_back((uint8_t)c);
    fclose(in);
    fclose(out);
    return r;
}

} // namespace csv_to_midi
