// Feeds a sound server's pipe source as a microphone delivers: raw 44.1 kHz
// stereo s16le from a file, in a loop, in 10 ms blocks, each written once its
// time is over (never ahead of time), on one absolute schedule so the pace
// does not drift with the writes' own delays.
//   paced-feed FIFO FILE
// SIGHUP: FILE is read again and played from its start at the next block (a
// test puts its signal in place, renamed over, and has it start at once).
// Ends when the source's reader goes (SIGPIPE), or on SIGTERM.
//
// Behind its schedule (the server not reading, this process not run) it
// catches up with what is due, as a device hands over what it captured
// meanwhile; beyond what a device's buffer holds the rest is lost, as an
// overrun loses it.
//
// Standalone on purpose (the rig's scripts build it where no build tree is):
// POSIX and the standard library only.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kRate = 44100;
constexpr long kFrameBytes = 4;
constexpr long kBlockFrames = kRate / 100; // 10 ms
constexpr long kBlockNs = 10'000'000;
constexpr long kMostBehindBlocks = 200; // 2 s, about a server's device buffer

volatile std::sig_atomic_t g_reload = 0;
void onHangUp(int) { g_reload = 1; }

bool load(const char* path, std::vector<char>& out)
{
    out.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    out.resize(out.size() / kFrameBytes * kFrameBytes);
    return !out.empty();
}

long long nowNs()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: paced-feed FIFO FILE\n");
        return 2;
    }
    std::vector<char> sound;
    if (!load(argv[2], sound)) {
        std::fprintf(stderr, "paced-feed: no sound in %s\n", argv[2]);
        return 1;
    }
    std::signal(SIGPIPE, SIG_DFL);
    struct sigaction hup {};
    hup.sa_handler = onHangUp;
    ::sigaction(SIGHUP, &hup, nullptr); // no SA_RESTART: a blocked write returns
    const int fd = ::open(argv[1], O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "paced-feed: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // The pipe's own buffer is sound the reader has not taken yet: kept to
    // one page, it holds no more than a device's period would.
    ::fcntl(fd, F_SETPIPE_SZ, 4096);

    std::vector<char> block(size_t(kBlockFrames * kFrameBytes));
    size_t at = 0;
    const long long start = nowNs();
    // For whoever measures the delay from a block's time to its arrival.
    std::fprintf(stderr, "paced-feed: first block due at %lld ns (CLOCK_MONOTONIC)\n", start + kBlockNs);
    long long written = 0; // blocks handed over (or lost) since start
    for (;;) {
        const long long due = (nowNs() - start) / kBlockNs; // blocks whose time is over
        if (due - written > kMostBehindBlocks) {
            const long long lost = due - written - kMostBehindBlocks;
            at = size_t((at + size_t(lost) * block.size()) % sound.size());
            written += lost;
        }
        for (; written < due; ++written) {
            if (g_reload) {
                g_reload = 0;
                std::vector<char> fresh;
                if (load(argv[2], fresh)) {
                    sound.swap(fresh);
                    at = 0;
                }
            }
            for (size_t i = 0; i < block.size();) {
                const size_t n = std::min(block.size() - i, sound.size() - at);
                std::memcpy(block.data() + i, sound.data() + at, n);
                i += n;
                at = (at + n) % sound.size();
            }
            if (!writeAll(fd, block.data(), block.size()))
                return 0; // the reader is gone
        }
        const long long next = start + (written + 1) * kBlockNs;
        const timespec t{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR && !g_reload) { }
    }
}
