// Levels measured on processed test audio.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace levels {

// RMS level in dB of x from sample `from` to its end.
inline double rms_db(const std::vector<float> &x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += (double)x[i] * x[i];
    return 10.0 * std::log10(sum / (double)(x.size() - from));
}

} // namespace levels
