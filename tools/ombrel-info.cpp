// Prints the library version and the settings print-out of an instance set up
// as the plug-in's real-time analysis is.
#include <cstdio>

#include "ombrel.h"

int main()
{
    char version[32];
    ombrel_version(version, sizeof version);
    std::printf("libombrel %s\n\n", version);

    ombrel_instance *instance = ombrel_open(48000, 512);
    ombrel_instrument voice = {1, ombrel_default_voice_range, 51, 0};
    ombrel_set(instance, OMBREL_KEY_VERBOSE, ombrel_bool(true));
    const bool ok = ombrel_initialize(instance, 1, 512, 2048, 4096, OMBREL_INSTRUMENT_VOICE, &voice,
                                      440.0f, nullptr);
    ombrel_close(&instance);
    if (!ok) {
        std::fprintf(stderr, "ombrel-info: the default analysis could not be initialised\n");
        return 1;
    }
    return 0;
}
