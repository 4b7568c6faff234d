#include "audio/capture.h"

#include "audio/playback.h"
#include "audio/soundsystem.h"
#include "audio/sourcewatch.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the device may take to deliver the period that holds the stop: a
// device that has not by then stopped delivering before the stop.
constexpr auto kStopCoverLimit = 1s;
// How long closing the device may take before the sound server counts as not
// answering.
constexpr auto kDeviceCloseLimit = 1500ms;
// A device that delivers nothing for this long while its stream runs has failed
// (a headset pulled out, the sound server gone). Generous: ending a good
// recording by mistake would lose an answer.
constexpr auto kDeviceSilence = 3s;
// How long after the release the clock model may still improve. A sound
// server that hands over whole periods of its own (PipeWire's ALSA plugin,
// under load) shows its quickest delivery only after 5-15 s, and until then
// the release's frame comes out up to 0.3 s early: sound from before the
// release. The file is written again from the right frame once, at this point
// or at the stop, whichever is first; the store has all of it.
constexpr auto kClockSettle = 10s;
// A start this little early is left as it is: not worth encoding again.
constexpr double kStartCorrectionMin = 0.01;
// The recording callback gets blocks of about this length.
constexpr double kBlockSeconds = 0.1;
// How far back the recording thread remembers its progress, and how long
// before the watch heard of a lost source the sound counts as the source's.
constexpr std::int64_t kTurnsKeptNs = 1'000'000'000;
constexpr std::int64_t kSourceLossGuardNs = 30'000'000;
// More sound than time between two turns by this much is a moved stream's
// burst (0.6 s and more), not a device's ordinary delivery.
constexpr double kMoveBurstSeconds = 0.3;
// The shortest gap between two wake-ups of the meter.
constexpr std::int64_t kLevelWakeGapNs = 40'000'000;
// The ring between the device callback and the recording thread.
constexpr double kRingSeconds = 5.0;
// The latency asked of the input. What each callback gets is left to
// PortAudio: it then makes the device's period a quarter of this (75 ms) and
// hands over what has arrived at each wake-up, so the meter hears a step
// after 40-50 ms (median). A fixed 50 ms per callback made it choose 100 ms
// periods and a meter 90-110 ms late; shorter buffers cost every thread of
// the sound stack more wake-ups (bench/audio/meter_bench, docs/PERFORMANCE.md).
// The start and the end of a recording are cut to the moment by the device's
// frame clock, so none of this makes recordings longer or shorter.
constexpr double kInputLatency = 0.3;

std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts); // no lock, no system call (vDSO)
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

struct Recording::Device {
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags status, void* user)
    {
        // Runs on the device's real-time thread: no locks, no allocation, no waits.
        auto* r = static_cast<Recording*>(user);
        const std::int64_t now = monotonicNs();
        // PortAudio's thread would carry the process's name: named once, its
        // time shows apart from the GUI's in a profile.
        static thread_local bool named = false;
        if (!named) {
            named = true;
            pthread_setname_np(pthread_self(), "zult-capture");
        }
        r->seenFrames_.fetch_add(frames, std::memory_order_relaxed);
        if (status & paInputOverflow)
            r->inputOverflows_.fetch_add(1, std::memory_order_relaxed);
        if (r->ended_.load(std::memory_order_acquire))
            return paComplete;
        if (r->stopCovered_.load(std::memory_order_acquire))
            return paContinue;
        const bool paused = r->paused_.load(std::memory_order_acquire);

        const std::uint64_t f0 = r->clock_.frames();
        const bool better = r->clock_.deliver(now, frames);
        const std::uint64_t f1 = r->clock_.frames();
        auto releaseFrame = [&] {
            return std::max<std::int64_t>(r->clock_.frameAt(r->playNs_.load(std::memory_order_acquire)), 0);
        };

        if (paused || !input)
            return paContinue;
        const bool starting = r->cutter_.startFrame() < 0;
        const std::int64_t stopAt = r->stopNs_.load(std::memory_order_acquire);
        const BlockCut cut = r->cutter_.cut(f0, f1, releaseFrame(),
                                            stopAt != 0 ? r->clock_.frameAt(stopAt) : FileCutter::kNoStop);
        if (starting)
            r->releaseFrame_.store(r->cutter_.startFrame(), std::memory_order_release);
        else if (better)
            // The start was cut by the capture times as they stood then; the
            // encoding thread puts the file's start right once they have settled.
            r->releaseFrame_.store(releaseFrame(), std::memory_order_release);
        if (cut.reachesStop)
            r->stopCovered_.store(true, std::memory_order_release);
        if (cut.count() == 0)
            return paContinue;
        const std::int64_t first = std::int64_t(cut.from);
        const std::int64_t last = std::int64_t(cut.to);
        const size_t from = size_t(first - std::int64_t(f0));
        const size_t count = size_t(last - first);

        // The meter's level, measured here rather than on the recording
        // thread, which waits for whole blocks: a pass over one period costs
        // microseconds and takes no lock.
        const auto* kept = static_cast<const std::int16_t*>(input) + from * r->channels_;
        r->deviceLevel_.store({levels::measureBlock16(kept, count, int(r->channels_), int(r->rate_)),
                               ++r->deviceBlocks_, r->clock_.timeOf(cut.to), std::uint64_t(last), now});
        // The meter waits for this rather than asking many times a second; a
        // non-blocking eventfd never makes the device wait. At most 25 times a
        // second: more would be repaints nobody can follow.
        if (r->levelWakeFd_ >= 0 && now - r->lastLevelWakeNs_ >= kLevelWakeGapNs) {
            r->lastLevelWakeNs_ = now;
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t w = ::write(r->levelWakeFd_, &one, sizeof one);
        }

        const size_t bytes = count * r->frameBytes_;
        const size_t room = r->ring_->writable() / r->frameBytes_ * r->frameBytes_;
        const size_t n = r->ring_->write(static_cast<const uint8_t*>(input) + from * r->frameBytes_,
                                         std::min(bytes, room));
        if (n > 0 && r->storeFirstFrame_.load(std::memory_order_relaxed) < 0)
            r->storeFirstFrame_.store(first, std::memory_order_release);
        r->capturedFrames_.fetch_add(n / r->frameBytes_, std::memory_order_relaxed);
        if (n < bytes)
            r->lostFrames_.fetch_add((bytes - n) / r->frameBytes_, std::memory_order_relaxed);
        return paContinue;
    }

    static void finished(void* user)
    {
        auto* r = static_cast<Recording*>(user);
        if (!r->stopRequested_.load(std::memory_order_acquire))
            r->deviceStopped_.store(true, std::memory_order_release);
        r->wake_.notify_all();
    }
};

std::shared_ptr<Recording> Recording::start(HandleCounter& handles, DWORD freq, DWORD chans, DWORD flags,
                                            RECORDPROC* proc, void* user, EndedOnItsOwn ended, int& error)
{
    constexpr DWORD kOtherSampleFormats = 0x1 | 0x100; // 8-bit, float
    if ((flags & kOtherSampleFormats) || chans < 1 || chans > 2 || freq < 8000 || freq > 192000)
        return error = BASS_ERROR_FORMAT, nullptr;

    std::shared_ptr<Recording> rec(new Recording);
    rec->proc_ = proc;
    rec->user_ = user;
    rec->onEnded_ = std::move(ended);
    rec->rate_ = freq;
    rec->clock_ = FrameClock(double(freq));
    rec->channels_ = chans;
    rec->frameBytes_ = size_t(chans) * 2;
    rec->blockBytes_ = size_t(double(freq) * kBlockSeconds) * rec->frameBytes_;
    rec->paused_.store((flags & BASS_RECORD_PAUSE) != 0);
    rec->meter_ = std::make_unique<levels::LevelMeter>(int(chans), int(freq));
    rec->levelWakeFd_ = levelWakeFd();
    rec->feed_ = std::make_unique<EncoderFeed>(freq, chans);
    try {
        rec->ring_ = std::make_unique<SpscRing>(size_t(double(freq) * kRingSeconds) * rec->frameBytes_);
    } catch (const std::bad_alloc&) {
        return error = BASS_ERROR_MEM, nullptr;
    }

    const PaError opened = sound::openStream(rec->pa_, sound::Direction::Input, int(chans), double(freq), kInputLatency,
                                             paFramesPerBufferUnspecified, Device::callback, rec.get());
    if (opened != paNoError)
        return error = sound::errorCode(opened), nullptr;
    {
        std::lock_guard lock(sound::setupMutex());
        Pa_SetStreamFinishedCallback(rec->pa_, Device::finished);
    }
    // A server that moves the stream off a pulled-out microphone never fails
    // it: the watch's word ends the recording as the device's end would.
    if (const std::optional<std::string> source = sound::serverSource())
        rec->watch_ = std::make_unique<sound::SourceWatch>(
            *source,
            [r = rec.get()] {
                r->sourceLostNs_.store(monotonicNs(), std::memory_order_release);
                Device::finished(r);
            },
            [r = rec.get()](std::string name) {
                std::lock_guard lock(r->sourceNameMutex_);
                r->sourceName_ = std::move(name);
            });
    rec->handle_ = handles.next();
    try {
        // Each thread holds the recording until it is done with it: a stopped
        // recording finishes its file after its caller has let go.
        rec->thread_ = std::thread([r = rec] { r->run(); });
        rec->feed_->run([r = rec](const EncoderFeed::Result& result) { r->encodingDone(result); },
                        [r = rec.get()](bool atEnd) { return r->fixFileStart(atEnd); });
    } catch (const std::system_error&) {
        if (rec->thread_.joinable()) {
            // It closes the device on its way out.
            rec->stopRequested_.store(true);
            rec->wake_.notify_all();
            rec->thread_.join();
        } else {
            std::lock_guard lock(sound::setupMutex());
            Pa_CloseStream(rec->pa_);
            rec->pa_ = nullptr;
        }
        return error = BASS_ERROR_MEM, nullptr;
    }
    // The device runs from now on even while paused (what it hands over is
    // dropped then), so releasing the pause starts the file at once.
    PaError started;
    {
        std::lock_guard lock(sound::setupMutex());
        started = Pa_StartStream(rec->pa_);
    }
    if (started != paNoError) {
        rec->stop();
        rec->thread_.join();
        rec->feed_->join();
        return error = sound::errorCode(started), nullptr;
    }
    {
        std::lock_guard lock(rec->wakeMutex_);
        rec->deviceStarted_.store(true, std::memory_order_release);
    }
    rec->wake_.notify_all();
    error = BASS_OK;
    return rec;
}

Recording::~Recording()
{
    watch_.reset(); // it may still signal the recording
    // The last holder may be one of the recording's own threads, at its end.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    feed_.reset();
}

bool Recording::handOver(const uint8_t* data, size_t length, bool callProc)
{
    // Measured before it is handed on: the figures are those of the file.
    meter_->addInterleaved16(reinterpret_cast<const std::int16_t*>(data), length / frameBytes_);
    recordingLevel_.store(meter_->stats());
    if (!feed_->append(data, length))
        lostFrames_.fetch_add(length / frameBytes_, std::memory_order_relaxed);
    deliveredFrames_.fetch_add(length / frameBytes_, std::memory_order_relaxed);
    if (!callProc || !proc_)
        return true;
    return proc_(handle_, data, DWORD(length), user_);
}

void Recording::end(int code, RecordingFault fault)
{
    ended_.store(true, std::memory_order_release);
    if (!stopRequested_.load(std::memory_order_acquire) && onEnded_)
        onEnded_(handle_, code, fault);
}

void Recording::run()
{
    pthread_setname_np(pthread_self(), "zult-record");
    std::vector<uint8_t> block(blockBytes_);
    std::uint64_t lastSeen = seenFrames_.load();
    auto lastProgress = Clock::now();
    const double bytesPerSecond = double(rate_) * double(frameBytes_);
    auto drain = [&](bool callProc, std::uint64_t upToFrame = UINT64_MAX) {
        while (deliveredFrames_ < upToFrame) {
            const std::uint64_t frames = std::min<std::uint64_t>(std::min(ring_->readable(), blockBytes_) / frameBytes_,
                                                                 upToFrame - deliveredFrames_);
            if (frames == 0)
                return;
            const size_t n = size_t(frames) * frameBytes_;
            ring_->read(block.data(), n);
            handOver(block.data(), n, callProc);
        }
    };
    // The frames captured at each turn, for the last second: where the sound
    // stood just before the source was lost.
    std::deque<std::pair<std::int64_t, std::uint64_t>> turns;

    while (!stopRequested_.load(std::memory_order_acquire)) {
        const std::int64_t turnNs = monotonicNs();
        turns.emplace_back(turnNs, capturedFrames_.load(std::memory_order_relaxed));
        while (turns.size() > 1 && turns.front().first < turnNs - kTurnsKeptNs)
            turns.pop_front();
        // Checked before every block: once the device has stopped, or the
        // server moved its stream off the source it started on, what comes
        // after is not this microphone's (the ring's rest is still drained
        // below).
        if (deviceLost()) {
            end(BASS_ERROR_DRIVER, RecordingFault::DeviceFailed);
            break;
        }
        if (ring_->readable() >= blockBytes_) {
            ring_->read(block.data(), blockBytes_);
            // A callback that says "no more" as the stop begins is no end of
            // the recording's own.
            if (!handOver(block.data(), blockBytes_, true) && !stopRequested_.load(std::memory_order_acquire)) {
                end(BASS_ERROR_ENDED, feed_->fault());
                break;
            }
            continue;
        }
        // Sound the device could not give us is missing from the file for
        // good: the organiser hears of it at once, and the recording goes on.
        if (!lossReported_ &&
            (lostFrames_.load(std::memory_order_relaxed) || inputOverflows_.load(std::memory_order_relaxed))) {
            lossReported_ = true;
            if (onEnded_)
                onEnded_(handle_, BASS_ERROR_BUFLOST, RecordingFault::FramesLost);
        }
        const std::uint64_t seen = seenFrames_.load(std::memory_order_relaxed);
        const auto now = Clock::now();
        if (seen != lastSeen) {
            lastSeen = seen;
            lastProgress = now;
        }
        if (now - lastProgress > kDeviceSilence) {
            end(BASS_ERROR_DRIVER, RecordingFault::DeviceFailed);
            break;
        }
        // Sleep until about one block should be there.
        const double missing = double(blockBytes_ - ring_->readable());
        auto wait = std::chrono::microseconds(std::int64_t(missing / bytesPerSecond * 1e6));
        wait = std::clamp(wait, std::chrono::microseconds(2000), std::chrono::microseconds(100000));
        std::unique_lock lock(wakeMutex_);
        wake_.wait_for(lock, wait, [&] { return stopRequested_.load(std::memory_order_acquire) || deviceLost(); });
    }

    // A stop: the sound up to its moment belongs to the file; the device
    // hands over the period that holds it within about one period. A device
    // that does not has stopped delivering before the stop, however near.
    if (stopRequested_.load() && !ended_.load() && !paused_.load()) {
        const auto limit = Clock::now() + kStopCoverLimit;
        while (!stopCovered_.load(std::memory_order_acquire) && !deviceStopped_.load() && Clock::now() < limit) {
            drain(false);
            std::this_thread::sleep_for(2ms);
        }
        if (!stopCovered_.load(std::memory_order_acquire))
            deviceFailedAtStop_.store(true, std::memory_order_release);
    }
    // What is still in the ring belongs to the file, but for what came after
    // the source was lost.
    drain(false, stopRequested_.load() ? UINT64_MAX : lastFrameFromSource(turns));
    feed_->endOfSound();
    closeDevice();
}

std::uint64_t Recording::lastFrameFromSource(const std::deque<std::pair<std::int64_t, std::uint64_t>>& turns) const
{
    const std::int64_t lostNs = sourceLostNs_.load(std::memory_order_acquire);
    if (lostNs == 0)
        return UINT64_MAX;
    // A server that moves the stream hands it a burst of the other source's
    // (or of silence) at once, over the stream's own connection and just
    // before it tells the watch: the file ends where the sound stood a
    // moment before the loss, and runs on from there at the device's rate.
    const std::int64_t before = lostNs - kSourceLossGuardNs;
    // Under load the watch may hear of the move well after the burst came;
    // the burst shows itself as frames captured much faster than the time
    // between two turns, and the file ends before it.
    for (auto later = turns.rbegin(); later != turns.rend() && std::next(later) != turns.rend(); ++later) {
        const auto earlier = std::next(later);
        if (earlier->first > before)
            continue;
        const double between = double(later->first - earlier->first) / 1e9;
        const double captured = double(later->second - earlier->second) / double(rate_);
        if (captured - between > kMoveBurstSeconds)
            return earlier->second + std::uint64_t(between * double(rate_));
    }
    auto turn = std::find_if(turns.rbegin(), turns.rend(), [&](const auto& t) { return t.first <= before; });
    if (turn == turns.rend())
        return deliveredFrames_;
    return turn->second + std::uint64_t(double(lostNs - turn->first) * double(rate_) / 1e9);
}

void Recording::closeDevice()
{
    closeStartedNs_.store(monotonicNs(), std::memory_order_release);
    watch_.reset();
    {
        // A frozen sound server can keep this waiting for good: it is this
        // thread's wait alone, and the outcome does not wait past its bound.
        std::lock_guard lock(sound::setupMutex());
        if (pa_) {
            // Everything up to the stop is in the ring already; a plain stop
            // would wait about 100 ms for input nobody wants.
            Pa_AbortStream(pa_);
            Pa_CloseStream(pa_);
            pa_ = nullptr;
        }
    }
    deviceClosed_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(doneMutex_);
    }
    doneCv_.notify_all();
}

bool Recording::reap()
{
    if (!finished() || !deviceClosed_.load(std::memory_order_acquire))
        return false;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    feed_->join();
    return true;
}

bool Recording::deviceStuck() const
{
    const std::int64_t since = closeStartedNs_.load(std::memory_order_acquire);
    return since != 0 && !deviceClosed_.load(std::memory_order_acquire) &&
           monotonicNs() - since > std::int64_t(std::chrono::nanoseconds(kDeviceCloseLimit).count());
}

std::chrono::milliseconds Recording::finishBound()
{
    // The encoder's patience, then a fresh encoder's over the whole store
    // when it hung; the last second: the encoders killed and reaped.
    static_assert(kStopCoverLimit + EncoderFeedTimes{}.finishPatience + EncoderFeedTimes{}.rescuePatience + 1s +
                      kDeviceCloseLimit <=
                  std::chrono::milliseconds(kRecordingFinishBoundMs));
    return std::chrono::milliseconds(kRecordingFinishBoundMs);
}

std::optional<size_t> Recording::fixFileStart(bool atEnd)
{
    // Until the clock model has settled; at the end it has as far as it will.
    if (!atEnd &&
        (paused_.load(std::memory_order_acquire) || monotonicNs() - playNs_.load(std::memory_order_acquire) <
                                                        std::int64_t(std::chrono::nanoseconds(kClockSettle).count())))
        return std::nullopt;
    // A server that moves the stream first hands it the other source's
    // buffered sound at once, which the clock model reads as a quicker
    // delivery: after a lost source its estimate of the release is no longer
    // this microphone's, and correcting by it would cut the answer's start.
    if (sourceLostNs_.load(std::memory_order_acquire) != 0 || deviceStopped_.load(std::memory_order_acquire))
        return 0;
    const std::int64_t first = storeFirstFrame_.load(std::memory_order_acquire);
    const std::int64_t release = releaseFrame_.load(std::memory_order_acquire);
    if (first < 0 || double(release - first) < double(rate_) * kStartCorrectionMin)
        return 0;
    // Never shorter than the time recorded by the system's clock: a server
    // that catches up after a hiccup hands over frames faster than real time,
    // which the model also reads as a quicker delivery, and those are the
    // answer's sound.
    // At the stop the store holds the sound up to the stop's moment. Before
    // it, what the store holds trails the device by up to a block of the
    // recording thread's and the ring's wait: frames and the system's clock
    // are compared as they stood when the device's latest block came.
    const std::int64_t stopAt = stopNs_.load(std::memory_order_acquire);
    std::int64_t untilNs = stopAt;
    std::int64_t storedFrames = std::int64_t(feed_->storedBytes() / frameBytes_);
    if (stopAt == 0) {
        const DeviceLevel latest = deviceLevel_.load();
        untilNs = latest.arrivalNs;
        storedFrames = std::int64_t(latest.deviceFrames) - first;
    }
    const std::int64_t wallFrames = std::int64_t(double(untilNs - playNs_.load(std::memory_order_acquire)) *
                                                 double(rate_) / 1e9);
    const std::int64_t early = std::min(release - first, storedFrames - wallFrames);
    if (double(early) < double(rate_) * kStartCorrectionMin)
        return 0;
    return size_t(early) * frameBytes_;
}

void Recording::encodingDone(const EncoderFeed::Result& result)
{
    RecordingOutcome outcome = result.outcome;
    framesNotInFile_.store(result.framesNotInFile);
    // The device's close, bounded: a sound server that does not answer is a
    // device failure, not a frozen station.
    {
        std::unique_lock lock(doneMutex_);
        doneCv_.wait_for(lock, kDeviceCloseLimit, [&] { return deviceClosed_.load(std::memory_order_acquire); });
    }
    if (outcome.fault == RecordingFault::None) {
        if (deviceFailedAtStop_.load())
            outcome = {outcome.fileOk, BASS_ERROR_DRIVER, RecordingFault::DeviceFailed};
        else if (!deviceClosed_.load(std::memory_order_acquire))
            outcome = {outcome.fileOk, BASS_ERROR_DRIVER, RecordingFault::DeviceHung};
    }
    finish(outcome);
}

void Recording::finish(RecordingOutcome outcome)
{
    RecordingFinishedHandler done;
    {
        std::lock_guard lock(doneMutex_);
        outcome_ = outcome;
        finished_.store(true, std::memory_order_release);
        done = std::move(done_);
    }
    doneCv_.notify_all();
    if (done)
        done(outcome);
}

int Recording::attachEncoder(const EncoderArgs& args)
{
    if (stopRequested_.load())
        return BASS_ERROR_ENDED;
    return feed_->attach(args);
}

pid_t Recording::encoderPid() { return feed_->pid(); }

int Recording::play()
{
    if (ended_.load())
        return BASS_ERROR_START;
    if (paused_.load()) {
        playNs_.store(monotonicNs(), std::memory_order_release);
        paused_.store(false, std::memory_order_release);
    }
    return BASS_OK;
}

DWORD Recording::state() const
{
    if (ended_.load() || stopRequested_.load())
        return BASS_ACTIVE_STOPPED;
    return paused_.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

void Recording::beginStop(RecordingFinishedHandler done)
{
    {
        std::lock_guard lock(doneMutex_);
        if (stopBegun_)
            return;
        stopBegun_ = true;
        if (!finished_.load())
            done_ = std::move(done);
    }
    if (finished_.load() && done)
        done(outcome_);
    stopNs_.store(monotonicNs(), std::memory_order_release);
    stopRequested_.store(true, std::memory_order_release);
    feed_->noMoreEncoder();
    wake_.notify_all();
}

RecordingOutcome Recording::stop()
{
    beginStop(nullptr);
    std::unique_lock lock(doneMutex_);
    if (!doneCv_.wait_for(lock, finishBound(), [&] { return finished_.load(); }))
        return {false, BASS_ERROR_DRIVER, RecordingFault::DeviceHung};
    return outcome_;
}

RecordingStats Recording::stats() const
{
    RecordingStats s;
    s.capturedFrames = capturedFrames_.load();
    s.lostFrames = lostFrames_.load();
    s.deliveredFrames = deliveredFrames_.load();
    s.beforeRelease = feed_->fileStart() / frameBytes_;
    s.inputOverflows = inputOverflows_.load();
    s.encoderReplacements = feed_->replacements();
    s.storeBytes = feed_->storeBytes();
    s.framesNotInFile = framesNotInFile_.load();
    return s;
}

int Recording::levelWakeFd()
{
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

LiveLevels Recording::levels() const
{
    LiveLevels l;
    const DeviceLevel d = deviceLevel_.load();
    l.block = d.block;
    l.blocks = d.blocks;
    l.captureNs = d.captureNs;
    l.deviceFrames = d.deviceFrames;
    l.recording = recordingLevel_.load();
    l.lostFrames = lostFrames_.load(std::memory_order_relaxed);
    return l;
}

} // namespace audio
