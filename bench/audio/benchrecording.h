// What both recording benchmarks share: a recording started as the station's
// StartRecording starts one (without its message boxes), and CPU time read
// from the system.
#pragma once

#include "audio/audiolib.h"

#include <string>
#include <sys/resource.h>

namespace bench {

inline bool keepRecording(HRECORD h, const void*, DWORD, void*) { return BASS_Encode_IsActive(h) != 0; }

// proc is called with each block the file gets, as the station's own is.
inline HRECORD startRecording(const std::string& path, RECORDPROC* proc = keepRecording, void* user = nullptr)
{
    BASS_RecordSetDevice(1);
    const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, proc, user);
    if (!h)
        return 0;
    if (!BASS_Encode_Start(h, {"oggenc", "-o", path, "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr)) {
        BASS_ChannelStop(h);
        return 0;
    }
    BASS_ChannelPlay(h, false);
    return h;
}

inline double cpuOf(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double cpuSelf()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuOf(u);
}

} // namespace bench
