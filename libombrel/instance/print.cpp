// The settings print-out of an initialised instance.
#include <stdio.h>

#include "base/numeric.h"
#include "instance/instance.h"

namespace {

// Any subtype not listed falls to the default, so an unknown value prints as Electric.
const char *guitar_type(int32_t subtype)
{
    switch (subtype) {
    case OMBREL_GUITAR_CLASSICAL: return "Classical";
    case OMBREL_GUITAR_ACOUSTIC: return "Acoustic";
    default: return "Electric";
    }
}

const char *violin_type(int32_t subtype)
{
    switch (subtype) {
    case OMBREL_VIOLIN_VIOLA: return "Viola";
    case OMBREL_VIOLIN_CELLO: return "Cello";
    case OMBREL_VIOLIN_CONTRABASS: return "Contrabass";
    default: return "Violin";
    }
}

// Human is the general answer for a subtype that names no particular voice.
const char *voice_type(int32_t subtype)
{
    switch (subtype) {
    case OMBREL_VOICE_FEMALE: return "Female";
    case OMBREL_VOICE_MALE: return "Male";
    case OMBREL_VOICE_PREPUBESCENT: return "Prepubescent";
    case OMBREL_VOICE_POLYPHONY: return "Polyphony";
    default: return "Human";
    }
}

// Needs at least one string, since the last one is read at index strings - 1. The notes must run
// from lowest to highest, because the first and last are printed as the limits without a search.
void print_strings(const ombrel_instrument *instrument)
{
    const int32_t strings = instrument->count;
    printf("  Number of strings        = %d\n", strings);
    printf("  Tuning                   = ");
    for (int32_t i = 0; i < strings; ++i) {
        char label[10] = "";
        note_label(label, static_cast<int>(sizeof label), instrument->notes[i], nullptr);
        // A hyphen goes between labels and a line break after the last: of four strings, the first
        // three are followed by '-', and at i = 3 the test 4 < 4 fails.
        printf("%s%c", label, i + 1 < strings ? '-' : '\n');
    }
    const int32_t first = instrument->notes[0];
    const int32_t last = instrument->notes[strings - 1];
    printf("  Lowest note number       = %d\n", first);
    printf("  Highest note number      = %d\n", last);
    printf("  Number of frets/notes    = %d\n", instrument->frets);
    printf("  Lowest bin               = %d\n", first);
    // The frets extend the range above the top open string. Open notes from 40 to 64 with 22 frets
    // give bins 40 to 86, while the highest note number printed above stays 64, the open string.
    printf("  Highest bin              = %d\n", last + instrument->frets);
}

void print_instrument(const ombrel_instance *in)
{
    const ombrel_instrument *instrument = in->instrument;
    switch (in->instrument_type) {
    case OMBREL_INSTRUMENT_GUITAR:
        printf("Guitar:\n  Guitar type              = %s\n", guitar_type(instrument->subtype));
        print_strings(instrument);
        break;
    case OMBREL_INSTRUMENT_BASS:
        printf("Bass:\n  Bass type                = Electric\n");
        print_strings(instrument);
        break;
    case OMBREL_INSTRUMENT_VIOLIN_FAMILY:
        printf("Violin family:\n  Violin type              = %s\n",
               violin_type(instrument->subtype));
        print_strings(instrument);
        break;
    case OMBREL_INSTRUMENT_VOICE:
        printf("Voice:\n  Voice type               = %s\n", voice_type(instrument->subtype));
        // Voice and piano have no strings to take limits from, so their range comes from the
        // instance and not from the instrument.
        printf("  Lowest note number       = %d\n", in->lowest_note);
        printf("  Highest note number      = %d\n", in->highest_note);
        break;
    case OMBREL_INSTRUMENT_PIANO:
        printf("Piano:\n  Piano type               = %s\n",
               instrument->subtype == OMBREL_PIANO_UPRIGHT ? "Upright" : "Grand");
        printf("  Lowest note number       = %d\n", in->lowest_note);
        printf("  Highest note number      = %d\n", in->highest_note);
        break;
    default:
        // Initialisation refuses every other type, so this is never reached.
        return;
    }
    printf("\n");
}

} // namespace

// Prints nothing for an instance that is null or not initialised, as the parts printed below are
// read straight from it. The sections follow the signal: resampler, effects, instrument, then
// analysis.
void ombrel_print(ombrel_instance *in)
{
    if (!in || !in->initialized) return;
    char version[32];
    ombrel_version(version, sizeof version);
    printf("ombrel %s\n\n", version);
    front_end_print_resampler(&in->spectral, in->channels, stdout);
    effect_chain_print(&in->effects);
    print_instrument(in);
    front_end_print_analysis(&in->spectral, stdout);
    front_end_print_scale(&in->spectral, stdout);
    front_end_print_dictionary(&in->spectral, stdout);
    printf("Algorithmic delay:\n");
    printf("  Latency                  = %.2f ms\n", internal_samples_to_ms(ombrel_latency(in)));
    printf("\n");
    // Standard output may be buffered when it goes to a file or pipe; flushing hands the settings
    // on before any later work.
    fflush(stdout);
}
