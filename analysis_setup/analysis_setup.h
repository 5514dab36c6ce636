// How Melodrix sets up its analysis instances: the real-time road that the
// processor listens with, the file conversion, the key and scale that the
// "scale", "mode" and "tonic" parameters choose, the analysis geometry and
// the latency a host is told. The processor, the command-line drivers, the
// benchmarks and the tests all call these, so they analyse alike.
#pragma once

#include <cstdint>

#include "ombrel.h"

namespace analysis_setup {

// The analysis geometry: one frame is one hop of 512 samples at the
// library's 16 kHz, 32 ms.
constexpr int32_t analysis_rate = 16000;
constexpr int32_t channels = 1;
constexpr int32_t hop = 512;
constexpr int32_t window_length = 2048;
constexpr int32_t fft_size = 4096;
constexpr float concert_pitch = 440.0f;

// A file conversion feeds the library at its own rate, one hop per block.
constexpr int32_t file_rate = analysis_rate;
constexpr int32_t file_block = hop;

// The input conditioning: the low cut sits at the lowest note of the voice
// (C2, 65.40639 Hz); the equalizer lifts the low voice a little and takes
// out some of the upper bands.
float low_cut_frequency();
constexpr int32_t eq_band1_type = 0; // peaking
constexpr float eq_band1_frequency = 163.52f;
constexpr float eq_band1_gain = 1.96f;
constexpr float eq_band2_gain = -3.0f;
constexpr float eq_band3_gain = -6.0f;

// The decomposition: harmonics decaying as 1/k^2, the penalty mode the
// library turns into the voice's own, every penalty at full weight.
constexpr float harmonic_decay = 2.0f;
constexpr int32_t penalty_mode = 1;
constexpr float penalty_weight = 1.0f;
// Real time only: a bounded number of passes for each hop.
constexpr int32_t realtime_max_iterations = 100;
constexpr float realtime_tolerance = 0.001f;

// The "scale" parameter's choices, by their index.
enum class ScaleChoice : int { Chromatic = 0, Automatic = 1, Custom = 2 };

// The choice a raw "scale" value names: any value but 1 and 2 is chromatic.
ScaleChoice scale_choice(int value);

struct Scale {
    ScaleChoice choice = ScaleChoice::Chromatic;
    int mode = 0;        // 0 major, 1 minor (the "mode" parameter)
    int tonic_index = 5; // circle of fifths, 5 is C (the "tonic" parameter)
};

// The input conditioning and the decomposition above, which both roads
// apply in this order.
void apply_conditioning(ombrel_instance *instance);

// The real-time road, set on a freshly opened instance before it is
// initialised: real-time output, no offline history, no post-processing,
// the conditioning and decomposition above and the melody alone.
void apply_realtime_settings(ombrel_instance *instance);

// The file conversion, likewise: the conditioning and decomposition above
// and the melody alone; everything else keeps the library's defaults.
void apply_file_settings(ombrel_instance *instance);

// The recognizer switches of the file conversion alone: meter, metrical
// levels, multi-pitch notes and chords off, one melody line.
void apply_file_recognizers(ombrel_instance *instance);

// Key detection on for the automatic choice only.
bool apply_automatic_key(ombrel_instance *instance, const Scale &scale);
// The fixed key of the custom choice, else none.
bool apply_custom_key(ombrel_instance *instance, const Scale &scale);
// The scale the notes snap to: chromatic, the detected key's, or the custom key's.
bool apply_scale(ombrel_instance *instance, const Scale &scale);
// The three above in their order; false when the library refuses any.
bool apply_key_and_scale(ombrel_instance *instance, const Scale &scale);

// The voice, notes 36 to 86, that the processor analyses.
ombrel_instrument voice();

// Initialises with the geometry above and the given instrument, which the
// instance keeps pointing at: the caller keeps it alive.
bool initialize(ombrel_instance *instance, int32_t instrument_type, ombrel_instrument *instrument);
// The voice written into *voice first.
bool initialize_voice(ombrel_instance *instance, ombrel_instrument *voice);
// The piano's range, 21 to 108, written into *piano first.
bool initialize_piano(ombrel_instance *instance, ombrel_instrument *piano);

// The library's latency (samples at the analysis rate) in samples at the
// host's rate, rounded to the nearest, ties to even.
int host_latency_samples(float analysis_latency, double host_rate);

} // namespace analysis_setup
