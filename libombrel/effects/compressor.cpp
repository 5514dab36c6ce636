/*
 * Compresses a float stream sample by sample: a smoothed power detector yields a level, the excess
 * over the threshold yields a wanted gain change in dB, and a second smoother moves the applied
 * gain towards it. The setter keeps the derived coefficients in step with the times and the ratio,
 * so the block loop only reads them. Detector, current gain and first-sample flag carry over from
 * block to block; clear restarts them, while reset touches settings alone.
 */
#include "effects/compressor.h"

#include "core/numeric.h"
#include "effects/effect_common.h"

// The sample period and target level must be in place before compressor_reset, which derives the
// coefficients and the threshold from them. Noise level and bypass are set here because reset
// leaves them alone.
compressor *compressor_open(int32_t rate, float target_level, float noise_level_db)
{
    compressor *p = (compressor *)effect_alloc(1, sizeof(compressor), "compressor_open");
    p->sample_rate = rate;
    p->sample_period_ms = 1000.0f / (float)rate;
    p->target_level = target_level;
    p->noise_level = db_to_power(noise_level_db);
    p->bypass = false;
    compressor_reset(p);
    compressor_clear(p);
    return p;
}

// Takes the address of the caller's pointer so that it can be nulled; a second close then only
// reports a null pointer.
void compressor_close(compressor **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    free(*p);
    *p = nullptr;
}

void compressor_reset(compressor *p)
{
    if (!p) return;
    const float t = p->sample_period_ms;
    p->threshold = p->target_level;
    p->data_attack_ms = 10.0f;
    p->data_attack_coefficient = time_constant_to_coefficient(p->data_attack_ms, t);
    p->data_release_ms = 50.0f;
    p->data_release_coefficient = time_constant_to_coefficient(p->data_release_ms, t);
    p->ratio = 4.0f;
    // Ratio 4 gives 1/4 - 1 = -0.75: each dB over the threshold asks for 0.75 dB of reduction.
    p->slope = 1.0f / p->ratio - 1.0f;
    p->attack_ms = 100.0f;
    p->attack_coefficient = time_constant_to_coefficient(p->attack_ms, t);
    p->release_ms = 250.0f;
    p->release_coefficient = time_constant_to_coefficient(p->release_ms, t);
    p->makeup = 0.0f;
}

// Forgets the signal but keeps the settings. The -100 dB power is what compressor_get reports
// until the first sample replaces it.
void compressor_clear(compressor *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->detector = db_to_power(-100.0f);
    p->gain_db = 0.0f;
    p->first_sample = true;
}

// A refused value leaves the record unchanged, since each check comes before the first assignment.
bool compressor_set(compressor *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    const float v = value.f;
    const float t = p->sample_period_ms;
    switch (parameter) {
    case COMPRESSOR_BYPASS:
        p->bypass = effect_value_bool(value);
        return true;
    case COMPRESSOR_NOISE_LEVEL:
        if (!isfinite(v)) return false;
        p->noise_level = db_to_power(v);
        return true;
    case COMPRESSOR_DATA_ATTACK:
        if (!effect_time_ok(v)) return false;
        p->data_attack_ms = v;
        // Time and coefficient must change together: compressor_feed uses the coefficient, while
        // compressor_get returns the time.
        p->data_attack_coefficient = time_constant_to_coefficient(v, t);
        return true;
    case COMPRESSOR_DATA_RELEASE:
        if (!effect_time_ok(v)) return false;
        p->data_release_ms = v;
        p->data_release_coefficient = time_constant_to_coefficient(v, t);
        return true;
    case COMPRESSOR_THRESHOLD:
        if (!isfinite(v)) return false;
        p->threshold = v;
        return true;
    case COMPRESSOR_RATIO:
        if (!effect_ratio_ok(v)) return false;
        p->ratio = v;
        p->slope = 1.0f / v - 1.0f;
        return true;
    case COMPRESSOR_ATTACK:
        if (!effect_time_ok(v)) return false;
        p->attack_ms = v;
        p->attack_coefficient = time_constant_to_coefficient(v, t);
        return true;
    case COMPRESSOR_RELEASE:
        if (!effect_time_ok(v)) return false;
        p->release_ms = v;
        p->release_coefficient = time_constant_to_coefficient(v, t);
        return true;
    case COMPRESSOR_MAKEUP:
        if (!isfinite(v)) return false;
        p->makeup = v;
        return true;
    default:
        effect_bad_key();
        return false;
    }
}

bool compressor_get(const compressor *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case COMPRESSOR_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    case COMPRESSOR_NOISE_LEVEL: effect_write_float(out, power_to_db(p->noise_level)); return true;
    case COMPRESSOR_DATA_ATTACK: effect_write_float(out, p->data_attack_ms); return true;
    case COMPRESSOR_DATA_RELEASE: effect_write_float(out, p->data_release_ms); return true;
    case COMPRESSOR_THRESHOLD: effect_write_float(out, p->threshold); return true;
    case COMPRESSOR_RATIO: effect_write_float(out, p->ratio); return true;
    case COMPRESSOR_ATTACK: effect_write_float(out, p->attack_ms); return true;
    case COMPRESSOR_RELEASE: effect_write_float(out, p->release_ms); return true;
    case COMPRESSOR_MAKEUP: effect_write_float(out, p->makeup); return true;
    case COMPRESSOR_DETECTOR_LEVEL: effect_write_float(out, power_to_db(p->detector)); return true;
    default: effect_bad_key(); return false;
    }
}

float compressor_feed(compressor *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return -100.0f;
    }
    // Bypass leaves out unwritten and freezes the detector and the gain, so a caller working in
    // place keeps its samples as they are.
    if (p->bypass) return -100.0f;
    const float data_attack = p->data_attack_coefficient;
    const float data_release = p->data_release_coefficient;
    const float noise = p->noise_level;
    const float threshold = p->threshold;
    const float slope = p->slope;
    const float attack = p->attack_coefficient;
    const float release = p->release_coefficient;
    const float makeup = p->makeup;
    // Detector powers clearly below the threshold ask for no change; the
    // margin keeps the shortcut on the safe side of the logarithm.
    const float quiet = db_to_power(threshold) * 0.999f;
    float detector = p->detector;
    float gain_db = p->gain_db;
    float exponent = gain_db + makeup;
    float g = db_to_amplitude(exponent);
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[i];
        const float power = x * x;
        // Seeding with the first power makes the smoothing step below change nothing for this
        // sample, so the detector need not climb from its cleared level.
        if (p->first_sample) {
            detector = power;
            p->first_sample = false;
        }
        detector += (power - detector) * (power > detector ? data_attack : data_release);
        // fmaxf as a comparison (a call otherwise): a NaN becomes the floor.
        detector = detector > noise ? detector : noise;
        float t = 0.0f;
        // With threshold -20, slope -0.75 and a detector at -12 dB, over is 8 and the wanted
        // change t is -6 dB. At or below the threshold t stays 0 and the gain recovers.
        if (!(detector <= quiet)) {
            const float over = power_to_db(detector) - threshold;
            if (over > 0.0f) t = over * slope;
        }
        // A target below the current gain means more reduction and takes the attack coefficient; a
        // recovering gain takes the release one.
        gain_db += (t - gain_db) * (t < gain_db ? attack : release);
        // Keep a released gain out of subnormals; below 1e-20 dB it no
        // longer changes the factor.
        if (fabsf(gain_db) < 1e-20f) gain_db = 0.0f;
        // The conversion from dB is repeated only when the sum has changed, so a settled gain
        // costs one comparison per sample.
        if (gain_db + makeup != exponent) {
            exponent = gain_db + makeup;
            g = db_to_amplitude(exponent);
        }
        // x was read before this write, so in and out may be the same array.
        out[i] = x * g;
    }
    // The detector and gain live in locals during the loop and must be written back here for the
    // next block to continue from them.
    p->detector = detector;
    p->gain_db = gain_db;
    return power_to_db(detector);
}

void compressor_print(const compressor *p)
{
    if (!p) return;
    printf("Compressor:\n");
    printf("  Noise level              = %.1f dBFS\n", power_to_db(p->noise_level));
    printf("  Attack (data)            = %.1f ms\n", p->data_attack_ms);
    printf("  Release (data)           = %.1f ms\n", p->data_release_ms);
    printf("  Threshold                = %.1f dBFS\n", p->threshold);
    printf("  Ratio                    = %.1f : 1\n", p->ratio);
    printf("  Attack                   = %.1f ms\n", p->attack_ms);
    printf("  Release                  = %.1f ms\n", p->release_ms);
    effect_print_bypass(p->bypass);
}
