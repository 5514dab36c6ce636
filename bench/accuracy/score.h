// Note transcription scored as it is usually scored: a one-to-one matching
// of estimated to known notes, a match needing the onset within 50 ms and
// the pitch within 50 cents (the same MIDI number); with offsets, also the
// offset within 20 % of the known note's length or 50 ms, whichever is
// larger.
#pragma once

#include <vector>

#include "corpus.h"

namespace accuracy {

constexpr double onset_tolerance_s = 0.05;
constexpr double offset_ratio = 0.2;
constexpr double offset_tolerance_s = 0.05;
constexpr double lag_window_s = 0.25; // how far the nearest same note is looked for

struct score {
    int references = 0;
    int estimates = 0;
    int matched = 0;             // onset and pitch
    int matched_with_offset = 0; // onset, pitch and offset
    // Estimate - known onset of the nearest estimate of the same note
    // within the lag window, for every known note that has one.
    std::vector<double> lags_s;

    void add(const score &o);
    double precision() const;
    double recall() const;
    double f_measure() const;
    double f_with_offsets() const;
    double median_lag_ms() const;    // NaN without lags
    double late_quarter_ms() const;  // the 75th percentile of the lags
    double lag_coverage() const;     // share of known notes with a lag
};

score evaluate(const std::vector<note> &known, const std::vector<note> &estimated);

// The size of the largest one-to-one matching.
int largest_matching(const std::vector<note> &known, const std::vector<note> &estimated, bool offsets);

} // namespace accuracy
