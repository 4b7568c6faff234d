// A power cut in the middle of an answer: the recording process and its
// encoder are SIGKILLed together at a random moment, and the file's playable
// length is set against the sound the recording had been given up to then.
// Two recordings run side by side in every round, on the same signal:
//   before  the encoder writes its own file (oggenc -o PATH: its 4 KiB stdio
//           buffer and the page it is making are lost)
//   after   the encoder feed: the station opens the file and the encoder
//           writes it unbuffered on its standard output
// Each child stands in for the recording: it appends the signal in 0.1 s
// blocks at real-time pace and tells the parent after each block. No sound
// device is needed; oggenc is.
//   powercut_bench [--rounds N] [--seed N] [--dir D] [--from S] [--to S]
#include "audio/encoder.h"
#include "audio/encoderfeed.h"
#include "audio/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr DWORD kRate = 44100;
constexpr size_t kBlockFrames = 4410;

// The rig's two tones, or noise at speech's level (which encodes to about
// four times the bytes a second).
std::vector<int16_t> signalBlock(const std::string& kind, size_t first, std::mt19937& noise)
{
    std::vector<int16_t> v(kBlockFrames * 2);
    std::normal_distribution<double> n(0.0, 3000.0);
    for (size_t i = 0; i < kBlockFrames; ++i) {
        const double t = double(first + i) / kRate;
        if (kind == "tones") {
            v[2 * i] = int16_t(16000 * std::sin(2 * M_PI * 440 * t));
            v[2 * i + 1] = int16_t(16000 * std::sin(2 * M_PI * 880 * t));
        } else {
            v[2 * i] = int16_t(std::clamp(n(noise), -32000.0, 32000.0));
            v[2 * i + 1] = int16_t(std::clamp(n(noise), -32000.0, 32000.0));
        }
    }
    return v;
}

int child(const std::string& mode, const std::string& kind, const std::string& path)
{
    const EncoderArgs args{"oggenc", "-o", path, "-"};
    std::unique_ptr<audio::EncoderProcess> own;
    std::unique_ptr<audio::EncoderFeed> feed;
    int error = 0;
    pid_t pid = -1;
    if (mode == "before") {
        own = audio::EncoderProcess::start(args, error);
        if (!own)
            return 1;
        const auto header = audio::wavHeader(kRate, 2, 16);
        own->write(header.data(), header.size(), 1s);
        pid = own->pid();
    } else {
        // "after-nosync": the same without the syncs each second, for the
        // feed thread's CPU beside the station's own.
        audio::EncoderFeedTimes times;
        if (mode == "after-nosync")
            times.syncEvery = std::chrono::hours(1);
        feed = std::make_unique<audio::EncoderFeed>(kRate, 2, times);
        feed->run([](const audio::EncoderFeed::Result&) {});
        if (feed->attach(args) != BASS_OK)
            return 1;
        pid = feed->pid();
    }
    std::printf("pid %d\n", int(pid));
    std::fflush(stdout);
    std::mt19937 noise(1);
    const auto t0 = Clock::now();
    for (size_t b = 0;; ++b) {
        const auto block = signalBlock(kind, b * kBlockFrames, noise);
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
        if (own)
            own->write(bytes, block.size() * 2, 1s);
        else
            feed->append(bytes, block.size() * 2);
        std::printf("frames %zu\n", (b + 1) * kBlockFrames);
        std::fflush(stdout);
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * (b + 1)));
    }
}

struct Running {
    pid_t child = -1, encoder = -1;
    int out = -1;
    std::string path, buffered;
    std::uint64_t frames = 0;
};

bool spawnChild(const char* self, const std::string& mode, const std::string& kind, Running& r)
{
    int p[2];
    if (::pipe(p) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    const char* argv[] = {self, "--child", mode.c_str(), kind.c_str(), r.path.c_str(), nullptr};
    const int rc = ::posix_spawn(&r.child, self, &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    r.out = p[0];
    return rc == 0;
}

// Reads what the child said so far (waiting up to ms for the first line).
void readLines(Running& r, int ms)
{
    char buf[4096];
    pollfd pfd{r.out, POLLIN, 0};
    while (::poll(&pfd, 1, ms) > 0) {
        const ssize_t n = ::read(r.out, buf, sizeof buf);
        if (n <= 0)
            break;
        r.buffered.append(buf, size_t(n));
        size_t nl;
        while ((nl = r.buffered.find('\n')) != std::string::npos) {
            const std::string line = r.buffered.substr(0, nl);
            r.buffered.erase(0, nl + 1);
            int pid = 0;
            unsigned long long f = 0;
            if (std::sscanf(line.c_str(), "pid %d", &pid) == 1)
                r.encoder = pid;
            else if (std::sscanf(line.c_str(), "frames %llu", &f) == 1)
                r.frames = f;
        }
        ms = 0;
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--child")
        return child(argv[2], argv[3], argv[4]);
    int rounds = 10;
    unsigned seed = 7;
    double from = 3, to = 8;
    std::string dir = std::filesystem::temp_directory_path() / "zult-powercut";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--rounds")
            rounds = std::atoi(v.c_str());
        else if (k == "--seed")
            seed = unsigned(std::strtoul(v.c_str(), nullptr, 10));
        else if (k == "--dir")
            dir = v;
        else if (k == "--from")
            from = std::atof(v.c_str());
        else if (k == "--to")
            to = std::atof(v.c_str());
    }
    std::filesystem::create_directories(dir);
    // The killed children's encoders come back to us to be reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> when(from, to);
    const char* modes[] = {"before", "after"};
    for (const std::string kind : {"tones", "noise"}) {
        std::vector<double> lost[2];
        for (int round = 0; round < rounds; ++round) {
            Running r[2];
            for (int m = 0; m < 2; ++m) {
                r[m].path = dir + "/" + kind + "-" + modes[m] + ".ogg";
                std::filesystem::remove(r[m].path);
                if (!spawnChild(argv[0], modes[m], kind, r[m])) {
                    std::printf("cannot start a child\n");
                    return 1;
                }
            }
            const auto cut = Clock::now() +
                             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(when(rng)));
            while (Clock::now() < cut)
                for (auto& x : r)
                    readLines(x, 5);
            // The power goes: everything at once, the encoders first.
            for (auto& x : r)
                if (x.encoder > 0)
                    ::kill(x.encoder, SIGKILL);
            for (auto& x : r)
                ::kill(x.child, SIGKILL);
            for (int m = 0; m < 2; ++m) {
                readLines(r[m], 50); // what it had said before it died
                ::close(r[m].out);
                while (::waitpid(-1, nullptr, 0) > 0) { }
                const std::int64_t kept = std::max<std::int64_t>(audio::playableFrames(r[m].path), 0);
                lost[m].push_back((double(r[m].frames) - double(kept)) / kRate);
            }
            std::printf("%s round %d: given %.2f / %.2f s, lost before %.2f s, after %.2f s\n", kind.c_str(), round + 1,
                        double(r[0].frames) / kRate, double(r[1].frames) / kRate, lost[0].back(), lost[1].back());
            std::fflush(stdout);
        }
        auto range = [](const std::vector<double>& v) {
            return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        };
        const auto [b0, b1] = range(lost[0]);
        const auto [a0, a1] = range(lost[1]);
        std::printf("%s: lost at a power cut, median of %d: before %.2f s (%.2f..%.2f), after %.2f s (%.2f..%.2f), "
                    "after/before %.2f\n",
                    kind.c_str(), rounds, median(lost[0]), b0, b1, median(lost[1]), a0, a1,
                    median(lost[1]) / std::max(median(lost[0]), 1e-9));
        std::fflush(stdout);
    }
    return 0;
}
