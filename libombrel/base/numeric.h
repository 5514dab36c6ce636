// Small pure helpers shared by the whole library: level, pitch and smoothing
// conversions, vector statistics and the per-frame decision helpers.
// Everything is single precision on purpose: results are compared bit-close
// with float arithmetic elsewhere in the library.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// The rate every module of an instance runs at, whatever the caller's rate.
constexpr int32_t internal_rate = 16000;

// The highest note a MIDI note number can name.
constexpr int32_t highest_midi_note = 127;

// A span of samples at the internal rate in milliseconds.
inline float internal_samples_to_ms(float samples)
{
    return samples / static_cast<float>(internal_rate) * 1000.0f;
}

// Levels and powers.
float amplitude_to_db(float x);
float db_to_amplitude(float v);
float power_to_db(float x);
float db_to_power(float v);
float power_to_lkfs(float mean_square);

// Frequency and pitch; c is the concert pitch (frequency of note 69).
float frequency_to_midi(float f, float c);
float midi_to_frequency(float n, float c);
float midi_to_omega(float n, float c, int32_t rate);
float hz_to_log_scale(float f);
float log_scale_to_hz(float v);

// Times and smoothing; tau, h and t share one unit (milliseconds here).
float time_constant_to_coefficient(float tau, float t);
float half_time_to_coefficient(float h, float t);
float decay_factor(float tau, float t);
float scale_value(float a, float b);

// Vector statistics; n <= 0 gives 0 (arg_max gives -1).
float l1_norm(const float *x, int32_t n);
float l2_norm(const float *x, int32_t n);
float mean_square(const float *x, int32_t n);
float rms(const float *x, int32_t n);
// Index of the first largest value above -FLT_MAX, or -1 when none (empty or
// all NaN): callers must test for -1 before indexing.
int32_t arg_max(const float *x, int32_t n);

// Decisions and tracking.
float logistic(float x, float maximum, float steepness, float midpoint);
// Returns the new state: on above `on`, off only at or below `off`.
uint8_t hysteresis(float value, float off, float on, uint8_t state);
// True on a rising edge of (a && b); the memory lives in *previous.
bool rising_edge(bool a, bool b, uint8_t *previous);
// One alpha-beta step; returns the level, or the level predicted `ahead`
// steps forward when ahead >= 1. Null pointers return x.
float alpha_beta_track(float x, float alpha, float beta, int32_t ahead, float *level, float *slope);
