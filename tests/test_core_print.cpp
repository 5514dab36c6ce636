/*
 * Checks the text an instance prints about itself by capturing standard output. print_out opens an
 * instance, switches on verbose output, initialises it inside the capture and returns what was
 * printed. One test compares that text with a golden file, while the others look for passages that
 * must appear word for word, spacing included. An instance that was not initialised has to print
 * nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/instance.h"

using namespace instance;

namespace {

// Returns the whole file with its line breaks. A file that cannot be opened gives an empty string
// and no exception, so a missing golden file shows up as a failed comparison.
std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string print_out(int32_t rate, int32_t type, ombrel_instrument *instrument, int32_t channels = 1)
{
    ombrel_instance *in = ombrel_open(rate, 512);
    // Has to be set before ombrel_initialize, because that call does the printing.
    ombrel_set(in, OMBREL_KEY_VERBOSE, ombrel_bool(true));
    ombrel_set(in, OMBREL_KEY_HARMONIC_DECAY, ombrel_float(2.0f));
    testing::internal::CaptureStdout();
    const bool ok = ombrel_initialize(in, channels, 512, 2048, 4096, type, instrument, 440.0f, nullptr);
    // The capture ends before anything is checked, so that messages from the test framework do not
    // end up in the returned text.
    std::string text = testing::internal::GetCapturedStdout();
    ombrel_close(&in);
    // A non-fatal check, since ASSERT_TRUE cannot be used in a function that returns a value. It
    // comes after the close, so the instance is released either way.
    EXPECT_TRUE(ok);
    return text;
}

TEST(PrintOut, ProcessorInstanceMatchesTheGoldenText)
{
    ombrel_instrument instrument = voice();
    const std::string text = print_out(48000, OMBREL_INSTRUMENT_VOICE, &instrument);
    // The directory macro has to expand to a string literal, because it is joined to the file name
    // at compile time.
    EXPECT_EQ(read_file(MELODRIX_GOLDEN_DIR "/print_voice_48k.txt"), text);

    // The lines that matter most, independent of the golden file.
    for (const char *line : {
             "ombrel 2.7.58 20250721\n",
             "  Sample rate              = 48000 Hz\n", "  Internal rate            = 16000 Hz\n",
             "  Number of channels       = 1\n", "  Latency                  = 0.75 ms\n",
             "  Input size               = 1548\n", "  Output size              = 512\n",
             "Voice:\n", "  Voice type               = Human\n",
             "  Lowest note number       = 36\n", "  Highest note number      = 86\n",
             "  Window function          = Sine\n", "  FFT size                 = 4096\n",
             "  Overlap                  = 1536\n", "  Concert pitch            = 440.00 Hz\n",
             "  Lowest frequency         = 49.00 Hz\n", "  Highest frequency        = 7040.00 Hz\n",
             "  Number of points         = 87\n", "  Number of notes          = 51\n",
             "  Number of atoms          = 52\n", "  Number of harmonics      = 31\n",
             "  Harmonic decay exponent  = 2.00\n", "  Target level             = -20.00 dBFS\n",
             "Algorithmic delay:\n  Latency                  = 26.77 ms\n\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
}

TEST(PrintOut, StringInstrumentSection)
{
    // The first field selects the model within the instrument family; 2 is acoustic for a guitar
    // but upright for a piano. The null range leaves the notes to the library.
    ombrel_instrument guitar = {2, nullptr, 0, 0};
    const std::string text = print_out(44100, OMBREL_INSTRUMENT_GUITAR, &guitar, 2);
    // The open strings run from E2 (40) to E4 (64), and 24 frets above the top string give the
    // highest bin, 64 + 24 = 88. Searching for the section as one string also checks the order of
    // its lines and the blank line that ends it.
    const char *expected =
        "Guitar:\n"
        "  Guitar type              = Acoustic\n"
        "  Number of strings        = 6\n"
        "  Tuning                   = E2-A2-D3-G3-B3-E4\n"
        "  Lowest note number       = 40\n"
        "  Highest note number      = 64\n"
        "  Number of frets/notes    = 24\n"
        "  Lowest bin               = 40\n"
        "  Highest bin              = 88\n"
        "\n";
    EXPECT_NE(std::string::npos, text.find(expected)) << text;
    EXPECT_NE(std::string::npos, text.find("  Number of channels       = 2\n"));

    ombrel_instrument bass = {0, nullptr, 0, 0};
    EXPECT_NE(std::string::npos,
              print_out(48000, OMBREL_INSTRUMENT_BASS, &bass).find("Bass:\n  Bass type                = Electric\n"));
    ombrel_instrument cello = {3, nullptr, 0, 0};
    EXPECT_NE(std::string::npos,
              print_out(48000, OMBREL_INSTRUMENT_VIOLIN_FAMILY, &cello)
                  .find("Violin family:\n  Violin type              = Cello\n  Number of strings        = 4\n"));
    ombrel_instrument piano = {2, nullptr, 0, 0};
    EXPECT_NE(std::string::npos,
              print_out(48000, OMBREL_INSTRUMENT_PIANO, &piano)
                  .find("Piano:\n  Piano type               = Upright\n  Lowest note number       = 21\n"));
}

TEST(PrintOut, NothingForAnInstanceThatIsNotInitialised)
{
    ombrel_instance *in = ombrel_open(48000, 512);
    testing::internal::CaptureStdout();
    // Called directly, as no initialisation takes place here to trigger the printing.
    ombrel_print(in);
    ombrel_print(nullptr);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    ombrel_close(&in);
}

} // namespace
