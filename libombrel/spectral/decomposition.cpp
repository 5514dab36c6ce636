#include "spectral/decomposition.h"

#include "core/numeric.h"
#include "spectral/lanes.h"

#include <math.h>
#include <string.h>

void decomposition_settings_defaults(decomposition_settings *s)
{
    s->max_iterations = 1000;
    s->tolerance = 0.0001f;
    s->mode = 1;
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
// the processor has AVX, four elsewhere (spectral/lanes.h).
#define ALWAYS_INLINE inline __attribute__((always_inline))

// x^(1/3) for x >= 0; not a number otherwise, as x^(-1/3) and x^(2/3) of a
// negative base are.
ALWAYS_INLINE float cube_root(float x) { return x >= 0.0f ? cbrtf(x) : NAN; }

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
    float *y; // m^(-1/3)
    float *x; // v m^(-4/3)
    float c;  // l1 norm
    float r;  // l2 norm
};

// Model, its factors, the data cost, the norms and the total cost.
ALWAYS_INLINE float evaluate(state &s, const float *a)
{
    // m_k = sum over atoms in atom order, accumulated row by row so that the
    // inner loop runs over contiguous points and vectorises.
    for (int32_t k = 0; k < s.points; ++k) s.model[k] = 0.0f;
    for (int32_t i = 0; i < s.atoms; ++i) {
        const float *row = s.dictionary + (size_t)i * s.points;
        const float ai = a[i];
        for (int32_t k = 0; k < s.points; ++k) s.model[k] += row[k] * ai;
    }
    float data = 0.0f;
    for (int32_t k = 0; k < s.points; ++k) {
        const float m = s.model[k];
        const float root = cube_root(m);
        const float y = 1.0f / root;
        s.y[k] = y;
        s.x[k] = s.v[k] * y / m;
        data += 2.0f * s.v[k] * y + root * root;
    }
    float j = data - s.v_term;
    if (s.active[0] || s.active[1]) s.c = l1_norm(a, s.atoms);
    if (s.mode == 3) s.r = l2_norm(a, s.atoms);
    if (s.active[0]) {
        float p1;
        if (s.mode == 3) {
            p1 = s.c - s.r;
        } else if (s.mode == 2) {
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
        float squares = 0.0f;
        for (int32_t i = 0; i < s.atoms; ++i) squares += a[i] * a[i];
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

ALWAYS_INLINE float decompose(decomposition_parameters *p, const float *v, int32_t points, float *a,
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
    s.y = s.model + points;
    s.x = s.y + points;
    float *numerator = s.x + points;
    float *denominator = numerator + atoms;

    float e = 0.0f;
    for (int32_t k = 0; k < points; ++k) {
        const float root = cube_root(v[k]);
        e += root * root;
    }
    s.v_term = 3.0f * e;
    const float scale = e * sqrtf(e);
    const float weights[3] = {p->settings.weight_1, p->settings.weight_2, p->settings.weight_3};
    for (int32_t i = 0; i < 3; ++i) {
        s.lambda[i] = scale * weights[i];
        s.active[i] = s.lambda[i] > 0.0f;
    }
    // Continuity needs a past to compare with.
    if (!s.smoothed) s.active[2] = false;
    const float continuity = (1.0f - s.coefficient) * s.lambda[2];

    float j = evaluate(s, a);
    p->passes = 0;
    while (p->passes < p->settings.max_iterations) {
        const float previous = j;
        // Sums over points in point order, accumulated column by column over
        // contiguous atoms of the point-major copy.
        for (int32_t i = 0; i < atoms; ++i) numerator[i] = denominator[i] = 0.0f;
        for (int32_t k = 0; k < points; ++k) {
            const float *column = transposed + (size_t)k * atoms;
            const float xk = s.x[k], yk = s.y[k];
            for (int32_t i = 0; i < atoms; ++i) {
                numerator[i] += column[i] * xk;
                denominator[i] += column[i] * yk;
            }
        }
        if (s.active[0]) {
            for (int32_t i = 0; i < atoms; ++i) {
                if (s.mode == 3) {
                    numerator[i] += s.lambda[0] * a[i] / s.r;
                    denominator[i] += s.lambda[0];
                } else if (s.mode == 2) {
                    denominator[i] += s.lambda[0] * logf(s.c / a[i]);
                } else {
                    denominator[i] += s.lambda[0];
                }
            }
        }
        if (s.active[1])
            for (int32_t i = 0; i < atoms; ++i) denominator[i] += s.lambda[1] * (s.c - a[i]);
        if (s.active[2]) {
            for (int32_t i = 0; i < atoms; ++i) {
                numerator[i] += continuity * s.smoothed[i];
                denominator[i] += continuity * a[i];
            }
        }
        for (int32_t i = 0; i < atoms; ++i) {
            const float ratio =
                (numerator[i] + ACTIVATION_FLOOR) / (denominator[i] + ACTIVATION_FLOOR);
            a[i] = clamp_activation(ratio * a[i]);
        }
        ++p->passes;
        j = evaluate(s, a);
        // Written so that a quotient that is not a number also stops.
        if (!(fabsf(1.0f - j / previous) >= p->settings.tolerance)) break;
    }
    return j;
}

__attribute__((target("avx"))) float decompose_wide(decomposition_parameters *p, const float *v, int32_t points,
                                                     float *a, int32_t atoms, const float *transposed,
                                                     const float *dictionary, const activation_smoothing *smoothing)
{
    return decompose(p, v, points, a, atoms, transposed, dictionary, smoothing);
}

float decompose_narrow(decomposition_parameters *p, const float *v, int32_t points, float *a, int32_t atoms,
                       const float *transposed, const float *dictionary, const activation_smoothing *smoothing)
{
    return decompose(p, v, points, a, atoms, transposed, dictionary, smoothing);
}

} // namespace

float decompose_spectrum(decomposition_parameters *p, const float *v, int32_t points, float *a,
                         int32_t atoms, const float *transposed, const float *dictionary,
                         const activation_smoothing *smoothing)
{
    return p->wide ? decompose_wide(p, v, points, a, atoms, transposed, dictionary, smoothing)
                   : decompose_narrow(p, v, points, a, atoms, transposed, dictionary, smoothing);
}
