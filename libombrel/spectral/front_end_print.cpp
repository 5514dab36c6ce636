/*
 * Writes a front end's settings as four text sections, each with a heading, aligned name and value
 * lines and a closing blank line. The functions only read the record and keep no state between
 * calls, so they can run in any order. A null record, one not yet initialised or a null stream
 * gives no output at all, not even the heading.
 */
#include "spectral/front_end.h"

#include "base/numeric.h"

// The channel count comes from the caller because front_end does not store it.
void front_end_print_resampler(const front_end *fe, int32_t channels, FILE *out)
{
    if (!fe || !fe->initialized || !out) return;
    fprintf(out, "Resampler:\n");
    fprintf(out, "  Sample rate              = %d Hz\n", static_cast<int>(fe->sample_rate));
    fprintf(out, "  Internal rate            = %d Hz\n", internal_rate);
    fprintf(out, "  Number of channels       = %d\n", static_cast<int>(channels));
    // resampler_latency gives seconds, hence the factor 1000. From 44100 Hz to 16000 Hz both
    // stages run: 12/44100 + 12/16000 s prints as 1.02 ms.
    fprintf(out, "  Latency                  = %.2f ms\n",
            static_cast<double>(resampler_latency(fe->resampler) * 1000.0f));
    // This is the allocated size of the mono buffer; what the next hop really consumes varies with
    // the resampler's state and comes from front_end_input_size.
    fprintf(out, "  Input size               = %d\n", static_cast<int>(fe->mono_input_size));
    fprintf(out, "  Output size              = %d\n", static_cast<int>(fe->hop));
    fprintf(out, "\n");
}

void front_end_print_analysis(const front_end *fe, FILE *out)
{
    if (!fe || !fe->initialized || !out) return;
    fprintf(out, "Time-frequency analysis:\n");
    fprintf(out, "  Window length            = %d\n", static_cast<int>(fe->window_length));
    fprintf(out, "  Window function          = %s\n", "Sine");
    // The window is dereferenced without a check of its own, so `initialized` must imply that it
    // exists.
    fprintf(out, "  Window parameter         = %.2f\n", static_cast<double>(fe->window->parameter));
    fprintf(out, "  Window latency           = %.2f ms\n",
            static_cast<double>(fe->window_latency_ms));
    fprintf(out, "  FFT size                 = %d\n", static_cast<int>(fe->fft_size));
    fprintf(out, "  Hop size                 = %d\n", static_cast<int>(fe->hop));
    fprintf(out, "  Overlap                  = %d\n", static_cast<int>(fe->overlap));
    fprintf(out, "\n");
}

void front_end_print_scale(const front_end *fe, FILE *out)
{
    if (!fe || !fe->initialized || !out) return;
    fprintf(out, "Frequency scale:\n");
    fprintf(out, "  Concert pitch            = %.2f Hz\n", static_cast<double>(fe->concert_pitch));
    // The record holds the scale's ends as notes, so both frequencies are worked out here at the
    // current concert pitch.
    fprintf(out, "  Lowest frequency         = %.2f Hz\n",
            static_cast<double>(
                midi_to_frequency(static_cast<float>(fe->scale_lowest_note), fe->concert_pitch)));
    fprintf(out, "  Highest frequency        = %.2f Hz\n",
            static_cast<double>(
                midi_to_frequency(static_cast<float>(fe->scale_highest_note), fe->concert_pitch)));
    fprintf(out, "  Number of points         = %d\n", static_cast<int>(fe->point_count));
    fprintf(out, "\n");
}

void front_end_print_dictionary(const front_end *fe, FILE *out)
{
    if (!fe || !fe->initialized || !out) return;
    fprintf(out, "Dictionary:\n");
    fprintf(out, "  Number of notes          = %d\n", static_cast<int>(fe->note_count));
    fprintf(out, "  Number of atoms          = %d\n", static_cast<int>(fe->atom_count));
    fprintf(out, "  Number of harmonics      = %d\n", static_cast<int>(fe->harmonic_count));
    fprintf(out, "  Harmonic decay exponent  = %.2f\n", static_cast<double>(fe->harmonic_decay));
    fprintf(out, "  Target level             = %.2f dBFS\n", static_cast<double>(fe->target_level));
    fprintf(out, "\n");
}
