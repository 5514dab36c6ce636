/*
 * Fades a signal out when its samples stay under a threshold and back in when one reaches it. Each
 * sample picks a target gain of 1 or 0, and a smoothed gain moves towards it at the attack or
 * release rate, with a hold period before any release. The gain and the hold counter are carried
 * between calls, so a signal may be split into blocks at any point.
 */
#include "effects/noise_gate.h"

#include "base/allocate.h"
#include "base/numeric.h"
#include "effects/effect_common.h"

noise_gate *noise_gate_open(int32_t rate, float threshold_dbfs, float attack_ms, float release_ms,
                            float hold_ms, bool bypass)
{
    noise_gate *p = allocate_or_exit<noise_gate>(1, "noise_gate_open");
    p->sample_rate = rate;
    p->sample_period_ms = 1000.0f / static_cast<float>(rate);
    // Converted once so that the feed compares plain magnitudes without a logarithm per sample:
    // -40 dBFS becomes 0.01.
    p->threshold = db_to_amplitude(threshold_dbfs);
    p->attack_ms = attack_ms;
    p->attack_coefficient = time_constant_to_coefficient(attack_ms, p->sample_period_ms);
    p->release_ms = release_ms;
    p->release_coefficient = time_constant_to_coefficient(release_ms, p->sample_period_ms);
    p->hold_ms = hold_ms;
    // 50 ms at 16000 Hz gives 800 samples.
    p->hold_samples = static_cast<int32_t>(roundf(hold_ms * 0.001f * static_cast<float>(rate)));
    p->bypass = bypass;
    p->hold_counter = 0;
    p->gate_gain = 1.0f;
    return p;
}

void noise_gate_close(noise_gate **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    free(*p);
    *p = nullptr;
}

// Touches only the bypass; the gain and hold counter are left to noise_gate_clear, and the
// settings stay as opened.
void noise_gate_reset(noise_gate *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->bypass = false;
}

void noise_gate_clear(noise_gate *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    p->hold_counter = 0;
    // Starting open lets the first samples through at full gain; a quiet start is faded only after
    // the hold has run out.
    p->gate_gain = 1.0f;
}

bool noise_gate_set(noise_gate *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    if (parameter != NOISE_GATE_BYPASS) {
        effect_bad_key();
        return false;
    }
    p->bypass = effect_value_bool(value);
    return true;
}

bool noise_gate_get(const noise_gate *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case NOISE_GATE_THRESHOLD: effect_write_float(out, p->threshold); return true;
    case NOISE_GATE_ATTACK: effect_write_float(out, p->attack_ms); return true;
    case NOISE_GATE_RELEASE: effect_write_float(out, p->release_ms); return true;
    case NOISE_GATE_HOLD: effect_write_float(out, p->hold_ms); return true;
    case NOISE_GATE_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    default: effect_bad_key(); return false;
    }
}

void noise_gate_feed(noise_gate *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    if (p->bypass) return;
    float gain = p->gate_gain;
    int32_t counter = p->hold_counter;
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[i];
        const float t = fabsf(x) >= p->threshold ? 1.0f : 0.0f;
        // True for every loud sample while the gain is at most 1, and for a quiet one only once
        // the gain is exactly 0, where the step below changes nothing.
        if (t >= gain) {
            counter = 0;
            gain += (t - gain) * p->attack_coefficient;
        } else if (counter < p->hold_samples) {
            // The gain freezes where it stands, even partway through an attack. With 800 hold
            // samples, the 801st quiet sample in a row is the first to release.
            ++counter;
        } else {
            // The counter stays at its limit, so release goes on until a loud sample resets it.
            // With a coefficient of 0.1 a gain of 1 falls to 0.9, then 0.81.
            gain += (t - gain) * p->release_coefficient;
        }
        out[i] = gain * x;
    }
    p->gate_gain = gain;
    p->hold_counter = counter;
}

void noise_gate_print(const noise_gate *p)
{
    if (!p) return;
    printf("Noise gate:\n");
    // Stored as a linear amplitude, so it is turned back into dB for display.
    printf("  Threshold                = %.1f dBFS\n", amplitude_to_db(p->threshold));
    printf("  Attack time              = %.1f ms\n", p->attack_ms);
    printf("  Release time             = %.1f ms\n", p->release_ms);
    printf("  Hold time                = %.1f ms\n", p->hold_ms);
    effect_print_bypass(p->bypass);
}
