#include "effects/limiter.h"

#include "base/allocate.h"
#include "base/lanes.h"
#include "base/numeric.h"
#include "base/rounded_math.h"
#include "effects/effect_common.h"

namespace {

// ln 4 x the attack time: the attack smoothing covers three quarters of a
// step in that time.
int32_t lookahead_samples(float attack_ms, int32_t rate)
{
    return static_cast<int32_t>(roundf(attack_ms * 0.0013862944f * static_cast<float>(rate)));
}

void resize(limiter *p, int32_t size)
{
    if (size <= 0) {
        free(p->delay_line);
        p->delay_line = nullptr;
        p->lookahead = 0;
        return;
    }
    // Kept samples stay; new slots start silent.
    const int32_t kept = p->delay_line ? p->lookahead : 0;
    float *line = reallocate_or_exit(p->delay_line, static_cast<size_t>(size), "limiter_resize");
    for (int32_t i = kept; i < size; ++i) line[i] = 0.0f;
    p->delay_line = line;
    p->lookahead = size;
}

void load_defaults(limiter *p)
{
    p->threshold = -6.0f;
    p->ratio = 20.0f;
    // The gain change in dB for each dB over the threshold: a ratio of 20 gives -0.95, so a level
    // 10 dB over is lowered by 9.5 dB and ends 0.5 dB over.
    p->slope = 1.0f / p->ratio - 1.0f;
    p->attack_ms = 2.0f;
    // Both coefficients depend on sample_period_ms, which must be set before the defaults are
    // loaded.
    p->attack_coefficient = time_constant_to_coefficient(p->attack_ms, p->sample_period_ms);
    p->release_ms = 20.0f;
    p->release_coefficient = time_constant_to_coefficient(p->release_ms, p->sample_period_ms);
    p->makeup = 0.0f;
}

} // namespace

limiter *limiter_open(int32_t rate)
{
    limiter *p = allocate_or_exit<limiter>(1, "limiter_open");
    p->sample_rate = rate;
    p->sample_period_ms = 1000.0f / static_cast<float>(rate);
    load_defaults(p);
    p->lookahead = 0;
    p->delay_line = nullptr;
    resize(p, lookahead_samples(p->attack_ms, rate));
    p->position = 0;
    p->gain_db = 0.0f;
    p->bypass = false;
    p->wide = processor_has_avx();
    return p;
}

void limiter_close(limiter **p)
{
    if (!p || !*p) {
        effect_null_pointer(__func__);
        return;
    }
    free((*p)->delay_line);
    free(*p);
    *p = nullptr;
}

void limiter_reset(limiter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    // The bypass flag and the current gain keep their values; limiter_clear is what returns the
    // gain to 0 dB.
    load_defaults(p);
    resize(p, lookahead_samples(p->attack_ms, p->sample_rate));
    p->position = 0;
}

void limiter_clear(limiter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return;
    }
    // After this the next lookahead output samples are silent. The settings are not touched.
    for (int32_t i = 0; i < p->lookahead; ++i) p->delay_line[i] = 0.0f;
    p->position = 0;
    p->gain_db = 0.0f;
}

bool limiter_set(limiter *p, int32_t parameter, ombrel_value value)
{
    if (!p) {
        effect_null_pointer(__func__);
        return false;
    }
    const float v = value.f;
    switch (parameter) {
    case LIMITER_BYPASS: p->bypass = effect_value_bool(value); return true;
    case LIMITER_THRESHOLD:
        if (!isfinite(v)) return false;
        p->threshold = v;
        return true;
    case LIMITER_RATIO:
        if (!effect_ratio_ok(v)) return false;
        p->ratio = v;
        p->slope = 1.0f / v - 1.0f;
        return true;
    case LIMITER_ATTACK:
        // The look-ahead stays as opened: only the coefficient follows.
        if (!effect_time_ok(v)) return false;
        p->attack_ms = v;
        p->attack_coefficient = time_constant_to_coefficient(v, p->sample_period_ms);
        return true;
    case LIMITER_RELEASE:
        if (!effect_time_ok(v)) return false;
        p->release_ms = v;
        p->release_coefficient = time_constant_to_coefficient(v, p->sample_period_ms);
        return true;
    case LIMITER_MAKEUP:
        if (!isfinite(v)) return false;
        p->makeup = v;
        return true;
    default: effect_bad_key(); return false;
    }
}

bool limiter_get(const limiter *p, int32_t parameter, void *out)
{
    if (!p || !out) {
        effect_null_pointer(__func__);
        return false;
    }
    switch (parameter) {
    case LIMITER_BYPASS: effect_write_int(out, p->bypass ? 1 : 0); return true;
    case LIMITER_THRESHOLD: effect_write_float(out, p->threshold); return true;
    case LIMITER_RATIO: effect_write_float(out, p->ratio); return true;
    case LIMITER_ATTACK: effect_write_float(out, p->attack_ms); return true;
    case LIMITER_RELEASE: effect_write_float(out, p->release_ms); return true;
    case LIMITER_MAKEUP: effect_write_float(out, p->makeup); return true;
    default: effect_bad_key(); return false;
    }
}

namespace {

// The gain follows its target one sample after another; the levels in dB
// before that recursion and the gain factors after it depend on nothing but
// their own sample, so they go through vector lanes (with AVX where the
// processor has it: the same floats), a chunk at a time. A chunk whose samples are all
// clearly below the threshold needs no logarithm (each would ask for no
// change), and one whose gain stays where it was needs no new factor.
// Several limiters on separate signals (the crossover's bands) go through
// the recursion side by side, so that their steps, each waiting for the one
// before, overlap.
constexpr int32_t chunk_samples = 64;

struct limiter_run {
    limiter *p;
    const float *in;
    float *out;
    float threshold, slope, attack, release, makeup; // the settings, read once
    float gain_db;
    int32_t position;
    float quiet;    // samples at or below ask for no change
    float exponent; // of the current factor: 0.05 (gain + makeup)
    float factor;
    bool loud, steady;
    float level[chunk_samples], factors[chunk_samples];
};

ALWAYS_INLINE void start_run(limiter_run *r, limiter *p, const float *in, float *out)
{
    r->p = p;
    r->in = in;
    r->out = out;
    r->threshold = p->threshold;
    r->slope = p->slope;
    r->attack = p->attack_coefficient;
    r->release = p->release_coefficient;
    r->makeup = p->makeup;
    r->gain_db = p->gain_db;
    r->position = p->position;
    // The margin keeps the shortcut on the safe side of the logarithm's
    // rounding.
    r->quiet = power_of_ten(0.05f * p->threshold) * 0.999f;
    r->exponent = 0.05f * (r->gain_db + p->makeup);
    r->factor = power_of_ten(r->exponent);
}

// The chunk's magnitudes, and their levels in dB when any is loud enough.
ALWAYS_INLINE void chunk_levels(limiter_run *r, const float *x, int32_t count)
{
    // A sample that is not a number is never above the threshold.
    float loudest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        r->level[i] = fabsf(x[i]);
        loudest = r->level[i] > loudest ? r->level[i] : loudest;
    }
    r->loud = loudest > r->quiet;
    if (r->loud) decimal_logs_in_lanes(r->level, r->level, count);
    r->steady = true;
}

ALWAYS_INLINE void gain_step(limiter_run *r, int32_t i)
{
    float t = 0.0f;
    if (r->loud) {
        // Silence gives -inf, which is never above the threshold.
        const float over = 20.0f * r->level[i] - r->threshold;
        if (over > 0.0f) t = over * r->slope;
    }
    float gain_db = r->gain_db;
    gain_db += (t - gain_db) * (t < gain_db ? r->attack : r->release);
    // A released gain would creep through subnormals for minutes; below
    // 1e-20 dB it no longer changes any factor.
    if (fabsf(gain_db) < 1e-20f) gain_db = 0.0f;
    r->gain_db = gain_db;
    r->factors[i] = 0.05f * (gain_db + r->makeup);
    r->steady = r->steady && r->factors[i] == r->exponent;
}

// The chunk's gain factors applied behind the look-ahead.
ALWAYS_INLINE void chunk_output(limiter_run *r, const float *x, float *y, int32_t count)
{
    float *const factor = r->factors;
    if (r->steady) {
        for (int32_t i = 0; i < count; ++i) factor[i] = r->factor;
    } else {
        r->exponent = factor[count - 1];
        powers_of_ten_in_lanes(factor, factor, count);
        r->factor = factor[count - 1];
    }
    float *const line = r->p->delay_line;
    const int32_t length = r->p->lookahead;
    int32_t position = r->position;
    if (line) {
        for (int32_t i = 0; i < count; ++i) {
            const float delayed = line[position];
            line[position] = x[i];
            y[i] = delayed * factor[i];
            if (++position == length) position = 0;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) y[i] = x[i] * factor[i];
    }
    r->position = position;
}

template <int N> ALWAYS_INLINE void feed(limiter_run *runs, int32_t n)
{
    for (int32_t start = 0; start < n; start += chunk_samples) {
        const int32_t count = n - start < chunk_samples ? n - start : chunk_samples;
        for (int b = 0; b < N; ++b) chunk_levels(&runs[b], runs[b].in + start, count);
        for (int32_t i = 0; i < count; ++i)
            for (int b = 0; b < N; ++b) gain_step(&runs[b], i);
        for (int b = 0; b < N; ++b) chunk_output(&runs[b], runs[b].in + start, runs[b].out + start, count);
    }
    for (int b = 0; b < N; ++b) {
        runs[b].p->gain_db = runs[b].gain_db;
        runs[b].p->position = runs[b].position;
    }
}

__attribute__((target("avx"))) void feed_wide(limiter_run *runs, int32_t n) { feed<1>(runs, n); }

void feed_narrow(limiter_run *runs, int32_t n) { feed<1>(runs, n); }

__attribute__((target("avx"))) void feed_bands_wide(limiter_run *runs, int32_t n)
{
    feed<LIMITER_BANDS>(runs, n);
}

void feed_bands_narrow(limiter_run *runs, int32_t n) { feed<LIMITER_BANDS>(runs, n); }

} // namespace

void limiter_feed(limiter *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    if (p->bypass) return;
    limiter_run run;
    start_run(&run, p, in, out);
    if (p->wide)
        feed_wide(&run, n);
    else
        feed_narrow(&run, n);
}

void limiter_feed_bands(limiter *const limiters[LIMITER_BANDS], float *const bands[LIMITER_BANDS],
                        int32_t n)
{
    limiter_run runs[LIMITER_BANDS];
    for (int32_t b = 0; b < LIMITER_BANDS; ++b) start_run(&runs[b], limiters[b], bands[b], bands[b]);
    if (limiters[0]->wide)
        feed_bands_wide(runs, n);
    else
        feed_bands_narrow(runs, n);
}

void limiter_feed_delay(limiter *p, const float *in, int32_t n, float *out)
{
    if (!p || !in || !out) {
        effect_null_pointer(__func__);
        return;
    }
    // Without a line there is nothing to delay, so the block is copied, or left alone when it is
    // processed in place.
    if (!p->delay_line) {
        if (out != in)
            for (int32_t i = 0; i < n; ++i) out[i] = in[i];
        return;
    }
    // Uses the same line and position as limiter_feed, so a caller can switch between the two from
    // block to block without losing or repeating samples. The gain neither applies nor advances
    // here.
    int32_t position = p->position;
    for (int32_t i = 0; i < n; ++i) {
        const float x = in[i];
        out[i] = p->delay_line[position];
        p->delay_line[position] = x;
        if (++position == p->lookahead) position = 0;
    }
    p->position = position;
}

int32_t limiter_delay(const limiter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0;
    }
    // Does not follow a new attack time, because only limiter_open and limiter_reset size the
    // line.
    return p->lookahead;
}

float limiter_latency(const limiter *p)
{
    if (!p) {
        effect_null_pointer(__func__);
        return 0.0f;
    }
    return static_cast<float>(p->lookahead) / static_cast<float>(p->sample_rate) * 1000.0f;
}

void limiter_print(const limiter *p)
{
    if (!p) return;
    printf("Limiter:\n");
    printf("  Threshold                = %.1f dBFS\n", p->threshold);
    printf("  Ratio                    = %.1f : 1\n", p->ratio);
    printf("  Attack                   = %.1f ms\n", p->attack_ms);
    printf("  Release                  = %.1f ms\n", p->release_ms);
    printf("  Makeup                   = %.1f dB\n", p->makeup);
    printf("  Latency                  = %.2f ms\n",
           static_cast<float>(p->lookahead) / static_cast<float>(p->sample_rate) * 1000.0f);
    effect_print_bypass(p->bypass);
}
