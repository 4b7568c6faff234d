// One recording on the chosen or default input: the device (a stream of the
// sound server's held to its source, or PortAudio's on bare ALSA) hands over
// blocks stamped with their capture time; the sound between the start and
// the stop, cut by those stamps, goes into a ring,
// and a recording thread of its own takes it out in blocks and hands each
// block over (handOver) to the recording callback and the encoder feed
// (encoderfeed.h), which keeps the whole recording's sound and writes the file
// from it on a thread of its own.
#pragma once

#include "audio/audiolib.h"
#include "audio/capturesource.h"
#include "audio/encoderfeed.h"
#include "audio/filecut.h"
#include "audio/handletable.h"
#include "audio/ringbuffer.h"
#include "audio/seqlock.h"
#include "levels/levels.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace audio {

// What one recording did (for tests and benchmarks).
struct RecordingStats {
    std::uint64_t capturedFrames = 0;  // reached the ring while not paused
    std::uint64_t lostFrames = 0;      // did not fit into the ring, or a hole the device reported
    std::uint64_t gapFrames = 0;       // the source never gave them (its stamps jumped): silence instead
    std::uint64_t deliveredFrames = 0; // handed to the callback and the encoder
    std::uint64_t inputOverflows = 0;  // device-side overruns reported by PortAudio
    int encoderReplacements = 0;       // encoders started again from the first sample
    std::size_t storeBytes = 0;        // memory the sound store held at its largest
    std::uint64_t framesNotInFile = 0; // a file given up on: the sound recorded beyond what it plays
};

class Recording {
public:
    // Called from the recording thread when the recording ends without a
    // stop: its encoder could not be kept going (BASS_ERROR_ENDED) or its
    // device failed (BASS_ERROR_DRIVER); and once when it loses sound but goes
    // on (BASS_ERROR_BUFLOST).
    using EndedOnItsOwn = std::function<void(HRECORD handle, int code, RecordingFault fault)>;

    // Opens and starts the device (paused when flags hold BASS_RECORD_PAUSE:
    // the device runs, what it hands over is dropped). nullptr with the
    // error code when it cannot.
    // Its handle comes from handles once the device is open.
    static std::shared_ptr<Recording> start(HandleCounter& handles, DWORD freq, DWORD chans, DWORD flags,
                                            RECORDPROC* proc, void* user, EndedOnItsOwn ended, int& error,
                                            CaptureOptions options = {});
    HRECORD handle() const { return handle_; }
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Starts the encoder process and gives it the WAV header; BASS_OK or the
    // error code.
    int attachEncoder(const EncoderArgs& args);
    bool encoderActive() const { return feed_->active(); }
    pid_t encoderPid();

    // Releases the pause: the file starts at this moment. BASS_OK, or
    // BASS_ERROR_START once the recording has ended.
    int play();
    DWORD state() const; // BASS_ACTIVE_*
    // Ends the recording with the sound up to this moment and returns at
    // once; the recording's threads finish the file and then call `done`
    // (at once when that has happened already). Once only.
    void beginStop(RecordingFinishedHandler done);
    // beginStop, then waits (bounded) for the outcome. An outcome whose file
    // is not OK: the encoder failed, died or had to be killed.
    RecordingOutcome stop();
    // The file is finished (or given up on) and the device closed, or given up on.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Once finished and closed, joins the recording's threads, so that none
    // outlives the stop; false while they still work.
    bool reap();
    // The device is still being closed well past the stop: the sound server
    // does not answer.
    bool deviceStuck() const;
    RecordingStats stats() const;
    // Lock-free for any thread; the recording's figures are final once
    // stop() has returned.
    LiveLevels levels() const;
    // The sound server's name for the source this recording reads, once the
    // server has said it; empty where no server names it.
    std::string sourceName() const
    {
        std::lock_guard lock(sourceNameMutex_);
        return sourceName_;
    }
    // Readable whenever a device block of any recording has been measured:
    // one eventfd for the process, never closed, so a reader may keep it
    // past any recording and backend.
    static int levelWakeFd();

    // The longest the outcome can take after the stop: the device's last
    // period, the encoder's limit, the device's close.
    static std::chrono::milliseconds finishBound();

private:
    Recording() = default;
    // The source opened (by options_.open) with this recording as its
    // sink; BASS_OK or the error code.
    int openDevice();
    // The source's sink: no more sound will come.
    void sourceGone();
    // Every block the device hands over, on its thread, with the capture
    // time of its first frame: cut to the file and put into the ring.
    void take(const void* input, size_t frames, std::int64_t firstNs, std::int64_t now);
    void takeBlock(const void* input, size_t frames, std::int64_t firstNs, std::int64_t now);
    // The recording thread: turns until the stop or an end of its own, the
    // stop's last period, the ring's rest, the device's close.
    void run();
    struct Progress {
        std::uint64_t seen = 0; // device frames seen by then
        std::chrono::steady_clock::time_point at;
    };
    // One turn: a block handed on, or a wait for the next; false once the
    // recording has ended on its own.
    bool turn(std::vector<uint8_t>& block, Progress& progress);
    void coverStop(std::vector<uint8_t>& block);
    // What is in the ring, handed on without the recording callback.
    void drainRing(std::vector<uint8_t>& block);
    // The feed's end, on its thread: the device's close, then the outcome.
    void encodingDone(const EncoderFeed::Result& result);
    // Every block of the recording passes here, in order, on the recording
    // thread: the one place where the sound is handed on. callProc is false
    // for what is drained from the ring after a stop.
    bool handOver(const uint8_t* data, size_t length, bool callProc);
    void end(int code, RecordingFault fault);
    void closeDevice();
    void finish(RecordingOutcome outcome);

    HRECORD handle_ = 0;
    RECORDPROC* proc_ = nullptr;
    void* user_ = nullptr;
    EndedOnItsOwn onEnded_;
    DWORD rate_ = 44100;
    DWORD channels_ = 2;
    size_t frameBytes_ = 4;
    size_t blockBytes_ = 0;

    CaptureOptions options_;
    std::unique_ptr<CaptureSource> source_; // closed by the recording thread
    mutable std::mutex sourceNameMutex_;
    std::string sourceName_;
    std::unique_ptr<SpscRing> ring_;
    std::unique_ptr<EncoderFeed> feed_; // store → encoder process; replacements; the file's end
    std::thread thread_;                // ring → handOver → feed; the stop; the device's close

    std::atomic<bool> paused_{true};
    // The moments the sound starts and ends, by the monotonic clock; the
    // device callback keeps only the frames captured in between.
    std::atomic<std::int64_t> playNs_{0};
    std::atomic<std::int64_t> stopNs_{0};
    std::atomic<bool> stopCovered_{false}; // the device has delivered up to stopNs_
    // Device thread only: the frames handed over since the stream started,
    // and the file's cut out of them.
    std::uint64_t deviceFrames_ = 0;
    FileCutter cutter_;
    GapWatch gaps_{44100, 0, 0, 0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};         // ended on its own, before any stop
    std::atomic<bool> deviceStopped_{false}; // the device stream became inactive by itself
    // The stream has been started. A source found gone at once (a
    // microphone pulled just before the answer) is acted on only from then
    // on: the recording thread must not close the stream before its start.
    std::atomic<bool> deviceStarted_{false};
    bool deviceLost() const
    {
        return deviceStopped_.load(std::memory_order_acquire) && deviceStarted_.load(std::memory_order_acquire);
    }
    std::atomic<std::uint64_t> seenFrames_{0};
    std::atomic<std::uint64_t> capturedFrames_{0};
    std::atomic<std::uint64_t> lostFrames_{0};
    std::atomic<std::uint64_t> gapFrames_{0};
    std::atomic<std::uint64_t> inputOverflows_{0};
    // Written by the recording thread only; read by stats() from any thread.
    std::atomic<std::uint64_t> deliveredFrames_{0};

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
    int levelWakeFd_ = -1;
    std::int64_t lastLevelWakeNs_ = 0;          // device thread only
    std::unique_ptr<levels::LevelMeter> meter_; // recording thread only
    SeqLock<levels::LevelStats> recordingLevel_;

    std::atomic<bool> deviceClosed_{false};
    std::atomic<std::int64_t> closeStartedNs_{0};
    std::atomic<bool> deviceFailedAtStop_{false}; // the device delivered nothing up to the stop
    bool lossReported_ = false;                   // recording thread only
    bool gapReported_ = false;                    // recording thread only

    std::atomic<std::uint64_t> framesNotInFile_{0};

    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    RecordingFinishedHandler done_;
    bool stopBegun_ = false;
    RecordingOutcome outcome_;
    std::atomic<bool> finished_{false};

    std::mutex wakeMutex_;
    std::condition_variable wake_; // the recording thread
};

} // namespace audio
