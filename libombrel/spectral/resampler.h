// Sample-rate converter from the caller's rate to the analysis rate: an
// optional windowed-sinc interpolation up to a multiple of the output rate,
// then an optional decimation by that multiple with a windowed-sinc low-pass.
// Filter history carries from call to call.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// Input rates the converter serves; anything else is refused at open.
constexpr int32_t RESAMPLER_LOWEST_RATE = 8000;
constexpr int32_t RESAMPLER_HIGHEST_RATE = 384000;

// The interpolation keeps the 24 tap weights of every fraction that is a
// multiple of 1 / RESAMPLER_FRACTION_STEPS (2^15): every read position of
// 256 or more (a float's fraction there is on that grid), which is most of
// a block's outputs.
constexpr int32_t RESAMPLER_FRACTION_STEPS = 32768;

typedef struct resampler resampler;
typedef int32_t (*resampler_process_fn)(resampler *, const float *, int32_t, float *, int32_t);

struct resampler {
    int32_t input_rate;
    int32_t output_rate;
    int32_t intermediate_rate;
    int32_t half_width;
    int32_t decimation;
    float inverse_decimation;
    bool decimating;
    float ratio;
    float step;
    bool interpolating;
    float cutoff;
    // Interpolation stage.
    int32_t interpolation_taps;
    int32_t interpolation_history;
    float *interpolation_buffer;
    int32_t interpolation_capacity; // new samples the buffer takes beyond its history
    float position;
    // sin and cos of pi*(11 - j)/12 per tap j: with the tap distance
    // d = frac + 11 - j, sin(pi*d/12) follows from the angle sum and
    // sin(pi*d) = +-sin(pi*frac), so an output costs three sines, not 48.
    float tap_sin[24];
    float tap_cos[24];
    float *fraction_kernels; // 24 x RESAMPLER_FRACTION_STEPS when interpolating, else null
    // Decimation stage.
    int32_t decimation_taps;
    int32_t decimation_history;
    float *coefficients;
    float *decimation_buffer;
    int32_t decimation_capacity; // new samples the buffer takes beyond its history
    int32_t phase;
    float *decimation_phases;        // the buffer split by phase, for the lanes
    int32_t decimation_phase_length; // floats per phase
    bool wide;                       // eight lanes (AVX2) rather than four
    int32_t largest_block;           // output block the buffers were sized for
    resampler_process_fn process;
};

// Opens a converter whose buffers hold what a call producing `block` outputs
// can need. Returns null for rates outside the served range, a non-positive
// output rate or block, or sizes that do not fit.
resampler *resampler_open(int32_t input_rate, int32_t output_rate, int32_t block);
void resampler_close(resampler **r);
void resampler_clear(resampler *r);
// Input samples that produce n outputs from the current state.
int32_t resampler_input_size(const resampler *r, int32_t n);
// The most input samples n outputs can ever need (over every carried state).
int32_t resampler_largest_input_size(const resampler *r, int32_t n);
// Output samples written, or -1 for null arguments, an input larger than the
// buffers take, or (copy) an output smaller than the input.
int32_t resampler_process(resampler *r, const float *input, int32_t count, float *output,
                          int32_t capacity);
int32_t resampler_delay(const resampler *r);
float resampler_latency(const resampler *r);
