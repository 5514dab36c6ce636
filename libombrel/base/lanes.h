// Whether the processor runs eight-lane (AVX) float code. The wide and the
// narrow forms of a loop do the same IEEE operations in the same order and
// neither fuses a multiply with an add, so they give the same floats.
#pragma once

#include <stdint.h>
#include <string.h>

bool processor_has_avx();

// Inlined into each form of a loop, so that each keeps its own instructions.
#define ALWAYS_INLINE inline __attribute__((always_inline))

// W floats in one vector: 4 (SSE) or 8 (AVX). An operation with a scalar
// operand applies it to every lane.
template <int W> struct lane_type;
template <> struct lane_type<4> {
    using type = float __attribute__((vector_size(16)));
};
template <> struct lane_type<8> {
    using type = float __attribute__((vector_size(32)));
};
template <int W> using lanes = typename lane_type<W>::type;

// W 32-bit integers, as a comparison of float lanes gives them.
template <int W> struct index_lane_type;
template <> struct index_lane_type<4> {
    using type = int32_t __attribute__((vector_size(16)));
};
template <> struct index_lane_type<8> {
    using type = int32_t __attribute__((vector_size(32)));
};
template <int W> using index_lanes = typename index_lane_type<W>::type;

// W doubles, for work that needs more precision than a float lane holds.
template <int W> struct double_lane_type;
template <> struct double_lane_type<4> {
    using type = double __attribute__((vector_size(32)));
};
template <> struct double_lane_type<8> {
    using type = double __attribute__((vector_size(64)));
};
template <int W> using double_lanes = typename double_lane_type<W>::type;

// Unaligned loads and stores of W floats (by reference: a vector passed by
// value would change the calling convention between the two forms).
template <typename V> ALWAYS_INLINE const V &load_lanes(V &v, const float *from)
{
    memcpy(&v, from, sizeof(v));
    return v;
}

template <typename V> ALWAYS_INLINE void store_lanes(float *to, const V &v)
{
    memcpy(to, &v, sizeof(v));
}
