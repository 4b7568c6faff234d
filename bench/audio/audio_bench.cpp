// Recording figures on a real (virtual) device, each side by side with the bare
// tools on the same device in the same run:
//   cpu   CPU of this process per second of audio while recording (encoder
//         excluded), next to arecord capturing the same device
//   stop  from the stop call to the file being playable, next to stopping
//         `arecord | oggenc -`; every recording, ours and the pipeline's, is
//         stopped at a random moment, so neither is always caught at the same
//         point of its device's period; and for both sides apart, the start
//         (the command to the first sound in the file) and the end (the sound
//         the file lacks before the stop)
//   long  a long recording with every core busy: lost frames, and the file's
//         length against the recording's wall time
//   length  the file's length against the recording's wall time, over many
//         recordings with every core busy: short answers, and answers whose
//         encoder stalls for 14 s (the store must hold and hand on the rest)
//   mem   peak resident memory of the process over one answer-length
//         recording (150 s): run it on two builds side by side to compare
//   rss   resident memory every 10 s over one recording of --rss-seconds
//         (an hour, say), and 5 s and 30 s after its stop, with the file's
//         length against the wall time from play to stop (memory.sh runs
//         it on both rigs beside an idle process and an idle station)
//   idle  the same samples from a process that set the device up and
//         records nothing, for --rss-seconds and the 35 s after
// Run through run.sh, which starts a virtual device of its own.
#include "audio/audiolib.h"
#include "audio/encoder.h"
#include "audio/realbackend.h"
#include "benchrecording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <functional>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <malloc.h>
#include <vorbis/vorbisfile.h>

// Runs up to four measurements one after another in a single process, on a backend and device that
// main opens once and frees at the end. Each one gets a recording that is already running from
// bench::startRecording, sleeps while it captures, stops it with BASS_ChannelStop, then prints its
// figures. File lengths are read back through vorbisfile only after the stop, since the stop is
// what completes the file. Where bare tools are compared, spawn starts them as child processes and
// the benchmark signals and reaps them itself. Process-wide counters such as peak memory carry
// over from one measurement to the next.
extern char** environ;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::cpuOf;
using bench::cpuSelf;
using bench::startRecording;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Divides the sample count of the whole file by its rate, so 88200 samples per channel at 44100 Hz
// give 2.0 s. Returns -1 when the file can't be opened as Ogg Vorbis.
double oggSeconds(const std::string& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return -1;
    const double s = double(ov_pcm_total(&vf, -1)) / double(ov_info(&vf, -1)->rate);
    ov_clear(&vf);
    return s;
}

// Opening makes vorbisfile parse the headers, which is the test here; the audio isn't decoded. A
// failed open leaves nothing to clear.
bool playable(const std::string& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return false;
    ov_clear(&vf);
    return true;
}

// Starts args[0] with its standard input and output on the given descriptors; a negative one
// leaves that stream inherited. Returns the pid, which the caller must reap, or -1 if the start
// failed.
pid_t spawn(const std::vector<std::string>& args, int in, int out)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 clears close-on-exec on the copy, so the child keeps its end as 0 or 1 while the
    // caller's O_CLOEXEC originals vanish at exec.
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&fa, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child inherits ignored and blocked signals. Resetting both ensures that the SIGINT sent
    // later reaches arecord with its default handling at start, whatever this process or its
    // parent had set.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The pointers refer to the strings in args, which outlive the posix_spawn call; the list must
    // end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn doesn't search PATH, so the program is located first, while argv[0] stays the
    // plain name.
    const std::string prog = audio::findProgram(args[0]);
    if (posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Sorts its own copy, leaving the caller's order alone. An even count takes the upper of the two
// middle values: ten rounds give index 5, the sixth smallest. Empty input gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Args {
    double cpuSeconds = 20;
    int stopRounds = 10;
    double stopRecordSeconds = 2; // each stop comes this long after the start,
    double stopSpreadSeconds = 1; // plus a random part of up to this
    unsigned seed = std::random_device{}();
    double longSeconds = 600;
    int loadThreads = int(std::thread::hardware_concurrency());
    double memSeconds = 150;
    double rssSeconds = 3600;
    int lengthRounds = 20;
    std::string only = "cpu,stop,long,mem";
    std::string dir = "/tmp";
};

// Commas around both the list and the name make only whole names match: "cpu,stop" becomes
// ",cpu,stop,", which contains ",stop," but not ",top,".
bool want(const Args& a, const char* what)
{
    return ("," + a.only + ",").find(std::string(",") + what + ",") != std::string::npos;
}

// ---- (a) CPU per second of audio -----------------------------------------------

void benchCpu(const Args& a)
{
    const std::string path = a.dir + "/cpu.ogg";
    const HRECORD h = startRecording(path);
    if (!h) {
        std::printf("cpu: could not start (%d)\n", BASS_ErrorGetCode());
        return;
    }
    std::this_thread::sleep_for(500ms); // past the start-up
    // Covers all threads of this process, but not the encoder, which is a process of its own.
    const double c0 = cpuSelf();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(a.cpuSeconds));
    // Divides by the time actually slept, as sleep_for may overrun. 0.1 s of CPU over 20 s gives
    // 0.005, printed as 0.500% and 5.00 ms.
    const double ours = (cpuSelf() - c0) / seconds(Clock::now() - t0);
    // Optional listing of each thread's name with its user and system clock ticks, taken before
    // the stop while the recording is still running.
    if (std::getenv("ZULT_BENCH_THREADS"))
        std::system(("for t in /proc/" + std::to_string(getpid()) +
                     "/task/*; do echo \"$(cat $t/comm) $(cut -d' ' -f14,15 $t/stat)\"; done")
                        .c_str());
    BASS_ChannelStop(h);

    // arecord on the same device for the same time, its output thrown away.
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t ar = spawn({"arecord", "-q", "-D", "default", "-f", "S16_LE", "-r", "44100", "-c", "2", "-t", "raw"},
                           -1, devnull);
    close(devnull);
    // Stays -1 when arecord didn't start; the ratio is then printed as 0.
    double bare = -1;
    if (ar > 0) {
        const auto t1 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(a.cpuSeconds + 0.5));
        kill(ar, SIGINT);
        int st;
        rusage u{};
        // wait4 both reaps the child and returns the CPU of this one child over its whole life.
        wait4(ar, &st, 0, &u);
        bare = cpuOf(u) / seconds(Clock::now() - t1);
    }
    std::printf("cpu   ours %.3f%% of a core (%.2f ms CPU per s of audio) | arecord %.3f%% | ratio %.2f   goal < 1%%\n",
                ours * 100, ours * 1000, bare * 100, bare > 0 ? ours / bare : 0.0);
}

// ---- (b) stop → playable, and where each side's sound starts and ends --------------

// One recording of either side, measured the same way for both:
//   start    the command → the file's first sound (see FirstSound), which
//            includes the delay of the device's delivery;
//   missing  the first sound → the stop, less the file's length: the sound
//            the file lacks at its end; below zero, the file also holds sound
//            that was still on its way at the stop;
//   stop     the stop → the file playable.
struct Ends {
    bool measured = false; // started, and sound arrived
    double start = 0, missing = 0, stop = 0;
    bool playable = false;
};

constexpr double kBytesPerSecond = 44100.0 * 2 * 2; // both sides record 16-bit stereo at 44.1 kHz

// When the file's first sound was captured, from when its data arrived: each
// arrival in the first second, less the length of all the sound up to it,
// the earliest of them. So neither a side that hands its sound on in larger
// pieces nor one that hands over a backlog in one burst is counted late for
// it. Written by whichever thread hands the data on, read after the stop.
struct FirstSound {
    std::mutex mutex;
    bool seen = false;
    double bytes = 0;
    Clock::time_point first, at;

    void arrived(size_t n)
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (!seen)
            first = now;
        if (now - first > 1s)
            return;
        bytes += double(n);
        const auto captured = now - std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(bytes / kBytesPerSecond));
        if (!seen || captured < at)
            at = captured;
        seen = true;
    }
    void fill(Ends& e, Clock::time_point command, Clock::time_point stop, const std::string& path)
    {
        std::lock_guard lock(mutex);
        if (!seen)
            return;
        e.measured = true;
        e.start = seconds(at - command);
        e.missing = seconds(stop - at) - oggSeconds(path);
    }
};

bool firstSoundProc(HRECORD h, const void* data, DWORD length, void* user)
{
    static_cast<FirstSound*>(user)->arrived(length);
    return bench::keepRecording(h, data, length, nullptr);
}

Ends stopOurs(const std::string& path, std::chrono::duration<double> recordFor)
{
    Ends e;
    FirstSound first;
    const auto command = Clock::now();
    const HRECORD h = startRecording(path, firstSoundProc, &first);
    if (!h) {
        std::printf("stop: could not start (%d)\n", BASS_ErrorGetCode());
        return e;
    }
    std::this_thread::sleep_for(recordFor);
    const auto t0 = Clock::now();
    BASS_ChannelStop(h);
    const HSTREAM s = BASS_StreamCreateFile(false, path, 0, 0, 0);
    e.stop = seconds(Clock::now() - t0);
    e.playable = s != 0;
    BASS_StreamFree(s);
    first.fill(e, command, t0, path);
    return e;
}

// arecord's output passes through this process on its way to oggenc, so that
// the first sound is seen when it arrives; the copy adds no wait of its own.
void relay(int from, int to, FirstSound& first)
{
    char buf[65536];
    size_t header = 44; // arecord's WAV header for 16-bit stereo comes before any sound
    for (bool open = true; open;) {
        const ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const size_t skipped = std::min(header, size_t(n));
        header -= skipped;
        if (size_t(n) > skipped)
            first.arrived(size_t(n) - skipped);
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = write(to, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                open = false;
                break;
            }
            off += w;
        }
    }
    close(to);
}

Ends stopPipeline(const std::string& path, std::chrono::duration<double> recordFor)
{
    Ends e;
    int fromRecorder[2], toEncoder[2];
    if (pipe2(fromRecorder, O_CLOEXEC) != 0)
        return e;
    if (pipe2(toEncoder, O_CLOEXEC) != 0) {
        close(fromRecorder[0]);
        close(fromRecorder[1]);
        return e;
    }
    const auto command = Clock::now();
    const pid_t ar = spawn({"arecord", "-q", "-D", "default", "-f", "S16_LE", "-r", "44100", "-c", "2", "-t", "wav"},
                           -1, fromRecorder[1]);
    const pid_t enc = spawn({"oggenc", "-Q", "-o", path, "-"}, toEncoder[0], -1);
    close(fromRecorder[1]);
    close(toEncoder[0]);
    FirstSound first;
    std::thread passOn(relay, fromRecorder[0], toEncoder[1], std::ref(first));
    int st;
    if (ar <= 0 || enc <= 0) {
        std::printf("stop: arecord or oggenc missing\n");
        for (pid_t p : {ar, enc})
            if (p > 0 && kill(p, SIGKILL) == 0)
                waitpid(p, &st, 0);
        passOn.join();
        close(fromRecorder[0]);
        return e;
    }
    std::this_thread::sleep_for(recordFor);
    const auto t0 = Clock::now();
    kill(ar, SIGINT);
    waitpid(ar, &st, 0);
    passOn.join();
    close(fromRecorder[0]);
    waitpid(enc, &st, 0);
    e.playable = playable(path);
    e.stop = seconds(Clock::now() - t0);
    first.fill(e, command, t0, path);
    return e;
}

std::string msRange(const std::vector<Ends>& v, double Ends::*field)
{
    std::vector<double> x;
    for (const Ends& e : v)
        x.push_back(e.*field * 1000);
    std::sort(x.begin(), x.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1f ms (%.1f..%.1f)", median(x), x.front(), x.back());
    return buf;
}

void benchStop(const Args& a)
{
    std::vector<Ends> ours, bare;
    std::mt19937 rng(a.seed);
    std::uniform_real_distribution<double> spread(0.0, a.stopSpreadSeconds);
    auto recordFor = [&] { return std::chrono::duration<double>(a.stopRecordSeconds + spread(rng)); };
    for (int i = 0; i < a.stopRounds; ++i) {
        const Ends o = stopOurs(a.dir + "/stop-ours.ogg", recordFor());
        const Ends b = stopPipeline(a.dir + "/stop-bare.ogg", recordFor());
        if (!o.measured || !b.measured) {
            std::printf("stop: no sound arrived (ours %s, arecord|oggenc %s)\n", o.measured ? "yes" : "no",
                        b.measured ? "yes" : "no");
            return;
        }
        if (!o.playable)
            std::printf("stop: our file was not playable\n");
        if (!b.playable)
            std::printf("stop: the bare pipeline's file was not playable\n");
        ours.push_back(o);
        bare.push_back(b);
    }
    std::vector<double> os, bs;
    for (size_t i = 0; i < ours.size(); ++i) {
        os.push_back(ours[i].stop);
        bs.push_back(bare[i].stop);
    }
    const double o = median(os), b = median(bs);
    std::printf("stop  the stop → playable: ours %s | arecord|oggenc %s | ratio of medians %.2f   goal <= 1.2\n"
                "      (median (min..max) of %d each, recordings of %.1f..%.1f s stopped at %s moments, seed %u)\n",
                msRange(ours, &Ends::stop).c_str(), msRange(bare, &Ends::stop).c_str(), b > 0 ? o / b : 0.0,
                a.stopRounds, a.stopRecordSeconds, a.stopRecordSeconds + a.stopSpreadSeconds,
                a.stopSpreadSeconds > 0 ? "random" : "fixed", a.seed);
    std::printf("      start: the command → the first sound's arrival, less its length: ours %s | arecord|oggenc %s\n",
                msRange(ours, &Ends::start).c_str(), msRange(bare, &Ends::start).c_str());
    std::printf("      end: from there to the stop, less the file's length (the sound missing at its end): "
                "ours %s | arecord|oggenc %s\n",
                msRange(ours, &Ends::missing).c_str(), msRange(bare, &Ends::missing).c_str());
}

// ---- (c) long recording under load -------------------------------------------------

void benchLong(const Args& a)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < a.loadThreads; ++i)
        load.emplace_back([&] {
            volatile double x = 1.0;
            while (!stop.load(std::memory_order_relaxed))
                for (int k = 0; k < 10000; ++k)
                    x = x * 1.0000001 + 1e-9;
        });
    const std::string path = a.dir + "/long.ogg";
    const HRECORD h = startRecording(path);
    if (!h) {
        std::printf("long: could not start (%d)\n", BASS_ErrorGetCode());
        stop = true;
        for (auto& t : load)
            t.join();
        return;
    }
    const auto t0 = Clock::now();
    const double c0 = cpuSelf();
    // The load threads are ours too: count only what the recording costs by
    // subtracting nothing; the CPU figure here is the whole process.
    std::this_thread::sleep_for(std::chrono::duration<double>(a.longSeconds));
    const double wall = seconds(Clock::now() - t0);
    (void)c0;
    const bool ok = BASS_ChannelStop(h);
    stop = true;
    for (auto& t : load)
        t.join();
    const auto stats = static_cast<audio::RealBackend*>(audio::backend())->lastRecordingStats();
    const double len = oggSeconds(path);
    std::printf(
        "long  %.0f s with %d busy threads: lost frames %llu, server gaps %.3f s, device overruns %llu, stop %s | "
        "ogg %.3f s vs wall %.3f s: %+.1f ms   goal 0 lost, |diff| <= 20 ms\n",
        wall, a.loadThreads, (unsigned long long)stats.lostFrames, double(stats.gapFrames) / 44100,
        (unsigned long long)stats.inputOverflows, ok ? "ok" : "FAILED", len, wall, (len - wall) * 1000);
}

// ---- (d) peak memory over one answer -------------------------------------------------

long statusKiB(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            v = std::atol(line + n + 1);
    std::fclose(f);
    return v;
}

void benchMem(const Args& a)
{
    const long before = statusKiB("VmRSS");
    const std::string path = a.dir + "/mem.ogg";
    const HRECORD h = startRecording(path);
    if (!h) {
        std::printf("mem: could not start (%d)\n", BASS_ErrorGetCode());
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(a.memSeconds));
    const long during = statusKiB("VmRSS");
    const bool ok = BASS_ChannelStop(h);
    const long peak = statusKiB("VmHWM");
    std::this_thread::sleep_for(500ms); // the recording's threads have let go
    const long after = statusKiB("VmRSS");
    std::printf(
        "mem   %.0f s answer: peak RSS %.1f MiB (before the recording %.1f MiB, +%.1f MiB; RSS at the stop %.1f MiB, "
        "after it %.1f MiB), file %.3f s, stop %s\n",
        a.memSeconds, peak / 1024.0, before / 1024.0, (peak - before) / 1024.0, during / 1024.0, after / 1024.0,
        oggSeconds(path), ok ? "ok" : "FAILED");
}

// ---- (f) resident memory over a long recording and after it -------------------------

Clock::time_point later(Clock::time_point t, double s)
{
    return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Prints "rss SECONDS RSS_KIB" every 10 s from start until `until` (seconds
// since start) and returns the largest RSS seen.
long sampleRss(Clock::time_point start, double from, double until, const char* tag)
{
    long most = 0;
    for (double t = from; t <= until + 1e-9; t += 10) {
        std::this_thread::sleep_until(later(start, t));
        const long r = statusKiB("VmRSS");
        most = std::max(most, r);
        std::printf("%s %.0f %ld\n", tag, t, r);
        std::fflush(stdout);
    }
    return most;
}

void printHeap(const char* when)
{
    const struct mallinfo2 m = mallinfo2();
    std::printf("heap %s: arenas %.1f MiB (free in them %.1f MiB, releasable at their top %.1f MiB), "
                "malloc's own mappings %.1f MiB\n",
                when, double(m.arena) / 1048576, double(m.fordblks) / 1048576, double(m.keepcost) / 1048576,
                double(m.hblkhd) / 1048576);
}

void benchRss(const Args& a)
{
    const long before = statusKiB("VmRSS");
    std::printf("rss before %ld\n", before);
    printHeap("before the recording");
    const std::string path = a.dir + "/rss.ogg";
    const HRECORD h = startRecording(path);
    if (!h) {
        std::printf("rss: could not start (%d)\n", BASS_ErrorGetCode());
        return;
    }
    const auto t0 = Clock::now();
    std::printf("rss 0 %ld\n", statusKiB("VmRSS"));
    const long most = sampleRss(t0, 10, a.rssSeconds, "rss");
    std::this_thread::sleep_until(later(t0, a.rssSeconds));
    const double wall = seconds(Clock::now() - t0);
    const bool ok = BASS_ChannelStop(h);
    const auto t1 = Clock::now();
    const long peak = statusKiB("VmHWM");
    printHeap("at the stop");
    const double len = oggSeconds(path);
    std::printf("rss stop %s: file %.3f s, wall from play to stop %.3f s, file - wall %+.1f ms\n", ok ? "ok" : "FAILED",
                len, wall, (len - wall) * 1000);
    std::this_thread::sleep_until(t1 + 5s);
    const long after5 = statusKiB("VmRSS");
    std::this_thread::sleep_until(t1 + 30s);
    const long after30 = statusKiB("VmRSS");
    printHeap("30 s after the stop");
    malloc_trim(0); // what of the rest the allocator merely kept
    const long trimmed = statusKiB("VmRSS");
    std::printf("rss peak %ld sampled-max %ld before %ld after5 %ld after30 %ld trimmed %ld\n", peak, most, before,
                after5, after30, trimmed);
}

// The baseline beside it: the device set up, nothing recorded.
void benchIdle(const Args& a)
{
    const auto t0 = Clock::now();
    sampleRss(t0, 0, a.rssSeconds + 35, "idle");
    std::printf("idle peak %ld\n", statusKiB("VmHWM"));
}

// ---- (e) length against wall time, many times ----------------------------------------

struct Load {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit Load(int n)
    {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
    }
    ~Load()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
};

void benchLength(const Args& a)
{
    Load load(a.loadThreads);
    auto* real = static_cast<audio::RealBackend*>(audio::backend());
    struct Kind {
        const char* name;
        double seconds;
        bool stall; // the encoder stopped from 1 s to 15 s
    };
    for (const Kind k : {Kind{"2 s", 2, false}, Kind{"16 s, encoder stalled 14 s", 16, true}}) {
        std::vector<double> diffs;
        int failed = 0;
        for (int i = 0; i < a.lengthRounds; ++i) {
            const std::string path = a.dir + "/length.ogg";
            const HRECORD h = startRecording(path);
            if (!h) {
                ++failed;
                continue;
            }
            const auto t0 = Clock::now();
            if (k.stall) {
                std::this_thread::sleep_for(1s);
                const pid_t enc = real->encoderPid(h);
                if (enc > 0)
                    kill(enc, SIGSTOP);
                std::this_thread::sleep_for(14s);
                if (enc > 0)
                    kill(enc, SIGCONT);
            }
            std::this_thread::sleep_until(t0 + std::chrono::duration<double>(k.seconds));
            const double wall = seconds(Clock::now() - t0);
            if (!BASS_ChannelStop(h)) {
                ++failed;
                continue;
            }
            diffs.push_back((oggSeconds(path) - wall) * 1000);
        }
        std::sort(diffs.begin(), diffs.end());
        const auto within = [&](double ms) {
            return std::count_if(diffs.begin(), diffs.end(), [&](double d) { return std::abs(d) <= ms; });
        };
        if (diffs.empty()) {
            std::printf("length %s: no recording (%d failed)\n", k.name, failed);
            continue;
        }
        std::printf("length %s, %d busy threads, %zu recordings: file - wall median %+.1f ms (%+.1f..%+.1f), "
                    "within 20 ms %ld, within 150 ms %ld, failed %d   goal all within 20 ms\n",
                    k.name, a.loadThreads, diffs.size(), median(diffs), diffs.front(), diffs.back(), long(within(20)),
                    long(within(150)), failed);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Args a;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--cpu-seconds")
            a.cpuSeconds = std::atof(v.c_str());
        else if (k == "--stop-rounds")
            a.stopRounds = std::atoi(v.c_str());
        else if (k == "--stop-spread")
            a.stopSpreadSeconds = std::atof(v.c_str());
        else if (k == "--seed")
            a.seed = unsigned(std::strtoul(v.c_str(), nullptr, 10));
        else if (k == "--long-seconds")
            a.longSeconds = std::atof(v.c_str());
        else if (k == "--mem-seconds")
            a.memSeconds = std::atof(v.c_str());
        else if (k == "--rss-seconds")
            a.rssSeconds = std::atof(v.c_str());
        else if (k == "--load-threads")
            a.loadThreads = std::atoi(v.c_str());
        else if (k == "--length-rounds")
            a.lengthRounds = std::atoi(v.c_str());
        else if (k == "--only")
            a.only = v;
        else if (k == "--dir")
            a.dir = v;
    }
    audio::setBackend(audio::createRealBackend());
    if (!BASS_RecordInit(-1) || !BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::printf("no device (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    auto* real = static_cast<audio::RealBackend*>(audio::backend());
    std::printf("input device \"%s\", %u cores\n", real->inputDeviceName().c_str(),
                std::thread::hardware_concurrency());
    std::fflush(stdout);
    if (want(a, "cpu"))
        benchCpu(a);
    std::fflush(stdout);
    if (want(a, "stop"))
        benchStop(a);
    std::fflush(stdout);
    if (want(a, "long"))
        benchLong(a);
    std::fflush(stdout);
    if (want(a, "mem"))
        benchMem(a);
    std::fflush(stdout);
    if (want(a, "length"))
        benchLength(a);
    if (want(a, "rss"))
        benchRss(a);
    if (want(a, "idle"))
        benchIdle(a);
    BASS_RecordFree();
    BASS_Free();
    audio::setBackend(nullptr);
    return 0;
}
