/*
 * Smooths an integer path in place by majority vote over a sliding window, in one direction or
 * forward and then backward over the first pass's result.
 */
#include "spectral/mode_filter.h"

#include "base/allocate.h"

#include <stdio.h>
#include <stdlib.h>

int32_t mode_of(const int32_t *window, int32_t n)
{
    int32_t best = window[0];
    int32_t best_count = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t count = 0;
        for (int32_t j = 0; j < n; ++j) count += window[j] == window[i];
        // The strict comparison lets the earlier index win ties: 3 5 5 3 gives 3.
        if (count > best_count) {
            best_count = count;
            best = window[i];
        }
    }
    return best;
}

void mode_filter(int32_t *values, int32_t count, int32_t n, bool backward)
{
    if (count <= 0 || n < 1 || !values) return;
    int32_t *window = allocate_or_exit<int32_t>(n, "mode_filter");
    for (int32_t step = 0; step < count; ++step) {
        const int32_t i = backward ? count - 1 - step : step;
        // Shifting from the far end moves each value before its slot is overwritten.
        for (int32_t k = n - 1; k >= 1; --k) window[k] = window[k - 1];
        window[0] = values[i];
        // The initial zeros vote too: with n = 3, the path 7 7 7 becomes 0 7 7 going forward.
        values[i] = mode_of(window, n);
    }
    free(window);
}

void mode_filter_both_ways(int32_t *values, int32_t count, int32_t n)
{
    mode_filter(values, count, n, false);
    mode_filter(values, count, n, true);
}
