// The scale mask takes the tonic as a pitch class, whatever integer carries it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/scale.h"

namespace {

std::vector<uint8_t> mask_of(const ombrel_scale &scale)
{
    std::vector<uint8_t> mask(51, 7);
    build_scale_mask(&scale, 51, 36, 86, mask.data());
    return mask;
}

TEST(ScaleMaskTonic, OutOfRangeTonicsActAsTheirPitchClass)
{
    struct Case { int32_t tonic, pitch_class; };
    const Case cases[] = {
        {19, 7}, {31, 7}, {48, 0}, {-2, 10}, {-13, 11}, {INT_MAX, 7}, {INT_MIN, 4}, {INT_MIN + 1, 5},
    };
    for (const Case &c : cases) {
        for (int32_t type : {1, 6}) {
            const std::vector<uint8_t> expected = mask_of({2, type, c.pitch_class});
            EXPECT_EQ(expected, mask_of({2, type, c.tonic})) << "tonic " << c.tonic << " type " << type;
        }
    }
    // G major over 36..86 still holds seven notes per octave.
    const std::vector<uint8_t> g = mask_of({2, 1, INT_MAX});
    int allowed = 0;
    for (uint8_t m : g) allowed += m;
    EXPECT_EQ(30, allowed);
}

} // namespace
