// Playback of an answer, one path per process (ZULT_SERVER_PLAYBACK=0: through
// PortAudio and the server's ALSA plugin, else the server's own stream): the time from the play call to the first sound
// on the default sink, read back through that sink's monitor with the server's own capture stamps, and the process's
// CPU per second of playback (no monitor open then). playback-bench.sh runs both paths side by side.
//   playback_bench FILE.ogg [ROUNDS] [CPU_SECONDS]
#include "audio/audiolib.h"
#include "audio/realbackend.h"
#include "audio/soundserver.h"
#include "audio/soundsystem.h"
#include "threaduse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool waitStopped(HSTREAM s, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (BASS_ChannelIsActive(s) != BASS_ACTIVE_STOPPED)
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: playback_bench FILE.ogg [ROUNDS] [CPU_SECONDS]\n");
        return 2;
    }
    const std::string file = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int cpuRounds = argc > 3 ? std::atoi(argv[3]) : 3;
    audio::setBackend(audio::createRealBackend());
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output device: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    const HSTREAM s = BASS_StreamCreateFile(false, file, 0, 0, 0);
    if (!s) {
        std::fprintf(stderr, "cannot open %s: %d\n", file.c_str(), BASS_ErrorGetCode());
        return 1;
    }
    auto server = audio::sound::ServerConnection::get();
    const auto devices = server ? server->devices(std::chrono::seconds(2)) : audio::sound::ServerDevices{};
    if (!devices.answered) {
        std::fprintf(stderr, "no sound server to listen on\n");
        return 1;
    }
    // The first sound: the capture stamp of the monitor's first frame that
    // is not silence.
    std::atomic<std::int64_t> firstSound{0};
    audio::sound::RecordStream::Callbacks events;
    events.block = [&](const void* data, std::size_t frames, std::int64_t firstNs) {
        if (!data || firstSound.load() != 0)
            return;
        const auto* p = static_cast<const std::int16_t*>(data);
        for (std::size_t i = 0; i < frames * 2; ++i)
            if (p[i] != 0) {
                firstSound.store(firstNs + std::int64_t(double(i / 2) * 1e9 / 44100));
                return;
            }
    };
    std::vector<double> latencies;
    {
        audio::sound::RecordOpenError why{};
        auto monitor = audio::sound::ServerConnection::record(server, devices.defaultSink + ".monitor", 44100, 2, 0.005,
                                                              events, std::chrono::seconds(2), why);
        if (!monitor) {
            std::fprintf(stderr, "cannot listen on %s.monitor\n", devices.defaultSink.c_str());
            return 1;
        }
        for (int r = 0; r < rounds; ++r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // silence between
            firstSound.store(0);
            const std::int64_t t0 = bench::monotonicNs();
            if (!BASS_ChannelPlay(s, true)) {
                std::fprintf(stderr, "play failed: %d\n", BASS_ErrorGetCode());
                return 1;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (firstSound.load() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            BASS_ChannelStop(s);
            if (firstSound.load() != 0)
                latencies.push_back(double(firstSound.load() - t0) / 1e6);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // CPU over whole plays of the file, nothing listening in this process.
    double played = 0, cpu = 0;
    for (int r = 0; r < cpuRounds; ++r) {
        const double c0 = cpuSeconds();
        const std::int64_t t0 = bench::monotonicNs();
        BASS_ChannelPlay(s, true);
        if (!waitStopped(s, std::chrono::seconds(120)))
            return 1;
        cpu += cpuSeconds() - c0;
        played += double(bench::monotonicNs() - t0) / 1e9;
    }
    const auto at = [&](double q) {
        return latencies.empty() ? -1.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    std::printf("%s: open->first sound median %.1f ms, worst %.1f ms (%zu of %d); CPU %.2f ms per s of playback\n",
                audio::sound::serverDevice(audio::sound::Direction::Output) ? "server" : "alsa  ", at(0.5), at(1.0),
                latencies.size(), rounds, 1000 * cpu / played);
    BASS_StreamFree(s);
    BASS_Free();
    audio::setBackend(nullptr);
    return 0;
}
