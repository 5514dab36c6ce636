// The real-time road: blocks of the caller's audio in, one analysis hop at a
// time through mix-down, resampling, the effect chain, the spectral front end
// and the recognizers.
#include <stdio.h>
#include <string.h>

#include "instance/instance.h"
#include "instance/instance_recognizers.h"
#include "instance/process.h"

namespace {

// The square root of one half keeps the power of two unrelated channels. Two identical channels
// come out about 1.41 times as loud, so a pair at 1.0 gives 1.414.
constexpr float mix_gain = 0.70710677f;

// Only a channel count of 2 is mixed; anything else is copied as if it were already mono.
void mix_down(const ombrel_instance *in, const float *frames, int32_t count, float *mono)
{
    if (in->channels == 2) {
        for (int32_t i = 0; i < count; ++i)
            mono[i] = (frames[2 * i] + frames[2 * i + 1]) * mix_gain;
    } else {
        memcpy(mono, frames, sizeof(float) * static_cast<size_t>(count));
    }
}

decomposition_settings decomposition_of(const ombrel_settings *s)
{
    decomposition_settings d;
    d.max_iterations = s->max_iterations;
    d.tolerance = s->tolerance;
    d.mode = s->penalty_mode;
    d.weight_1 = s->penalty_weights[0];
    d.weight_2 = s->penalty_weights[1];
    d.weight_3 = s->penalty_weights[2];
    return d;
}

} // namespace

// Passing the full input size selects the full-hop branch, so both entry points share the same
// steps and order.
const ombrel_event *ombrel_process_hop(ombrel_instance *in, const float *frames, int32_t *count)
{
    return ombrel_process_short_hop(in, frames, front_end_input_size(&in->spectral), count);
}

const ombrel_event *ombrel_process_short_hop(ombrel_instance *in, const float *frames,
                                             int32_t available, int32_t *count)
{
    front_end *fe = &in->spectral;
    const int32_t d = front_end_input_size(fe);
    if (available > d) available = d;
    mix_down(in, frames, available, fe->mono_input);
    int32_t n = available == d ? front_end_resample(fe)
                               : resampler_process(fe->resampler, fe->mono_input, available,
                                                   fe->hop_output, fe->hop);
    // A negative resampler result counts as no output, so the effect chain is not fed a negative
    // length.
    if (n < 0) n = 0;
    fe->hop_output_count = n;
    // The effect chain runs on the mono hop; the band buffers hold its three
    // crossover bands.
    effect_chain_feed(&in->effects, fe->hop_output, n, 1, in->band_buffers);
    // Rebuilt on every hop, so a penalty, tolerance or iteration limit changed through ombrel_set
    // applies from the next hop.
    const decomposition_settings settings = decomposition_of(&in->settings);
    front_end_analyse(fe, fe->hop_output, &settings);
    compute_instance_chroma(in);

    // With notes switched off the result stays null and the count 0.
    const ombrel_event *events = nullptr;
    *count = 0;
    if (in->settings.notes) events = recognizers_feed_notes(in, count);
    if (in->settings.tuner && in->tuner)
        recognizers_feed_tuner(in);
    else
        ombrel_analyse_frame(in);

    front_end_keep_phases(fe);
    ++in->frame_counter;
    return events;
}

ombrel_event *ombrel_process(ombrel_instance *in, const float *interleaved, int32_t frames,
                             int32_t *event_count)
{
    // Each complaint is printed once, not on every block of an audio thread.
    static bool warned_null = false;
    if (!in) {
        // There is no instance to hold this flag, so it is shared by the process; the exchange
        // lets just one of several racing threads print.
        if (!__atomic_exchange_n(&warned_null, true, __ATOMIC_RELAXED))
            fputs("Bad instance.\n", stderr);
        return nullptr;
    }
    if (!in->initialized) {
        if (!in->warned_not_initialized) fputs("Instance not initialized.\n", stderr);
        in->warned_not_initialized = true;
        return nullptr;
    }
    if (frames < 0 || frames > in->max_block || (frames > 0 && !interleaved)) return nullptr;

    const int32_t channels = in->channels;
    // An empty block may come without samples.
    if (frames > 0)
        memcpy(in->input_ring +
                   static_cast<size_t>(in->input_ring_fill) * static_cast<size_t>(channels),
               interleaved,
               sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(channels));
    in->input_ring_fill += frames;

    int32_t stored = 0;
    // The size is read before the hop because exactly that many frames are dropped after it, and
    // read again for the next one. With 1000 frames held and a steady size of 441, two hops run
    // and 118 frames wait for the next call.
    for (int32_t d = front_end_input_size(&in->spectral); in->input_ring_fill >= d;
         d = front_end_input_size(&in->spectral)) {
        int32_t count = 0;
        const ombrel_event *events = ombrel_process_hop(in, in->input_ring, &count);
        // A count of -1 from a failed recognizer makes the copy loop run zero times.
        if (events && event_count) {
            // Never past the end: a call that completes many hops keeps the first events.
            for (int32_t i = 0; i < count && stored < in->event_capacity; ++i)
                in->event_array[stored++] = events[i];
        }
        in->input_ring_fill -= d;
        memmove(in->input_ring,
                in->input_ring + static_cast<size_t>(d) * static_cast<size_t>(channels),
                sizeof(float) * static_cast<size_t>(in->input_ring_fill) *
                    static_cast<size_t>(channels));
    }
    if (event_count) *event_count = stored;
    // The array belongs to the instance and is refilled from its start by the next call, so the
    // caller must copy what it keeps. It is returned even when no event was stored.
    return in->event_array;
}
