// Note accuracy of the two analyses, timbre by timbre: the file conversion
// (set up as the plug-in converts, read back from its MIDI-as-CSV text, the
// trimmed leading silence added back) and the real-time road (set up as the
// plug-in listens, the current note per 512-frame block, onsets moved back
// by the reported latency). The timbres: our harmonic melodies whose first
// note starts at 0, a sung-like voice, and General MIDI programs that
// FluidSynth plays with the FluidR3 soundfont, with leading silence, rests
// and slurs. Scored one to one: onset within 50 ms and the same note, with
// offsets as well; the median lag of the nearest same note within 250 ms.
// Run on demand; one row per timbre and road, then the means over timbres.
//
// Set OMBREL_ACCURACY_KEEP=1 to keep the WAV, MIDI and CSV files and the
// known notes for inspection; OMBREL_SOUNDFONT chooses another soundfont.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "accuracy/suite.h"

namespace {

using namespace accuracy;

constexpr timbre harmonic_timbre = {"harmonic", source::harmonic, -1, 40, 84};
constexpr int32_t soundfont_rate = 44100;
constexpr int realistic_melodies = 2; // per timbre
constexpr int sung_melodies = 3;

// The harmonic melodies, made in this order from one seed as they always
// were, so their figures stay comparable from change to change.
bool add_harmonic(const work_folder &folder, std::vector<melody> *out)
{
    struct layout {
        int lowest, highest;
        double bpm, gap_chance;
        int32_t rate;
    };
    static const layout layouts[] = {
        {40, 56, 72, 0.3, 48000},  {44, 60, 96, 0.0, 44100},  {48, 64, 120, 0.2, 48000},
        {52, 68, 150, 0.4, 44100}, {55, 71, 84, 0.1, 48000},  {58, 74, 108, 0.3, 44100},
        {62, 78, 132, 0.0, 48000}, {66, 82, 66, 0.2, 44100},  {68, 84, 100, 0.4, 48000},
        {40, 84, 90, 0.2, 44100},  {50, 70, 160, 0.1, 48000}, {60, 80, 60, 0.3, 44100},
    };
    random_source r{20261221ull};
    int index = 0;
    for (const layout &l : layouts) {
        ++index;
        const plan p = {l.lowest, l.highest, l.bpm, l.gap_chance, 0.0, 0.15, 28 + index % 4 * 4};
        char name[64];
        snprintf(name, sizeof name, "harmonic%02d_%d-%d_%gbpm", index, l.lowest, l.highest, l.bpm);
        melody m;
        if (!make_melody(harmonic_timbre, name, compose(r, p), p.bpm, r, l.rate, folder, &m)) return false;
        out->push_back(std::move(m));
    }
    return true;
}

bool add_realistic(const work_folder &folder, std::vector<melody> *out)
{
    random_source r{20270419ull};
    for (int t = 0; t < realistic_timbre_count; ++t) {
        const timbre &tb = realistic_timbres[t];
        const int melodies = tb.kind == source::sung ? sung_melodies : realistic_melodies;
        for (int i = 0; i < melodies; ++i) {
            const plan p = realistic_plan(tb, r, 22 + 4 * i);
            // The sung voice alternates between the two rates the plug-in meets.
            const int32_t rate = tb.kind == source::sung && i % 2 ? 48000 : soundfont_rate;
            char name[64];
            snprintf(name, sizeof name, "%s%02d_%gbpm", tb.name, i + 1, p.bpm);
            melody m;
            if (!make_melody(tb, name, compose(r, p), p.bpm, r, rate, folder, &m)) return false;
            out->push_back(std::move(m));
        }
    }
    return true;
}

struct corpus {
    work_folder folder;
    std::vector<melody> melodies;
    bool ok = false;
    corpus()
    {
        if (!folder.ok() || !add_harmonic(folder, &melodies) || !add_realistic(folder, &melodies)) return;
        double seconds = 0.0;
        size_t notes = 0;
        for (const melody &m : melodies) {
            seconds += (double)m.samples.size() / m.rate;
            notes += m.notes.size();
        }
        printf("accuracy corpus: %zu melodies, %zu notes, %.1f s of audio in %s\n", melodies.size(), notes,
               seconds, folder.path().c_str());
        ok = true;
    }
};

corpus &the_corpus()
{
    static corpus c;
    return c;
}

void print_header()
{
    printf("%-12s %-10s %4s %4s  %5s %5s %5s  %7s  %8s %8s %6s\n", "timbre", "road", "ref", "est", "P", "R", "F",
           "F(off)", "lag ms", "p75 ms", "lagged");
}

void print_row(const std::string &timbre, const char *road, const score &s)
{
    printf("%-12s %-10s %4d %4d  %5.3f %5.3f %5.3f  %7.3f  %+8.1f %+8.1f %5.0f%%\n", timbre.c_str(), road,
           s.references, s.estimates, s.precision(), s.recall(), s.f_measure(), s.f_with_offsets(),
           s.median_lag_ms(), s.late_quarter_ms(), 100.0 * s.lag_coverage());
}

void BM_Accuracy(benchmark::State &state)
{
    corpus &c = the_corpus();
    if (!c.ok) {
        state.SkipWithError("could not make the melodies (see standard error)");
        return;
    }
    for (auto _ : state) {
        std::vector<std::string> order;
        std::map<std::string, outcome> by_timbre;
        int velocity_zero = 0;
        float latency_ms = 0.0f;
        for (const melody &m : c.melodies) {
            outcome o;
            if (!run_roads(m, c.folder, &o)) {
                state.SkipWithError("a road failed (see standard error)");
                return;
            }
            if (!by_timbre.count(m.timbre)) order.push_back(m.timbre);
            outcome &sum = by_timbre[m.timbre];
            sum.conversion.add(o.conversion);
            sum.stream.add(o.stream);
            velocity_zero += o.velocity_zero;
            latency_ms = o.latency_ms;
        }
        print_header();
        double mean[2][3] = {};
        for (const std::string &t : order) {
            const outcome &o = by_timbre[t];
            print_row(t, "conversion", o.conversion);
            print_row(t, "stream", o.stream);
            const score *both[2] = {&o.conversion, &o.stream};
            for (int road = 0; road < 2; ++road) {
                mean[road][0] += both[road]->f_measure() / (double)order.size();
                mean[road][1] += both[road]->f_with_offsets() / (double)order.size();
                mean[road][2] += both[road]->median_lag_ms() / (double)order.size();
            }
        }
        static const char *roads[2] = {"conversion", "stream"};
        for (int road = 0; road < 2; ++road) {
            printf("%-12s %-10s mean over timbres: F %.3f  F(off) %.3f  median lag %+.1f ms\n", "MEAN",
                   roads[road], mean[road][0], mean[road][1], mean[road][2]);
            state.counters[std::string(roads[road]) + "_F"] = mean[road][0];
            state.counters[std::string(roads[road]) + "_F_offsets"] = mean[road][1];
            state.counters[std::string(roads[road]) + "_lag_ms"] = mean[road][2];
        }
        printf("stream latency %.2f ms (reported, taken off the onsets)\n", (double)latency_ms);
        if (velocity_zero) printf("conversion: %d melody note-ons have velocity 0\n", velocity_zero);
        state.counters["velocity_zero"] = velocity_zero;
    }
}

BENCHMARK(BM_Accuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
