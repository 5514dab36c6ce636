// The spectral front end of an analysis instance in one record: resampling
// of the mono hop to 16 kHz, window and STFT, power and phases, the
// log-frequency spectrum, decomposition on the note dictionary, activation
// smoothing and onset strength. The instance mixes down into
// `mono_input`, conditions `hop_output` with its effect chain and runs the
// recognizers on the results left here.
#pragma once

#include "base/numeric.h"
#include "spectral/decomposition.h"
#include "spectral/interpolator.h"
#include "spectral/resampler.h"
#include "spectral/stft.h"
#include "spectral/window.h"

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

// Room beyond one hop's input in the mono buffer.
constexpr int32_t FRONT_END_SPARE_INPUT = 12;
// A minute at the internal rate: a longer hop would leave the one-minute
// histories of the recognizers without a frame.
constexpr int32_t FRONT_END_LARGEST_HOP = internal_rate * 60;
// Concert pitches the analysis can be tuned to, in Hz.
constexpr float FRONT_END_LOWEST_CONCERT_PITCH = 400.0f;
constexpr float FRONT_END_HIGHEST_CONCERT_PITCH = 450.0f;

typedef struct front_end_config {
    int32_t sample_rate; // caller's rate, Hz
    int32_t max_block;   // most frames one caller block may append
    int32_t channels;    // 1 or 2
    int32_t hop;
    int32_t window_length;
    int32_t fft_size;        // requested; rounded up to a power of two
    int32_t instrument_type; // 2 (voice) uses the narrower scale
    uint8_t lowest_note;     // instrument range, already resolved
    uint8_t highest_note;
    float concert_pitch;
    float highest_frequency; // Hz; not finite and positive counts as 8000
    bool asymmetric_window;
    int32_t harmonic_count;        // 1..31
    const float *harmonic_weights; // harmonic_count floats, or null for 1.0 each
    float harmonic_decay;          // already replaced by the instrument's when 0
    float target_level;            // dBFS
    const char *dictionary_path;   // null: synthesise
    float smoothing_time;          // ms
} front_end_config;

typedef struct front_end {
    bool initialized;
    int32_t sample_rate;
    int32_t hop;
    int32_t window_length;
    int32_t overlap;
    int32_t fft_size;
    int32_t instrument_type;
    float concert_pitch;
    uint8_t lowest_note;
    uint8_t highest_note;
    int32_t note_count;
    int32_t atom_count;

    struct resampler *resampler;
    float *mono_input;          // mono_input_size floats
    int32_t mono_input_size;    // resampler input per hop + spare, or the largest input
    int32_t largest_input_size; // most input frames one hop can take
    float *hop_output;          // hop floats
    int32_t hop_output_count;   // samples the last resample produced

    analysis_window *window;
    float *window_buffer;   // the window's values
    float *window_work;     // window-length scratch
    float *fft_buffer;      // fft_size floats each
    float *power_buffer;    // bins 0..N/2 written, the rest stays 0
    float *phase_buffer;    // only the bins the interpolator reads are computed; the rest stay 0
    float *previous_phases; // fft_size / 2
    float window_latency;   // samples
    float window_latency_ms;

    uint8_t scale_lowest_note;
    uint8_t scale_highest_note;
    uint8_t scale_limit_note;
    int32_t points_per_semitone;
    int32_t point_count;
    float *point_omega;
    float *log_spectrum;
    struct interpolator *interpolator;
    struct stft *stft;

    float *onset_buffer; // max(atoms, points)
    int32_t onset_buffer_size;
    float onset_strength;
    uint8_t onset_flag;

    int32_t harmonic_count;
    float harmonic_decay;
    float target_level;
    bool dictionary_from_file;
    float *decomposition_work; // 2 x (atoms + 2 x points)
    decomposition_parameters decomposition;
    float *dictionary; // atom-major, atoms x points
    float *dictionary_transposed;
    float *activations;
    float *smoothed_activations;
    activation_smoothing smoothing;
    float frame_ms;
} front_end;

// Builds everything into *fe (which must not be initialised). Refuses, with
// false and *fe untouched, what the front end cannot serve: channels other
// than 1 or 2; hops outside 1..960000; windows shorter than the hop or than
// a normalisable window; FFT sizes below the window or whose power of two
// does not fit int32; concert pitches outside [400, 450]; rates outside
// 8 kHz..384 kHz; unknown instrument types; instrument ranges outside the
// log-frequency scale; harmonic counts outside 1..31; an unreadable
// dictionary file.
bool front_end_initialize(front_end *fe, const front_end_config *config);
void front_end_finalize(front_end *fe);
void front_end_reset(front_end *fe);

// Input frames the next hop consumes, from the resampler's current state.
int32_t front_end_input_size(const front_end *fe);
// Input ring capacity in frames for blocks of up to `block` frames.
int32_t front_end_ring_frames(const front_end *fe, int32_t block);
// mono_input (front_end_input_size samples) -> hop_output; sets and returns
// hop_output_count.
int32_t front_end_resample(front_end *fe);
// The spectral steps of one hop on hop_output_count conditioned samples:
// clamp, window and STFT, power, phases, log spectrum, decomposition,
// smoothing, onset.
void front_end_analyse(front_end *fe, const float *conditioned_hop,
                       const decomposition_settings *settings);
void front_end_analyse_samples(front_end *fe, const float *samples, int32_t n,
                               const decomposition_settings *settings);
// Keeps this hop's phases for the next hop's frequency estimates; call once
// the hop's consumers of the phases have run.
void front_end_keep_phases(front_end *fe);
// Instantaneous frequency in Hz at a MIDI note's point; 0 when the note has
// no point or no estimate.
float front_end_note_frequency(const front_end *fe, int32_t note);
// Samples at 16 kHz: window latency + resampler delay.
float front_end_delay(const front_end *fe);

// Settings print-out sections; nothing for an uninitialised front end.
void front_end_print_resampler(const front_end *fe, int32_t channels, FILE *out);
void front_end_print_analysis(const front_end *fe, FILE *out);
void front_end_print_scale(const front_end *fe, FILE *out);
void front_end_print_dictionary(const front_end *fe, FILE *out);
