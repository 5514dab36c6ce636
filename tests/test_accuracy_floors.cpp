// A small, fixed part of the accuracy benchmark: one short melody per
// timbre (a sung-like voice, FluidSynth's strings, choir, clarinet, trumpet
// and piano) through both roads, scored one to one (onset within 50 ms,
// the same note; with offsets as well). The floors sit just below what the
// roads score today, so a change that loses notes fails here.
#include <gtest/gtest.h>

#include "accuracy/suite.h"

namespace {

using namespace accuracy;

// What one road must keep on one melody: F at least (onset and pitch), F
// with offsets at least, the share of notes found at least (an estimate of
// the same note within 250 ms, however late), and the median lag at most.
struct road_floor {
    double f, f_offsets, found, lag_ms;
};

struct floors {
    const char *timbre;
    double bpm;
    road_floor conversion, stream;
};

constexpr int notes_per_melody = 16;
constexpr int32_t rate = 44100;

// Just below what the roads score today (F 0.01 less, the lag 5 ms more).
const floors table[] = {
    {"sung", 96, {0.990, 0.865, 0.990, 33.8}, {0.106, 0.048, 0.990, 78.6}},
    {"strings", 84, {0.178, 0.052, 0.928, 121.7}, {0.000, 0.000, 0.802, 211.1}},
    {"choir", 84, {0.240, 0.052, 0.740, 158.3}, {0.130, 0.000, 0.552, 113.4}},
    {"clarinet", 108, {0.428, 0.302, 0.990, 64.5}, {0.232, 0.232, 0.990, 76.6}},
    {"trumpet", 108, {0.678, 0.302, 0.990, 30.0}, {0.535, 0.172, 0.990, 51.7}},
    {"piano", 96, {0.615, 0.302, 0.990, 42.2}, {0.000, 0.000, 0.990, 142.1}},
};

void expect_at_least(const score &s, const road_floor &f)
{
    EXPECT_EQ(s.references, notes_per_melody);
    EXPECT_GE(s.f_measure(), f.f);
    EXPECT_GE(s.f_with_offsets(), f.f_offsets);
    EXPECT_GE(s.lag_coverage(), f.found);
    EXPECT_LE(s.median_lag_ms(), f.lag_ms);
}

struct result {
    std::string timbre;
    outcome o;
};

const std::vector<result> &results()
{
    static std::vector<result> all = [] {
        std::vector<result> out;
        work_folder folder;
        if (!folder.ok()) return out;
        uint64_t seed = 1;
        for (const floors &f : table) {
            const timbre *t = find_timbre(f.timbre);
            if (!t) return out;
            random_source r{0x5eed0000ull + seed++};
            plan p = realistic_plan(*t, r, notes_per_melody);
            p.bpm = f.bpm;
            melody m;
            if (!make_melody(*t, f.timbre, compose(r, p), p.bpm, r, rate, folder, &m)) return out;
            result x{f.timbre, {}};
            if (!run_roads(m, folder, &x.o)) return out;
            out.push_back(x);
        }
        return out;
    }();
    return all;
}

TEST(AccuracyFloors, EveryTimbreKeepsItsNotesOnBothRoads)
{
    const std::vector<result> &all = results();
    ASSERT_EQ(all.size(), sizeof table / sizeof table[0]) << "a melody could not be made or run";
    for (size_t i = 0; i < all.size(); ++i) {
        const floors &f = table[i];
        const outcome &o = all[i].o;
        SCOPED_TRACE(f.timbre);
        printf("%-10s conversion F %.3f F(off) %.3f found %.3f lag %+.1f ms | stream F %.3f F(off) %.3f "
               "found %.3f lag %+.1f ms | lead %.2f s\n",
               f.timbre, o.conversion.f_measure(), o.conversion.f_with_offsets(), o.conversion.lag_coverage(),
               o.conversion.median_lag_ms(), o.stream.f_measure(), o.stream.f_with_offsets(),
               o.stream.lag_coverage(), o.stream.median_lag_ms(), o.lead_s);
        {
            SCOPED_TRACE("conversion");
            expect_at_least(o.conversion, f.conversion);
        }
        {
            SCOPED_TRACE("stream");
            expect_at_least(o.stream, f.stream);
        }
    }
}

} // namespace
