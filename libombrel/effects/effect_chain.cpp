/*
 * Owns the effect modules as one chain and connects them to the numeric settings keys. A key is
 * first translated into a route, naming the module, its parameter and a band, and the route is
 * then dispatched to that module's setter or getter. Along the way the on/off keys are inverted,
 * because the modules store a bypass flag. Audio takes a separate path: one buffer is processed in
 * place through a fixed sequence of modules, with the crossover spreading it over three band
 * buffers in between.
 */
#include "effects/effect_chain.h"

#include "base/numeric.h"
#include "effects/effect_common.h"

namespace {

// On keys hold the inverse of the module's bypass flag.
ombrel_value bypass_from_on(ombrel_value on) { return ombrel_bool(!effect_value_bool(on)); }

// A module's bypass read back as "on"; the module's false passes through.
bool invert_result(bool ok, void *out)
{
    // After a failure the slot may hold no integer, so it is left alone. The memcpy avoids
    // assuming that the caller's pointer is aligned for or typed as int32_t.
    if (ok) {
        int32_t v;
        memcpy(&v, out, sizeof v);
        effect_write_int(out, v == 0 ? 1 : 0);
    }
    return ok;
}

// The slot serves as input and output: the caller puts the band index in it, and the getter later
// overwrites it with the curve pointer. It therefore has to be read before the module is called.
int32_t band_from_slot(const void *out)
{
    int32_t band;
    memcpy(&band, out, sizeof band);
    return band;
}

// The modules of the chain, as the settings keys reach them.
enum effect_module {
    amplifier_module,
    leveler_module,
    low_cut_module,
    noise_gate_module,
    compressor_module,
    limiter_module,
    equalizer_module,
    loudness_module,
    crossover_module
};

// Where a settings key goes: a module's parameter, for one band or none.
struct key_route {
    effect_module module;
    int32_t parameter;
    int32_t band;      // -1 where the parameter is not per band
    bool on_switch;    // the key says "on", the module keeps "bypass"
    bool result_only;  // a result: set ignores the value
    bool band_in_slot; // a response curve: get finds its band in the caller's slot
};

// The value passes through unchanged in both directions. The default band -1 marks a parameter
// that belongs to the whole module.
key_route plain(effect_module module, int32_t parameter, int32_t band = -1)
{
    return key_route{module, parameter, band, false, false, false};
}

// Marks the value for inversion: switching the key on stores bypass = false, and a bypass of 0
// reads back as 1.
key_route on(effect_module module, int32_t parameter, int32_t band = -1)
{
    return key_route{module, parameter, band, true, false, false};
}

key_route result(effect_module module, int32_t parameter)
{
    return key_route{module, parameter, -1, false, true, false};
}

// The band stays -1 because get takes it from the caller's slot, and set never reaches the module.
key_route curve(effect_module module, int32_t parameter)
{
    return key_route{module, parameter, -1, false, true, true};
}

// The keys of the three equalizer bands and of the three band limiters run
// parameter by parameter, band 1 to 3 within each.
bool route_of_band_key(int32_t key, key_route *route)
{
    // The division picks the parameter and the remainder the band. Offset 5 gives 5 / 3 = 1 and 5
    // % 3 = 2: the second parameter of band 3. Keys and equalizer parameters must therefore stay
    // consecutive and in the same order.
    if (key >= OMBREL_KEY_EQ_BAND1_TYPE && key <= OMBREL_KEY_EQ_BAND3_GAIN) {
        const int32_t offset = key - OMBREL_KEY_EQ_BAND1_TYPE;
        *route = plain(equalizer_module, EQ_FILTER_TYPE + offset / 3, offset % 3);
        return true;
    }
    if (key >= OMBREL_KEY_BAND1_LIMITER && key <= OMBREL_KEY_BAND3_MAKEUP) {
        const int32_t offset = key - OMBREL_KEY_BAND1_LIMITER;
        // Offset 4 gives 7 + 1 = 8, the band threshold, with band index 1. Offsets 0 to 2 are the
        // limiter switches, the only keys of this range that need inverting.
        const int32_t parameter = CROSSOVER_BAND_BYPASS + offset / 3;
        *route = parameter == CROSSOVER_BAND_BYPASS
                     ? on(crossover_module, parameter, offset % 3)
                     : plain(crossover_module, parameter, offset % 3);
        return true;
    }
    return false;
}

// False for a key that no effect module holds.
bool route_of(int32_t key, key_route *route)
{
    switch (key) {
    case OMBREL_KEY_AMPLIFIER: *route = on(amplifier_module, AMPLIFIER_BYPASS); break;
    case OMBREL_KEY_AMPLIFIER_GAIN: *route = plain(amplifier_module, AMPLIFIER_GAIN); break;
    case OMBREL_KEY_LEVELER: *route = on(leveler_module, LEVELER_BYPASS); break;
    case OMBREL_KEY_LOW_CUT_FILTER: *route = on(low_cut_module, LOW_CUT_BYPASS); break;
    case OMBREL_KEY_LOW_CUT_FREQUENCY: *route = plain(low_cut_module, LOW_CUT_CUTOFF); break;
    case OMBREL_KEY_LOW_CUT_ORDER: *route = plain(low_cut_module, LOW_CUT_ORDER); break;
    case OMBREL_KEY_NOISE_GATE: *route = on(noise_gate_module, NOISE_GATE_BYPASS); break;
    case OMBREL_KEY_COMPRESSOR: *route = on(compressor_module, COMPRESSOR_BYPASS); break;
    case OMBREL_KEY_LIMITER: *route = on(limiter_module, LIMITER_BYPASS); break;
    case OMBREL_KEY_EQUALIZER: *route = on(equalizer_module, EQ_BYPASS); break;
    case OMBREL_KEY_LOUDNESS_METER: *route = on(loudness_module, LOUDNESS_BYPASS); break;
    case OMBREL_KEY_CROSSOVER: *route = on(crossover_module, CROSSOVER_BYPASS); break;
    case OMBREL_KEY_CROSSOVER_CUTOFF: *route = plain(crossover_module, CROSSOVER_CUTOFF); break;
    case OMBREL_KEY_CROSSOVER_QUALITY: *route = plain(crossover_module, CROSSOVER_QUALITY); break;
    // The input level is the compressor's detector, so it keeps its last value while the
    // compressor is bypassed.
    case OMBREL_KEY_INPUT_LEVEL:
        *route = result(compressor_module, COMPRESSOR_DETECTOR_LEVEL);
        break;
    case OMBREL_KEY_LOUDNESS: *route = result(loudness_module, LOUDNESS_RESULT); break;
    case OMBREL_KEY_EQ_RESPONSE_POINTS: *route = result(equalizer_module, EQ_CURVE_POINTS); break;
    case OMBREL_KEY_EQ_RESPONSE: *route = curve(equalizer_module, EQ_RESPONSE_CURVE); break;
    case OMBREL_KEY_CROSSOVER_LEVELS_IN:
        *route = result(crossover_module, CROSSOVER_LEVELS_IN);
        break;
    case OMBREL_KEY_CROSSOVER_LEVELS_OUT:
        *route = result(crossover_module, CROSSOVER_LEVELS_OUT);
        break;
    case OMBREL_KEY_CROSSOVER_RESPONSE_POINTS:
        *route = result(crossover_module, CROSSOVER_CURVE_POINTS_PARAMETER);
        break;
    case OMBREL_KEY_CROSSOVER_RESPONSE:
        *route = curve(crossover_module, CROSSOVER_RESPONSE_CURVE);
        break;
    // Keys without a case of their own may still lie in one of the two band ranges; only after
    // that is a key reported as unknown.
    default: return route_of_band_key(key, route);
    }
    return true;
}

// The band goes only to the equalizer and the crossover, the two modules with per-band parameters.
// Their setters have to cope with -1 for the other parameters.
bool module_set(effect_chain *c, const key_route &r, ombrel_value value)
{
    switch (r.module) {
    case amplifier_module: return amplifier_set(c->amplifier, r.parameter, value);
    case leveler_module: return leveler_set(c->leveler, r.parameter, value);
    case low_cut_module: return low_cut_filter_set(c->low_cut_filter, r.parameter, value);
    case noise_gate_module: return noise_gate_set(c->noise_gate, r.parameter, value);
    case compressor_module: return compressor_set(c->compressor, r.parameter, value);
    case limiter_module: return limiter_set(c->limiter, r.parameter, value);
    case equalizer_module: return equalizer_set(c->equalizer, r.parameter, r.band, value);
    case loudness_module: return loudness_meter_set(c->loudness_meter, r.parameter, value);
    case crossover_module: return crossover_set(c->crossover, r.parameter, r.band, value);
    }
    // Reached only with a module value outside the enum. Without a default case, compilers can
    // warn when a new module is missing from the switch.
    return false;
}

// The band is a separate argument because for curves it comes from the caller's slot and not from
// the route.
bool module_get(const effect_chain *c, const key_route &r, int32_t band, void *out)
{
    switch (r.module) {
    case amplifier_module: return amplifier_get(c->amplifier, r.parameter, out);
    case leveler_module: return leveler_get(c->leveler, r.parameter, out);
    case low_cut_module: return low_cut_filter_get(c->low_cut_filter, r.parameter, out);
    case noise_gate_module: return noise_gate_get(c->noise_gate, r.parameter, out);
    case compressor_module: return compressor_get(c->compressor, r.parameter, out);
    case limiter_module: return limiter_get(c->limiter, r.parameter, out);
    case equalizer_module: return equalizer_get(c->equalizer, r.parameter, band, out);
    case loudness_module: return loudness_meter_get(c->loudness_meter, r.parameter, out);
    case crossover_module: return crossover_get(c->crossover, r.parameter, band, out);
    }
    return false;
}

} // namespace

// Overwrites the module pointers without closing what they held, so an open chain must be closed
// before it is opened again. All modules that take a rate get the same one, since they work on the
// same buffer.
void effect_chain_open(effect_chain *chain, float target_level, float noise_floor)
{
    if (!chain) return;
    const int32_t rate = internal_rate;
    chain->amplifier = amplifier_open(0.0f, true);
    chain->loudness_meter = loudness_meter_open(rate, false);
    chain->leveler = leveler_open(-20.0f, true);
    chain->low_cut_filter = low_cut_filter_open(rate);
    chain->noise_gate = noise_gate_open(rate, -30.0f, 2.5f, 250.0f, 100.0f, false);
    chain->crossover = crossover_open(rate, target_level);
    chain->equalizer = equalizer_open(rate);
    chain->compressor = compressor_open(rate, target_level, noise_floor);
    chain->limiter = limiter_open(rate);
}

// Each check skips a module that is not there, so a chain with some null pointers can be closed
// without null-pointer reports. The pointers must be null or valid, not uninitialised.
void effect_chain_close(effect_chain *chain)
{
    if (!chain) return;
    if (chain->limiter) limiter_close(&chain->limiter);
    if (chain->compressor) compressor_close(&chain->compressor);
    if (chain->crossover) crossover_close(&chain->crossover);
    if (chain->equalizer) equalizer_close(&chain->equalizer);
    if (chain->noise_gate) noise_gate_close(&chain->noise_gate);
    if (chain->low_cut_filter) low_cut_filter_close(&chain->low_cut_filter);
    if (chain->leveler) leveler_close(&chain->leveler);
    if (chain->loudness_meter) loudness_meter_close(&chain->loudness_meter);
    if (chain->amplifier) amplifier_close(&chain->amplifier);
}

// Restores settings, not signal state; effect_chain_clear does the other half. Compressor and
// crossover keep their own bypass flags through a reset, so this call does not switch those two on
// or off.
void effect_chain_load_defaults(effect_chain *chain)
{
    if (!chain) return;
    amplifier_reset(chain->amplifier);
    loudness_meter_reset(chain->loudness_meter);
    leveler_reset(chain->leveler);
    low_cut_filter_reset(chain->low_cut_filter);
    equalizer_reset(chain->equalizer);
    noise_gate_reset(chain->noise_gate);
    crossover_reset(chain->crossover);
    compressor_reset(chain->compressor);
    limiter_reset(chain->limiter);
}

// Drops signal history, such as filter memories and the compressor's detector, while the settings
// stay. Use it between unrelated signals so that the end of one does not colour the start of the
// next.
void effect_chain_clear(effect_chain *chain)
{
    if (!chain) return;
    amplifier_clear(chain->amplifier);
    loudness_meter_clear(chain->loudness_meter);
    leveler_clear(chain->leveler);
    low_cut_filter_clear(chain->low_cut_filter);
    equalizer_clear(chain->equalizer);
    noise_gate_clear(chain->noise_gate);
    crossover_clear(chain->crossover);
    compressor_clear(chain->compressor);
    limiter_clear(chain->limiter);
}

// The order of the printout is not the processing order; effect_chain_feed determines that.
void effect_chain_print(const effect_chain *chain)
{
    if (!chain) return;
    amplifier_print(chain->amplifier);
    printf("\n");
    loudness_meter_print(chain->loudness_meter);
    printf("\n");
    leveler_print(chain->leveler);
    printf("\n");
    low_cut_filter_print(chain->low_cut_filter);
    printf("\n");
    equalizer_print(chain->equalizer);
    printf("\n");
    noise_gate_print(chain->noise_gate);
    printf("\n");
    crossover_print(chain->crossover);
    printf("\n");
    compressor_print(chain->compressor);
    printf("\n");
    limiter_print(chain->limiter);
    printf("\n");
}

// Gives two answers: the return value tells whether the key belongs to an effect, and *result
// whether the module accepted the value. When it returns false, *result is not written, so the
// caller must not read it.
bool effect_chain_set_key(effect_chain *chain, int32_t key, ombrel_value value, bool *result)
{
    if (!chain || !result) return false;
    key_route route;
    if (!route_of(key, &route)) return false;
    // Setting a measured result counts as a success without touching the module.
    if (route.result_only)
        *result = true;
    else
        *result = module_set(chain, route, route.on_switch ? bypass_from_on(value) : value);
    return true;
}

// Answers in the same two parts as effect_chain_set_key. The slot must be large enough for a
// pointer, because levels and curves are returned as addresses into the modules.
bool effect_chain_get_key(effect_chain *chain, int32_t key, void *out, bool *result)
{
    if (!chain || !result) return false;
    key_route route;
    if (!route_of(key, &route)) return false;
    // The key is known but there is nowhere to write, so the failure goes into *result and the
    // return value stays true.
    if (!out) {
        *result = false;
        return true;
    }
    // Must come before module_get, which replaces the band index in the slot with the answer. An
    // index outside 0 to 2 is refused by the crossover.
    const int32_t band = route.band_in_slot ? band_from_slot(out) : route.band;
    const bool ok = module_get(chain, route, band, out);
    *result = route.on_switch ? invert_result(ok, out) : ok;
    return true;
}

// The band buffers were sized from the channels; the hop itself is mono here.
void effect_chain_feed(effect_chain *chain, float *hop, int32_t frames,
                       [[maybe_unused]] int32_t channels, float *band_buffers[3])
{
    // An empty block stops here, before any module sees it. The three entries of band_buffers are
    // not checked at this point; the crossover calls do that.
    if (!chain || !hop || frames <= 0 || !band_buffers) return;
    low_cut_filter_feed(chain->low_cut_filter, hop, frames, hop);
    amplifier_feed(chain->amplifier, hop, frames, hop);
    noise_gate_feed(chain->noise_gate, hop, frames, hop);
    // The three crossover calls belong together. Until the sum, hop still holds the unsplit
    // signal, so with the crossover bypassed it passes on unchanged and the band buffers are not
    // used.
    crossover_split(chain->crossover, hop, frames, band_buffers);
    crossover_effects(chain->crossover, band_buffers, frames);
    crossover_sum(chain->crossover, band_buffers, frames, hop);
    equalizer_feed(chain->equalizer, hop, frames, hop);
    // Runs on the equalized signal, so the input level reported under the settings key already
    // includes the stages before it.
    compressor_feed(chain->compressor, hop, frames, hop);
    // Comes last so that the gain added by the earlier stages, the compressor's makeup included,
    // still passes through the limiter.
    limiter_feed(chain->limiter, hop, frames, hop);
}

// Returns a number of samples, not milliseconds, despite the float type. The delays add up because
// the stages run one after another; the crossover contributes its order, 4. A null chain counts as
// no delay.
float effect_chain_delay(const effect_chain *chain)
{
    if (!chain) return 0.0f;
    const int32_t samples = low_cut_filter_delay(chain->low_cut_filter) +
                            equalizer_delay(chain->equalizer) + crossover_delay(chain->crossover) +
                            limiter_delay(chain->limiter);
    return static_cast<float>(samples);
}
