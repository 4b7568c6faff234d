// The level meter on a real (virtual) device, side by side with the bare tool
// in the same run. The microphone plays steps: 0.5 s of silence, then 0.5 s
// of a 1 kHz tone at -12 dBFS, again and again.
//   cpu      CPU of this process per second of audio while recording, the
//            meter shown and refreshed (and, for comparison, not shown), next
//            to arecord on the same device; where our time goes, by thread
//   latency  from a step's first frame (by the device's frame clock) until
//            the meter's value crosses -20 dBFS, over 20 steps
//   verdict  the silence verdict after a stop, against the stop itself
// Run through run.sh, which starts a virtual device of its own.
#include "audio/audiolib.h"
#include "audio/encoder.h"
#include "audio/levels.h"
#include "benchrecording.h"
#include "ui/levelmeter.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::cpuOf;
using bench::cpuSelf;
using bench::startRecording;

constexpr int kRate = 44100;
constexpr double kLeadSeconds = 1.0;
constexpr double kStepSeconds = 1.0; // half silence, half tone

std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU seconds of each thread of this process, by name.
std::map<std::string, double> threadCpu()
{
    std::map<std::string, double> out;
    const long tick = sysconf(_SC_CLK_TCK);
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm"), stat(base + "/stat");
        std::string name, line;
        std::getline(comm, name);
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::vector<std::string> f;
        size_t at = close + 2;
        while (at < line.size()) {
            const size_t sp = line.find(' ', at);
            f.push_back(line.substr(at, sp - at));
            if (sp == std::string::npos)
                break;
            at = sp + 1;
        }
        if (f.size() > 12)
            out[name] += double(std::stoll(f[11]) + std::stoll(f[12])) / double(tick);
    }
    closedir(d);
    return out;
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The meter as the screens show it, reading the running recording.
struct ShownMeter {
    ui::LevelMeter meter{Qt::Horizontal};
    explicit ShownMeter(HRECORD h)
    {
        meter.setSource([h]() -> std::optional<ui::LevelMeter::Reading> {
            audio::LiveLevels l;
            if (!audio::liveLevels(h, l) || l.blocks == 0)
                return std::nullopt;
            return ui::LevelMeter::Reading{l.block.fastRmsDbfs(), l.block.peakDbfs()};
        });
        meter.resize(256, 30);
        meter.show();
    }
};

double arecordCpuPerSecond(double seconds)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"arecord", "-q", "-D", "default", "-f",  "S16_LE", "-r",
                          "44100",   "-c", "2",  "-t",      "raw", nullptr};
    pid_t pid = -1;
    const std::string prog = audio::findProgram("arecord");
    const bool ok = posix_spawn(&pid, prog.c_str(), &fa, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!ok)
        return -1;
    const auto t0 = monotonicNs();
    runFor(seconds + 0.5);
    kill(pid, SIGINT);
    int st;
    rusage u{};
    wait4(pid, &st, 0, &u);
    const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    return cpu / (double(monotonicNs() - t0) / 1e9);
}

void benchCpu(const std::string& dir, double seconds)
{
    double ours[2] = {};
    std::map<std::string, double> threads;
    for (int withMeter = 0; withMeter < 2; ++withMeter) {
        const HRECORD h = startRecording(dir + "/cpu.ogg");
        if (!h) {
            std::printf("cpu: could not start (%d)\n", BASS_ErrorGetCode());
            return;
        }
        std::unique_ptr<ShownMeter> shown;
        if (withMeter)
            shown = std::make_unique<ShownMeter>(h);
        runFor(0.5); // past the start-up
        const auto before = threadCpu();
        const double c0 = cpuSelf();
        const auto t0 = monotonicNs();
        runFor(seconds);
        ours[withMeter] = (cpuSelf() - c0) / (double(monotonicNs() - t0) / 1e9);
        if (withMeter) {
            for (const auto& [name, cpu] : threadCpu())
                threads[name] = cpu - (before.count(name) ? before.at(name) : 0.0);
        }
        shown.reset();
        BASS_ChannelStop(h);
    }
    const double bare = arecordCpuPerSecond(seconds);
    std::printf(
        "cpu   ours with the meter %.3f%% of a core (%.2f ms per s of audio) | without %.3f%% | arecord %.3f%% | "
        "ratio with meter %.2f, without %.2f   goal <= 1.2\n",
        ours[1] * 100, ours[1] * 1000, ours[0] * 100, bare * 100, ours[1] / bare, ours[0] / bare);
    std::printf("      by thread, with the meter (ms per s of audio):");
    for (const auto& [name, cpu] : threads)
        if (cpu > 0)
            std::printf(" %s %.2f", name.c_str(), cpu * 1000 / seconds);
    std::printf("\n");
}

void benchLatency(const std::string& dir, int steps)
{
    const HRECORD h = startRecording(dir + "/latency.ogg");
    if (!h) {
        std::printf("latency: could not start (%d)\n", BASS_ErrorGetCode());
        return;
    }
    ShownMeter shown(h);
    std::vector<std::pair<std::int64_t, double>> seen;
    QObject::connect(&shown.meter, &ui::LevelMeter::refreshed,
                     [&](double rms) { seen.emplace_back(monotonicNs(), rms); });
    // Beside the meter: when each block of the device reaches us (polled
    // every millisecond), to tell the device's part from the meter's.
    std::vector<std::pair<std::int64_t, audio::LiveLevels>> blocks;
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        std::uint64_t n = 0;
        while (polling) {
            audio::LiveLevels l;
            if (audio::liveLevels(h, l) && l.blocks != n) {
                n = l.blocks;
                blocks.emplace_back(monotonicNs(), l);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    audio::LiveLevels last;
    runFor(kLeadSeconds + kStepSeconds * (steps + 1));
    polling = false;
    poller.join();
    audio::liveLevels(h, last);
    BASS_ChannelStop(h);

    // The device's clock, read near each step: the delivery with the least
    // delay in the seconds around it tells when its frames were captured (a
    // device's rate is not exactly the system clock's, so one reading for the
    // whole run would drift by tens of milliseconds).
    auto captureNsOf = [&](double frame) {
        const double around = 1.5 * kRate;
        double base = 1e300;
        for (const auto& [t, l] : blocks)
            if (std::fabs(double(l.deviceFrames) - frame) < around)
                base = std::min(base, double(t) - double(l.deviceFrames) * 1e9 / kRate);
        return base + frame * 1e9 / kRate;
    };
    (void)last;
    std::vector<double> ms, deviceMs, blockMs;
    for (size_t i = 1; i < blocks.size(); ++i)
        blockMs.push_back(double(blocks[i].first - blocks[i - 1].first) / 1e6);
    for (int k = 0; k < steps + 1; ++k) {
        const double stepAt = captureNsOf((kLeadSeconds + kStepSeconds * k + kStepSeconds / 2) * kRate);
        for (const auto& [t, l] : blocks)
            if (double(t) >= stepAt && l.block.fastRmsDbfs() >= -20) {
                deviceMs.push_back((double(t) - stepAt) / 1e6);
                break;
            }
    }
    for (int k = 0; k < steps + 1; ++k) {
        const double stepNs = captureNsOf((kLeadSeconds + kStepSeconds * k + kStepSeconds / 2) * kRate);
        const double endNs = stepNs + kStepSeconds / 2 * 1e9;
        for (const auto& [t, rms] : seen)
            if (double(t) >= stepNs && double(t) < endNs && rms >= -20) {
                ms.push_back((double(t) - stepNs) / 1e6);
                break;
            }
    }
    // The first step may fall before the recording was released.
    if (int(ms.size()) > steps)
        ms.erase(ms.begin());
    std::sort(ms.begin(), ms.end());
    std::printf(
        "meter silence -> -12 dBFS tone, until the meter crosses -20 dBFS, %zu steps: median %.0f ms, worst %.0f "
        "ms, best %.0f ms   goal median <= 100, worst <= 150\n",
        ms.size(), median(ms), ms.empty() ? 0 : ms.back(), ms.empty() ? 0 : ms.front());
    std::sort(deviceMs.begin(), deviceMs.end());
    std::printf("      of which the device: a block over -20 dBFS reaches us after median %.0f ms (worst %.0f); blocks "
                "come every %.0f ms (median)\n",
                median(deviceMs), deviceMs.empty() ? 0 : deviceMs.back(), median(blockMs));
}

void benchVerdict(const std::string& dir, int rounds)
{
    std::vector<double> stopMs, verdictUs;
    int silent = 0;
    for (int i = 0; i < rounds; ++i) {
        const HRECORD h = startRecording(dir + "/verdict.ogg");
        if (!h)
            return;
        runFor(0.6 + 0.05 * (i % 7));
        const auto t0 = monotonicNs();
        BASS_ChannelStop(h);
        const auto t1 = monotonicNs();
        audio::RecordingReport r;
        const bool known = audio::recordingReport(h, r);
        silent += known && levels::isSilent(r.levels);
        const auto t2 = monotonicNs();
        stopMs.push_back(double(t1 - t0) / 1e6);
        verdictUs.push_back(double(t2 - t1) / 1e3);
    }
    std::printf("verdict after the stop: median %.1f us (worst %.1f us) | the stop itself: median %.1f ms | %d of %d "
                "silent\n",
                median(verdictUs), *std::max_element(verdictUs.begin(), verdictUs.end()), median(stopMs), silent,
                rounds);
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir = "/tmp", only = "cpu,latency,verdict";
    double cpuSeconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--dir")
            dir = v;
        else if (k == "--only")
            only = v;
        else if (k == "--cpu-seconds")
            cpuSeconds = std::atof(v.c_str());
    }
    auto want = [&](const char* w) { return ("," + only + ",").find(std::string(",") + w + ",") != std::string::npos; };

    // The steps on the microphone, long enough for every phase.
    {
        const double total = kLeadSeconds + 3 * cpuSeconds + 60;
        std::vector<std::int16_t> s(size_t(total * kRate) * 2, 0);
        const double amp = std::pow(10.0, -12.0 / 20.0) * 32767;
        for (size_t i = size_t(kLeadSeconds * kRate); i < s.size() / 2; ++i) {
            const double t = double(i) / kRate - kLeadSeconds;
            if (std::fmod(t, kStepSeconds) >= kStepSeconds / 2)
                s[2 * i] = s[2 * i + 1] = std::int16_t(
                    std::lround(amp * std::sin(2 * M_PI * 1000 * double(i) / kRate)));
        }
        std::ofstream(dir + "/steps.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
        std::ofstream(dir + "/asound.conf")
            << "pcm.!default { type asym capture.pcm { type file slave.pcm { type pulse device \"vmic\" } infile \""
            << dir << "/steps.raw\" file \"/dev/null\" format \"raw\" } playback.pcm { type pulse device \"vout\" } }\n"
            << "ctl.!default { type pulse }\n";
        setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    audio::setBackend(audio::createRealBackend());
    if (!BASS_RecordInit(-1)) {
        std::printf("no device (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    if (want("cpu"))
        benchCpu(dir, cpuSeconds);
    std::fflush(stdout);
    if (want("latency"))
        benchLatency(dir, 20);
    std::fflush(stdout);
    if (want("verdict"))
        benchVerdict(dir, 20);
    BASS_RecordFree();
    audio::setBackend(nullptr);
    return 0;
}
