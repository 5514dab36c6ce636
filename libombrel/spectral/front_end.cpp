/*
 * Turns mono input into note activations, an onset flag and per-note frequencies, one hop at a
 * time. front_end_initialize sizes and builds all buffers; after that the caller fills mono_input
 * with front_end_input_size samples, front_end_resample converts them into hop_output, and
 * front_end_analyse takes the conditioned hop through transform, log-frequency scale,
 * decomposition, smoothing and onset detection. Frequencies compare the current phases with those
 * of the frame before, so front_end_keep_phases belongs after the last front_end_note_frequency of
 * a frame. On an instance that is not initialised, the per-frame calls do nothing or return 0.
 */
#include "spectral/front_end.h"

#include "ombrel.h"

#include "base/allocate.h"
#include "base/numeric.h"
#include "spectral/dictionary.h"
#include "base/lanes.h"
#include "spectral/onset.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

const float sample_ceiling = 0.99999988f; // 1 - 2^-23

// Every buffer of the front end is part of initialising the instance.
float *floats(size_t count) { return allocate_or_exit<float>(count, "ombrel_initialize"); }

void zero(float *p, size_t count)
{
    if (p && count) memset(p, 0, count * sizeof(float));
}

// Frees whatever has been built, initialised or not.
void release(front_end *fe)
{
    // Also run on a half-built instance, which must have started zeroed so that buffers not yet
    // allocated are null, which free accepts.
    fe->initialized = false;
    float **buffers[] = {&fe->previous_phases, &fe->smoothed_activations,
                         &fe->activations,     &fe->dictionary_transposed,
                         &fe->dictionary,      &fe->decomposition_work,
                         &fe->onset_buffer,    &fe->log_spectrum,
                         &fe->point_omega,     &fe->phase_buffer,
                         &fe->power_buffer,    &fe->fft_buffer,
                         &fe->window_work,     &fe->window_buffer,
                         &fe->hop_output,      &fe->mono_input};
    // The transform and the interpolator were opened on buffers freed below, so they are closed
    // first.
    stft_close(&fe->stft);
    interpolator_close(&fe->interpolator);
    for (float **b : buffers) {
        free(*b);
        *b = nullptr;
    }
    // The window's values point into window_buffer, which the loop has already freed; just the
    // struct itself is left.
    free(fe->window);
    fe->window = nullptr;
    resampler_close(&fe->resampler);
    // This and smoothing.smoothed are second pointers to buffers freed above, so they are cleared,
    // not freed.
    fe->decomposition.work = nullptr;
    fe->smoothing.smoothed = nullptr;
}

// Ring capacity for a mono input of `input`, a largest hop input of
// `largest` and appended blocks of up to `block` frames.
int64_t ring_frames(int64_t input, int64_t largest, int64_t block)
{
    // Both branches amount to (input - 1) plus the larger of block and input - 1. With input 100,
    // a block of 50 gives 198 and a block of 150 gives 249. The 64-bit type leaves the range check
    // to the callers.
    const int64_t frames = block < input ? 2 * input - 2 : input + block - 1;
    // Whatever is left short of a hop plus the largest block appended; a
    // conversion appends up to one hop's input plus the spare.
    const int64_t conversion_block = largest + FRONT_END_SPARE_INPUT;
    const int64_t needed = (largest - 1) + (block > conversion_block ? block : conversion_block);
    return frames > needed ? frames : needed;
}

// Ends of the log-frequency scale in Hz; the voice's is narrower.
constexpr float scale_bottom_frequency = 20.0f;
constexpr float scale_top_frequency = 8000.0f;
constexpr float voice_bottom_frequency = 50.0f;
constexpr float voice_top_frequency = 7000.0f;

// Ends of the scale as MIDI note numbers. After scale_for, highest equals limit, and top_note
// alone may lie beyond them.
struct scale_limits {
    int32_t lowest;
    int32_t highest;
    int32_t limit;
    int32_t top_note; // dictionary partial cap, not limited to the scale
};

scale_limits scale_for(const front_end_config *c)
{
    const bool voice = c->instrument_type == OMBREL_INSTRUMENT_VOICE;
    const float cp = c->concert_pitch;
    const float bottom = voice ? voice_bottom_frequency : scale_bottom_frequency;
    const float top = voice ? voice_top_frequency : scale_top_frequency;
    scale_limits s;
    // At a concert pitch of 440 the general ends of 20 and 8000 Hz round to notes 15 and 119, the
    // voice's 50 and 7000 Hz to 31 and 117.
    s.lowest = static_cast<int32_t>(lroundf(frequency_to_midi(bottom, cp)));
    s.highest = static_cast<int32_t>(lroundf(frequency_to_midi(top, cp)));
    float f = c->highest_frequency;
    // A highest frequency that is zero, negative, infinite or NaN counts as not set and falls back
    // to 8000 Hz, for the voice too.
    if (!(isfinite(f) && f > 0.0f)) f = scale_top_frequency;
    s.top_note = static_cast<int32_t>(lroundf(frequency_to_midi(f, cp)));
    // At 440, a highest frequency of 4000 Hz gives top_note 107 and ends the scale there. 10000 Hz
    // gives top_note 123: the scale still ends at 119, while templates keep partials up to note
    // 123. A top_note below lowest leaves a scale of one point.
    s.limit = s.top_note < s.lowest ? s.lowest : (s.top_note > s.highest ? s.highest : s.top_note);
    if (s.limit < s.highest) s.highest = s.limit;
    return s;
}

bool round_fft_size(int32_t requested, int32_t window_length, int32_t *out)
{
    if (requested < window_length) return false;
    // Rounds up to a power of two: 1000 gives exponent 10 and so 1024, while 1024 stays as it is.
    const float exponent = ceilf(log2f(static_cast<float>(requested)));
    // Keeps the shift below within int32_t; a NaN from a negative request fails the test as well.
    if (!(exponent >= 1.0f && exponent <= 30.0f)) return false;
    const int32_t n = static_cast<int32_t>(1) << static_cast<int32_t>(exponent);
    // The length is compared again because the float conversion can round down: 16777217 becomes
    // 16777216, which would be one short of an equally long window.
    if (n < window_length || !fft_size_valid(n)) return false;
    *out = n;
    return true;
}

// What the configuration asks for that no front end can serve.
bool config_refused(const front_end_config *c)
{
    if (c->channels < 1 || c->channels > 2) return true;
    if (c->hop < 1 || c->hop > FRONT_END_LARGEST_HOP) return true;
    // A window at least as long as the hop keeps overlap from going negative and lets window_work
    // hold a whole hop.
    if (c->window_length < c->hop || c->window_length < window_minimum_length(c->asymmetric_window))
        return true;
    // Written so that NaN is refused too.
    if (!(c->concert_pitch >= FRONT_END_LOWEST_CONCERT_PITCH &&
          c->concert_pitch <= FRONT_END_HIGHEST_CONCERT_PITCH))
        return true;
    // Relies on guitar being the first and violin family the last value of the instrument
    // enumeration.
    if (c->instrument_type < OMBREL_INSTRUMENT_GUITAR ||
        c->instrument_type > OMBREL_INSTRUMENT_VIOLIN_FAMILY)
        return true;
    // The lower end of the range is not tested here; front_end_initialize compares both notes with
    // the scale.
    if (c->lowest_note > c->highest_note || c->highest_note > highest_midi_note) return true;
    if (c->harmonic_count < 1 || c->harmonic_count > DICTIONARY_HARMONICS) return true;
    return c->sample_rate < RESAMPLER_LOWEST_RATE || c->sample_rate > RESAMPLER_HIGHEST_RATE;
}

// The resampler and the mono buffers around it; false, with nothing left
// open, when a hop would take no input or the input ring would not fit.
bool open_resampler(front_end *f, const front_end_config *c)
{
    f->resampler = resampler_open(c->sample_rate, internal_rate, c->hop);
    if (!f->resampler) return false;
    // Asked of the newly opened resampler, so this is the input of the first hop; later hops may
    // take up to largest_input_size, and the mono buffer is sized for both.
    const int32_t first_input = resampler_input_size(f->resampler, c->hop);
    f->largest_input_size = resampler_largest_input_size(f->resampler, c->hop);
    f->mono_input_size = first_input + FRONT_END_SPARE_INPUT;
    if (f->largest_input_size > f->mono_input_size) f->mono_input_size = f->largest_input_size;
    const int64_t ring =
        ring_frames(f->mono_input_size, f->largest_input_size, c->max_block > 0 ? c->max_block : 0);
    // The ring is counted in samples over all channels, and that product has to fit an int32_t. It
    // is formed in 64 bits so that the comparison itself cannot wrap.
    if (first_input < 1 || ring * c->channels > INT32_MAX) {
        // The caller returns without calling release when this function fails, so the resampler
        // has to be closed here.
        resampler_close(&f->resampler);
        return false;
    }
    return true;
}

// The analysis window, then the transform buffers.
void build_window(front_end *f, bool asymmetric)
{
    const size_t fft_size = static_cast<size_t>(f->fft_size);
    // Allocated on its own rather than held inside front_end: stft_open receives this pointer, and
    // the struct being built is a local that is later copied, so an address inside it would not
    // last.
    f->window = allocate_or_exit<analysis_window>(1, "ombrel_initialize");
    f->window_buffer = floats(static_cast<size_t>(f->window_length));
    // The values pointer must be set before sine_window, and the latency is read back after it.
    f->window->values = f->window_buffer;
    sine_window(f->window, f->window_length, false, asymmetric);
    f->window_latency = f->window->latency;
    f->window_latency_ms = internal_samples_to_ms(f->window_latency);
    f->window_work = floats(static_cast<size_t>(f->window_length));
    f->fft_buffer = floats(fft_size);
    f->power_buffer = floats(fft_size);
    f->phase_buffer = floats(fft_size);
}

// The log-frequency scale, one point per semitone, with the interpolator and
// the transform that read it; false when the transform cannot be made.
bool build_scale(front_end *f, const scale_limits &scale)
{
    f->scale_lowest_note = static_cast<uint8_t>(scale.lowest);
    f->scale_highest_note = static_cast<uint8_t>(scale.highest);
    f->scale_limit_note = static_cast<uint8_t>(scale.limit);
    f->points_per_semitone = 1;
    // Both ends count: notes 15 to 119 make 105 points.
    f->point_count = (scale.highest - scale.lowest) * f->points_per_semitone + 1;
    f->point_omega = floats(static_cast<size_t>(f->point_count));
    int32_t k = 0;
    const float step = 1.0f / static_cast<float>(f->points_per_semitone);
    // The test on k keeps the writes inside point_omega even if a fractional step were to round
    // unevenly. The points must be filled before interpolator_open reads them.
    for (float note = static_cast<float>(scale.lowest);
         note <= static_cast<float>(scale.highest) && k < f->point_count; note += step)
        f->point_omega[k++] = midi_to_omega(note, f->concert_pitch, internal_rate);
    f->log_spectrum = floats(static_cast<size_t>(f->point_count));
    f->interpolator =
        interpolator_open(internal_rate, f->fft_size, f->hop, f->point_omega, f->point_count);
    f->stft = stft_open(f->window, f->hop, f->fft_buffer, f->fft_size);
    return f->stft != nullptr;
}

// The note dictionary, read or synthesised, and its transposed copy; false
// when it cannot be had.
bool build_dictionary(front_end *f, const front_end_config *c, const scale_limits &scale)
{
    f->note_count = f->highest_note - f->lowest_note + 1;
    // One atom more than there are notes; the last is the residual.
    f->atom_count = f->note_count + 1;
    const size_t atoms = static_cast<size_t>(f->atom_count);
    const size_t points = static_cast<size_t>(f->point_count);
    f->onset_buffer_size = f->atom_count > f->point_count ? f->atom_count : f->point_count;
    f->onset_buffer = floats(static_cast<size_t>(f->onset_buffer_size));
    // The same size as the 4 x points + 2 x atoms that decompose_spectrum asks for: 105 points and
    // 50 atoms need 2 * (50 + 210) = 520 floats.
    f->decomposition_work = floats(2 * (atoms + 2 * points));
    f->dictionary = floats(atoms * points);
    f->dictionary_transposed = floats(atoms * points);
    f->harmonic_count = c->harmonic_count;
    f->harmonic_decay = c->harmonic_decay;
    f->target_level = c->target_level;
    f->dictionary_from_file = c->dictionary_path != nullptr;
    bool built;
    // Rows are cut from the file purely by count, so it must have been written for this
    // point_count and note range; data after the last atom is not read.
    if (f->dictionary_from_file) {
        // A file too short for every atom would leave notes nobody could recognise.
        built = read_dictionary(c->dictionary_path, f->dictionary, f->atom_count, f->point_count,
                                f->target_level) == f->atom_count;
    } else {
        dictionary_synthesis d = {};
        d.lowest_note = f->lowest_note;
        d.highest_note = f->highest_note;
        d.concert_pitch = f->concert_pitch;
        d.rate = internal_rate;
        // The uncapped note, so a template may contain partials above the scale's end, which the
        // window can still spread onto its points.
        d.top_note = scale.top_note;
        d.harmonic_count = f->harmonic_count;
        // With 0 the partials are exact multiples of the fundamental.
        d.inharmonicity = 0.0f;
        d.decay = f->harmonic_decay;
        d.weights = c->harmonic_weights;
        d.point_frequencies = f->point_omega;
        d.point_count = f->point_count;
        d.bin_interpolator = f->interpolator;
        d.window = f->window_buffer;
        d.window_length = f->window_length;
        // The synthesis borrows the buffers that frames use later; front_end_reset clears what it
        // leaves in them.
        d.scratch = f->window_work;
        d.fft_work = f->fft_buffer;
        d.fft_size = f->fft_size;
        d.target_level = f->target_level;
        built = compute_dictionary(&d, f->dictionary);
    }
    if (built)
        transpose_dictionary(f->atom_count, f->point_count, f->dictionary,
                             f->dictionary_transposed);
    return built;
}

// The activations, their smoothing and the decomposition's state.
void build_activations(front_end *f, float smoothing_time)
{
    f->activations = floats(static_cast<size_t>(f->atom_count));
    f->frame_ms = internal_samples_to_ms(static_cast<float>(f->hop));
    f->smoothed_activations = floats(static_cast<size_t>(f->atom_count));
    f->smoothing.smoothed = f->smoothed_activations;
    // A negative or NaN time becomes 0, which means no smoothing.
    f->smoothing.half_time = smoothing_time > 0.0f ? smoothing_time : 0.0f;
    // The zero case is kept apart because the half time is a divisor. With frames of 10 ms, a half
    // time of 10 ms gives 0.5 and one of 20 ms about 0.293.
    f->smoothing.coefficient = f->smoothing.half_time > 0.0f
                                   ? half_time_to_coefficient(f->smoothing.half_time, f->frame_ms)
                                   : 1.0f;
    decomposition_settings_defaults(&f->decomposition.settings);
    // Borrowed from build_dictionary, which therefore has to run first; decomposition_work stays
    // the owning pointer.
    f->decomposition.work = f->decomposition_work;
    f->decomposition.wide = processor_has_avx();
    // Half the transform size, the number of phases front_end_keep_phases copies.
    f->previous_phases = floats(static_cast<size_t>(f->fft_size) / 2);
}

} // namespace

bool front_end_initialize(front_end *fe, const front_end_config *c)
{
    // The flag is read before anything is written, so the caller must hand over a zeroed or
    // finalised struct. An instance in use is refused rather than rebuilt.
    if (!fe || !c || fe->initialized || config_refused(c)) return false;
    int32_t fft_size = 0;
    if (!round_fft_size(c->fft_size, c->window_length, &fft_size)) return false;
    const scale_limits scale = scale_for(c);
    // Notes outside the scale would have no point of their own. A highest frequency of 4000 Hz at
    // 440 ends the scale at 107, so a range reaching 108 is refused.
    if (c->lowest_note < scale.lowest || c->highest_note > scale.highest) return false;

    // Built aside, so that a refusal leaves *fe untouched.
    front_end f;
    // Null pointers throughout let release work after a failure at either of the later building
    // steps.
    memset(&f, 0, sizeof(f));
    if (!open_resampler(&f, c)) return false;
    f.sample_rate = c->sample_rate;
    f.hop = c->hop;
    f.window_length = c->window_length;
    f.overlap = c->window_length - c->hop;
    f.fft_size = fft_size;
    f.instrument_type = c->instrument_type;
    f.concert_pitch = c->concert_pitch;
    f.lowest_note = c->lowest_note;
    f.highest_note = c->highest_note;
    f.mono_input = floats(static_cast<size_t>(f.mono_input_size));
    f.hop_output = floats(static_cast<size_t>(f.hop));
    build_window(&f, c->asymmetric_window);
    if (!build_scale(&f, scale) || !build_dictionary(&f, c, scale)) {
        release(&f);
        return false;
    }
    // Needs atom_count and decomposition_work from build_dictionary, and cannot refuse.
    build_activations(&f, c->smoothing_time);

    // Set before the copy, as front_end_reset returns at once on an instance without the flag. The
    // copy hands the buffers over to *fe, so f is not released.
    f.initialized = true;
    *fe = f;
    front_end_reset(fe);
    return true;
}

void front_end_finalize(front_end *fe)
{
    // A second call does nothing, and the instance may be initialised again afterwards.
    if (!fe || !fe->initialized) return;
    release(fe);
}

void front_end_reset(front_end *fe)
{
    if (!fe || !fe->initialized) return;
    const size_t n = static_cast<size_t>(fe->fft_size);
    // Clears what one frame passes on to the next. The window, scale, dictionary and decomposition
    // settings are kept, so nothing is rebuilt or allocated.
    resampler_clear(fe->resampler);
    zero(fe->mono_input, static_cast<size_t>(fe->mono_input_size));
    zero(fe->hop_output, static_cast<size_t>(fe->hop));
    fe->hop_output_count = 0;
    stft_clear(fe->stft);
    fe->onset_strength = 0.0f;
    fe->onset_flag = 0;
    zero(fe->window_work, static_cast<size_t>(fe->window_length));
    zero(fe->fft_buffer, n);
    zero(fe->power_buffer, n);
    zero(fe->phase_buffer, n);
    zero(fe->previous_phases, n / 2);
    zero(fe->log_spectrum, static_cast<size_t>(fe->point_count));
    zero(fe->onset_buffer, static_cast<size_t>(fe->onset_buffer_size));
    zero(fe->smoothed_activations, static_cast<size_t>(fe->atom_count));
    // Not done with zero(): the updates are multiplicative, so an activation of 0 could never grow
    // again.
    reset_activations(fe->activations, fe->atom_count);
    fe->decomposition.passes = 0;
}

int32_t front_end_input_size(const front_end *fe)
{
    if (!fe || !fe->initialized) return 0;
    return resampler_input_size(fe->resampler, fe->hop);
}

int32_t front_end_ring_frames(const front_end *fe, int32_t block)
{
    if (!fe || !fe->initialized) return 0;
    const int64_t frames =
        ring_frames(fe->mono_input_size, fe->largest_input_size, block > 0 ? block : 0);
    // Saturates instead of wrapping for a very large block; a negative block counts as 0.
    return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

int32_t front_end_resample(front_end *fe)
{
    if (!fe || !fe->initialized) return 0;
    // Asked for again here, so mono_input must already hold this many samples, the count
    // front_end_input_size gives before the call.
    const int32_t d = front_end_input_size(fe);
    const int32_t n = resampler_process(fe->resampler, fe->mono_input, d, fe->hop_output, fe->hop);
    fe->hop_output_count = n > 0 ? n : 0;
    return fe->hop_output_count;
}

void front_end_analyse(front_end *fe, const float *conditioned_hop,
                       const decomposition_settings *settings)
{
    if (!fe || !fe->initialized) return;
    // Takes its length from the last front_end_resample, so conditioned_hop must hold at least
    // hop_output_count samples.
    front_end_analyse_samples(fe, conditioned_hop, fe->hop_output_count, settings);
}

void front_end_analyse_samples(front_end *fe, const float *samples, int32_t n,
                               const decomposition_settings *settings)
{
    if (!fe || !fe->initialized) return;
    // No samples is not an early return: the transform is fed zero samples and the remaining steps
    // still run.
    if (!samples || n < 0) n = 0;
    // The cap at one hop keeps the loop inside window_work, which is at least that long.
    if (n > fe->hop) n = fe->hop;
    // Effects may overshoot full scale; the transform sees at most 1 - 2^-23.
    // Comparisons rather than fmaxf and fminf, which are calls: a NaN fails
    // the first and becomes -1, as fmaxf makes it.
    for (int32_t i = 0; i < n; ++i) {
        // The clamped copy goes to window_work, so the caller's samples stay unchanged: 1.5
        // becomes the ceiling and -2 becomes -1.
        const float x = samples[i];
        const float low = x > -1.0f ? x : -1.0f;
        fe->window_work[i] = low < sample_ceiling ? low : sample_ceiling;
    }
    stft_feed(fe->stft, fe->window_work, n, fe->power_buffer, nullptr);
    // Only the frequency estimates read phases, and only at the bins around
    // each point; the other bins of phase_buffer stay as reset left them.
    stft_bin_phases(fe->stft, fe->interpolator->phase_bins, fe->interpolator->phase_bin_count,
                    fe->phase_buffer);
    // In place, over the bins from 0 to N/2, as the dictionary synthesis does, so that frames and
    // templates are measured alike.
    power_spectrum(fe->power_buffer, fe->fft_size / 2 + 1, fe->power_buffer);
    interpolator_feed(fe->interpolator, fe->power_buffer, fe->log_spectrum);
    for (int32_t k = 0; k < fe->point_count; ++k) {
        const float magnitude = sqrtf(fe->log_spectrum[k]);
        // Keeps the spectrum above 0 for the decomposition; a NaN fails the comparison and becomes
        // the floor too.
        fe->log_spectrum[k] = magnitude > ACTIVATION_FLOOR ? magnitude : ACTIVATION_FLOOR;
    }

    // Copied for each frame; null brings back the defaults, not the settings of the frame before.
    if (settings)
        fe->decomposition.settings = *settings;
    else
        decomposition_settings_defaults(&fe->decomposition.settings);
    // The activations go in as the previous frame left them and are updated in place, so smoothing
    // has to follow this call.
    decompose_spectrum(&fe->decomposition, fe->log_spectrum, fe->point_count, fe->activations,
                       fe->atom_count, fe->dictionary_transposed, fe->dictionary, &fe->smoothing);
    smooth_activations(&fe->smoothing, fe->activations, fe->atom_count);

    float strength = 0.0f;
    const bool onset = detect_onset(fe->log_spectrum, fe->onset_buffer, fe->point_count,
                                    spectral_divergence, true, 0.1f, &strength);
    fe->onset_strength = strength;
    fe->onset_flag = onset ? 1 : 0;
}

void front_end_keep_phases(front_end *fe)
{
    if (!fe || !fe->initialized) return;
    // Once copied, both phase sets are equal and hold no phase advance until the next frame is
    // analysed.
    memcpy(fe->previous_phases, fe->phase_buffer,
           static_cast<size_t>(fe->fft_size / 2) * sizeof(float));
}

float front_end_note_frequency(const front_end *fe, int32_t note)
{
    if (!fe || !fe->initialized) return 0.0f;
    // The difference is a point index because the scale has one point per semitone: note 69 on a
    // scale starting at 15 is point 54. A finer scale would need a factor here.
    return instantaneous_frequency(fe->interpolator, note - fe->scale_lowest_note, fe->phase_buffer,
                                   fe->previous_phases);
}

float front_end_delay(const front_end *fe)
{
    if (!fe || !fe->initialized) return 0.0f;
    // The window's latency counts samples at the internal rate, and the resampler's delay is added
    // to it.
    return fe->window_latency + static_cast<float>(resampler_delay(fe->resampler));
}
