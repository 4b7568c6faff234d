// Helpers for tests that check real sound: decoding OGG files, measuring tones,
// scratch folders, and pointing PortAudio at the virtual audio device.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace audiotest {

struct Pcm {
    int channels = 0;
    long rate = 0;
    std::vector<int16_t> samples; // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    double seconds() const { return rate ? double(frames()) / double(rate) : 0.0; }
};

// Decodes a whole OGG Vorbis file; false when it cannot be opened as one.
inline bool decodeOgg(const std::string& path, Pcm& out)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return false;
    const vorbis_info* vi = ov_info(&vf, -1);
    out.channels = vi->channels;
    out.rate = vi->rate;
    out.samples.clear();
    char buf[16384];
    int section = 0;
    for (;;) {
        const long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
        if (n == OV_HOLE)
            continue;
        if (n <= 0)
            break;
        const auto* s = reinterpret_cast<const int16_t*>(buf);
        out.samples.insert(out.samples.end(), s, s + n / 2);
    }
    ov_clear(&vf);
    return true;
}

// Relative power of one frequency in one channel (Goertzel), over frames
// [from, to).
inline double tonePower(const std::vector<int16_t>& interleaved, int channels, int channel, double freq, double rate,
                        size_t from, size_t to)
{
    const double w = 2.0 * M_PI * freq / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double x = interleaved[i * size_t(channels) + size_t(channel)] / 32768.0;
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(to - from);
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// Stereo 16-bit frames with `left` Hz on the left and `right` Hz on the right.
inline std::vector<int16_t> twoTone(size_t frames, double left, double right, double rate = 44100)
{
    std::vector<int16_t> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        v[2 * i] = int16_t(16000 * std::sin(2 * M_PI * left * double(i) / rate));
        v[2 * i + 1] = int16_t(16000 * std::sin(2 * M_PI * right * double(i) / rate));
    }
    return v;
}

// A fresh folder under the system's temp folder, removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "zult-audio")
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        char* p = ::mkdtemp(tmpl.data());
        path_ = p ? p : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Written beside and renamed over, so that another thread or process reading
// the file (an ALSA configuration in use, say) never finds it half written.
inline void writeFile(const std::string& path, const std::string& text, bool executable = false)
{
    const std::string tmp = path + ".new";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
    }
    if (executable)
        std::filesystem::permissions(tmp, std::filesystem::perms::owner_all);
    std::filesystem::rename(tmp, path);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Open descriptors of this process.
inline int openFdCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
        --n; // the directory's own descriptor
    }
    return n;
}

inline int threadCount()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

// Names of this process's threads, sorted (to show which one is extra).
inline std::string threadNames()
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string n;
            std::getline(f, n);
            names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (auto& n : names)
        all += n + " ";
    return all;
}

struct ChildProcess {
    pid_t pid;
    std::string name; // the command name as /proc shows it
};

// Child processes of this process that still exist (zombies included).
inline std::vector<ChildProcess> childProcesses()
{
    std::vector<ChildProcess> out;
    const long self = ::getpid();
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
            std::string stat;
            std::getline(f, stat);
            const auto open = stat.find('(');
            const auto close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            char state = 0;
            long ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
                out.push_back({pid_t(std::atol(e->d_name)), stat.substr(open + 1, close - open - 1)});
        }
        ::closedir(d);
    }
    return out;
}

inline int childCount() { return int(childProcesses().size()); }

// Polls done() every 10 ms until it holds or limit has passed; whether it held.
template <class F>
bool waitFor(F done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace audiotest
