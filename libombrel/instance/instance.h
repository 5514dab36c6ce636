// The analysis instance record. Effect modules and settings live from
// ombrel_open to ombrel_close; the geometry, buffers and recognizers exist
// exactly while `initialized` is set.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "ombrel.h"
#include "effects/effect_chain.h"
#include "lists/lists.h"
#include "meter/key.h"
#include "meter/meter.h"
#include "recognizers/guitar_fingering.h"
#include "recognizers/harmony.h"
#include "recognizers/melody.h"
#include "recognizers/multi_pitch.h"
#include "recognizers/tuner.h"
#include "spectral/dictionary.h"
#include "spectral/front_end.h"

// The dictionary's harmonics and the harmony recognizer's vocabulary text.
constexpr int32_t OMBREL_HARMONIC_COUNT = DICTIONARY_HARMONICS;
constexpr int32_t OMBREL_VOCABULARY_SIZE = HARMONY_VOCABULARY_SIZE;

// Everything behind a settings key that the instance keeps itself; the
// effect modules keep their own.
typedef struct {
    bool verbose;
    int32_t output_format;
    float max_duration_s;
    bool trim_silence;
    float start_time_s;
    bool normalize;
    int32_t penalty_mode;
    float penalty_weights[3];
    float smoothing_time_ms;
    int32_t beats_per_bar;
    int32_t tempo;
    int32_t ppq;
    ombrel_key key;
    float harmonic_decay;
    float reserved_28;
    int32_t max_iterations;
    float tolerance;
    bool guitar_fingering;
    ombrel_scale scale;
    float target_level;
    float highest_frequency;
    bool reserved_35;
    bool meter;
    bool metrical_levels;
    bool notes;
    bool chords;
    bool melody;
    bool key_detection;
    bool post_processing;
    int32_t reserved_43;
    char chord_vocabulary[OMBREL_VOCABULARY_SIZE];
    bool chord_close_position;
    bool chord_reduced_voicing;
    bool realtime_output;
    float velocity_exponent;
    bool tuner;
    float harmonic_weights[OMBREL_HARMONIC_COUNT];
    int32_t transposition;
    int32_t chord_octave;
    int32_t fastest_level;
    int32_t slowest_level;
    bool offline;
    float noise_floor;
    bool asymmetric_window;
    int32_t melody_lines;
    int32_t tick_exponent;
    int32_t harmonic_count;
} ombrel_settings;

struct ombrel_instance {
    bool initialized;

    // Fixed by ombrel_open.
    int32_t sample_rate;
    int32_t max_block;
    int32_t internal_rate;

    // Geometry of the last successful initialisation.
    int32_t channels;
    int32_t hop;
    int32_t window_length;
    int32_t overlap;
    int32_t fft_size;
    float frame_ms;
    int32_t frames_per_minute;
    float window_latency_ms;

    // Instrument.
    int32_t instrument_type;
    ombrel_instrument *instrument;
    float concert_pitch;
    int32_t polyphony;
    int32_t string_count;
    int32_t frets;
    uint8_t lowest_note;
    uint8_t highest_note;
    int32_t note_count;
    int32_t atom_count;
    int32_t point_count;
    bool dictionary_from_file;
    float smoothing_coefficient;

    ombrel_settings settings;

    // Modules.
    effect_chain effects;
    front_end spectral;
    struct tuner *tuner;
    guitar_fingering *fingering;
    meter_recognizer *meter;
    struct key_recognizer *key_recognizer;
    multi_pitch_recognizer *multi_pitch;
    harmony_recognizer *harmony;
    melody_recognizer *melody;

    // Buffers of the real-time road.
    float *input_ring; // interleaved frames waiting for the next hop
    int32_t input_ring_frames;
    int32_t input_ring_fill;
    float *band_buffers[3];
    uint8_t *scale_mask; // one byte per instrument note
    ombrel_event *event_array;
    ombrel_event *hop_events; // the multi-pitch recognizer's events of one hop
    int32_t event_capacity;

    // Results.
    int32_t frame_counter;
    int32_t active_note_count;
    uint8_t current_note; // OMBREL_NO_NOTE when none
    int32_t cents;
    int32_t current_chord; // -1 = none
    int32_t tuner_result[6][2];
    pitch_class_profile chroma;
    ombrel_list *beats;
    ombrel_list *notes;
    ombrel_list *melody_notes;
    ombrel_list *chords;
    ombrel_list *key_sections;

    FILE *error_stream;
    bool warned_not_initialized;
};

void ombrel_load_defaults(ombrel_instance *instance);
