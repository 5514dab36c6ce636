// Second-order filter section (direct form I) shared by the equalizer, the
// crossover and the loudness meter, with its magnitude response and the
// equalizer's peaking and shelving designs.
#pragma once

#include <stdint.h>

typedef struct biquad biquad;

// Computes and normalises the coefficients of a section.
typedef void (*biquad_design_function)(int32_t rate, float frequency, float q, float gain,
                                       biquad *section);
typedef float (*biquad_process_function)(float x, biquad *section);

struct biquad {
    float b0, b1, b2, a0, a1, a2;  // a0 is 1 after normalisation
    float x1, x2, y1, y2;          // last two inputs and outputs
    biquad_design_function design; // null for fixed coefficients
    biquad_process_function process;
};

// A register copy of one section for block loops: the same arithmetic as
// biquad_process, without reloading the memories from the record per sample.
typedef struct biquad_regs {
    float b0, b1, b2, a1, a2, x1, x2, y1, y2;
} biquad_regs;

inline biquad_regs biquad_load(const biquad *s)
{
    biquad_regs r = {s->b0, s->b1, s->b2, s->a1, s->a2, s->x1, s->x2, s->y1, s->y2};
    return r;
}

inline void biquad_store(const biquad_regs *r, biquad *s)
{
    s->x1 = r->x1;
    s->x2 = r->x2;
    s->y1 = r->y1;
    s->y2 = r->y2;
}

inline float biquad_step(biquad_regs *r, float x)
{
    const float y = r->b0 * x + r->b1 * r->x1 + r->b2 * r->x2 - r->a1 * r->y1 - r->a2 * r->y2;
    r->x2 = r->x1;
    r->x1 = x;
    r->y2 = r->y1;
    r->y1 = y;
    return y;
}

void biquad_normalize(biquad *s);
float biquad_process(float x, biquad *s);
void biquad_clear(biquad *s);
// Magnitude response in dB at each angular frequency (radians per sample).
void biquad_response(const biquad *s, const float *omega, int32_t count, float *out);
void biquad_response_add(const biquad *s, const float *omega, int32_t count, float *out);
float biquad_gain_db(const biquad *s, float omega);

// Designs run in double precision at a frequency kept below 0.49 x rate:
// single-precision coefficients at Nyquist put a pole on or outside the unit
// circle. gain is in dB.
void peaking_design(int32_t rate, float frequency, float q, float gain, biquad *s);
void low_shelving_design(int32_t rate, float frequency, float q, float gain, biquad *s);
void high_shelving_design(int32_t rate, float frequency, float q, float gain, biquad *s);

// Highest frequency a design uses at `rate`.
double biquad_design_frequency(int32_t rate, float frequency);

// Curve frequencies: 10 Hz x (rate / 20)^(j / points), as radians per sample.
void response_curve_omega(int32_t rate, int32_t points, float *omega);
