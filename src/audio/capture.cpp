#include "audio/capture.h"

#include "audio/monotonic.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The recording callback gets blocks of about this length.
constexpr double kBlockSeconds = 0.1;
// Sound missing by the stamps: judged a second at a time, and told once
// more than this is missing (a dropped graph cycle is 21 ms; a stall of the
// machine loses about 100 ms).
constexpr std::int64_t kGapStepNs = 40'000'000;
constexpr std::int64_t kGapWindowNs = 1'000'000'000;
// A single stamp wanders by up to ~210 ms above the least (PipeWire's
// service beside a 15-thread load): later than this is a drop, said at once.
constexpr std::int64_t kGapLongNs = 300'000'000;
// Silence is put in in pieces of this many frames (a tenth of a second at
// 44.1 kHz), from one buffer made once.
constexpr std::uint64_t kSilenceChunkFrames = 4410;
constexpr std::int16_t kSilence[kSilenceChunkFrames * 2] = {}; // stereo at most
// The shortest gap between two wake-ups of the meter. Under the meter's
// 45 ms tick by more than a block's lateness: 10 ms blocks then wake it
// every 40 ms, and the tick, restarted by each read, never fires as well
// (at 40 ms it did, 5 ms before each wake that came with the fifth block:
// two wake-ups where one does).
constexpr std::int64_t kLevelWakeGapNs = 35'000'000;
// The ring between the device callback and the recording thread.
constexpr double kRingSeconds = 5.0;
// What the recording thread waits past the moment its block should be
// whole: about one piece of the server's (10-30 ms).
constexpr auto kRingWaitMargin = std::chrono::microseconds(15000);

} // namespace

void Recording::sourceGone()
{
    if (!stopRequested_.load(std::memory_order_acquire))
        deviceStopped_.store(true, std::memory_order_release);
    wake_.notify_all();
}

void Recording::take(const void* input, size_t frames, std::int64_t firstNs, std::int64_t now)
{
    seenFrames_.fetch_add(frames, std::memory_order_relaxed);
    // Sound the server dropped without a word is put back as silence, so the
    // answer keeps its timeline, and counted, so the organiser hears of it:
    // never a file shorter than the answer passed off as whole.
    if (input)
        if (const std::uint64_t missing = gaps_.missingBefore(deviceFrames_, firstNs)) {
            if (!paused_.load(std::memory_order_acquire) && !stopCovered_.load(std::memory_order_acquire))
                gapFrames_.fetch_add(missing, std::memory_order_relaxed);
            std::int64_t at = firstNs - std::int64_t(double(missing) * 1e9 / double(rate_));
            for (std::uint64_t left = missing; left > 0;) {
                const size_t n = size_t(std::min<std::uint64_t>(left, kSilenceChunkFrames));
                takeBlock(kSilence, n, at, now);
                at += std::int64_t(double(n) * 1e9 / double(rate_));
                left -= n;
            }
        }
    takeBlock(input, frames, firstNs, now);
}

void Recording::takeBlock(const void* input, size_t frames, std::int64_t firstNs, std::int64_t now)
{
    const StampedBlock b{deviceFrames_, deviceFrames_ + frames, firstNs, double(rate_)};
    deviceFrames_ = b.end;
    if (ended_.load(std::memory_order_acquire) || stopCovered_.load(std::memory_order_acquire))
        return;
    if (paused_.load(std::memory_order_acquire))
        return;
    if (!input) {
        // A hole the device or the server left: sound missing for good.
        lostFrames_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    const BlockCut cut = cutter_.cut(b, playNs_.load(std::memory_order_acquire),
                                     stopNs_.load(std::memory_order_acquire));
    if (cut.reachesStop)
        stopCovered_.store(true, std::memory_order_release);
    if (cut.count() == 0)
        return;
    const std::int64_t first = std::int64_t(cut.from);
    const std::int64_t last = std::int64_t(cut.to);
    const size_t from = size_t(first - std::int64_t(b.first));
    const size_t count = size_t(last - first);

    // The meter's level, measured here rather than on the recording thread,
    // which waits for whole blocks: a pass over one block costs microseconds
    // and takes no lock.
    const auto* kept = static_cast<const std::int16_t*>(input) + from * channels_;
    deviceLevel_.store({levels::measureBlock16(kept, count, int(channels_), int(rate_)), ++deviceBlocks_,
                        b.timeOf(cut.to), std::uint64_t(last)});
    // The meter waits for this rather than asking many times a second; a
    // non-blocking eventfd never makes the device wait. About 25 times a
    // second: more would be repaints nobody can follow.
    if (levelWakeFd_ >= 0 && now - lastLevelWakeNs_ >= kLevelWakeGapNs) {
        lastLevelWakeNs_ = now;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(levelWakeFd_, &one, sizeof one);
    }

    const size_t bytes = count * frameBytes_;
    const size_t room = ring_->writable() / frameBytes_ * frameBytes_;
    const size_t n = ring_->write(static_cast<const uint8_t*>(input) + from * frameBytes_, std::min(bytes, room));
    capturedFrames_.fetch_add(n / frameBytes_, std::memory_order_relaxed);
    if (n < bytes)
        lostFrames_.fetch_add((bytes - n) / frameBytes_, std::memory_order_relaxed);
}

int Recording::openDevice()
{
    CaptureSink sink;
    sink.block = [this](const void* data, size_t frames, std::int64_t firstNs, std::int64_t now) {
        take(data, frames, firstNs, now);
        return !ended_.load(std::memory_order_acquire);
    };
    sink.gone = [this] { sourceGone(); };
    sink.named = [this](std::string name) {
        std::lock_guard lock(sourceNameMutex_);
        sourceName_ = std::move(name);
    };
    sink.overran = [this] { inputOverflows_.fetch_add(1, std::memory_order_relaxed); };
    CaptureOpening opened = options_.open(int(rate_), int(channels_), std::move(sink));
    // A chosen microphone pulled out just before the answer fails the
    // recording as it would a moment later: an interruption of the device,
    // with the file it has (none), not a start refused.
    if (opened.goneAtOnce)
        deviceStopped_.store(true, std::memory_order_release);
    else if (opened.error != BASS_OK || !opened.source)
        return opened.error != BASS_OK ? opened.error : BASS_ERROR_DRIVER;
    source_ = std::move(opened.source);
    return BASS_OK;
}

std::shared_ptr<Recording> Recording::start(HandleCounter& handles, DWORD freq, DWORD chans, DWORD flags,
                                            RECORDPROC* proc, void* user, EndedOnItsOwn ended, int& error,
                                            CaptureOptions options)
{
    constexpr DWORD kOtherSampleFormats = 0x1 | 0x100; // 8-bit, float
    if ((flags & kOtherSampleFormats) || chans < 1 || chans > 2 || freq < 8000 || freq > 192000)
        return error = BASS_ERROR_FORMAT, nullptr;

    std::shared_ptr<Recording> rec(new Recording);
    rec->proc_ = proc;
    rec->user_ = user;
    rec->onEnded_ = std::move(ended);
    rec->options_ = std::move(options);
    rec->rate_ = freq;
    rec->gaps_ = GapWatch(double(freq), kGapStepNs, kGapWindowNs, kGapLongNs);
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

    if (const int opened = rec->openDevice(); opened != BASS_OK)
        return error = opened, nullptr;
    rec->handle_ = handles.next();
    try {
        // Each thread holds the recording until it is done with it: a stopped
        // recording finishes its file after its caller has let go.
        rec->thread_ = std::thread([r = rec] { r->run(); });
        rec->feed_->run([r = rec](const EncoderFeed::Result& result) { r->encodingDone(result); });
    } catch (const std::system_error&) {
        if (rec->thread_.joinable()) {
            // It closes the device on its way out.
            rec->stopRequested_.store(true);
            rec->wake_.notify_all();
            rec->thread_.join();
        } else {
            rec->closeDevice();
        }
        return error = BASS_ERROR_MEM, nullptr;
    }
    // The device runs from now on even while paused (what it hands over is
    // dropped then), so releasing the pause starts the file at once.
    if (rec->source_)
        if (const int started = rec->source_->start(); started != BASS_OK) {
            rec->stop();
            rec->thread_.join();
            rec->feed_->join();
            return error = started, nullptr;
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
    source_.reset(); // it may still hand the recording sound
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
    Progress progress{seenFrames_.load(), Clock::now()};
    while (!stopRequested_.load(std::memory_order_acquire) && turn(block, progress)) { }
    if (stopRequested_.load() && !ended_.load() && !paused_.load())
        coverStop(block);
    // What is still in the ring belongs to the file: a stream held to its
    // source carries nothing of any other.
    drainRing(block);
    feed_->endOfSound();
    closeDevice();
}

bool Recording::turn(std::vector<uint8_t>& block, Progress& progress)
{
    // Checked before every block: once the device has stopped (its source
    // gone), nothing more comes; the ring's rest is still drained after.
    if (deviceLost()) {
        end(BASS_ERROR_DRIVER, RecordingFault::DeviceFailed);
        return false;
    }
    if (ring_->readable() >= blockBytes_) {
        ring_->read(block.data(), blockBytes_);
        // A callback that says "no more" as the stop begins is no end of the
        // recording's own.
        if (!handOver(block.data(), blockBytes_, true) && !stopRequested_.load(std::memory_order_acquire)) {
            end(BASS_ERROR_ENDED, feed_->fault());
            return false;
        }
        return true;
    }
    // Sound the device could not give us is missing from the file for good:
    // the organiser hears of it at once, and the recording goes on.
    if (!lossReported_ &&
        (lostFrames_.load(std::memory_order_relaxed) || inputOverflows_.load(std::memory_order_relaxed))) {
        lossReported_ = true;
        if (onEnded_)
            onEnded_(handle_, BASS_ERROR_BUFLOST, RecordingFault::FramesLost);
    }
    if (!gapReported_ && gapFrames_.load(std::memory_order_relaxed)) {
        gapReported_ = true;
        if (onEnded_)
            onEnded_(handle_, BASS_ERROR_BUFLOST, RecordingFault::SoundMissing);
    }
    const std::uint64_t seen = seenFrames_.load(std::memory_order_relaxed);
    const auto now = Clock::now();
    if (seen != progress.seen)
        progress = {seen, now};
    if (now - progress.at > options_.waits.silence) {
        end(BASS_ERROR_DRIVER, RecordingFault::DeviceFailed);
        return false;
    }
    // Sleep until one block should be there, and a piece of the device's
    // more: it comes in pieces, and a wake-up a moment before the last of
    // them finds the block short and sleeps again (the stop and a lost
    // device wake it at once).
    const double bytesPerSecond = double(rate_) * double(frameBytes_);
    const double missing = double(blockBytes_ - ring_->readable());
    auto wait = std::chrono::microseconds(std::int64_t(missing / bytesPerSecond * 1e6)) + kRingWaitMargin;
    wait = std::clamp(wait, std::chrono::microseconds(2000), std::chrono::microseconds(100000));
    std::unique_lock lock(wakeMutex_);
    wake_.wait_for(lock, wait, [&] { return stopRequested_.load(std::memory_order_acquire) || deviceLost(); });
    return true;
}

void Recording::coverStop(std::vector<uint8_t>& block)
{
    // The sound up to the stop's moment belongs to the file; the device hands
    // over the period that holds it within about one period. A device that
    // does not has stopped delivering before the stop, however near.
    const auto limit = Clock::now() + options_.waits.stopCover;
    while (!stopCovered_.load(std::memory_order_acquire) && !deviceStopped_.load() && Clock::now() < limit) {
        drainRing(block);
        std::this_thread::sleep_for(2ms);
    }
    if (!stopCovered_.load(std::memory_order_acquire))
        deviceFailedAtStop_.store(true, std::memory_order_release);
}

void Recording::drainRing(std::vector<uint8_t>& block)
{
    for (;;) {
        const size_t n = std::min(ring_->readable(), blockBytes_) / frameBytes_ * frameBytes_;
        if (n == 0)
            return;
        ring_->read(block.data(), n);
        handOver(block.data(), n, false);
    }
}

void Recording::closeDevice()
{
    closeStartedNs_.store(monotonicNs(), std::memory_order_release);
    // A frozen sound server can keep this waiting for good: it is this
    // thread's wait alone, and the outcome does not wait past its bound.
    source_.reset();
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
           monotonicNs() - since > std::int64_t(std::chrono::nanoseconds(options_.waits.close).count());
}

std::chrono::milliseconds Recording::finishBound()
{
    // The encoder's patience, then a fresh encoder's over the whole store
    // when it hung; the last second: the encoders killed and reaped.
    static_assert(DeviceWaits{}.stopCover + EncoderFeedTimes{}.finishPatience + EncoderFeedTimes{}.rescuePatience + 1s +
                      DeviceWaits{}.close <=
                  std::chrono::milliseconds(kRecordingFinishBoundMs));
    return std::chrono::milliseconds(kRecordingFinishBoundMs);
}

void Recording::encodingDone(const EncoderFeed::Result& result)
{
    RecordingOutcome outcome = result.outcome;
    framesNotInFile_.store(result.framesNotInFile);
    // The device's close, bounded: a sound server that does not answer is a
    // device failure, not a frozen station.
    {
        std::unique_lock lock(doneMutex_);
        doneCv_.wait_for(lock, options_.waits.close, [&] { return deviceClosed_.load(std::memory_order_acquire); });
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
    s.gapFrames = gapFrames_.load();
    s.deliveredFrames = deliveredFrames_.load();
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
    l.gapFrames = gapFrames_.load(std::memory_order_relaxed);
    return l;
}

} // namespace audio
