// The level meter seen from outside the station's process: steps put on the
// sound server's source, the bar's pixels read back from the X display after
// each repaint, and the CPU of a process read from /proc. Run through
// meter-outside.sh, which starts the rig, the X server and the station.
//   feed  --fifo F --log L [--speech RAW] [--seed N]
//         writes the microphone's signal into the server's pipe source F at
//         its real-time pace, in chunks of 10 ms, until killed: 0.6 s of
//         silence and 0.6 s of a 1 kHz tone at -12 dBFS in turn, each moved
//         by up to 90 ms at random so that the steps fall at every point of
//         the capture's period; each step's moment (when the server has read
//         its first sample from the pipe, seen within a millisecond) goes to
//         L as "rise NS" or "fall NS".
//         SIGUSR1 switches to RAW (speech, looped, 6 dB down, no steps),
//         SIGUSR2 back to the steps.
//   watch --window W --log L [--steps N]
//         finds the meter's track in window W (it must show no level then),
//         then after each repaint that touches the bar's middle row reads the
//         row back: a rise shows when the bar first reaches -20 dBFS, a fall
//         when it first draws back from where the tone held it. Prints each
//         step and the median and worst of N rises and N falls.
//   cpu   --pid P --seconds S | --seconds S -- PROGRAM ARGS...
//         CPU of process P (or of PROGRAM, started here and measured from
//         0.5 s after its start), ms per second, with its threads.
#include "barpixels.h"
#include "threaduse.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::monotonicNs;

constexpr int kRate = 44100;
// 10 ms, as the rig's own sources push: smaller chunks would make every
// client of the server wake more often than a microphone makes it.
constexpr int kChunkFrames = 441;
constexpr double kToneAmplitude = 0.25118864315; // -12 dBFS

std::atomic<int> g_signal{0}; // 0 steps, 1 speech

void onSignal(int sig) { g_signal = sig == SIGUSR1 ? 1 : 0; }

void sleepUntil(std::int64_t ns)
{
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
}

int feed(const std::string& fifo, const std::string& logPath, const std::string& speechPath, unsigned seed)
{
    std::vector<std::int16_t> speech;
    if (!speechPath.empty()) {
        std::ifstream in(speechPath, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        speech.resize(raw.size() / 2);
        std::memcpy(speech.data(), raw.data(), speech.size() * 2);
        for (auto& v : speech)
            v = std::int16_t(v / 2);
    }
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGUSR2, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // The server opens the pipe itself (reading and writing), so this open
    // does not wait. A small pipe (93 ms of sound): while the server reads
    // nothing (no one records) the rest is lost, as a microphone's sound
    // is, rather than held up to come in a burst when a recording starts.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(fifo.c_str());
        return 1;
    }
    ::fcntl(fd, F_SETPIPE_SZ, 16384);
    FILE* log = std::fopen(logPath.c_str(), "a");
    if (!log) {
        std::perror(logPath.c_str());
        return 1;
    }
    std::mt19937 rng(seed);
    // Half a cycle in chunks: 0.6 s, moved by up to 90 ms either way.
    auto halfChunks = [&] {
        const double s = 0.6 + std::uniform_real_distribution<double>(-0.09, 0.09)(rng);
        return std::int64_t(s * kRate / kChunkFrames);
    };
    bool tone = false;
    std::int64_t nextStep = halfChunks();
    std::int64_t frame = 0, speechAt = 0;
    std::int16_t chunk[kChunkFrames * 2];
    std::uint64_t written = 0;    // bytes into the pipe so far
    std::int64_t stepAfter = -1;  // bytes written before the pending step's first sample
    bool stepRises = false;
    auto put = [&](const std::int16_t* data, size_t bytes) {
        const char* p = reinterpret_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t w = ::write(fd, p, bytes);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && errno == EAGAIN)
                return true; // full: the server reads nothing now
            if (w <= 0)
                return false;
            written += size_t(w);
            p += w;
            bytes -= size_t(w);
        }
        return true;
    };
    // A lead of 40 ms: a server that takes whole cycles from the pipe
    // (PipeWire: 21 ms) then never finds it short, which would put silence
    // into the tone. The steps are stamped when the server reads them, so
    // what waits in the pipe is not counted as the station's.
    std::memset(chunk, 0, sizeof chunk);
    for (int i = 0; i < 4; ++i)
        put(chunk, sizeof chunk);
    std::int64_t t0 = monotonicNs();
    for (std::int64_t n = 0, due = 0;;) {
        const std::int64_t now = monotonicNs();
        if (stepAfter >= 0) {
            int queued = 0;
            if (::ioctl(fd, FIONREAD, &queued) == 0 && std::int64_t(written) - queued > stepAfter) {
                std::fprintf(log, "%s %lld\n", stepRises ? "rise" : "fall", (long long)now);
                std::fflush(log);
                stepAfter = -1;
            }
        }
        const std::int64_t at = t0 + due * kChunkFrames * 1000000000LL / kRate;
        if (now < at) {
            sleepUntil(std::min(at, now + 1000000));
            continue;
        }
        // Woken late (a loaded machine): the pace starts again from now, as
        // a microphone's clock goes on; nothing is written to catch up.
        if (now > at + 50000000LL) {
            t0 = now;
            due = 0;
        }
        const bool speaking = g_signal == 1 && !speech.empty();
        if (!speaking && n >= nextStep) {
            tone = !tone;
            nextStep = n + halfChunks();
            stepAfter = std::int64_t(written);
            stepRises = tone;
        }
        for (int i = 0; i < kChunkFrames; ++i, ++frame) {
            std::int16_t v = 0;
            if (speaking)
                v = speech[size_t(speechAt++ % std::int64_t(speech.size()))];
            else if (tone)
                v = std::int16_t(std::lround(kToneAmplitude * 32767 * std::sin(2 * M_PI * 1000 * double(frame) / kRate)));
            chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        if (!put(chunk, sizeof chunk))
            return 1;
        ++n;
        ++due;
    }
}

struct X {
    xcb_connection_t* c = nullptr;
    xcb_window_t w = 0;

    std::vector<std::uint32_t> pixels(int x, int y, int width, int height)
    {
        std::vector<std::uint32_t> out;
        auto* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                             std::uint16_t(height), ~0u),
            nullptr);
        if (!r)
            return out;
        const int n = xcb_get_image_data_length(r) / 4;
        if (n >= width * height) {
            out.resize(size_t(width) * size_t(height));
            std::memcpy(out.data(), xcb_get_image_data(r), out.size() * 4);
        }
        std::free(r);
        return out;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Step {
    bool rise;
    std::int64_t ns;
};

int watch(xcb_window_t window, const std::string& logPath, int steps)
{
    X x;
    x.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x.c)) {
        std::fprintf(stderr, "watch: no X display\n");
        return 1;
    }
    x.w = window;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_damage_id);
    if (!ext || !ext->present) {
        std::fprintf(stderr, "watch: the X server has no DAMAGE\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(x.c, xcb_damage_query_version(x.c, 1, 1), nullptr));

    // The track, while the meter shows no level (the feed's silence).
    bench::TrackBox box;
    for (int tries = 0; tries < 200 && !box.found(); ++tries) {
        auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
        if (g) {
            const int gw = g->width, gh = g->height;
            std::free(g);
            const auto all = x.pixels(0, 0, gw, gh);
            if (!all.empty())
                box = bench::findTrack(gw, gh, [&](int px, int py) { return all[size_t(py * gw + px)] & 0xffffff; });
        }
        if (!box.found())
            usleep(50000);
    }
    if (!box.found()) {
        std::fprintf(stderr, "watch: no level meter in window 0x%x\n", window);
        return 1;
    }
    const int rowY = box.y + box.h / 2;
    const int threshold = int(std::lround(box.w * 40.0 / 60.0)); // -20 dBFS
    std::printf("watch: the bar at x %d..%d, y %d..%d; -20 dBFS at %d px\n", box.x, box.x + box.w - 1, box.y,
                box.y + box.h - 1, threshold);

    const xcb_damage_damage_t damage = xcb_generate_id(x.c);
    xcb_damage_create(x.c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(x.c);
    const std::uint8_t notifyType = ext->first_event + XCB_DAMAGE_NOTIFY;

    std::vector<std::pair<std::int64_t, int>> seen; // when a repaint was read, the bar's length
    std::vector<Step> log;
    const std::int64_t started = monotonicNs();
    FILE* in = std::fopen(logPath.c_str(), "r");
    if (!in) {
        std::perror(logPath.c_str());
        return 1;
    }
    auto readLog = [&] {
        char line[128];
        clearerr(in);
        while (std::fgets(line, sizeof line, in)) {
            char kind[8];
            long long ns;
            // Steps from before the meter was found have no repaints to read.
            if (std::sscanf(line, "%7s %lld", kind, &ns) == 2 && ns > started + 200000000LL)
                log.push_back({std::strcmp(kind, "rise") == 0, ns});
        }
    };
    const int fd = xcb_get_file_descriptor(x.c);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
        std::int64_t first = 0;
        bool ours = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) {
            if ((e->response_type & 0x7f) == notifyType) {
                const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                if (!first)
                    first = monotonicNs();
                ours = ours || (d->area.y <= rowY && rowY < d->area.y + d->area.height &&
                                d->area.x < box.x + box.w && box.x < d->area.x + d->area.width);
            }
            std::free(e);
        }
        if (xcb_connection_has_error(x.c)) {
            std::fprintf(stderr, "watch: the X connection broke\n");
            return 1;
        }
        if (ours) {
            const auto row = x.pixels(box.x, rowY, box.w, 1);
            if (!row.empty())
                seen.emplace_back(first, bench::barLength(row.data(), box.w));
        }
        readLog();
        // Every step wanted, and the one after it, has had a second to show.
        if (log.size() > size_t(2 * steps + 2) && monotonicNs() > log[size_t(2 * steps + 2)].ns + 1000000000LL)
            break;
        if (monotonicNs() - started > std::int64_t(steps) * 4 * 1000000000LL) {
            std::fprintf(stderr, "watch: the feed's steps did not come (%zu)\n", log.size());
            break;
        }
    }

    std::vector<double> rises, falls;
    int missed = 0;
    for (size_t k = 0; k < log.size(); ++k) {
        const Step& s = log[k];
        const std::int64_t until = k + 1 < log.size() ? log[k + 1].ns : s.ns + 1000000000LL;
        // The bar as the last repaint before the step left it.
        int before = -1;
        for (const auto& [t, len] : seen)
            if (t < s.ns)
                before = len;
        if (before < 0)
            continue;
        if (s.rise && before >= threshold)
            continue; // the silence before it was not long enough to show
        double ms = -1;
        for (const auto& [t, len] : seen) {
            if (t < s.ns || t >= until)
                continue;
            if (s.rise ? len >= threshold : len <= before - 3) {
                ms = double(t - s.ns) / 1e6;
                break;
            }
        }
        auto& list = s.rise ? rises : falls;
        if (int(list.size()) >= steps)
            continue;
        if (ms < 0) {
            ++missed;
            continue;
        }
        list.push_back(ms);
    }
    auto line = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-5s %zu steps: median %.0f ms, worst %.0f ms, best %.0f ms  [", what, v.size(), median(v),
                    v.empty() ? 0 : v.back(), v.empty() ? 0 : v.front());
        for (double d : v)
            std::printf(" %.0f", d);
        std::printf(" ]\n");
    };
    line("rise", rises);
    line("fall", falls);
    std::vector<double> both = rises;
    both.insert(both.end(), falls.begin(), falls.end());
    line("both", both);
    std::printf("repaints read: %zu, %.1f a second; steps not seen: %d\n", seen.size(),
                double(seen.size()) / (double(monotonicNs() - started) / 1e9), missed);
    xcb_disconnect(x.c);
    return 0;
}

int cpu(pid_t pid, double seconds, char** program)
{
    bool spawned = false;
    if (program && program[0]) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const bool ok = posix_spawnp(&pid, program[0], &fa, nullptr, program, environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (!ok) {
            std::fprintf(stderr, "cpu: cannot start %s\n", program[0]);
            return 1;
        }
        spawned = true;
        usleep(500000);
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto threads = bench::usePerSecondWhile(proc, [&] { usleep(useconds_t(seconds * 1e6)); });
    if (spawned) {
        kill(pid, SIGINT);
        int st;
        waitpid(pid, &st, 0);
    }
    std::printf("cpu %.3f ms/s threads:", bench::totalCpu(threads) * 1000);
    for (const auto& [name, u] : threads)
        if (u.cpu > 0.00001)
            std::printf(" %s %.2f (%.0f/s)", name.c_str(), u.cpu * 1000, u.wakes);
    std::printf("\n");
    return threads.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: meter_sight feed|watch|cpu OPTIONS (see the source's head)\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::string fifo, log, speech;
    unsigned seed = 1;
    long window = 0;
    int steps = 30;
    pid_t pid = 0;
    double seconds = 10;
    char** program = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--") {
            program = argv + i + 1;
            break;
        }
        if (i + 1 >= argc)
            break;
        const std::string v = argv[++i];
        if (k == "--fifo")
            fifo = v;
        else if (k == "--log")
            log = v;
        else if (k == "--speech")
            speech = v;
        else if (k == "--seed")
            seed = unsigned(std::atoi(v.c_str()));
        else if (k == "--window")
            window = std::strtol(v.c_str(), nullptr, 0);
        else if (k == "--steps")
            steps = std::max(1, std::atoi(v.c_str()));
        else if (k == "--pid")
            pid = pid_t(std::atoi(v.c_str()));
        else if (k == "--seconds")
            seconds = std::atof(v.c_str());
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (mode == "feed" && !fifo.empty() && !log.empty())
        return feed(fifo, log, speech, seed);
    if (mode == "watch" && window && !log.empty())
        return watch(xcb_window_t(window), log, steps);
    if (mode == "cpu" && (pid > 0 || program))
        return cpu(pid, seconds, program);
    std::fprintf(stderr, "meter_sight: bad arguments (see the source's head)\n");
    return 2;
}
