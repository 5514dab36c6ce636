#include "spectral/decomposition.h"

#include "base/numeric.h"
#include "base/rounded_math.h"
#include "base/lanes.h"

#include <math.h>
#include <string.h>

void decomposition_settings_defaults(decomposition_settings *s)
{
    s->max_iterations = 1000;
    s->tolerance = 0.0001f;
    s->mode = DECOMPOSITION_L1;
    s->weight_1 = 0.0f;
    s->weight_2 = 0.0f;
    s->weight_3 = 0.0f;
}

void reset_activations(float *a, int32_t atoms)
{
    for (int32_t i = 0; i < atoms; ++i) a[i] = ACTIVATION_FLOOR;
}

void smooth_activations(activation_smoothing *s, const float *a, int32_t atoms)
{
    for (int32_t i = 0; i < atoms; ++i) s->smoothed[i] += (a[i] - s->smoothed[i]) * s->coefficient;
}

namespace {

// The loops below are written in two forms from one body: eight lanes where
// the processor has AVX, four elsewhere (base/lanes.h).

// fmaxf(x, lowest) then fminf(.., 1) as comparisons, which vectorise: a NaN
// fails the first and becomes the floor, +inf fails the second and becomes 1.
ALWAYS_INLINE float clamp_activation(float x)
{
    const float floored = x > ACTIVATION_FLOOR ? x : ACTIVATION_FLOOR;
    return floored < 1.0f ? floored : 1.0f;
}

struct state {
    const decomposition_parameters *p;
    const float *v;
    int32_t points;
    int32_t atoms;
    const float *dictionary;
    const float *transposed;
    const float *smoothed;
    float coefficient;
    float lambda[3];
    bool active[3];
    int32_t mode;
    float v_term; // sum of 3 v^(2/3), the same in every evaluation
    float *model;
    float *root;      // m^(1/3)
    float *y;         // m^(-1/3)
    float *x;         // v m^(-4/3)
    float *numerator; // of each atom's update
    float *denominator;
    float c; // l1 norm
    float r; // l2 norm
};

// Each sum below keeps its terms in order; several lane groups go side by
// side so that their additions, each waiting for the one before, overlap.
constexpr int32_t groups_side_by_side = 4;

// m_k = sum over atoms in atom order, for G groups of W points at a time
// whose sums stay in registers while the atoms go by.
template <int W, int G> ALWAYS_INLINE int32_t model_groups(const state &s, const float *a, int32_t k)
{
    using V = lanes<W>;
    for (; k + G * W <= s.points; k += G * W) {
        V m[G];
        for (int g = 0; g < G; ++g) m[g] = V{} + 0.0f;
        const float *row = s.dictionary + k;
        for (int32_t i = 0; i < s.atoms; ++i, row += s.points) {
            V r;
            for (int g = 0; g < G; ++g) m[g] += load_lanes(r, row + g * W) * a[i];
        }
        for (int g = 0; g < G; ++g) store_lanes(s.model + k + g * W, m[g]);
    }
    return k;
}

// Sums over points in point order of the point-major copy times x and y,
// for G groups of W atoms at a time whose sums stay in registers while the
// points go by.
template <int W, int G>
ALWAYS_INLINE int32_t factor_groups(const state &s, float *numerator, float *denominator, int32_t i)
{
    using V = lanes<W>;
    for (; i + G * W <= s.atoms; i += G * W) {
        V n[G], d[G];
        for (int g = 0; g < G; ++g) n[g] = d[g] = V{} + 0.0f;
        const float *column = s.transposed + i;
        for (int32_t k = 0; k < s.points; ++k, column += s.atoms) {
            V c;
            for (int g = 0; g < G; ++g) {
                load_lanes(c, column + g * W);
                n[g] += c * s.x[k];
                d[g] += c * s.y[k];
            }
        }
        for (int g = 0; g < G; ++g) {
            store_lanes(numerator + i + g * W, n[g]);
            store_lanes(denominator + i + g * W, d[g]);
        }
    }
    return i;
}

// The model's or the factors' sums over `vectors` groups of W from `from`.
enum class sums { model, factors };

template <int W, int G, sums S> ALWAYS_INLINE void groups_at(const state &s, const float *a, int32_t from)
{
    if constexpr (S == sums::model)
        model_groups<W, G>(s, a, from);
    else
        factor_groups<W, G>(s, s.numerator, s.denominator, from);
}

template <int W, sums S>
ALWAYS_INLINE void groups_of(const state &s, const float *a, int32_t vectors, int32_t from)
{
    switch (vectors) {
    case 1: groups_at<W, 1, S>(s, a, from); break;
    case 2: groups_at<W, 2, S>(s, a, from); break;
    case 3: groups_at<W, 3, S>(s, a, from); break;
    default: groups_at<W, groups_side_by_side, S>(s, a, from); break;
    }
}

// What is left from k to the end, fewer than G W, with at least W in all:
// as whole vectors reaching the end, whose first lanes may compute again
// what is already there (the same sums to the same floats), in one group so
// that their sums overlap. With fewer than G W in all and no whole number of
// vectors, the whole vectors from the start and then the last W.
template <int W, sums S>
ALWAYS_INLINE void cover_rest(const state &s, const float *a, int32_t k, int32_t length)
{
    int32_t vectors = (length - k + W - 1) / W;
    int32_t from = length - vectors * W;
    if (from < 0) {
        groups_of<W, S>(s, a, length / W, 0);
        vectors = 1;
        from = length - W;
    }
    groups_of<W, S>(s, a, vectors, from);
}

template <int W>
ALWAYS_INLINE void factor_sums(const state &s, float *numerator, float *denominator)
{
    int32_t i = factor_groups<W, groups_side_by_side>(s, numerator, denominator, 0);
    if (i < s.atoms && s.atoms >= W) {
        cover_rest<W, sums::factors>(s, nullptr, i, s.atoms);
        return;
    }
    // With fewer than W atoms in all, one at a time.
    const int32_t rest = s.atoms - i;
    float n[W] = {}, d[W] = {};
    for (int32_t k = 0; k < s.points; ++k) {
        const float *column = s.transposed + static_cast<size_t>(k) * s.atoms + i;
        for (int32_t q = 0; q < rest; ++q) {
            n[q] += column[q] * s.x[k];
            d[q] += column[q] * s.y[k];
        }
    }
    for (int32_t q = 0; q < rest; ++q) {
        numerator[i + q] = n[q];
        denominator[i + q] = d[q];
    }
}

template <int W> ALWAYS_INLINE void model_of(state &s, const float *a)
{
    int32_t k = model_groups<W, groups_side_by_side>(s, a, 0);
    if (k < s.points && s.points >= W) {
        cover_rest<W, sums::model>(s, a, k, s.points);
        return;
    }
    // With fewer than W points in all, one at a time.
    const int32_t rest = s.points - k;
    float m[W] = {};
    for (int32_t i = 0; i < s.atoms; ++i) {
        const float *row = s.dictionary + static_cast<size_t>(i) * s.points + k;
        for (int32_t q = 0; q < rest; ++q) m[q] += row[q] * a[i];
    }
    for (int32_t q = 0; q < rest; ++q) s.model[k + q] = m[q];
}

// Model, its factors, the data cost, the norms and the total cost.
template <int W> ALWAYS_INLINE float evaluate(state &s, const float *a)
{
    model_of<W>(s, a);
    // The roots and the quotients after them in lanes; the data cost sums in
    // point order.
    cube_roots_in_lanes(s.model, s.root, s.points);
    for (int32_t k = 0; k < s.points; ++k) {
        const float y = 1.0f / s.root[k];
        s.y[k] = y;
        s.x[k] = s.v[k] * y / s.model[k];
    }
    // The data cost over the points and the two norms' sums over the atoms
    // each wait on their own last addition; in one loop they wait side by
    // side. Each keeps its terms in order (l1_norm, l2_norm).
    float data = 0.0f, magnitudes = 0.0f, squares = 0.0f;
    const int32_t both = s.points < s.atoms ? s.points : s.atoms;
    for (int32_t k = 0; k < both; ++k) {
        data += 2.0f * s.v[k] * s.y[k] + s.root[k] * s.root[k];
        magnitudes += fabsf(a[k]);
        squares += a[k] * a[k];
    }
    for (int32_t k = both; k < s.points; ++k) data += 2.0f * s.v[k] * s.y[k] + s.root[k] * s.root[k];
    for (int32_t i = both; i < s.atoms; ++i) {
        magnitudes += fabsf(a[i]);
        squares += a[i] * a[i];
    }
    float j = data - s.v_term;
    if (s.active[0] || s.active[1]) s.c = magnitudes;
    if (s.mode == DECOMPOSITION_L1_MINUS_L2) s.r = sqrtf(squares);
    if (s.active[0]) {
        float p1;
        if (s.mode == DECOMPOSITION_L1_MINUS_L2) {
            p1 = s.c - s.r;
        } else if (s.mode == DECOMPOSITION_ENTROPY) {
            float sum = 0.0f;
            for (int32_t i = 0; i < s.atoms; ++i) sum += a[i] * logf(s.c / a[i]);
            p1 = sum / s.c;
        } else {
            p1 = s.c;
        }
        j += s.lambda[0] * p1;
    }
    if (s.active[1]) {
        // Sum over pairs i < j of a_i a_j, from the square of the sum.
        j += s.lambda[1] * 0.5f * (s.c * s.c - squares);
    }
    if (s.active[2]) {
        float sum = 0.0f;
        for (int32_t i = 0; i < s.atoms; ++i) {
            const float d = a[i] - s.smoothed[i];
            sum += d * d;
        }
        j += s.lambda[2] * 0.5f * sum;
    }
    return j;
}

// The record of one call: the data, the dictionary and the work buffer cut
// into the model, its factors and the update's sums.
ALWAYS_INLINE state state_for(decomposition_parameters *p, const float *v, int32_t points,
                              int32_t atoms, const float *transposed, const float *dictionary,
                              const activation_smoothing *smoothing)
{
    state s;
    memset(&s, 0, sizeof(s));
    s.p = p;
    s.v = v;
    s.points = points;
    s.atoms = atoms;
    s.dictionary = dictionary;
    s.transposed = transposed;
    s.smoothed = smoothing ? smoothing->smoothed : nullptr;
    s.coefficient = smoothing ? smoothing->coefficient : 1.0f;
    s.mode = p->settings.mode;
    s.model = p->work;
    s.root = s.model + points;
    s.y = s.root + points;
    s.x = s.y + points;
    s.numerator = s.x + points;
    s.denominator = s.numerator + atoms;
    return s;
}

// The data's own term of the cost, and the penalty weights scaled to the
// data's level; a weight of 0 turns its penalty off. The roots go through
// the model's root array, which the first evaluation overwrites.
template <int W> ALWAYS_INLINE void weigh_penalties(state &s, const decomposition_settings &settings)
{
    cube_roots_in_lanes(s.v, s.root, s.points);
    float e = 0.0f;
    for (int32_t k = 0; k < s.points; ++k) e += s.root[k] * s.root[k];
    s.v_term = 3.0f * e;
    const float scale = e * sqrtf(e);
    const float weights[3] = {settings.weight_1, settings.weight_2, settings.weight_3};
    for (int32_t i = 0; i < 3; ++i) {
        s.lambda[i] = scale * weights[i];
        s.active[i] = s.lambda[i] > 0.0f;
    }
    // Continuity needs a past to compare with.
    if (!s.smoothed) s.active[2] = false;
}

// The penalties' shares of each atom's update.
ALWAYS_INLINE void add_penalty_terms(const state &s, const float *a, float continuity)
{
    float *numerator = s.numerator;
    float *denominator = s.denominator;
    if (s.active[0]) {
        for (int32_t i = 0; i < s.atoms; ++i) {
            if (s.mode == DECOMPOSITION_L1_MINUS_L2) {
                numerator[i] += s.lambda[0] * a[i] / s.r;
                denominator[i] += s.lambda[0];
            } else if (s.mode == DECOMPOSITION_ENTROPY) {
                denominator[i] += s.lambda[0] * logf(s.c / a[i]);
            } else {
                denominator[i] += s.lambda[0];
            }
        }
    }
    if (s.active[1])
        for (int32_t i = 0; i < s.atoms; ++i) denominator[i] += s.lambda[1] * (s.c - a[i]);
    if (s.active[2]) {
        for (int32_t i = 0; i < s.atoms; ++i) {
            numerator[i] += continuity * s.smoothed[i];
            denominator[i] += continuity * a[i];
        }
    }
}

// The multiplicative update itself.
ALWAYS_INLINE void update_activations(const state &s, float *a)
{
    for (int32_t i = 0; i < s.atoms; ++i) {
        const float ratio =
            (s.numerator[i] + ACTIVATION_FLOOR) / (s.denominator[i] + ACTIVATION_FLOOR);
        a[i] = clamp_activation(ratio * a[i]);
    }
}

template <int W> ALWAYS_INLINE float decompose(decomposition_parameters *p, const float *v,
                                               int32_t points, float *a, int32_t atoms,
                                               const float *transposed, const float *dictionary,
                                               const activation_smoothing *smoothing)
{
    state s = state_for(p, v, points, atoms, transposed, dictionary, smoothing);
    weigh_penalties<W>(s, p->settings);
    const float continuity = (1.0f - s.coefficient) * s.lambda[2];

    float j = evaluate<W>(s, a);
    p->passes = 0;
    while (p->passes < p->settings.max_iterations) {
        const float previous = j;
        factor_sums<W>(s, s.numerator, s.denominator);
        add_penalty_terms(s, a, continuity);
        update_activations(s, a);
        ++p->passes;
        j = evaluate<W>(s, a);
        // Written so that a quotient that is not a number also stops.
        if (!(fabsf(1.0f - j / previous) >= p->settings.tolerance)) break;
    }
    return j;
}

__attribute__((target("avx"))) float decompose_wide(decomposition_parameters *p, const float *v,
                                                    int32_t points, float *a, int32_t atoms,
                                                    const float *transposed,
                                                    const float *dictionary,
                                                    const activation_smoothing *smoothing)
{
    return decompose<8>(p, v, points, a, atoms, transposed, dictionary, smoothing);
}

float decompose_narrow(decomposition_parameters *p, const float *v, int32_t points, float *a,
                       int32_t atoms, const float *transposed, const float *dictionary,
                       const activation_smoothing *smoothing)
{
    return decompose<4>(p, v, points, a, atoms, transposed, dictionary, smoothing);
}

} // namespace

float decompose_spectrum(decomposition_parameters *p, const float *v, int32_t points, float *a,
                         int32_t atoms, const float *transposed, const float *dictionary,
                         const activation_smoothing *smoothing)
{
    return p->wide ? decompose_wide(p, v, points, a, atoms, transposed, dictionary, smoothing)
                   : decompose_narrow(p, v, points, a, atoms, transposed, dictionary, smoothing);
}
