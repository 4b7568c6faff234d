// One recording on the default input: the device callback places the sound
// between the start and the stop by the device's own frame clock into a ring,
// and a recording thread of its own takes it out in blocks and hands each
// block over (handOver) to the encoder process and the recording callback.
#pragma once

#include "audio/audiolib.h"
#include "audio/encoder.h"
#include "audio/handletable.h"
#include "audio/levels.h"
#include "audio/ringbuffer.h"
#include "audio/seqlock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace audio {

// What one recording did (for tests and benchmarks).
struct RecordingStats {
    std::uint64_t capturedFrames = 0;  // reached the ring while not paused
    std::uint64_t lostFrames = 0;      // did not fit into the ring
    std::uint64_t deliveredFrames = 0; // handed to the callback and the encoder
    std::uint64_t inputOverflows = 0;  // device-side overruns reported by PortAudio
};

class Recording {
public:
    // Called once from the recording thread when the recording ends without a
    // stop: its encoder ended (BASS_ERROR_ENDED) or its device failed
    // (BASS_ERROR_DRIVER).
    using EndedOnItsOwn = std::function<void(HRECORD handle, int code)>;

    // Opens and starts the device (paused when flags hold BASS_RECORD_PAUSE:
    // the device runs, what it hands over is dropped). nullptr with the
    // error code when it cannot.
    // Its handle comes from handles once the device is open.
    static std::shared_ptr<Recording> start(HandleCounter& handles, DWORD freq, DWORD chans, DWORD flags,
                                            RECORDPROC* proc, void* user, EndedOnItsOwn ended, int& error);
    HRECORD handle() const { return handle_; }
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Starts the encoder process and gives it the WAV header; BASS_OK or the
    // error code.
    int attachEncoder(const EncoderArgs& args);
    bool encoderActive() const { return encoderActive_.load(std::memory_order_acquire); }
    pid_t encoderPid();

    // Releases the pause: the file starts at this moment. BASS_OK, or
    // BASS_ERROR_START once the recording has ended.
    int play();
    DWORD state() const; // BASS_ACTIVE_*
    // Ends the recording with the sound up to this moment, closes the
    // encoder's input and waits (bounded) for it. False when the encoder
    // failed, died or had to be killed: the file is not to be trusted.
    bool stop();
    RecordingStats stats() const;
    // Lock-free for any thread; the recording's figures are final once
    // stop() has returned.
    LiveLevels levels() const;

private:
    Recording() = default;
    struct Device; // the device's callbacks, on its real-time thread
    friend struct Device;
    void run();
    // Every block of the recording passes here, in order, on the recording
    // thread: the one place where the sound is handed on. callProc is false
    // for what is drained from the ring after a stop.
    bool handOver(const uint8_t* data, size_t length, bool callProc);
    void end(int code);

    HRECORD handle_ = 0;
    RECORDPROC* proc_ = nullptr;
    void* user_ = nullptr;
    EndedOnItsOwn onEnded_;
    DWORD rate_ = 44100;
    DWORD channels_ = 2;
    size_t frameBytes_ = 4;
    size_t blockBytes_ = 0;

    void* pa_ = nullptr; // the device stream (PaStream*)
    std::unique_ptr<SpscRing> ring_;
    std::thread thread_;

    std::atomic<bool> paused_{true};
    // The moments the sound starts and ends, by the monotonic clock; the
    // device callback keeps only the frames captured in between.
    std::atomic<std::int64_t> playNs_{0};
    std::atomic<std::int64_t> stopNs_{0};
    std::atomic<bool> stopCovered_{false}; // the device has delivered up to stopNs_
    // Device thread only: frames seen since the stream started, the clock
    // model (capture time of frame f = baseNs_ + f / rate), and the first
    // frame of the recording once it is known.
    std::uint64_t framesTotal_ = 0;
    std::int64_t baseNs_ = 0;
    std::int64_t startFrame_ = -1;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};         // ended on its own, before any stop
    std::atomic<bool> deviceStopped_{false}; // the device stream became inactive by itself
    std::atomic<std::uint64_t> seenFrames_{0};
    std::atomic<std::uint64_t> capturedFrames_{0};
    std::atomic<std::uint64_t> lostFrames_{0};
    std::atomic<std::uint64_t> inputOverflows_{0};
    std::uint64_t deliveredFrames_ = 0; // recording thread only

    // Levels: the device's latest block (written by the device callback) and
    // the recording as handed on (written by the recording thread).
    struct DeviceLevel {
        levels::BlockLevels block;
        std::uint64_t blocks = 0;
        std::int64_t captureNs = 0;
        std::uint64_t deviceFrames = 0;
    };
    SeqLock<DeviceLevel> deviceLevel_;
    std::uint64_t deviceBlocks_ = 0; // device thread only
    std::unique_ptr<levels::LevelMeter> meter_; // recording thread only
    SeqLock<levels::LevelStats> recordingLevel_;

    std::mutex encoderMutex_;
    std::unique_ptr<EncoderProcess> encoder_;
    std::atomic<bool> encoderActive_{false};
    bool encoderOk_ = true; // written by the recording thread before it ends

    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

} // namespace audio
