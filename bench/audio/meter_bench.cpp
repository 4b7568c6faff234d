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
#include "levels/levels.h"
#include "benchrecording.h"
#include "threaduse.h"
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
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::startRecording;

constexpr int kRate = 44100;
constexpr double kLeadSeconds = 1.0;
constexpr double kStepSeconds = 1.0; // half silence, half tone

using bench::monotonicNs;
using bench::ThreadUses;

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
        meter.setSource(
            [h]() -> std::optional<ui::LevelMeter::Reading> {
                audio::LiveLevels l;
                if (!audio::liveLevels(h, l) || l.blocks == 0)
                    return std::nullopt;
                return ui::LevelMeter::Reading{l.block.fastRmsDbfs(), l.block.peakDbfs()};
            },
            audio::levelWakeFd());
        meter.resize(256, 30);
        meter.show();
    }
};

// arecord's CPU per second of audio, its threads' share in threads: measured
// as ours is, from 0.5 s after the start (what both spend to start is left
// out of both).
double arecordCpuPerSecond(double seconds, ThreadUses& threads)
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
    const std::string proc = "/proc/" + std::to_string(pid);
    runFor(0.5);
    threads = bench::usePerSecondWhile(proc, [&] { runFor(seconds); });
    kill(pid, SIGINT);
    int st;
    waitpid(pid, &st, 0);
    return bench::totalCpu(threads);
}

// The microphone's signal for the next device opened: the ALSA
// configuration reads the file this link names.
void playOnMicrophone(const std::string& dir, const std::string& file)
{
    const std::string link = dir + "/signal.raw";
    ::unlink(link.c_str());
    if (::symlink(file.c_str(), link.c_str()) != 0)
        std::perror("symlink");
}

void benchCpu(const std::string& dir, double seconds, int rounds, bool speech)
{
    // Each round runs every phase once, one after the other, so a change of
    // load on the machine falls on all of them alike.
    enum Phase { Bare, Meter, Speech, Arecord, kPhases };
    const char* names[kPhases] = {"recording alone", "meter, steps", "meter, speech", "arecord"};
    std::vector<double> cpu[kPhases];
    std::map<std::string, std::vector<double>> threadCpu[kPhases], threadWakes[kPhases];
    std::vector<double> ratio[kPhases];
    for (int round = 0; round < rounds; ++round) {
        double got[kPhases] = {};
        for (int phase = 0; phase < kPhases; ++phase) {
            if (phase == Speech && !speech)
                continue;
            playOnMicrophone(dir, phase == Speech ? "speech.raw" : "steps.raw");
            ThreadUses threads;
            if (phase == Arecord) {
                got[phase] = arecordCpuPerSecond(seconds, threads);
            } else {
                const HRECORD h = startRecording(dir + "/cpu.ogg");
                if (!h) {
                    std::printf("cpu: could not start (%d)\n", BASS_ErrorGetCode());
                    return;
                }
                std::unique_ptr<ShownMeter> shown;
                if (phase != Bare)
                    shown = std::make_unique<ShownMeter>(h);
                runFor(0.5); // past the start-up
                threads = bench::usePerSecondWhile("/proc/self", [&] { runFor(seconds); });
                got[phase] = bench::totalCpu(threads);
                shown.reset();
                BASS_ChannelStop(h);
            }
            cpu[phase].push_back(got[phase]);
            for (const auto& [name, u] : threads) {
                threadCpu[phase][name].push_back(u.cpu);
                threadWakes[phase][name].push_back(u.wakes);
            }
        }
        for (int phase = 0; phase < Arecord; ++phase)
            if (got[phase] > 0 && got[Arecord] > 0)
                ratio[phase].push_back(got[phase] / got[Arecord]);
    }
    auto range = [](std::vector<double> v, double scale) {
        std::sort(v.begin(), v.end());
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f)", median(v) * scale, v.front() * scale, v.back() * scale);
        return std::string(buf);
    };
    std::printf("cpu   ms of CPU per s of audio, median (range) of %d rounds of %.0f s, phases in turn:\n", rounds,
                seconds);
    for (int phase = 0; phase < kPhases; ++phase) {
        if (cpu[phase].empty())
            continue;
        std::printf("      %-16s %s", names[phase], range(cpu[phase], 1000).c_str());
        if (phase != Arecord)
            std::printf("   ratio to arecord %s%s", range(ratio[phase], 1).c_str(),
                        phase == Bare ? "" : "   goal <= 1.2");
        std::printf("\n        by thread, ms/s (wake-ups/s):");
        for (const auto& [name, v] : threadCpu[phase])
            if (median(v) > 0.00001)
                std::printf(" %s %.2f (%.0f)", name.c_str(), median(v) * 1000, median(threadWakes[phase][name]));
        std::printf("\n");
    }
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
    std::string speechFile;
    double cpuSeconds = 6;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--dir")
            dir = v;
        else if (k == "--only")
            only = v;
        else if (k == "--cpu-seconds")
            cpuSeconds = std::atof(v.c_str());
        else if (k == "--rounds")
            rounds = std::max(1, std::atoi(v.c_str()));
        else if (k == "--speech")
            speechFile = v;
    }
    auto want = [&](const char* w) { return ("," + only + ",").find(std::string(",") + w + ",") != std::string::npos; };

    // The steps on the microphone, long enough for every phase.
    {
        const double total = kLeadSeconds + cpuSeconds + 60;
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
            << dir
            << "/signal.raw\" file \"/dev/null\" format \"raw\" } playback.pcm { type pulse device \"vout\" } }\n"
            << "ctl.!default { type pulse }\n";
        setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
        playOnMicrophone(dir, "steps.raw");
    }
    // Speech as a participant gives it (the voice looped, its pauses
    // included, 6 dB down): the meter moves all the time, where the steps
    // leave it still half of the time.
    bool speech = false;
    if (!speechFile.empty()) {
        std::ifstream in(speechFile, std::ios::binary);
        const std::string voice((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t n = voice.size() / 2;
        if (n > 0) {
            std::vector<std::int16_t> s(size_t((cpuSeconds + 2) * kRate) * 2);
            for (size_t i = 0; i < s.size(); ++i) {
                std::int16_t v;
                std::memcpy(&v, voice.data() + 2 * (i % n), 2);
                s[i] = std::int16_t(v / 2);
            }
            std::ofstream(dir + "/speech.raw", std::ios::binary)
                .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
            speech = true;
        } else {
            std::printf("no speech in %s: the meter's CPU is measured on the steps alone\n", speechFile.c_str());
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    audio::setBackend(audio::createRealBackend());
    if (!BASS_RecordInit(-1)) {
        std::printf("no device (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    if (want("cpu"))
        benchCpu(dir, cpuSeconds, rounds, speech);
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
