// Where a recording's sound comes from: the sound server's stream held to
// its source, PortAudio's stream on bare ALSA, or a test's stand-in. A source
// hands over stamped blocks and says once when it is gone; everything after
// that (the cut, the ring, the file) is the recording's.
#pragma once
#include "audio/audiolib.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audio {

// What a source calls, on a thread of its own (the device's or the server's).
struct CaptureSink {
    // Each block in order: its frames, the capture time of its first frame
    // and the moment it was handed over (monotonic clock, ns); data null for
    // a hole the device left. False once the recording has ended: the
    // source may stop delivering.
    std::function<bool(const void* data, std::size_t frames, std::int64_t firstNs, std::int64_t nowNs)> block;
    // Once: no more sound will come (the source removed, the server gone).
    std::function<void()> gone;
    // The server's description of the source, once known.
    std::function<void(std::string)> named;
    // The device dropped input it could not hand over in time.
    std::function<void()> overran;
};

class CaptureSource {
public:
    // Closes it; with a frozen server this may wait for good, so the
    // recording closes it on its own thread with a bound on the outcome.
    virtual ~CaptureSource() = default;
    // Starts delivering: BASS_OK or the error code. A server's stream
    // delivers from its opening already.
    virtual int start() = 0;
};

struct CaptureOpening {
    int error = BASS_OK;
    std::unique_ptr<CaptureSource> source;
    // The chosen source was gone already: the recording fails as it would a
    // moment later, an interruption of the device rather than a start refused.
    bool goneAtOnce = false;
};
using CaptureOpener = std::function<CaptureOpening(int rate, int channels, CaptureSink sink)>;

// The sound server's stream held to the chosen or default source whenever a
// server answers; PortAudio's on bare ALSA.
CaptureOpening openDeviceSource(int rate, int channels, CaptureSink sink);

// How long a recording waits on its source.
struct DeviceWaits {
    // For the block that holds the stop; a source that does not deliver it
    // had stopped delivering before the stop.
    std::chrono::milliseconds stopCover{1000};
    // For the source's close; longer, and the server counts as frozen.
    std::chrono::milliseconds close{1500};
    // Nothing delivered for this long while running: the source has failed
    // (a headset pulled out, the server gone). Generous: ending a good
    // recording by mistake would lose an answer.
    std::chrono::milliseconds silence{3000};
};

// What a recording is made with beyond its format; the defaults are the
// station's.
struct CaptureOptions {
    CaptureOpener open = openDeviceSource;
    DeviceWaits waits;
};

} // namespace audio
