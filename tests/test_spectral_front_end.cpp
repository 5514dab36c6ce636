// The front end as the instance core drives it: geometry, refusals,
// print-outs, and synthesized audio through resampling, analysis and
// decomposition.
#include "base/numeric.h"
#include "spectral/dictionary.h"
#include "spectral/front_end.h"
#include "support/float_file.h"
#include "support/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const float floor_value = 1.1920929e-7f;

// A configuration that is accepted as it stands; tests change single fields from here. Hop, window
// and FFT size count samples at the internal 16 kHz, whatever the rate passed in, so a hop of 512
// lasts 32 ms. With no dictionary path the dictionary is computed.
front_end_config processor_config(int32_t rate = 48000)
{
    front_end_config c{};
    c.sample_rate = rate;
    c.max_block = 512;
    c.channels = 1;
    c.hop = 512;
    c.window_length = 2048;
    c.fft_size = 4096;
    c.instrument_type = 2;
    c.lowest_note = 36;
    c.highest_note = 86;
    c.concert_pitch = 440.0f;
    c.highest_frequency = 8000.0f;
    c.asymmetric_window = true;
    c.harmonic_count = 31;
    c.harmonic_weights = nullptr;
    c.harmonic_decay = 2.0f;
    c.target_level = -20.0f;
    c.dictionary_path = nullptr;
    c.smoothing_time = 500.0f;
    return c;
}

decomposition_settings realtime_settings()
{
    decomposition_settings s;
    // The defaults have to come first: they fill a struct that is still uninitialised, and called
    // later they would overwrite the choices below.
    decomposition_settings_defaults(&s);
    s.mode = 3;
    s.weight_1 = s.weight_2 = s.weight_3 = 1.0f;
    s.max_iterations = 100;
    s.tolerance = 0.001f;
    return s;
}

// Zeroed at the start and finalized on scope exit, so a test that leaves early through a failed
// ASSERT still releases what it acquired. Finalizing also has to work after a refused
// initialisation, which many tests here end with.
struct instance {
    front_end fe{};
    ~instance() { front_end_finalize(&fe); }
};

// Compares the raw bytes with zero, so one leftover pointer, count or flag after a refusal is
// enough to fail.
bool untouched(const front_end &fe)
{
    front_end zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&fe, &zero, sizeof(fe)) == 0;
}

// Runs x (at the front end's rate) hop by hop; calls `each` after every hop.
template <typename F>
void feed(front_end *fe, const std::vector<float> &x, const decomposition_settings &s, F each)
{
    // The front end must be initialised. Otherwise the input size is 0, the position does not
    // advance and the loop does not end.
    size_t at = 0;
    for (;;) {
        // Asked again for each hop because the size can change: at 44100 Hz a hop needs 512 *
        // 44100 / 16000 = 1411.2 input samples on average, so whole-sample hops differ in length.
        // A tail shorter than the next hop is dropped.
        const int32_t d = front_end_input_size(fe);
        if (at + (size_t)d > x.size()) break;
        std::copy(x.begin() + at, x.begin() + at + d, fe->mono_input);
        at += (size_t)d;
        // Resampling turns mono_input into the hop_output that the analysis then reads, so these
        // two calls cannot be swapped.
        front_end_resample(fe);
        front_end_analyse(fe, fe->hop_output, &s);
        each();
        // Comes after the callback so that the callback still finds the phases of the previous hop
        // beside the current ones, which front_end_note_frequency needs.
        front_end_keep_phases(fe);
    }
}

TEST(front_end, processor_geometry)
{
    instance i;
    const front_end_config c = processor_config();
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    const front_end &fe = i.fe;
    // One hop is 512 * 48000 / 16000 = 1536 input samples, and the buffer holds 12 more.
    EXPECT_EQ(front_end_input_size(&fe), 1536);
    EXPECT_EQ(fe.mono_input_size, 1548);
    // A block of 4096 gives 4096 + 1547 = 5643 frames. The smaller block of 512 does not shrink
    // the ring below 2 * 1547 = 3094.
    EXPECT_EQ(front_end_ring_frames(&fe, 512), 3094);
    EXPECT_EQ(front_end_ring_frames(&fe, 4096), 5643);
    EXPECT_EQ(fe.fft_size, 4096);
    EXPECT_EQ(fe.overlap, 1536);
    EXPECT_EQ(fe.scale_lowest_note, 31);
    EXPECT_EQ(fe.scale_highest_note, 117);
    EXPECT_EQ(fe.point_count, 87);
    EXPECT_EQ(fe.note_count, 51);
    EXPECT_EQ(fe.atom_count, 52);
    EXPECT_EQ(fe.onset_buffer_size, 87);
    EXPECT_FLOAT_EQ(fe.frame_ms, 32.0f);
    // The smoothing time acts as a half-life: with 32 ms frames and 500 ms, 1 - 2^(-32/500) =
    // 0.04339.
    EXPECT_NEAR(fe.smoothing.coefficient, 0.04339f, 1e-5f);
    EXPECT_NEAR(fe.window_latency, 360.243f, 2e-3f);
    EXPECT_NEAR(fe.window_latency_ms, 22.515f, 1e-3f);
    // The window's 360.243 samples plus 12 from the resampler, both at 16 kHz; those 12 are the
    // 0.75 ms in the print-out.
    EXPECT_NEAR(front_end_delay(&fe), 372.243f, 2e-3f);
    // Activations start at the floor and not at zero, a value that a reset must restore as well.
    for (int a = 0; a < fe.atom_count; ++a) EXPECT_EQ(fe.activations[a], floor_value);
    for (int k = 0; k < fe.point_count; ++k)
        EXPECT_FLOAT_EQ(fe.point_omega[k], midi_to_omega(31.0f + k, 440.0f, 16000));
    // The transposed copy matches the dictionary.
    for (int a = 0; a < fe.atom_count; ++a)
        for (int k = 0; k < fe.point_count; ++k)
            ASSERT_EQ(fe.dictionary_transposed[k * fe.atom_count + a],
                      fe.dictionary[a * fe.point_count + k]);
}

TEST(front_end, high_rates_size_input_and_ring_for_the_largest_hop)
{
    // 352800 Hz is the uneven case: 512 * 22.05 = 11289.6 samples per hop, so the buffer has to
    // fit the longer hops and not just the first one. The other two rates give whole numbers, 6656
    // and 12288.
    for (int32_t rate : {208000, 352800, 384000}) {
        instance i;
        const front_end_config c = processor_config(rate);
        ASSERT_TRUE(front_end_initialize(&i.fe, &c)) << rate;
        const int32_t largest = i.fe.largest_input_size;
        EXPECT_GE(i.fe.mono_input_size, largest);
        EXPECT_GE(i.fe.mono_input_size, front_end_input_size(&i.fe) + 12);
        // Up to largest - 1 frames, one short of a hop, may be waiting when more input arrives, so
        // the ring needs that many on top of the incoming amount. The next line applies the same
        // bound to a block far longer than a hop.
        EXPECT_GE(front_end_ring_frames(&i.fe, 512), (largest - 1) + largest + 12);
        EXPECT_GE(front_end_ring_frames(&i.fe, 100000), (largest - 1) + 100000);
        const decomposition_settings s = realtime_settings();
        const std::vector<float> x = signals::sine(300.0f, 1.0f, rate, 0.2f);
        int hops = 0;
        feed(&i.fe, x, s, [&] {
            ++hops;
            // The input size may vary from hop to hop but the output must not, since the analysis
            // expects exactly one hop of 512.
            EXPECT_EQ(i.fe.hop_output_count, 512);
            EXPECT_LE(front_end_input_size(&i.fe), i.fe.mono_input_size);
        });
        // One second holds 16000 / 512 = 31.25 hops, so 30 leaves room for one hop fewer.
        EXPECT_GE(hops, 30);
    }
}

TEST(front_end, full_scale_for_other_instruments_and_a_lower_top)
{
    instance piano;
    front_end_config c = processor_config(16000);
    // This instrument type uses the wider scale 15..119, hence 105 points. Notes 21..108 are 88,
    // and the residual makes 89 atoms.
    c.instrument_type = 3;
    c.lowest_note = 21;
    c.highest_note = 108;
    ASSERT_TRUE(front_end_initialize(&piano.fe, &c));
    EXPECT_EQ(piano.fe.scale_lowest_note, 15);
    EXPECT_EQ(piano.fe.scale_highest_note, 119);
    EXPECT_EQ(piano.fe.point_count, 105);
    EXPECT_EQ(piano.fe.atom_count, 89);
    EXPECT_EQ(piano.fe.onset_buffer_size, 105);

    instance low;
    c.lowest_note = 36;
    c.highest_note = 83;
    // Note 83 is about 988 Hz and note 84 about 1047 Hz, so a 1000 Hz top ends the scale at 83,
    // leaving 83 - 15 + 1 = 69 points. The instrument type is still the one set above.
    c.highest_frequency = 1000.0f;
    ASSERT_TRUE(front_end_initialize(&low.fe, &c));
    EXPECT_EQ(low.fe.scale_highest_note, 83);
    EXPECT_EQ(low.fe.scale_limit_note, 83);
    EXPECT_EQ(low.fe.point_count, 69);
}

struct fft_case {
    int32_t window, requested, expected; // expected 0: refused
};

class front_end_fft : public ::testing::TestWithParam<fft_case> {};

// A size is rounded up to the next power of two, so 2049 becomes 4096 and 2048 stays. It is
// refused if it is below the window length, as 1000 is, or if rounding would leave int32: 2^30 +
// 1000 would need 2^31.
TEST_P(front_end_fft, rounds_up_or_refuses)
{
    const fft_case k = GetParam();
    instance i;
    front_end_config c = processor_config(16000);
    c.window_length = k.window;
    c.fft_size = k.requested;
    const bool ok = front_end_initialize(&i.fe, &c);
    EXPECT_EQ(ok, k.expected != 0);
    if (ok) {
        EXPECT_EQ(i.fe.fft_size, k.expected);
    } else {
        EXPECT_TRUE(untouched(i.fe));
    }
}

INSTANTIATE_TEST_SUITE_P(sizes, front_end_fft,
                         ::testing::Values(fft_case{2048, 3000, 4096}, fft_case{2048, 4096, 4096},
                                           fft_case{2048, 2048, 2048}, fft_case{2048, 2049, 4096},
                                           fft_case{2048, 1000, 0}, fft_case{2048, 0, 0},
                                           fft_case{2048, -4096, 0},
                                           fft_case{2048, (1 << 30) + 1000, 0},
                                           fft_case{2048, INT32_MAX, 0},
                                           fft_case{16777217, 16777217, 0}));

// The change is a plain function pointer, so the lambdas in the table cannot capture anything.
struct refusal_case {
    const char *name;
    void (*change)(front_end_config &);
};

class front_end_refusal : public ::testing::TestWithParam<refusal_case> {};

// Starts from the accepted configuration, so a refusal comes from the change. The struct must be
// all zero bytes afterwards, which means that whatever was set up before the failing step has been
// released and cleared.
TEST_P(front_end_refusal, leaves_nothing_behind)
{
    instance i;
    front_end_config c = processor_config();
    GetParam().change(c);
    EXPECT_FALSE(front_end_initialize(&i.fe, &c)) << GetParam().name;
    EXPECT_TRUE(untouched(i.fe)) << GetParam().name;
}

// Several cases sit just outside a limit whose accepted side is in accepted_edges, such as 7999
// and 8000 Hz or 399.99 and 400 Hz. NaN fails every ordered comparison, so the pitch check must
// ask whether the value is inside the range. Note 86 is about 1175 Hz, which is why a 1 kHz top
// refuses the default voice range.
INSTANTIATE_TEST_SUITE_P(
    settings, front_end_refusal,
    ::testing::Values(
        refusal_case{"no channels", [](front_end_config &c) { c.channels = 0; }},
        refusal_case{"three channels", [](front_end_config &c) { c.channels = 3; }},
        refusal_case{"hop 0", [](front_end_config &c) { c.hop = 0; }},
        refusal_case{"hop above window", [](front_end_config &c) { c.hop = 4096; }},
        refusal_case{"huge hop",
                     [](front_end_config &c) {
                         // The window and FFT size are raised to 2^21 so that the hop still fits
                         // in the window and its own limit is what refuses it.
                         c.hop = 960001;
                         c.window_length = c.fft_size = 1 << 21;
                     }},
        refusal_case{"asymmetric window of 2",
                     [](front_end_config &c) {
                         // The hop is lowered along with the window, since a hop above the window
                         // would be refused first and hide the window limit. An asymmetric window
                         // needs 3 samples.
                         c.hop = 1;
                         c.window_length = 2;
                     }},
        refusal_case{"plain window of 1",
                     [](front_end_config &c) {
                         // A plain window may be one sample shorter than an asymmetric one, so its
                         // limit is tested at 1 and the accepted edge is 2.
                         c.asymmetric_window = false;
                         c.hop = 1;
                         c.window_length = 1;
                     }},
        refusal_case{"pitch 399.99", [](front_end_config &c) { c.concert_pitch = 399.99f; }},
        refusal_case{"pitch 450.01", [](front_end_config &c) { c.concert_pitch = 450.01f; }},
        refusal_case{"pitch NaN", [](front_end_config &c) { c.concert_pitch = NAN; }},
        refusal_case{"rate 7999", [](front_end_config &c) { c.sample_rate = 7999; }},
        refusal_case{"rate 1", [](front_end_config &c) { c.sample_rate = 1; }},
        refusal_case{"rate 0", [](front_end_config &c) { c.sample_rate = 0; }},
        refusal_case{"rate 384001", [](front_end_config &c) { c.sample_rate = 384001; }},
        refusal_case{"instrument 5", [](front_end_config &c) { c.instrument_type = 5; }},
        refusal_case{"instrument -1", [](front_end_config &c) { c.instrument_type = -1; }},
        refusal_case{"inverted range",
                     [](front_end_config &c) {
                         c.lowest_note = 60;
                         c.highest_note = 59;
                     }},
        refusal_case{"note 128", [](front_end_config &c) { c.highest_note = 128; }},
        refusal_case{"voice below the scale",
                     [](front_end_config &c) {
                         // Still 51 notes in the right order, but the voice scale begins at note
                         // 31, so note 24 has no point on it.
                         c.lowest_note = 24;
                         c.highest_note = 74;
                     }},
        refusal_case{"voice above a 1 kHz top",
                     [](front_end_config &c) { c.highest_frequency = 1000.0f; }},
        refusal_case{"top below the scale",
                     [](front_end_config &c) { c.highest_frequency = 10.0f; }},
        refusal_case{"no harmonics", [](front_end_config &c) { c.harmonic_count = 0; }},
        refusal_case{"32 harmonics", [](front_end_config &c) { c.harmonic_count = 32; }},
        refusal_case{"missing dictionary",
                     [](front_end_config &c) { c.dictionary_path = "/nonexistent/d.raw"; }},
        refusal_case{"directory as dictionary",
                     [](front_end_config &c) { c.dictionary_path = "/tmp"; }},
        refusal_case{"ring beyond int32",
                     [](front_end_config &c) {
                         // The block alone fits in int32, but the frames the ring adds for waiting
                         // input push the total past INT32_MAX.
                         c.max_block = INT32_MAX - 10;
                         c.channels = 2;
                     }}));

TEST(front_end, accepted_edges)
{
    struct edge {
        const char *name;
        void (*change)(front_end_config &);
    };
    // Unlike the concert pitch, the highest frequency may be NaN, infinite, negative or huge: such
    // a top is accepted and must still give a scale with points.
    const edge edges[] = {
        {"pitch 400", [](front_end_config &c) { c.concert_pitch = 400.0f; }},
        {"pitch 450", [](front_end_config &c) { c.concert_pitch = 450.0f; }},
        {"hop equal to window", [](front_end_config &c) { c.hop = 2048; }},
        {"rate 8000", [](front_end_config &c) { c.sample_rate = 8000; }},
        {"rate 11025", [](front_end_config &c) { c.sample_rate = 11025; }},
        {"rate 352800", [](front_end_config &c) { c.sample_rate = 352800; }},
        {"rate 384000", [](front_end_config &c) { c.sample_rate = 384000; }},
        {"hop 4096 at 48 kHz",
         [](front_end_config &c) {
             // The window grows with the hop, which may equal it but not exceed it.
             c.hop = 4096;
             c.window_length = 4096;
         }},
        {"smallest asymmetric window",
         [](front_end_config &c) {
             // The FFT size goes down to 4, the smallest power of two that holds 3 samples.
             c.hop = 3;
             c.window_length = 3;
             c.fft_size = 4;
         }},
        {"smallest plain window",
         [](front_end_config &c) {
             c.asymmetric_window = false;
             c.hop = 2;
             c.window_length = 2;
             c.fft_size = 2;
         }},
        {"top NaN", [](front_end_config &c) { c.highest_frequency = NAN; }},
        {"top infinite", [](front_end_config &c) { c.highest_frequency = INFINITY; }},
        {"top negative", [](front_end_config &c) { c.highest_frequency = -5.0f; }},
        {"top huge", [](front_end_config &c) { c.highest_frequency = 3e38f; }},
    };
    for (const edge &e : edges) {
        instance i;
        front_end_config c = processor_config();
        e.change(c);
        ASSERT_TRUE(front_end_initialize(&i.fe, &c)) << e.name;
        EXPECT_GT(i.fe.point_count, 0) << e.name;
        for (int k = 0; k < i.fe.atom_count * i.fe.point_count; ++k)
            ASSERT_TRUE(std::isfinite(i.fe.dictionary[k])) << e.name;
        // One hop of noise runs through without trouble.
        const decomposition_settings s = realtime_settings();
        const std::vector<float> x = signals::noise(1.0f, c.sample_rate, 0.1f, 9);
        const int32_t d = front_end_input_size(&i.fe);
        // Protects the copy below, which reads d samples from x. The longest hop here, 4096 at 48
        // kHz, needs 12288 of the 48000 samples in one second.
        ASSERT_LE((size_t)d, x.size());
        ASSERT_LE(d, i.fe.mono_input_size);
        std::copy(x.begin(), x.begin() + d, i.fe.mono_input);
        front_end_resample(&i.fe);
        front_end_analyse(&i.fe, i.fe.hop_output, &s);
        // Stated as two bounds that must both hold, so a NaN activation fails too.
        for (int a = 0; a < i.fe.atom_count; ++a)
            ASSERT_TRUE(i.fe.activations[a] >= floor_value && i.fe.activations[a] <= 1.0f)
                << e.name;
        // Picks out the edge whose hop equals its window; with nothing carried over from one hop
        // to the next, the overlap is 2048 - 2048 = 0.
        if (c.hop == 2048) {
            EXPECT_EQ(i.fe.overlap, 0);
        }
    }
}

TEST(front_end, second_initialize_and_lifecycle)
{
    instance i;
    const front_end_config c = processor_config();
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    // A bitwise snapshot that shares its pointers with i.fe. It serves for comparison and must not
    // be finalized, or the same resources would be released twice.
    front_end before = i.fe;
    front_end_config other = processor_config(16000);
    // Initialising a live front end is refused and changes nothing. To apply new settings,
    // finalize it first.
    EXPECT_FALSE(front_end_initialize(&i.fe, &other));
    EXPECT_EQ(std::memcmp(&before, &i.fe, sizeof(before)), 0);
    front_end_finalize(&i.fe);
    EXPECT_FALSE(i.fe.initialized);
    EXPECT_EQ(i.fe.resampler, nullptr);
    EXPECT_EQ(i.fe.stft, nullptr);
    EXPECT_EQ(i.fe.interpolator, nullptr);
    EXPECT_EQ(i.fe.dictionary, nullptr);
    EXPECT_EQ(i.fe.mono_input, nullptr);
    EXPECT_EQ(i.fe.window, nullptr);
    // Finalizing twice, resetting after finalizing and passing null must all be harmless, and the
    // queries on a finalized front end answer 0.
    front_end_finalize(&i.fe);
    front_end_reset(&i.fe);
    front_end_finalize(nullptr);
    front_end_reset(nullptr);
    EXPECT_EQ(front_end_input_size(&i.fe), 0);
    EXPECT_EQ(front_end_delay(&i.fe), 0.0f);
    // A missing file refuses; the next initialisation computes the dictionary.
    front_end_config missing = processor_config();
    missing.dictionary_path = "/nonexistent/d.raw";
    // The refusal must leave the struct reusable without another finalize, as the next call
    // initialises the same one.
    EXPECT_FALSE(front_end_initialize(&i.fe, &missing));
    EXPECT_TRUE(front_end_initialize(&i.fe, &c));
}

// Collects what a print function writes through a memory stream. open_memstream is POSIX, not
// standard C++.
std::string capture(void (*print)(const front_end *, FILE *), const front_end *fe)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    print(fe, out);
    // The text pointer and size are dependable once the stream is closed, so the string is built
    // after this. The buffer belongs to the caller and is released with free.
    std::fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

// Fixes the channel count at 1 so that the function has the signature capture() takes.
void print_resampler_mono(const front_end *fe, FILE *out) { front_end_print_resampler(fe, 1, out); }

TEST(front_end, print_out_sections)
{
    instance i;
    const front_end_config c = processor_config();
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    // Compared as whole text, so spacing, rounding and the closing blank line are part of the
    // contract. The latency is 12 / 16000 s = 0.75 ms.
    EXPECT_EQ(capture(print_resampler_mono, &i.fe),
              "Resampler:\n"
              "  Sample rate              = 48000 Hz\n"
              "  Internal rate            = 16000 Hz\n"
              "  Number of channels       = 1\n"
              "  Latency                  = 0.75 ms\n"
              "  Input size               = 1548\n"
              "  Output size              = 512\n"
              "\n");
    EXPECT_EQ(capture(front_end_print_analysis, &i.fe),
              "Time-frequency analysis:\n"
              "  Window length            = 2048\n"
              "  Window function          = Sine\n"
              "  Window parameter         = 1.00\n"
              "  Window latency           = 22.52 ms\n"
              "  FFT size                 = 4096\n"
              "  Hop size                 = 512\n"
              "  Overlap                  = 1536\n"
              "\n");
    // The limits are the scale's end notes and not the configured 8000 Hz: note 31 is 49.00 Hz,
    // and note 117, four octaves above 69, is 440 * 16 = 7040 Hz.
    EXPECT_EQ(capture(front_end_print_scale, &i.fe),
              "Frequency scale:\n"
              "  Concert pitch            = 440.00 Hz\n"
              "  Lowest frequency         = 49.00 Hz\n"
              "  Highest frequency        = 7040.00 Hz\n"
              "  Number of points         = 87\n"
              "\n");
    EXPECT_EQ(capture(front_end_print_dictionary, &i.fe),
              "Dictionary:\n"
              "  Number of notes          = 51\n"
              "  Number of atoms          = 52\n"
              "  Number of harmonics      = 31\n"
              "  Harmonic decay exponent  = 2.00\n"
              "  Target level             = -20.00 dBFS\n"
              "\n");

    instance plain;
    front_end_config p = processor_config();
    // The plain window delays by 512 samples, 32 ms at 16 kHz, against 22.52 ms for the asymmetric
    // one.
    p.asymmetric_window = false;
    ASSERT_TRUE(front_end_initialize(&plain.fe, &p));
    EXPECT_NE(capture(front_end_print_analysis, &plain.fe)
                  .find("  Window latency           = 32.00 ms\n"),
              std::string::npos);

    // A front end that was not initialised prints nothing, not even the heading.
    front_end idle{};
    EXPECT_EQ(capture(front_end_print_analysis, &idle), "");
}

// The largest note activation over the last `frames` hops, averaged.
std::vector<float> mean_activations(front_end *fe, const std::vector<float> &x, int frames)
{
    const decomposition_settings s = realtime_settings();
    std::vector<std::vector<float>> history;
    feed(fe, x, s, [&] {
        // Copied hop by hop, because the front end overwrites its activations with the next one.
        history.emplace_back(fe->activations, fe->activations + fe->atom_count);
    });
    std::vector<float> mean((size_t)fe->atom_count, 0.0f);
    // The input must give at least as many hops as are averaged: the start index is unsigned and
    // would wrap around otherwise. Averaging runs per atom, and the residual is included as the
    // last entry.
    for (size_t h = history.size() - (size_t)frames; h < history.size(); ++h)
        for (int a = 0; a < fe->atom_count; ++a) mean[a] += history[h][a] / (float)frames;
    return mean;
}

// Returns atom indices, strongest first. Index 0 is the lowest note, so with the range used here a
// note is its index plus 36.
std::vector<int> strongest_notes(const std::vector<float> &a)
{
    std::vector<int> order(a.size() - 1); // the residual is not a note
    for (size_t i = 0; i < order.size(); ++i) order[i] = (int)i;
    std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x] > a[y]; });
    return order;
}

struct tone_case {
    int32_t rate;
    float note;
};

class front_end_tone : public ::testing::TestWithParam<tone_case> {};

TEST_P(front_end_tone, harmonic_tone_activates_its_note)
{
    const tone_case t = GetParam();
    instance i;
    const front_end_config c = processor_config(t.rate);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    // About -20 dBFS RMS.
    const std::vector<float> x =
        signals::harmonic(signals::note_frequency(t.note), 2.0f, t.rate, 8, 0.2f);
    const std::vector<float> a = mean_activations(&i.fe, x, 20);
    // Note 69 has to come out as atom 33. Averaging over the last 20 hops, 0.64 s, leaves out the
    // start of the tone.
    EXPECT_EQ(strongest_notes(a)[0], (int)t.note - 36) << t.rate << " " << t.note;
}

INSTANTIATE_TEST_SUITE_P(notes, front_end_tone,
                         ::testing::Values(tone_case{16000, 69}, tone_case{16000, 60},
                                           tone_case{16000, 40}, tone_case{16000, 84},
                                           tone_case{48000, 69}, tone_case{44100, 60},
                                           tone_case{11025, 64}, tone_case{96000, 50},
                                           tone_case{8000, 57}));

TEST(front_end, two_note_mixture_activates_both_notes)
{
    instance i;
    const front_end_config c = processor_config(16000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    std::vector<float> x = signals::harmonic(signals::note_frequency(57), 2.0f, 16000, 6, 0.15f);
    const std::vector<float> y =
        signals::harmonic(signals::note_frequency(64), 2.0f, 16000, 6, 0.15f);
    // Both tones share duration and rate, so they have the same length and y can be indexed with
    // x's range.
    for (size_t k = 0; k < x.size(); ++k) x[k] += y[k];
    const std::vector<int> order = strongest_notes(mean_activations(&i.fe, x, 20));
    std::vector<int> top = {order[0], order[1]};
    // Which of the two notes is stronger does not matter, so the pair is sorted before it is
    // compared with atoms 21 and 28.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<int>{57 - 36, 64 - 36}));
}

TEST(front_end, silence_floors_the_spectrum_and_the_notes)
{
    instance i;
    const front_end_config c = processor_config(48000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    const std::vector<float> a = mean_activations(&i.fe, signals::silence(1.0f, 48000), 5);
    for (int k = 0; k < i.fe.point_count; ++k) EXPECT_EQ(i.fe.log_spectrum[k], floor_value);
    // Stops at note_count, which leaves out the residual. The notes are bounded and not compared
    // with the floor, as they come out of a decomposition, whereas the spectrum must match the
    // floor exactly.
    for (int n = 0; n < i.fe.note_count; ++n) EXPECT_LT(a[n], 1e-6f);
    // The onset reported for the first frame after a reset has to be gone by the end of the
    // silence.
    EXPECT_EQ(i.fe.onset_strength, 0.0f);
    EXPECT_EQ(i.fe.onset_flag, 0);
}

TEST(front_end, onset_strength_jumps_where_the_tone_starts)
{
    instance i;
    const front_end_config c = processor_config(16000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    // 1.024 s is 16384 samples, a whole number of hops, so the tone starts exactly with hop 32.
    std::vector<float> x = signals::silence(1.024f, 16000); // 32 hops
    signals::append(x, signals::harmonic(signals::note_frequency(64), 1.0f, 16000, 6, 0.2f));
    std::vector<float> strength;
    std::vector<uint8_t> flags;
    feed(&i.fe, x, realtime_settings(), [&] {
        strength.push_back(i.fe.onset_strength);
        flags.push_back(i.fe.onset_flag);
    });
    // The checks below index up to hop 32, so a short run has to stop here.
    ASSERT_GT(strength.size(), 50u);
    EXPECT_EQ(strength[0], 1.0f); // first frame after a reset
    EXPECT_EQ(flags[0], 1);
    for (int h = 1; h < 32; ++h) EXPECT_EQ(strength[h], 0.0f) << h;
    // Hops 33 to 39 are left unchecked: the window spans four hops and still mixes silence with
    // tone just after the start. From hop 40 the steady tone must no longer count as an onset.
    EXPECT_GT(strength[32], 0.9f);
    EXPECT_EQ(flags[32], 1);
    for (size_t h = 40; h < strength.size(); ++h) EXPECT_LT(strength[h], 0.1f) << h;
}

TEST(front_end, note_frequency_from_consecutive_hops)
{
    instance i;
    const front_end_config c = processor_config(16000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    const std::vector<float> x = signals::sine(440.0f, 0.5f, 16000, 0.3f);
    float f = 0.0f;
    // Called inside the callback, while the phases of the previous hop are still held. The value
    // of the last hop is the one that remains.
    feed(&i.fe, x, realtime_settings(), [&] { f = front_end_note_frequency(&i.fe, 69); });
    // FFT bins are 16000 / 4096 = 3.9 Hz apart, so an error under 0.05 Hz cannot come from picking
    // the nearest bin; it takes the phase advance between hops.
    EXPECT_NEAR(f, 440.0f, 0.05f);
    EXPECT_EQ(front_end_note_frequency(&i.fe, 30), 0.0f); // below the scale
    EXPECT_EQ(front_end_note_frequency(&i.fe, 118), 0.0f);
}

TEST(front_end, log_spectrum_of_a_sine_peaks_at_its_note)
{
    for (int note : {45, 69, 93}) {
        instance i;
        const front_end_config c = processor_config(16000);
        ASSERT_TRUE(front_end_initialize(&i.fe, &c));
        const std::vector<float> x = signals::sine(signals::note_frequency((float)note), 0.5f, 16000, 0.1f);
        // The callback has nothing to do: the checks read the spectrum that the last hop left
        // behind.
        feed(&i.fe, x, realtime_settings(), [] {});
        const float *v = i.fe.log_spectrum;
        const int point = note - 31;
        EXPECT_EQ(std::max_element(v, v + 87) - v, point) << note;
        // Despite the field's name the values are on a linear amplitude scale: a sine of amplitude
        // 0.1 must read between 0.085 and 0.1005 at its own point.
        EXPECT_GT(v[point], 0.085f) << note;
        EXPECT_LT(v[point], 0.1005f) << note;
        // Above about 200 Hz a semitone spans more than the main lobe.
        if (note >= 60) {
            EXPECT_LT(v[point - 1], 0.1f * v[point]) << note;
            EXPECT_LT(v[point + 1], 0.1f * v[point]) << note;
        }
        for (int k = 0; k < 87; ++k) ASSERT_GE(v[k], floor_value);
    }
}

TEST(front_end, clamps_before_the_transform)
{
    instance i;
    const front_end_config c = processor_config(16000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    std::vector<float> x(512, 1.5f);
    x[511] = -3.0f;
    const decomposition_settings s = realtime_settings();
    front_end_analyse_samples(&i.fe, x.data(), 512, &s);
    // The upper limit is the largest float below 1 and the lower limit is -1 itself. New samples
    // go to the end of the 2048-sample frame, so x[0] is at 2048 - 512 = 1536 and x[511] at 2047.
    EXPECT_EQ(i.fe.stft->frame[1536], 0.99999988f);
    EXPECT_EQ(i.fe.stft->frame[2047], -1.0f);
    // A short hop zero-fills the newest samples.
    front_end_analyse_samples(&i.fe, x.data(), 100, &s);
    EXPECT_EQ(i.fe.stft->frame[1536 + 99], 0.99999988f);
    EXPECT_EQ(i.fe.stft->frame[1536 + 100], 0.0f);
}

TEST(front_end, reset_clears_the_running_state)
{
    instance i;
    const front_end_config c = processor_config(48000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    // Run for its side effects, to fill the running state; the returned mean is not needed.
    mean_activations(&i.fe, signals::harmonic(440.0f, 0.5f, 48000, 6, 0.2f), 1);
    // Shows that there is something to clear, without which the checks after the reset could pass
    // on a front end that had not run.
    EXPECT_GT(*std::max_element(i.fe.activations, i.fe.activations + 52), 0.1f);
    // The cleared values differ by field: activations return to the floor, while the smoothed
    // activations, spectrum, phases and frame become zero. The resampler starts over as well, so
    // the next hop has the size of a first hop.
    front_end_reset(&i.fe);
    for (int a = 0; a < 52; ++a) {
        EXPECT_EQ(i.fe.activations[a], floor_value);
        EXPECT_EQ(i.fe.smoothed_activations[a], 0.0f);
    }
    for (int k = 0; k < 87; ++k) EXPECT_EQ(i.fe.log_spectrum[k], 0.0f);
    for (int k = 0; k < 2048; ++k) ASSERT_EQ(i.fe.previous_phases[k], 0.0f);
    for (int k = 0; k < 4096; ++k) ASSERT_EQ(i.fe.stft->frame[k], 0.0f);
    EXPECT_EQ(i.fe.onset_strength, 0.0f);
    EXPECT_EQ(front_end_input_size(&i.fe), 1536);
    EXPECT_EQ(i.fe.resampler->phase, 0);
}

// The unnamed namespace keeps this type apart from the one of the same name in the dictionary
// tests.
struct temp_file : float_file::TempFile {
    temp_file() : TempFile("ombrel_front_end") {}
};

TEST(front_end, dictionary_from_a_file)
{
    instance computed;
    const front_end_config c = processor_config(16000);
    ASSERT_TRUE(front_end_initialize(&computed.fe, &c));
    const size_t count = (size_t)computed.fe.atom_count * computed.fe.point_count;
    std::vector<float> raw(computed.fe.dictionary, computed.fe.dictionary + count);
    const float level = dictionary_level_factor(-20.0f);
    // The file stores values without the level factor. Loading applies the target level again, so
    // leaving this out would scale the dictionary twice.
    for (float &v : raw) v /= level;
    temp_file file;
    file.write(raw.data(), raw.size());

    instance loaded;
    front_end_config f = c;
    // The configuration borrows the path string, so the file object has to outlive its use. The
    // same configuration is used again below after the file's contents are replaced.
    f.dictionary_path = file.path.c_str();
    ASSERT_TRUE(front_end_initialize(&loaded.fe, &f));
    EXPECT_TRUE(loaded.fe.dictionary_from_file);
    for (size_t k = 0; k < count; ++k)
        ASSERT_NEAR(loaded.fe.dictionary[k], computed.fe.dictionary[k],
                    computed.fe.dictionary[k] * 1e-6f);

    // A file short of even one value would leave atoms nobody could
    // recognise: refused, as is an empty one.
    file.write(raw.data(), raw.size() - 1);
    instance short_file;
    EXPECT_FALSE(front_end_initialize(&short_file.fe, &f));
    EXPECT_FALSE(short_file.fe.initialized);
    file.write(nullptr, 0);
    instance empty;
    EXPECT_FALSE(front_end_initialize(&empty.fe, &f));
}

TEST(front_end, decomposition_settings_follow_each_hop)
{
    instance i;
    const front_end_config c = processor_config(16000);
    ASSERT_TRUE(front_end_initialize(&i.fe, &c));
    const std::vector<float> x = signals::harmonic(330.0f, 0.2f, 16000, 6, 0.2f);
    // Settings are passed with each hop and not fixed at initialisation, so this test changes them
    // between two calls on the same front end.
    decomposition_settings s = realtime_settings();
    s.max_iterations = 1;
    front_end_analyse_samples(&i.fe, x.data(), 512, &s);
    EXPECT_EQ(i.fe.decomposition.passes, 1);
    s.max_iterations = 40;
    // With a tolerance of 0 the early stop does not trigger, so the pass count must reach the
    // limit of 40.
    s.tolerance = 0.0f;
    front_end_analyse_samples(&i.fe, x.data() + 512, 512, &s);
    EXPECT_EQ(i.fe.decomposition.passes, 40);
    EXPECT_EQ(i.fe.decomposition.settings.mode, 3);
}

} // namespace
