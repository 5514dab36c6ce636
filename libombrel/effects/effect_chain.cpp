#include "effects/effect_chain.h"

#include "base/numeric.h"
#include "effects/effect_common.h"

namespace {

// On keys hold the inverse of the module's bypass flag.
ombrel_value bypass_from_on(ombrel_value on) { return ombrel_bool(!effect_value_bool(on)); }

// A module's bypass read back as "on"; the module's false passes through.
bool invert_result(bool ok, void *out)
{
    if (ok) {
        int32_t v;
        memcpy(&v, out, sizeof v);
        effect_write_int(out, v == 0 ? 1 : 0);
    }
    return ok;
}

int32_t band_from_slot(const void *out)
{
    int32_t band;
    memcpy(&band, out, sizeof band);
    return band;
}

bool is_effect_key(int32_t key)
{
    switch (key) {
    case OMBREL_KEY_AMPLIFIER:
    case OMBREL_KEY_AMPLIFIER_GAIN:
    case OMBREL_KEY_LEVELER:
    case OMBREL_KEY_LOW_CUT_FILTER:
    case OMBREL_KEY_LOW_CUT_FREQUENCY:
    case OMBREL_KEY_LOW_CUT_ORDER:
    case OMBREL_KEY_NOISE_GATE:
    case OMBREL_KEY_COMPRESSOR:
    case OMBREL_KEY_LIMITER:
    case OMBREL_KEY_LOUDNESS_METER:
    case OMBREL_KEY_INPUT_LEVEL:
    case OMBREL_KEY_LOUDNESS: return true;
    default:
        return (key >= OMBREL_KEY_EQUALIZER && key <= OMBREL_KEY_EQ_BAND3_GAIN) ||
               (key >= OMBREL_KEY_CROSSOVER && key <= OMBREL_KEY_BAND3_MAKEUP) ||
               (key >= OMBREL_KEY_EQ_RESPONSE_POINTS && key <= OMBREL_KEY_CROSSOVER_RESPONSE);
    }
}

} // namespace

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

bool effect_chain_set_key(effect_chain *chain, int32_t key, ombrel_value value, bool *result)
{
    if (!chain || !result) return false;
    effect_chain *c = chain;
    const ombrel_value off = bypass_from_on(value);
    bool r;
    switch (key) {
    case OMBREL_KEY_AMPLIFIER: r = amplifier_set(c->amplifier, AMPLIFIER_BYPASS, off); break;
    case OMBREL_KEY_AMPLIFIER_GAIN: r = amplifier_set(c->amplifier, AMPLIFIER_GAIN, value); break;
    case OMBREL_KEY_LEVELER: r = leveler_set(c->leveler, LEVELER_BYPASS, off); break;
    case OMBREL_KEY_LOW_CUT_FILTER:
        r = low_cut_filter_set(c->low_cut_filter, LOW_CUT_BYPASS, off);
        break;
    case OMBREL_KEY_LOW_CUT_FREQUENCY:
        r = low_cut_filter_set(c->low_cut_filter, LOW_CUT_CUTOFF, value);
        break;
    case OMBREL_KEY_LOW_CUT_ORDER:
        r = low_cut_filter_set(c->low_cut_filter, LOW_CUT_ORDER, value);
        break;
    case OMBREL_KEY_NOISE_GATE: r = noise_gate_set(c->noise_gate, NOISE_GATE_BYPASS, off); break;
    case OMBREL_KEY_COMPRESSOR: r = compressor_set(c->compressor, COMPRESSOR_BYPASS, off); break;
    case OMBREL_KEY_LIMITER: r = limiter_set(c->limiter, LIMITER_BYPASS, off); break;
    case OMBREL_KEY_EQUALIZER: r = equalizer_set(c->equalizer, EQ_BYPASS, -1, off); break;
    case OMBREL_KEY_LOUDNESS_METER:
        r = loudness_meter_set(c->loudness_meter, LOUDNESS_BYPASS, off);
        break;
    case OMBREL_KEY_CROSSOVER: r = crossover_set(c->crossover, CROSSOVER_BYPASS, -1, off); break;
    case OMBREL_KEY_CROSSOVER_CUTOFF:
        r = crossover_set(c->crossover, CROSSOVER_CUTOFF, -1, value);
        break;
    case OMBREL_KEY_CROSSOVER_QUALITY:
        r = crossover_set(c->crossover, CROSSOVER_QUALITY, -1, value);
        break;
    case OMBREL_KEY_INPUT_LEVEL:
    case OMBREL_KEY_LOUDNESS:
    case OMBREL_KEY_EQ_RESPONSE_POINTS:
    case OMBREL_KEY_EQ_RESPONSE:
    case OMBREL_KEY_CROSSOVER_LEVELS_IN:
    case OMBREL_KEY_CROSSOVER_LEVELS_OUT:
    case OMBREL_KEY_CROSSOVER_RESPONSE_POINTS:
    case OMBREL_KEY_CROSSOVER_RESPONSE:
        r = true; // results: a set is ignored
        break;
    default:
        if (key >= OMBREL_KEY_EQ_BAND1_TYPE && key <= OMBREL_KEY_EQ_BAND3_GAIN) {
            const int32_t offset = key - OMBREL_KEY_EQ_BAND1_TYPE;
            r = equalizer_set(c->equalizer, EQ_FILTER_TYPE + offset / 3, offset % 3, value);
        } else if (key >= OMBREL_KEY_BAND1_LIMITER && key <= OMBREL_KEY_BAND3_MAKEUP) {
            const int32_t offset = key - OMBREL_KEY_BAND1_LIMITER;
            const int32_t parameter = CROSSOVER_BAND_BYPASS + offset / 3;
            const ombrel_value v = parameter == CROSSOVER_BAND_BYPASS ? off : value;
            r = crossover_set(c->crossover, parameter, offset % 3, v);
        } else {
            return false;
        }
    }
    *result = r;
    return true;
}

bool effect_chain_get_key(effect_chain *chain, int32_t key, void *out, bool *result)
{
    if (!chain || !result) return false;
    effect_chain *c = chain;
    bool r;
    if (!out) {
        if (!is_effect_key(key)) return false;
        *result = false;
        return true;
    }
    switch (key) {
    case OMBREL_KEY_AMPLIFIER:
        r = invert_result(amplifier_get(c->amplifier, AMPLIFIER_BYPASS, out), out);
        break;
    case OMBREL_KEY_AMPLIFIER_GAIN: r = amplifier_get(c->amplifier, AMPLIFIER_GAIN, out); break;
    case OMBREL_KEY_LEVELER:
        r = invert_result(leveler_get(c->leveler, LEVELER_BYPASS, out), out);
        break;
    case OMBREL_KEY_LOW_CUT_FILTER:
        r = invert_result(low_cut_filter_get(c->low_cut_filter, LOW_CUT_BYPASS, out), out);
        break;
    case OMBREL_KEY_LOW_CUT_FREQUENCY:
        r = low_cut_filter_get(c->low_cut_filter, LOW_CUT_CUTOFF, out);
        break;
    case OMBREL_KEY_LOW_CUT_ORDER:
        r = low_cut_filter_get(c->low_cut_filter, LOW_CUT_ORDER, out);
        break;
    case OMBREL_KEY_NOISE_GATE:
        r = invert_result(noise_gate_get(c->noise_gate, NOISE_GATE_BYPASS, out), out);
        break;
    case OMBREL_KEY_COMPRESSOR:
        r = invert_result(compressor_get(c->compressor, COMPRESSOR_BYPASS, out), out);
        break;
    case OMBREL_KEY_LIMITER:
        r = invert_result(limiter_get(c->limiter, LIMITER_BYPASS, out), out);
        break;
    case OMBREL_KEY_EQUALIZER:
        r = invert_result(equalizer_get(c->equalizer, EQ_BYPASS, -1, out), out);
        break;
    case OMBREL_KEY_LOUDNESS_METER:
        r = invert_result(loudness_meter_get(c->loudness_meter, LOUDNESS_BYPASS, out), out);
        break;
    case OMBREL_KEY_CROSSOVER:
        r = invert_result(crossover_get(c->crossover, CROSSOVER_BYPASS, -1, out), out);
        break;
    case OMBREL_KEY_CROSSOVER_CUTOFF:
        r = crossover_get(c->crossover, CROSSOVER_CUTOFF, -1, out);
        break;
    case OMBREL_KEY_CROSSOVER_QUALITY:
        r = crossover_get(c->crossover, CROSSOVER_QUALITY, -1, out);
        break;
    case OMBREL_KEY_INPUT_LEVEL:
        r = compressor_get(c->compressor, COMPRESSOR_DETECTOR_LEVEL, out);
        break;
    case OMBREL_KEY_LOUDNESS:
        r = loudness_meter_get(c->loudness_meter, LOUDNESS_RESULT, out);
        break;
    case OMBREL_KEY_EQ_RESPONSE_POINTS:
        r = equalizer_get(c->equalizer, EQ_CURVE_POINTS, -1, out);
        break;
    case OMBREL_KEY_EQ_RESPONSE:
        r = equalizer_get(c->equalizer, EQ_RESPONSE_CURVE, band_from_slot(out), out);
        break;
    case OMBREL_KEY_CROSSOVER_LEVELS_IN:
        r = crossover_get(c->crossover, CROSSOVER_LEVELS_IN, -1, out);
        break;
    case OMBREL_KEY_CROSSOVER_LEVELS_OUT:
        r = crossover_get(c->crossover, CROSSOVER_LEVELS_OUT, -1, out);
        break;
    case OMBREL_KEY_CROSSOVER_RESPONSE_POINTS:
        r = crossover_get(c->crossover, CROSSOVER_CURVE_POINTS_PARAMETER, -1, out);
        break;
    case OMBREL_KEY_CROSSOVER_RESPONSE:
        r = crossover_get(c->crossover, CROSSOVER_RESPONSE_CURVE, band_from_slot(out), out);
        break;
    default:
        if (key >= OMBREL_KEY_EQ_BAND1_TYPE && key <= OMBREL_KEY_EQ_BAND3_GAIN) {
            const int32_t offset = key - OMBREL_KEY_EQ_BAND1_TYPE;
            r = equalizer_get(c->equalizer, EQ_FILTER_TYPE + offset / 3, offset % 3, out);
        } else if (key >= OMBREL_KEY_BAND1_LIMITER && key <= OMBREL_KEY_BAND3_MAKEUP) {
            const int32_t offset = key - OMBREL_KEY_BAND1_LIMITER;
            const int32_t parameter = CROSSOVER_BAND_BYPASS + offset / 3;
            r = crossover_get(c->crossover, parameter, offset % 3, out);
            if (parameter == CROSSOVER_BAND_BYPASS) r = invert_result(r, out);
        } else {
            return false;
        }
    }
    *result = r;
    return true;
}

// The band buffers were sized from the channels; the hop itself is mono here.
void effect_chain_feed(effect_chain *chain, float *hop, int32_t frames,
                       [[maybe_unused]] int32_t channels, float *band_buffers[3])
{
    if (!chain || !hop || frames <= 0 || !band_buffers) return;
    low_cut_filter_feed(chain->low_cut_filter, hop, frames, hop);
    amplifier_feed(chain->amplifier, hop, frames, hop);
    noise_gate_feed(chain->noise_gate, hop, frames, hop);
    crossover_split(chain->crossover, hop, frames, band_buffers);
    crossover_effects(chain->crossover, band_buffers, frames);
    crossover_sum(chain->crossover, band_buffers, frames, hop);
    equalizer_feed(chain->equalizer, hop, frames, hop);
    compressor_feed(chain->compressor, hop, frames, hop);
    limiter_feed(chain->limiter, hop, frames, hop);
}

float effect_chain_delay(const effect_chain *chain)
{
    if (!chain) return 0.0f;
    const int32_t samples = low_cut_filter_delay(chain->low_cut_filter) +
                            equalizer_delay(chain->equalizer) + crossover_delay(chain->crossover) +
                            limiter_delay(chain->limiter);
    return static_cast<float>(samples);
}
