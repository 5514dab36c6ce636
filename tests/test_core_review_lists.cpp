// Note order holds across the whole 32-bit note field.
#include <gtest/gtest.h>

#include <climits>

#include "lists/lists.h"

namespace {

TEST(NoteOrder, ExtremeNoteNumbersCompareByTheirDifference)
{
    struct Case { int32_t a, b; int expected; };
    // Subtracting in 32 bits would overflow here. INT_MIN - 1 typically wraps to INT_MAX, which
    // would put the lower note last.
    const Case cases[] = {
        {INT_MIN, 1, -1}, {1, INT_MIN, 1}, {INT_MAX, -1, 1}, {-1, INT_MAX, -1},
        {INT_MIN, INT_MAX, -1}, {INT_MAX, INT_MIN, 1}, {60, 60, 0}, {59, 60, -1},
    };
    for (const Case &c : cases) {
        // The other fields are equal, so the note number alone decides.
        const ombrel_note x = {100.0f, 50.0f, c.a, 0.5f};
        const ombrel_note y = {100.0f, 50.0f, c.b, 0.5f};
        EXPECT_EQ(c.expected, compare_notes(&x, &y)) << c.a << " against " << c.b;
    }
}

} // namespace
