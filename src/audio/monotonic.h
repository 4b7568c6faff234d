// The one clock every stamp of the audio layer is on: the sound server's
// timing, PortAudio's, the file's cut and the feed's waits.
#pragma once
#include <cstdint>
#include <ctime>

namespace audio {

// Nanoseconds of CLOCK_MONOTONIC: no lock, no system call (vDSO), so the
// device's real-time thread may read it.
inline std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace audio
