// Whole-file conversion as the plug-in runs it, on synthesized melodies:
// speed as a multiple of real time and the conversion's peak memory. Each
// conversion runs in a child process, so that its peak resident size is its
// own (the benchmark's small image included, reported as base_MiB).
#include <benchmark/benchmark.h>

#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "analysis_setup.h"
#include "melody_file.h"

namespace {

double seconds_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The plug-in's conversion of `input`; the result code.
int convert(const char *input, const char *output, const char *temp_dir)
{
    ombrel_instance *in = ombrel_open(analysis_setup::file_rate, analysis_setup::file_block);
    analysis_setup::apply_file_settings(in);
    analysis_setup::apply_key_and_scale(in, analysis_setup::Scale{});
    ombrel_instrument voice;
    int result = OMBREL_ERROR_NOT_INITIALIZED;
    if (analysis_setup::initialize_voice(in, &voice)) {
        ombrel_set(in, OMBREL_KEY_VELOCITY_EXPONENT, ombrel_float(0.5f));
        result = ombrel_decode(in, input, output, temp_dir, -1.0f, -1.0f, nullptr);
    }
    ombrel_close(&in);
    return result;
}

long resident_kib()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ConvertFile(benchmark::State &state)
{
    const double minutes = (double)state.range(0);
    const int32_t rate = (int32_t)state.range(1);
    const int32_t channels = (int32_t)state.range(2);
    char folder[] = "/tmp/melodrix-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string input = std::string(folder) + "/melody.wav";
    const std::string output = std::string(folder) + "/melody.mid";
    if (!bench_melody::write_melody(input, minutes * 60.0, rate, channels)) {
        state.SkipWithError("cannot write the melody");
        return;
    }
    long peak_kib = 0;
    double busy = 0.0;
    for (auto _ : state) {
        fflush(stdout);
        const double start = seconds_now();
        const pid_t pid = fork();
        if (pid == 0) {
            // The converter's progress lines are not part of the measurement.
            if (!freopen("/dev/null", "w", stdout)) _exit(100);
            _exit(convert(input.c_str(), output.c_str(), folder));
        }
        int status = 0;
        rusage usage = {};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the conversion failed");
            break;
        }
        const double elapsed = seconds_now() - start;
        state.SetIterationTime(elapsed);
        busy += elapsed;
        if (usage.ru_maxrss > peak_kib) peak_kib = usage.ru_maxrss;
    }
    const double audio_seconds = minutes * 60.0;
    if (busy > 0.0) state.counters["x_realtime"] = audio_seconds * (double)state.iterations() / busy;
    state.counters["peak_MiB"] = (double)peak_kib / 1024.0;
    state.counters["base_MiB"] = (double)resident_kib() / 1024.0;
    unlink(input.c_str());
    unlink(output.c_str());
    unlink((std::string(folder) + "/melody.txt").c_str());
    rmdir(folder);
}

} // namespace

// Minutes, rate, channels: 44.1 kHz stereo takes both passes, 16 kHz mono none.
BENCHMARK(BM_ConvertFile)
    ->Args({3, 44100, 2})
    ->Args({3, 16000, 1})
    ->Args({10, 44100, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
