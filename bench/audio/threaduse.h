// What each thread of a process (by name) has used so far: CPU seconds by the
// scheduler's own count in nanoseconds (the clock ticks of /proc/.../stat are
// 10 ms each, too coarse for threads that run a few milliseconds a second),
// and how often it was switched to (each wake-up costs).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace bench {

inline std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct ThreadUse {
    double cpu = 0;
    double wakes = 0;
};
using ThreadUses = std::map<std::string, ThreadUse>;

inline ThreadUses threadUse(const std::string& proc = "/proc/self")
{
    ThreadUses out;
    const std::string mainTid = proc == "/proc/self" ? std::to_string(getpid()) : proc.substr(proc.rfind('/') + 1);
    DIR* d = opendir((proc + "/task").c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = proc + "/task/" + e->d_name;
        std::ifstream comm(base + "/comm"), sched(base + "/schedstat"), status(base + "/status");
        std::string name, line;
        std::getline(comm, name);
        // Threads a library starts without a name of their own carry the
        // process's: the main (GUI) thread is told apart from them.
        if (std::string(e->d_name) == mainTid)
            name += " (main)";
        double ns = 0;
        if (sched >> ns)
            out[name].cpu += ns / 1e9;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                out[name].wakes += std::atof(line.substr(line.find(':') + 1).c_str());
    }
    closedir(d);
    return out;
}

// What each thread used per second between two readings.
inline ThreadUses perSecond(const ThreadUses& before, const ThreadUses& after, double seconds)
{
    ThreadUses out;
    for (const auto& [name, u] : after) {
        const ThreadUse b = before.count(name) ? before.at(name) : ThreadUse{};
        out[name] = {(u.cpu - b.cpu) / seconds, (u.wakes - b.wakes) / seconds};
    }
    return out;
}

// What each thread of proc uses per second while wait() runs (a sleep or
// an event loop), by the wall time it took.
template <class Wait> ThreadUses usePerSecondWhile(const std::string& proc, Wait wait)
{
    const ThreadUses before = threadUse(proc);
    const std::int64_t t0 = monotonicNs();
    wait();
    const double wall = double(monotonicNs() - t0) / 1e9;
    return perSecond(before, threadUse(proc), wall);
}

inline double totalCpu(const ThreadUses& threads)
{
    double sum = 0;
    for (const auto& [name, u] : threads)
        sum += u.cpu;
    return sum;
}

} // namespace bench
