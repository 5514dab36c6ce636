// The settings print-out of an initialised instance.
#include <stdio.h>

#include "instance/instance.h"

namespace {

const char *guitar_type(int32_t subtype)
{
    return subtype == 1 ? "Classical" : subtype == 2 ? "Acoustic" : "Electric";
}

const char *violin_type(int32_t subtype)
{
    return subtype == 2 ? "Viola" : subtype == 3 ? "Cello" : subtype == 4 ? "Contrabass" : "Violin";
}

const char *voice_type(int32_t subtype)
{
    switch (subtype) {
    case 2: return "Female";
    case 3: return "Male";
    case 4: return "Prepubescent";
    case 5: return "Polyphony";
    default: return "Human";
    }
}

void print_strings(const ombrel_instrument *instrument)
{
    const int32_t strings = instrument->count;
    printf("  Number of strings        = %d\n", strings);
    printf("  Tuning                   = ");
    for (int32_t i = 0; i < strings; ++i) {
        char label[10] = "";
        note_label(label, (int)sizeof label, instrument->notes[i], nullptr);
        printf("%s%c", label, i + 1 < strings ? '-' : '\n');
    }
    const int32_t first = instrument->notes[0];
    const int32_t last = instrument->notes[strings - 1];
    printf("  Lowest note number       = %d\n", first);
    printf("  Highest note number      = %d\n", last);
    printf("  Number of frets/notes    = %d\n", instrument->frets);
    printf("  Lowest bin               = %d\n", first);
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
        printf("Violin family:\n  Violin type              = %s\n", violin_type(instrument->subtype));
        print_strings(instrument);
        break;
    case OMBREL_INSTRUMENT_VOICE:
        printf("Voice:\n  Voice type               = %s\n", voice_type(instrument->subtype));
        printf("  Lowest note number       = %d\n", in->lowest_note);
        printf("  Highest note number      = %d\n", in->highest_note);
        break;
    case OMBREL_INSTRUMENT_PIANO:
        printf("Piano:\n  Piano type               = %s\n", instrument->subtype == 2 ? "Upright" : "Grand");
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
    printf("  Latency                  = %.2f ms\n", ombrel_latency(in) / 16000.0f * 1000.0f);
    printf("\n");
    fflush(stdout);
}
