// Running mode filter over integer state paths: each value becomes the most
// frequent value of a window of the last n inputs in visiting order.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// Window starts all zero; inputs are read before they are overwritten.
// Windows below one value leave the path untouched.
void mode_filter(int32_t *values, int32_t count, int32_t n, bool backward);
void mode_filter_both_ways(int32_t *values, int32_t count, int32_t n);
// Most frequent value; of equally frequent values the one nearest window[0].
int32_t mode_of(const int32_t *window, int32_t n);
