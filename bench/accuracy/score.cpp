/*
 * Scores estimated notes against known ones. evaluate counts matches through largest_matching,
 * once by onset and pitch and once with offsets too, then measures apart from that how far each
 * known note's nearest estimate of the same pitch lies from it. Counts and lags stay raw in score,
 * so add can pool several melodies before ratios and percentiles are worked out on request.
 */
#include "score.h"

#include <algorithm>
#include <cmath>

namespace accuracy {

namespace {

// Equals the harmonic mean of precision and recall without dividing by either: 8 matched of 10
// known and 12 estimated notes give 16 / 22 = 0.727.
double f_of(int matched, int references, int estimates)
{
    const int sum = references + estimates;
    return sum ? 2.0 * matched / sum : 0.0;
}

double percentile_ms(std::vector<double> v, double share)
{
    if (v.empty()) return NAN;
    // The index is rounded down, with no interpolation: of four lags, share 0.5 takes index 2, the
    // third smallest. The cap keeps a share of 1 inside the vector.
    const size_t at = std::min(v.size() - 1, (size_t)(share * (double)v.size()));
    std::nth_element(v.begin(), v.begin() + (long)at, v.end());
    return 1000.0 * v[at];
}

bool matches(const note &k, const note &e, bool offsets)
{
    if (e.pitch != k.pitch || std::fabs(e.onset_s - k.onset_s) > onset_tolerance_s) return false;
    if (!offsets) return true;
    // A known note of 1 s allows 0.2 s; one of 0.1 s gets the 0.05 s floor, as 20 % of it is only
    // 0.02 s.
    const double tolerance = std::max(offset_tolerance_s, offset_ratio * (k.offset_s - k.onset_s));
    return std::fabs(e.offset_s - k.offset_s) <= tolerance;
}

// Augmenting paths from known note i.
bool augment(int i, const std::vector<std::vector<int>> &edges, std::vector<int> &owner, std::vector<char> &seen)
{
    for (int j : edges[(size_t)i]) {
        if (seen[(size_t)j]) continue;
        seen[(size_t)j] = 1;
        // Takes a free estimate, or one whose owner can move to another. seen stops the search
        // from trying an estimate twice and so from going round in circles.
        if (owner[(size_t)j] < 0 || augment(owner[(size_t)j], edges, owner, seen)) {
            owner[(size_t)j] = i;
            return true;
        }
    }
    return false;
}

} // namespace

void score::add(const score &o)
{
    references += o.references;
    estimates += o.estimates;
    matched += o.matched;
    matched_with_offset += o.matched_with_offset;
    lags_s.insert(lags_s.end(), o.lags_s.begin(), o.lags_s.end());
}

double score::precision() const { return estimates ? (double)matched / estimates : 0.0; }
double score::recall() const { return references ? (double)matched / references : 0.0; }
double score::f_measure() const { return f_of(matched, references, estimates); }
double score::f_with_offsets() const { return f_of(matched_with_offset, references, estimates); }
double score::median_lag_ms() const { return percentile_ms(lags_s, 0.5); }
double score::late_quarter_ms() const { return percentile_ms(lags_s, 0.75); }
double score::lag_coverage() const { return references ? (double)lags_s.size() / references : 0.0; }

int largest_matching(const std::vector<note> &known, const std::vector<note> &estimated, bool offsets)
{
    std::vector<std::vector<int>> edges(known.size());
    for (size_t i = 0; i < known.size(); ++i)
        for (size_t j = 0; j < estimated.size(); ++j)
            if (matches(known[i], estimated[j], offsets)) edges[i].push_back((int)j);
    std::vector<int> owner(estimated.size(), -1);
    std::vector<char> seen;
    int count = 0;
    for (size_t i = 0; i < known.size(); ++i) {
        seen.assign(estimated.size(), 0);
        if (augment((int)i, edges, owner, seen)) ++count;
    }
    return count;
}

score evaluate(const std::vector<note> &known, const std::vector<note> &estimated)
{
    score s;
    s.references = (int)known.size();
    s.estimates = (int)estimated.size();
    s.matched = largest_matching(known, estimated, false);
    s.matched_with_offset = largest_matching(known, estimated, true);
    for (const note &k : known) {
        double nearest = lag_window_s;
        bool found = false;
        for (const note &e : estimated) {
            const double d = e.onset_s - k.onset_s;
            // On equal distance the later estimate in the list wins. Estimates are not used up
            // here, so one can give a lag to several known notes.
            if (e.pitch == k.pitch && std::fabs(d) <= std::fabs(nearest)) {
                nearest = d;
                found = true;
            }
        }
        if (found) s.lags_s.push_back(nearest);
    }
    return s;
}

} // namespace accuracy
