// The encoding side of one recording: the whole recording's sound store and
// a thread of its own that feeds the encoder process from it at the encoder's
// own pace, replaces an encoder that dies (from the first sample, under the
// file's name + ".part", renamed over the file once complete), re-encodes the
// store when the encoder hangs at the end, keeps the longest file when it has
// to give up, and tells the outcome once the sound has ended. The recording
// only appends its sound, marks its end, and hears the outcome: neither the
// device nor the caller ever waits on the encoder.
#pragma once

#include "audio/audiolib.h"
#include "audio/encoder.h"
#include "audio/soundstore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace audio {

// The feed's waits; the defaults are the station's.
struct EncoderFeedTimes {
    // How long the encoder may take, from the end of the sound, to take the
    // rest of it and finish the file, before it counts as hung and is killed.
    // While the recording runs it may stall as long as it likes: the store
    // keeps the sound.
    std::chrono::milliseconds finishPatience{6000};
    // How long a fresh encoder may then take to write the whole store again.
    std::chrono::milliseconds rescuePatience{4500};
    // How long the first encoder, and each replacement, may take to take the
    // WAV header.
    std::chrono::milliseconds attachPatience{10000};
    std::chrono::milliseconds startPatience{5000};
    // The longest single wait of the feed's thread for more sound or room.
    std::chrono::milliseconds pollStep{100};
    // How long a recording that ended on its own before any encoder was
    // attached waits for its caller to attach one (it does right after the
    // start).
    std::chrono::milliseconds attachAfterEnd{1000};
    // How often what the encoder wrote is put on the disk.
    std::chrono::milliseconds syncEvery{1000};
    // Encoders started again from the first sample, at most.
    int maxReplacements = 3;
};

class EncoderFeed {
public:
    struct Result {
        RecordingOutcome outcome;
        // A file given up on: the sound the store held beyond what the kept
        // file plays (frames).
        std::uint64_t framesNotInFile = 0;
    };
    // Called once from the feed's thread, after the sound's end, when the
    // file is finished or given up on. It may let go of the feed's owner.
    using Done = std::function<void(const Result&)>;

    EncoderFeed(DWORD rate, DWORD channels, EncoderFeedTimes times = {});
    // Joins the thread (detaches it when the last holder is the thread itself).
    ~EncoderFeed();
    EncoderFeed(const EncoderFeed&) = delete;
    EncoderFeed& operator=(const EncoderFeed&) = delete;

    // Starts the feed's thread; throws std::system_error when it cannot.
    void run(Done done);
    // Starts the encoder process on args and gives it the WAV header; BASS_OK
    // or the error code. Once.
    int attach(const EncoderArgs& args);
    // No encoder will be attached any more (the recording is being stopped).
    void noMoreEncoder();
    // The recording thread's: appends the sound; false when it does not fit.
    bool append(const uint8_t* data, size_t length);
    // Nothing more comes: the encoder's patience runs from now.
    void endOfSound();
    void join();

    bool active() const { return active_.load(std::memory_order_acquire); }
    pid_t pid() const { return pid_.load(); }
    // Why the encoder could not be kept going, once it could not.
    RecordingFault fault() const { return RecordingFault(fault_.load()); }
    int replacements() const { return replacements_.load(); }
    size_t storedBytes() const { return store_.size(); }
    // The store's largest memory (the figure once its sound is let go of).
    size_t storeBytes() const { return std::max(storePeak_.load(), store_.allocated()); }
    // The store offset the file begins at.
    const EncoderFeedTimes& times() const { return times_; }

private:
    enum class Run { Complete, Broke, Hung };
    Result work();
    // Until an encoder is attached (true) or none will be (false).
    bool waitForEncoder();
    // Encoders fed, and replaced while that helps, until the file is
    // finished or given up on.
    RecordingOutcome feedEncoders();
    // One encoder fed over the store until the sound has ended and all of it
    // went in, or the encoder broke or hung. caughtUp: it has had all the
    // sound there was at some moment.
    Run feed(size_t& fed, bool& caughtUp);
    // An encoder writing to path that has taken the WAV header; none (error
    // says why) when it did not start or take it.
    std::unique_ptr<EncoderProcess> startEncoder(const std::string& path, std::chrono::milliseconds patience,
                                                 int& error) const;
    // The encoder that took all the sound finishes its file, which then takes
    // the final name; true when the file is complete.
    bool finishFile();
    // Reaps the encoder that broke or hung, keeps the longer of its file and
    // the one under the final name, and says why it failed.
    RecordingFault giveUpOn(bool hung);
    // A fresh encoder in place of the failed one, when one can help; error
    // says why a start failed. rescued: the one rescue after a hang was made.
    bool replaceEncoder(RecordingFault fault, bool hung, bool caughtUp, bool& rescued, int& error);
    bool complete() const { return complete_.load(std::memory_order_acquire); }
    std::chrono::milliseconds untilDeadline() const;
    void syncNow();

    const DWORD rate_;
    const DWORD channels_;
    const size_t frameBytes_;
    const EncoderFeedTimes times_;
    SoundStore store_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64 * 1024); // the feed thread's
    std::thread thread_;

    // The encoder: attached on the caller's thread, then the feed thread's.
    mutable std::mutex mutex_;
    std::condition_variable cv_; // more sound, its end, or an encoder
    std::unique_ptr<EncoderProcess> process_;
    bool attachOver_ = false;
    EncoderArgs args_;
    std::string finalPath_, tempPath_;
    std::atomic<bool> complete_{false};
    std::atomic<std::int64_t> deadlineNs_{0}; // by which the file must be finished
    std::atomic<pid_t> pid_{-1};
    std::atomic<bool> active_{false};
    std::atomic<int> fault_{int(RecordingFault::None)};
    std::atomic<int> replacements_{0};
    std::atomic<size_t> storePeak_{0};
    std::int64_t lastSyncNs_ = 0; // the feed thread's
};

} // namespace audio
