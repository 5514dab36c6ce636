#include "meter/chroma.h"

#include "base/numeric.h"

bool compute_chroma(const float *activations, int8_t lowest_note, int8_t highest_note,
                    bool normalize, pitch_class_profile *out)
{
    if (activations == nullptr || out == nullptr) return false;
    out->size = 12;
    int32_t count[12] = {0};
    for (float &value : out->values) value = 0.0f;
    // An int loop: an int8 counter would never pass a highest note of 127.
    const int lowest = lowest_note;
    for (int m = lowest; m <= static_cast<int>(highest_note); ++m) {
        int pc = m % 12;
        if (pc < 0) pc += 12;
        out->values[pc] += activations[m - lowest];
        count[pc] += 1;
    }
    for (int pc = 0; pc < 12; ++pc) {
        if (count[pc] != 0) out->values[pc] /= static_cast<float>(count[pc]);
    }
    if (normalize) {
        const float sum = l1_norm(out->values, 12);
        // Dividing a silent frame by its zero sum would fill the vector with NaN.
        if (sum > 0.0f) {
            for (float &value : out->values) value /= sum;
        }
    }
    return true;
}
