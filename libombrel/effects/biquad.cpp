/*
 * Designs second-order filter sections, runs them sample by sample and computes their response in
 * dB. The design functions derive common terms from rate, frequency, q and gain and save
 * coefficients already divided by a0. Filtering keeps its history in the same struct, while the
 * response functions read only the coefficients.
 */
#include "effects/biquad.h"

#include "base/numeric.h"

#include <math.h>

// a0 must not be zero.
void biquad_normalize(biquad *s)
{
    const float a0 = s->a0;
    s->b0 /= a0;
    s->b1 /= a0;
    s->b2 /= a0;
    s->a1 /= a0;
    s->a2 /= a0;
    s->a0 = 1.0f;
}

float biquad_process(float x, biquad *s)
{
    biquad_regs r = biquad_load(s);
    const float y = biquad_step(&r, x);
    biquad_store(&r, s);
    return y;
}

void biquad_clear(biquad *s) { s->x1 = s->x2 = s->y1 = s->y2 = 0.0f; }

// omega is in radians per sample. num and den are the squared magnitudes of the two polynomials on
// the unit circle; at omega 0, num reduces to (b0 + b1 + b2) squared.
float biquad_gain_db(const biquad *s, float omega)
{
    const double b0 = s->b0, b1 = s->b1, b2 = s->b2;
    const double a0 = s->a0, a1 = s->a1, a2 = s->a2;
    const double c1 = cos(static_cast<double>(omega));
    const double c2 = cos(2.0 * static_cast<double>(omega));
    const double num = b0 * b0 + b1 * b1 + b2 * b2 + 2.0 * b1 * (b0 + b2) * c1 + 2.0 * b0 * b2 * c2;
    const double den = a0 * a0 + a1 * a1 + a2 * a2 + 2.0 * a1 * (a0 + a2) * c1 + 2.0 * a0 * a2 * c2;
    // Squared magnitudes call for a factor of 10, not 20.
    return 10.0f * log10f(static_cast<float>(num / den));
}

void biquad_response(const biquad *s, const float *omega, int32_t count, float *out)
{
    for (int32_t i = 0; i < count; ++i) out[i] = biquad_gain_db(s, omega[i]);
}

// Adding dB values multiplies magnitudes, which gives the response of sections in series. out must
// already hold values.
void biquad_response_add(const biquad *s, const float *omega, int32_t count, float *out)
{
    for (int32_t i = 0; i < count; ++i) out[i] += biquad_gain_db(s, omega[i]);
}

// Caps the frequency just below half the rate, where sin(w0) and with it alpha would vanish: at
// 48000, a request for 24000 becomes 23520.
double biquad_design_frequency(int32_t rate, float frequency)
{
    const double top = 0.49 * static_cast<double>(rate);
    return static_cast<double>(frequency) < top ? static_cast<double>(frequency) : top;
}

namespace {

// Leaves the filter history alone.
void store(biquad *s, double b0, double b1, double b2, double a0, double a1, double a2)
{
    s->b0 = static_cast<float>(b0 / a0);
    s->b1 = static_cast<float>(b1 / a0);
    s->b2 = static_cast<float>(b2 / a0);
    s->a1 = static_cast<float>(a1 / a0);
    s->a2 = static_cast<float>(a2 / a0);
    s->a0 = 1.0f;
}

struct shelf_terms {
    double cs, sn, alpha, a;
};

shelf_terms terms(int32_t rate, float frequency, float q, float gain)
{
    const double w0 = biquad_design_frequency(rate, frequency) * 6.283185307179586 / rate;
    shelf_terms t;
    t.cs = cos(w0);
    t.sn = sin(w0);
    t.alpha = t.sn * (0.5 / static_cast<double>(q));
    // The square root of the linear gain: 12 dB is a factor of about 3.98, so a is about 2.0. The
    // designs apply it twice. q must not be zero.
    t.a = sqrt(pow(10.0, static_cast<double>(gain) / 20.0));
    return t;
}

} // namespace

// At 0 dB numerator and denominator coincide, so the signal passes unchanged.
void peaking_design(int32_t rate, float frequency, float q, float gain, biquad *s)
{
    const shelf_terms t = terms(rate, frequency, q, gain);
    store(s, 1.0 + t.alpha * t.a, -2.0 * t.cs, 1.0 - t.alpha * t.a, 1.0 + t.alpha / t.a,
          -2.0 * t.cs, 1.0 - t.alpha / t.a);
}

// The gain is a squared at frequency 0 and 1 at half the rate; the high shelf is the reverse.
void low_shelving_design(int32_t rate, float frequency, float q, float gain, biquad *s)
{
    const shelf_terms t = terms(rate, frequency, q, gain);
    const double a = t.a, cs = t.cs;
    const double beta = 2.0 * sqrt(a) * t.alpha;
    store(s, a * ((a + 1.0) - (a - 1.0) * cs + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * cs),
          a * ((a + 1.0) - (a - 1.0) * cs - beta), (a + 1.0) + (a - 1.0) * cs + beta,
          -2.0 * ((a - 1.0) + (a + 1.0) * cs), (a + 1.0) + (a - 1.0) * cs - beta);
}

void high_shelving_design(int32_t rate, float frequency, float q, float gain, biquad *s)
{
    const shelf_terms t = terms(rate, frequency, q, gain);
    const double a = t.a, cs = t.cs;
    const double beta = 2.0 * sqrt(a) * t.alpha;
    store(s, a * ((a + 1.0) + (a - 1.0) * cs + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
          a * ((a + 1.0) + (a - 1.0) * cs - beta), (a + 1.0) - (a - 1.0) * cs + beta,
          2.0 * ((a - 1.0) - (a + 1.0) * cs), (a + 1.0) - (a - 1.0) * cs - beta);
}

void response_curve_omega(int32_t rate, int32_t points, float *omega)
{
    // Points are evenly spaced on the log scale from 0; with 4 points the last lies at three
    // quarters of it, so half the rate is not reached.
    const float c = hz_to_log_scale(static_cast<float>(rate) * 0.5f);
    const float step = c / static_cast<float>(points);
    const float to_omega = 6.2831855f / static_cast<float>(rate);
    for (int32_t j = 0; j < points; ++j)
        omega[j] = to_omega * log_scale_to_hz(static_cast<float>(j) * step);
}
