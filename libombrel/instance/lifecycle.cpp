// Creating, initialising, resetting, finalising and destroying an instance.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/allocate.h"
#include "base/instruments.h"
#include "base/numeric.h"
#include "base/scale.h"
#include "instance/instance.h"
#include "instance/instance_recognizers.h"

namespace {

template <typename T> T *allocate_array(size_t count)
{
    return allocate_or_exit<T>(count, "ombrel_initialize");
}

template <typename T> void release(T *&p)
{
    free(p);
    p = nullptr;
}

bool valid_geometry(int32_t channels, int32_t hop, int32_t window_length, int32_t fft_size,
                    float concert_pitch)
{
    if (channels < 1 || channels > 2) return false;
    if (hop <= 0 || hop > FRONT_END_LARGEST_HOP) return false;
    if (window_length <= 0 || window_length < hop) return false;
    if (fft_size < window_length) return false;
    // Written so that NaN fails too.
    return concert_pitch >= 400.0f && concert_pitch <= 450.0f;
}

void clear_events(ombrel_event *events, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        events[i] = ombrel_event{OMBREL_EVENT_CLEARED, 0.0f, OMBREL_NO_NOTE, 0.0f, 0, 0};
}

} // namespace

ombrel_instance *ombrel_open(int32_t sample_rate, int32_t max_block)
{
    ombrel_instance *in = allocate_or_exit<ombrel_instance>(1, "ombrel_open");
    in->instrument_type = -1;
    in->current_note = OMBREL_NO_NOTE;
    in->current_chord = -1;
    in->settings.scale = ombrel_scale{OMBREL_SCALE_CHROMATIC, OMBREL_SCALE_TYPE_NONE, -1};
    in->settings.penalty_mode = 1;
    in->settings.noise_floor = -60.0f;
    in->settings.target_level = -20.0f;
    in->settings.harmonic_decay = 2.0f;
    in->settings.highest_frequency = 8000.0f;
    in->sample_rate = sample_rate;
    in->max_block = max_block;
    in->internal_rate = internal_rate;
    effect_chain_open(&in->effects, in->settings.target_level, in->settings.noise_floor);
    ombrel_load_defaults(in);
    in->error_stream = stderr;
    return in;
}

bool ombrel_initialize(ombrel_instance *in, int32_t channels, int32_t hop, int32_t window_length,
                       int32_t fft_size, int32_t instrument_type, ombrel_instrument *instrument,
                       float concert_pitch, const char *dictionary_path)
{
    if (!in || in->initialized) return false;
    if (!valid_geometry(channels, hop, window_length, fft_size, concert_pitch)) return false;

    // Everything is worked out in locals first, so a refusal leaves the
    // instance exactly as it was.
    int32_t polyphony = in->polyphony;
    float harmonic_decay = in->settings.harmonic_decay;
    int32_t penalty_mode = in->settings.penalty_mode;
    if (!instrument_setup(instrument_type, instrument, &polyphony, &harmonic_decay, &penalty_mode))
        return false;
    uint8_t lowest = 0, highest = 0;
    instrument_range(instrument_type, instrument, &lowest, &highest);

    front_end_config config = {};
    config.sample_rate = in->sample_rate;
    config.max_block = in->max_block;
    config.channels = channels;
    config.hop = hop;
    config.window_length = window_length;
    config.fft_size = fft_size;
    config.instrument_type = instrument_type;
    config.lowest_note = lowest;
    config.highest_note = highest;
    config.concert_pitch = concert_pitch;
    config.highest_frequency = in->settings.highest_frequency;
    config.asymmetric_window = in->settings.asymmetric_window;
    config.harmonic_count = in->settings.harmonic_count;
    config.harmonic_weights = in->settings.harmonic_weights;
    config.harmonic_decay = harmonic_decay;
    config.target_level = in->settings.target_level;
    config.dictionary_path = dictionary_path;
    config.smoothing_time = in->settings.smoothing_time_ms;
    if (!front_end_initialize(&in->spectral, &config)) return false;

    // Every hop of one call may add its events; the ring bounds the hops. A
    // count that 32 bits cannot hold is refused rather than wrapped.
    const uint64_t block = static_cast<uint64_t>(in->max_block > 0 ? in->max_block : 0);
    const uint64_t first_hop = static_cast<uint64_t>(front_end_input_size(&in->spectral));
    const uint64_t hops_per_call = 1 + (block + first_hop - 1) / first_hop;
    const uint64_t event_capacity = hops_per_call * 2 * static_cast<uint64_t>(highest - lowest + 1);
    if (event_capacity > static_cast<uint64_t> INT32_MAX) {
        front_end_finalize(&in->spectral);
        return false;
    }

    // From here on nothing can be refused.
    in->channels = channels;
    in->hop = hop;
    in->window_length = window_length;
    in->overlap = window_length - hop;
    in->concert_pitch = concert_pitch;
    in->instrument_type = instrument_type;
    in->instrument = instrument;
    in->dictionary_from_file = dictionary_path != nullptr;
    in->frames_per_minute = internal_rate * 60 / hop;
    in->polyphony = polyphony;
    in->settings.harmonic_decay = harmonic_decay;
    in->settings.penalty_mode = penalty_mode;
    in->lowest_note = lowest;
    in->highest_note = highest;
    in->note_count = highest - lowest + 1;
    in->atom_count = in->note_count + 1;
    if (instrument_type == OMBREL_INSTRUMENT_VOICE || instrument_type == OMBREL_INSTRUMENT_PIANO) {
        in->string_count = in->note_count;
        in->frets = 0;
    } else {
        in->string_count = instrument->count;
        in->frets = instrument->frets;
    }
    in->fft_size = in->spectral.fft_size;
    in->point_count = in->spectral.point_count;
    in->frame_ms = in->spectral.frame_ms;
    in->window_latency_ms = in->spectral.window_latency_ms;

    // The ring holds what is left of one hop plus the largest block appended
    // to it; sizes are worked out in size_t so a huge block cannot wrap.
    in->input_ring_frames = front_end_ring_frames(&in->spectral, in->max_block);
    in->input_ring = allocate_array<float>(static_cast<size_t>(in->input_ring_frames) *
                                           static_cast<size_t>(channels));

    bool low_cut_result = true;
    effect_chain_set_key(
        &in->effects, OMBREL_KEY_LOW_CUT_FREQUENCY,
        ombrel_float(midi_to_frequency(static_cast<float>(lowest) - 5.0f, concert_pitch)),
        &low_cut_result);
    for (float *&band : in->band_buffers)
        band = allocate_array<float>(static_cast<size_t>(hop) * static_cast<size_t>(channels));

    in->scale_mask = allocate_array<uint8_t>(static_cast<size_t>(in->note_count));
    build_scale_mask(&in->settings.scale, in->note_count, lowest, highest, in->scale_mask);

    in->event_capacity = static_cast<int32_t>(event_capacity);
    in->event_array = allocate_array<ombrel_event>(static_cast<size_t>(in->event_capacity));

    // A tuner exists only for guitars and basses; a switch stored for any
    // other instrument must not stop recognition.
    const bool has_tuner =
        instrument_type == OMBREL_INSTRUMENT_GUITAR || instrument_type == OMBREL_INSTRUMENT_BASS;
    if (!has_tuner) in->settings.tuner = false;
    recognizers_open(in);

    in->initialized = true;
    ombrel_reset(in);
    if (in->settings.verbose) ombrel_print(in);
    return true;
}

void ombrel_reset(ombrel_instance *in)
{
    if (!in || !in->initialized) return;
    effect_chain_clear(&in->effects);
    in->active_note_count = 0;
    front_end_reset(&in->spectral);
    for (float *band : in->band_buffers)
        memset(band, 0,
               sizeof(float) * static_cast<size_t>(in->hop) * static_cast<size_t>(in->channels));
    in->input_ring_fill = 0;
    in->frame_counter = 0;
    memset(in->input_ring, 0,
           sizeof(float) * static_cast<size_t>(in->input_ring_frames) *
               static_cast<size_t>(in->channels));
    memset(&in->chroma, 0, sizeof in->chroma);
    clear_events(in->event_array, in->event_capacity);
    recognizers_clear(in);
    in->current_chord = -1;
    memset(in->tuner_result, 0, sizeof in->tuner_result);
    in->cents = 0;
    in->current_note = OMBREL_NO_NOTE;
}

void ombrel_finalize(ombrel_instance *in)
{
    if (!in || !in->initialized) return;
    in->initialized = false;
    recognizers_close(in);
    ombrel_list **lists[] = {&in->melody_notes, &in->chords, &in->key_sections, &in->beats,
                             &in->notes};
    for (ombrel_list **list : lists) {
        free_list(*list);
        *list = nullptr;
    }
    release(in->event_array);
    in->event_capacity = 0;
    release(in->scale_mask);
    front_end_finalize(&in->spectral);
    for (float *&band : in->band_buffers) release(band);
    release(in->input_ring);
    in->input_ring_frames = 0;
    in->input_ring_fill = 0;
    // Keys 110 and 114 keep pointing here: they read cleared storage.
    memset(in->tuner_result, 0, sizeof in->tuner_result);
    memset(&in->chroma, 0, sizeof in->chroma);
}

void ombrel_close(ombrel_instance **instance)
{
    if (!instance || !*instance) return;
    ombrel_instance *in = *instance;
    effect_chain_close(&in->effects);
    ombrel_finalize(in);
    free(in);
    *instance = nullptr;
}

int ombrel_version(char *buffer, size_t size)
{
    return snprintf(buffer, size, "%u.%u.%s %s", 2u, 7u, "58", "20250721");
}

float ombrel_latency(ombrel_instance *in)
{
    if (!in || !in->initialized) return 0.0f;
    return front_end_delay(&in->spectral) + effect_chain_delay(&in->effects);
}
