// compare_peer --convert PATH [--peer COMMAND] [--seconds S] [--pairs N]
// Side by side with the open command-line tool a user would pick for the
// same job: synthesizes a melody (44.1 kHz stereo, 3 minutes by default),
// then runs our converter and the peer on it in alternation, ours first in
// each pair, after one warm-up run of each. Prints each one's median wall
// time, the median of the per-pair ratios, real-time factors and peak
// resident memory. Each run is a child process timed from fork to reaping,
// its outputs thrown away.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "melody_file.h"

namespace {

struct run_result {
    double wall_s;
    double cpu_s;
    long peak_kib;
};

double seconds_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Runs argv to its end with empty input and both outputs thrown away; false
// when it could not start or did not exit with 0.
bool run(const std::vector<std::string> &args, run_result *r)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    fflush(stdout);
    const double start = seconds_now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    r->wall_s = seconds_now() - start;
    r->cpu_s = (double)usage.ru_utime.tv_sec + 1e-6 * (double)usage.ru_utime.tv_usec +
               (double)usage.ru_stime.tv_sec + 1e-6 * (double)usage.ru_stime.tv_usec;
    r->peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int usage()
{
    fprintf(stderr, "usage: compare_peer --convert PATH [--peer COMMAND] [--seconds S] [--pairs N]\n");
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    std::string convert, peer = "aubionotes";
    double seconds = 180.0;
    int pairs = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--convert")
            convert = argv[++i];
        else if (arg == "--peer")
            peer = argv[++i];
        else if (arg == "--seconds")
            seconds = atof(argv[++i]);
        else if (arg == "--pairs")
            pairs = atoi(argv[++i]);
        else
            return usage();
    }
    if (convert.empty() || seconds <= 0.0 || pairs < 1) return usage();

    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/melodrix-peer-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        perror("compare_peer: temporary folder");
        return 1;
    }
    const std::string dir = folder.data();
    const std::string wav = dir + "/melody.wav", mid = dir + "/melody.mid";
    constexpr int32_t rate = 44100, channels = 2;
    if (!bench_melody::write_melody(wav, seconds, rate, channels)) {
        fprintf(stderr, "compare_peer: cannot write %s\n", wav.c_str());
        return 1;
    }
    const std::vector<std::string> ours = {convert, wav, mid};
    const std::vector<std::string> theirs = {peer, "-i", wav};

    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    double load[3] = {};
    getloadavg(load, 3);
    printf("melody: %.0f s, %d Hz, %d channels; %ld cores, load average %.2f %.2f %.2f\n", seconds,
           (int)rate, (int)channels, cores, load[0], load[1], load[2]);
    printf("ours:   %s IN OUT.mid\npeer:   %s -i IN\n", convert.c_str(), peer.c_str());

    run_result a = {}, b = {};
    if (!run(ours, &a) || !run(theirs, &b)) {
        fprintf(stderr, "compare_peer: the warm-up run failed (ours %s, peer %s)\n", convert.c_str(),
                peer.c_str());
        return 1;
    }
    std::vector<double> ours_wall, peer_wall, ratio;
    long ours_peak = 0, peer_peak = 0;
    double ours_cpu = 0.0, peer_cpu = 0.0;
    printf("%4s %10s %10s %8s\n", "pair", "ours s", "peer s", "peer/ours");
    for (int i = 0; i < pairs; ++i) {
        if (!run(ours, &a) || !run(theirs, &b)) {
            fprintf(stderr, "compare_peer: run %d failed\n", i + 1);
            return 1;
        }
        ours_wall.push_back(a.wall_s);
        peer_wall.push_back(b.wall_s);
        ratio.push_back(b.wall_s / a.wall_s);
        ours_peak = std::max(ours_peak, a.peak_kib);
        peer_peak = std::max(peer_peak, b.peak_kib);
        ours_cpu += a.cpu_s;
        peer_cpu += b.cpu_s;
        printf("%4d %10.3f %10.3f %8.2f\n", i + 1, a.wall_s, b.wall_s, b.wall_s / a.wall_s);
    }
    const double ours_median = median(ours_wall), peer_median = median(peer_wall);
    printf("\n%-6s %14s %14s %12s %12s\n", "", "median wall s", "mean cpu s", "x real time", "peak MiB");
    printf("%-6s %14.3f %14.3f %12.1f %12.1f\n", "ours", ours_median, ours_cpu / pairs, seconds / ours_median,
           (double)ours_peak / 1024.0);
    printf("%-6s %14.3f %14.3f %12.1f %12.1f\n", "peer", peer_median, peer_cpu / pairs, seconds / peer_median,
           (double)peer_peak / 1024.0);
    printf("\nours is %.2fx as fast as the peer (median of %d pair ratios; ratio of medians %.2f)\n",
           median(ratio), pairs, peer_median / ours_median);
    getloadavg(load, 3);
    printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    unlink(wav.c_str());
    unlink(mid.c_str());
    unlink((dir + "/melody.txt").c_str());
    rmdir(dir.c_str());
    return 0;
}
