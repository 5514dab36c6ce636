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

// Takes the pointer by reference and sets it to null, so releasing it a second time is harmless:
// free ignores null.
template <typename T> void release(T *&p)
{
    free(p);
    p = nullptr;
}

// The low-cut filter sits this many semitones below the lowest note.
constexpr float low_cut_semitones = 5.0f;

// The arguments of ombrel_initialize.
struct analysis_request {
    int32_t channels;
    // The step between frames, at most window_length.
    int32_t hop;
    int32_t window_length;
    int32_t fft_size;
    int32_t instrument_type;
    // Kept by address in the instance and not freed here, so the caller's record must outlive the
    // analysis.
    ombrel_instrument *instrument;
    float concert_pitch;
    // May be null; the instance remembers only whether a path was given.
    const char *dictionary_path;
};

// What initialisation works out before it may change the instance, so that
// a refusal leaves the instance exactly as it was.
struct instrument_plan {
    int32_t polyphony;
    float harmonic_decay;
    int32_t penalty_mode;
    // Both ends of the note range are included, hence the + 1 wherever notes are counted.
    uint8_t lowest;
    uint8_t highest;
};

bool valid_geometry(const analysis_request &r)
{
    if (r.channels < 1 || r.channels > 2) return false;
    // A hop of 0 must be refused because store_geometry divides by it.
    if (r.hop <= 0 || r.hop > FRONT_END_LARGEST_HOP) return false;
    // A window at least as long as the hop keeps the overlap, window_length - hop, from going
    // negative.
    if (r.window_length <= 0 || r.window_length < r.hop) return false;
    if (r.fft_size < r.window_length) return false;
    // Written so that NaN fails too.
    return r.concert_pitch >= FRONT_END_LOWEST_CONCERT_PITCH &&
           r.concert_pitch <= FRONT_END_HIGHEST_CONCERT_PITCH;
}

// The instrument rules applied to the caller's record; false when they
// refuse it.
bool plan_instrument(const ombrel_instance *in, const analysis_request &r, instrument_plan *plan)
{
    // The plan starts from the instance's current values, and instrument_setup adjusts these
    // copies. The instance takes them over only in store_geometry, after the last possible
    // refusal.
    plan->polyphony = in->polyphony;
    plan->harmonic_decay = in->settings.harmonic_decay;
    plan->penalty_mode = in->settings.penalty_mode;
    if (!instrument_setup(r.instrument_type, r.instrument, &plan->polyphony, &plan->harmonic_decay,
                          &plan->penalty_mode))
        return false;
    instrument_range(r.instrument_type, r.instrument, &plan->lowest, &plan->highest);
    return true;
}

front_end_config front_end_config_for(const ombrel_instance *in, const analysis_request &r,
                                      const instrument_plan &plan)
{
    // Clearing the whole record first leaves any field not assigned below at zero.
    front_end_config config = {};
    config.sample_rate = in->sample_rate;
    config.max_block = in->max_block;
    config.channels = r.channels;
    config.hop = r.hop;
    config.window_length = r.window_length;
    config.fft_size = r.fft_size;
    config.instrument_type = r.instrument_type;
    config.lowest_note = plan.lowest;
    config.highest_note = plan.highest;
    config.concert_pitch = r.concert_pitch;
    config.highest_frequency = in->settings.highest_frequency;
    config.asymmetric_window = in->settings.asymmetric_window;
    config.harmonic_count = in->settings.harmonic_count;
    // This passes the address of the weights inside the instance, not a copy of them.
    config.harmonic_weights = in->settings.harmonic_weights;
    // The decay comes from the plan, because the settings still hold the old value at this point.
    config.harmonic_decay = plan.harmonic_decay;
    config.target_level = in->settings.target_level;
    config.dictionary_path = r.dictionary_path;
    config.smoothing_time = in->settings.smoothing_time_ms;
    return config;
}

// Every hop of one call may add its events; the ring bounds the hops. A
// count that 32 bits cannot hold is refused rather than wrapped.
bool event_capacity_for(const ombrel_instance *in, const instrument_plan &plan, int32_t *capacity)
{
    // A negative block size counts as 0, which still leaves room for one hop.
    const uint64_t block = static_cast<uint64_t>(in->max_block > 0 ? in->max_block : 0);
    // The front end must already be initialised, since it supplies the input size of a hop.
    const uint64_t first_hop = static_cast<uint64_t>(front_end_input_size(&in->spectral));
    // Rounds the block up to whole hops and adds one for input left over in the ring. A block of
    // 1024 with 512 per hop gives 1 + 1535 / 512 = 3.
    const uint64_t hops_per_call = 1 + (block + first_hop - 1) / first_hop;
    const uint64_t notes = static_cast<uint64_t>(plan.highest - plan.lowest + 1);
    // Two events are reserved per note and hop: 3 hops and 49 notes need 3 * 2 * 49 = 294.
    const uint64_t events = hops_per_call * 2 * notes;
    if (events > static_cast<uint64_t>(INT32_MAX)) return false;
    *capacity = static_cast<int32_t>(events);
    return true;
}

// The geometry, the instrument and what the front end worked out.
void store_geometry(ombrel_instance *in, const analysis_request &r, const instrument_plan &plan)
{
    in->channels = r.channels;
    in->hop = r.hop;
    in->window_length = r.window_length;
    in->overlap = r.window_length - r.hop;
    in->concert_pitch = r.concert_pitch;
    in->instrument_type = r.instrument_type;
    in->instrument = r.instrument;
    in->dictionary_from_file = r.dictionary_path != nullptr;
    // Whole-number division drops the remainder. A rate of 16000 with a hop of 512 would give
    // 960000 / 512 = 1875 frames.
    in->frames_per_minute = internal_rate * 60 / r.hop;
    in->polyphony = plan.polyphony;
    // The values the instrument rules settled on replace the stored settings, so later reads show
    // what is in force.
    in->settings.harmonic_decay = plan.harmonic_decay;
    in->settings.penalty_mode = plan.penalty_mode;
    in->lowest_note = plan.lowest;
    in->highest_note = plan.highest;
    in->note_count = plan.highest - plan.lowest + 1;
    // One atom more than notes, matching the extra residual value behind the note activations.
    in->atom_count = in->note_count + 1;
    // Voice and piano have no strings in their record to count, so they get one string per note
    // and no frets.
    if (r.instrument_type == OMBREL_INSTRUMENT_VOICE ||
        r.instrument_type == OMBREL_INSTRUMENT_PIANO) {
        in->string_count = in->note_count;
        in->frets = 0;
    } else {
        in->string_count = r.instrument->count;
        in->frets = r.instrument->frets;
    }
    // These four come from the initialised front end, not from the request, so the instance agrees
    // with what is really used.
    in->fft_size = in->spectral.fft_size;
    in->point_count = in->spectral.point_count;
    in->frame_ms = in->spectral.frame_ms;
    in->window_latency_ms = in->spectral.window_latency_ms;
}

// The buffers of the real-time road, and the low-cut filter tuned below the
// lowest note.
void build_road(ombrel_instance *in, int32_t event_capacity)
{
    const size_t channels = static_cast<size_t>(in->channels);
    // The ring holds what is left of one hop plus the largest block appended
    // to it; sizes are worked out in size_t so a huge block cannot wrap.
    in->input_ring_frames = front_end_ring_frames(&in->spectral, in->max_block);
    in->input_ring = allocate_array<float>(static_cast<size_t>(in->input_ring_frames) * channels);

    bool low_cut_result = true;
    // With a lowest note of 40 the cutoff lies at note 35, about 61.7 Hz at a concert pitch of 440
    // Hz.
    const float cutoff = midi_to_frequency(static_cast<float>(in->lowest_note) - low_cut_semitones,
                                           in->concert_pitch);
    effect_chain_set_key(&in->effects, OMBREL_KEY_LOW_CUT_FREQUENCY, ombrel_float(cutoff),
                         &low_cut_result);
    // The loop variable is a reference to the pointer, so the new buffers land in the instance
    // itself.
    for (float *&band : in->band_buffers)
        band = allocate_array<float>(static_cast<size_t>(in->hop) * channels);

    // The mask has to be filled before recognizers_open, which passes it to the melody recognizer.
    in->scale_mask = allocate_array<uint8_t>(static_cast<size_t>(in->note_count));
    build_scale_mask(&in->settings.scale, in->note_count, in->lowest_note, in->highest_note,
                     in->scale_mask);

    in->event_capacity = event_capacity;
    in->event_array = allocate_array<ombrel_event>(static_cast<size_t>(in->event_capacity));
}

void clear_events(ombrel_event *events, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        events[i] = ombrel_event{OMBREL_EVENT_CLEARED, 0.0f, OMBREL_NO_NOTE, 0.0f, 0, 0};
}

} // namespace

// Creates an instance that has settings and an effect chain but no geometry yet; ombrel_initialize
// adds the rest. Note, chord and instrument type start at their "none" values because 0 could be a
// real one.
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
    // The chain takes the target level and noise floor as arguments, so both are set above, and
    // the defaults are loaded only once the chain is open.
    effect_chain_open(&in->effects, in->settings.target_level, in->settings.noise_floor);
    ombrel_load_defaults(in);
    in->error_stream = stderr;
    return in;
}

bool ombrel_initialize(ombrel_instance *in, int32_t channels, int32_t hop, int32_t window_length,
                       int32_t fft_size, int32_t instrument_type, ombrel_instrument *instrument,
                       float concert_pitch, const char *dictionary_path)
{
    const analysis_request request = {channels,        hop,        window_length, fft_size,
                                      instrument_type, instrument, concert_pitch, dictionary_path};
    // An instance that is already initialised is refused; it has to go through ombrel_finalize
    // before it can take a new geometry.
    if (!in || in->initialized || !valid_geometry(request)) return false;
    instrument_plan plan;
    if (!plan_instrument(in, request, &plan)) return false;
    const front_end_config config = front_end_config_for(in, request, plan);
    // Initialised before the capacity check, which needs its input size. That makes it the one
    // thing to undo if the check fails.
    if (!front_end_initialize(&in->spectral, &config)) return false;
    int32_t event_capacity = 0;
    if (!event_capacity_for(in, plan, &event_capacity)) {
        front_end_finalize(&in->spectral);
        return false;
    }

    // From here on nothing can be refused.
    store_geometry(in, request, plan);
    build_road(in, event_capacity);
    // A tuner exists only for guitars and basses; a switch stored for any
    // other instrument must not stop recognition.
    const bool has_tuner =
        instrument_type == OMBREL_INSTRUMENT_GUITAR || instrument_type == OMBREL_INSTRUMENT_BASS;
    // This must precede recognizers_open, which reads the setting.
    if (!has_tuner) in->settings.tuner = false;
    recognizers_open(in);

    // The flag is set before the reset, because ombrel_reset returns at once without it.
    in->initialized = true;
    ombrel_reset(in);
    if (in->settings.verbose) ombrel_print(in);
    return true;
}

// Returns a running instance to the start of a signal while keeping its geometry, buffers and
// settings. The result lists, such as notes and beats, are left alone.
void ombrel_reset(ombrel_instance *in)
{
    if (!in || !in->initialized) return;
    effect_chain_clear(&in->effects);
    in->active_note_count = 0;
    front_end_reset(&in->spectral);
    for (float *band : in->band_buffers)
        memset(band, 0,
               sizeof(float) * static_cast<size_t>(in->hop) * static_cast<size_t>(in->channels));
    // A fill of 0 drops samples still waiting for a full hop, so old input cannot leak into the
    // new signal.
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

// Undoes ombrel_initialize but keeps the settings and the effect chain, so the same instance can
// be initialised again. Calling it twice does nothing the second time.
void ombrel_finalize(ombrel_instance *in)
{
    if (!in || !in->initialized) return;
    in->initialized = false;
    // The recognizers go first because they were opened with pointers to the scale mask and the
    // front end's activations, both released below.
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
    // The effect chain was opened by ombrel_open, so it is closed here and not in ombrel_finalize,
    // which returns early if analysis was never initialised.
    effect_chain_close(&in->effects);
    ombrel_finalize(in);
    free(in);
    *instance = nullptr;
}

int ombrel_version(char *buffer, size_t size)
{
    // The text has 15 characters, so a buffer needs 16 bytes. A smaller one receives a shortened
    // text, and the return value is still 15.
    return snprintf(buffer, size, "%u.%u.%s %s", 2u, 7u, "58", "20250721");
}

float ombrel_latency(ombrel_instance *in)
{
    // Without an initialised front end the answer is 0, even if effects are switched on.
    if (!in || !in->initialized) return 0.0f;
    return front_end_delay(&in->spectral) + effect_chain_delay(&in->effects);
}
