#include "audio/capture.h"

#include "audio/playback.h"
#include "audio/soundserver.h"
#include "audio/soundsystem.h"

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

// How long the encoder may take, from the end of the sound, to take the rest
// of it and finish the file, before it counts as failed and is killed. While
// the recording runs it may stall as long as it likes: the store keeps the sound.
constexpr auto kEncoderPatience = 10s;
// How long the device may take to deliver the period that holds the stop: a
// device that has not by then stopped delivering before the stop.
constexpr auto kStopCoverLimit = 1s;
// How long closing the device may take before the sound server counts as not
// answering.
constexpr auto kDeviceCloseLimit = 1500ms;
// How long a recording that ended on its own before any encoder was attached
// waits for its caller to attach one (the caller does so right after the
// start).
constexpr auto kAttachAfterEnd = 1s;
// Encoders started again from the first sample in one recording, at most.
constexpr int kMaxReplacements = 3;
// The name a replacement encoder writes under, next to the file's own.
constexpr const char* kTempSuffix = ".part";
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
// The shortest gap between two wake-ups of the meter.
constexpr std::int64_t kLevelWakeGapNs = 40'000'000;
// The ring between the device callback and the recording thread.
constexpr double kRingSeconds = 5.0;
// The latency asked of the input through PortAudio (bare ALSA). What each
// callback gets is left to PortAudio: it then makes the device's period a
// quarter of this (75 ms) and hands over what has arrived at each wake-up, so
// the meter hears a step after 40-50 ms (median). Shorter buffers cost every
// thread of the sound stack more wake-ups (bench/audio/meter_bench,
// docs/PERFORMANCE.md). The start and the end of a recording are cut to the
// moment by the blocks' capture times, so none of this makes recordings
// longer or shorter.
constexpr double kInputLatency = 0.3;
// What the sound server hands over at a time, and so (the stream's latency
// being adjusted to it) about how long a sound takes to reach the meter.
constexpr double kServerFragment = 0.04;
// How long the server may take to open a recording's stream.
constexpr auto kServerOpenLimit = 3s;

std::int64_t monotonicNs();

std::int64_t nsFromNow(std::chrono::nanoseconds d) { return monotonicNs() + std::int64_t(d.count()); }

std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts); // no lock, no system call (vDSO)
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

struct Recording::Device {
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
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
        if (status & paInputOverflow)
            r->inputOverflows_.fetch_add(1, std::memory_order_relaxed);
        // PortAudio's own stamp of the block's first frame, on its clock:
        // how long ago that was, on ours.
        std::int64_t firstNs = now - std::int64_t(double(frames) * 1e9 / double(r->rate_));
        if (time && time->inputBufferAdcTime > 0 && time->currentTime >= time->inputBufferAdcTime)
            firstNs = now - std::int64_t((time->currentTime - time->inputBufferAdcTime) * 1e9);
        r->take(input, frames, firstNs, now);
        return r->ended_.load(std::memory_order_acquire) ? paComplete : paContinue;
    }

    static void finished(void* user)
    {
        auto* r = static_cast<Recording*>(user);
        if (!r->stopRequested_.load(std::memory_order_acquire))
            r->deviceStopped_.store(true, std::memory_order_release);
        r->wake_.notify_all();
    }
};

void Recording::take(const void* input, size_t frames, std::int64_t firstNs, std::int64_t now)
{
    seenFrames_.fetch_add(frames, std::memory_order_relaxed);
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
    const bool starting = cutter_.startFrame() < 0;
    const BlockCut cut =
        cutter_.cut(b, playNs_.load(std::memory_order_acquire), stopNs_.load(std::memory_order_acquire));
    if (starting)
        releaseFrame_.store(cutter_.startFrame(), std::memory_order_release);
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
                        b.timeOf(cut.to), std::uint64_t(last), now});
    // The meter waits for this rather than asking many times a second; a
    // non-blocking eventfd never makes the device wait. At most 25 times a
    // second: more would be repaints nobody can follow.
    if (levelWakeFd_ >= 0 && now - lastLevelWakeNs_ >= kLevelWakeGapNs) {
        lastLevelWakeNs_ = now;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(levelWakeFd_, &one, sizeof one);
    }

    const size_t bytes = count * frameBytes_;
    const size_t room = ring_->writable() / frameBytes_ * frameBytes_;
    const size_t n = ring_->write(static_cast<const uint8_t*>(input) + from * frameBytes_, std::min(bytes, room));
    if (n > 0 && storeFirstFrame_.load(std::memory_order_relaxed) < 0)
        storeFirstFrame_.store(first, std::memory_order_release);
    capturedFrames_.fetch_add(n / frameBytes_, std::memory_order_relaxed);
    if (n < bytes)
        lostFrames_.fetch_add((bytes - n) / frameBytes_, std::memory_order_relaxed);
}

int Recording::openDevice()
{
    // Through the sound server whenever one answers: a stream held to its
    // source, stamped by the server. PortAudio only on bare ALSA.
    if (const std::optional<std::string> source = sound::captureSource()) {
        sound::RecordStream::Callbacks events;
        events.block = [this](const void* data, size_t frames, std::int64_t firstNs) {
            take(data, frames, firstNs, monotonicNs());
        };
        events.failed = [this] { Device::finished(this); };
        events.named = [this](std::string name) {
            std::lock_guard lock(sourceNameMutex_);
            sourceName_ = std::move(name);
        };
        sound::RecordOpenError why = sound::RecordOpenError::None;
        stream_ = sound::ServerConnection::record(sound::ServerConnection::get(), *source, int(rate_), int(channels_),
                                                  kServerFragment, std::move(events), kServerOpenLimit, why);
        // A chosen microphone pulled out just before the answer fails the
        // recording as it would a moment later: an interruption of the
        // device, with the file it has (none), not a start refused.
        if (!stream_ && why == sound::RecordOpenError::NoSuchSource && !source->empty())
            deviceStopped_.store(true, std::memory_order_release);
        else if (!stream_)
            return BASS_ERROR_DRIVER;
        return BASS_OK;
    }
    const PaError opened = sound::openStream(pa_, sound::Direction::Input, int(channels_), double(rate_),
                                             kInputLatency, paFramesPerBufferUnspecified, Device::callback, this);
    if (opened != paNoError)
        return sound::errorCode(opened);
    std::lock_guard lock(sound::setupMutex());
    Pa_SetStreamFinishedCallback(pa_, Device::finished);
    return BASS_OK;
}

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
    rec->channels_ = chans;
    rec->frameBytes_ = size_t(chans) * 2;
    rec->blockBytes_ = size_t(double(freq) * kBlockSeconds) * rec->frameBytes_;
    rec->paused_.store((flags & BASS_RECORD_PAUSE) != 0);
    rec->meter_ = std::make_unique<levels::LevelMeter>(int(chans), int(freq));
    rec->levelWakeFd_ = levelWakeFd();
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
        rec->encoder_ = std::thread([r = rec] { r->encode(); });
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
    if (rec->pa_) {
        PaError started;
        {
            std::lock_guard lock(sound::setupMutex());
            started = Pa_StartStream(rec->pa_);
        }
        if (started != paNoError) {
            rec->stop();
            rec->thread_.join();
            rec->encoder_.join();
            return error = sound::errorCode(started), nullptr;
        }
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
    stream_.reset(); // it may still hand the recording sound
    // The last holder may be one of the recording's own threads, at its end.
    for (std::thread* t : {&thread_, &encoder_}) {
        if (!t->joinable())
            continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
}

bool Recording::handOver(const uint8_t* data, size_t length, bool callProc)
{
    // Measured before it is handed on: the figures are those of the file.
    meter_->addInterleaved16(reinterpret_cast<const std::int16_t*>(data), length / frameBytes_);
    recordingLevel_.store(meter_->stats());
    // Memory, never the encoder: nothing here waits for it.
    if (store_.append(data, length)) {
        feedCv_.notify_one();
    } else {
        lostFrames_.fetch_add(length / frameBytes_, std::memory_order_relaxed);
    }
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
    while (!stopRequested_.load(std::memory_order_acquire)) {
        // Checked before every block: once the device has stopped (its
        // source gone), nothing more comes; the ring's rest is still drained
        // below.
        if (deviceLost()) {
            end(BASS_ERROR_DRIVER, RecordingFault::DeviceFailed);
            break;
        }
        if (ring_->readable() >= blockBytes_) {
            ring_->read(block.data(), blockBytes_);
            // A callback that says "no more" as the stop begins is no end of
            // the recording's own.
            if (!handOver(block.data(), blockBytes_, true) && !stopRequested_.load(std::memory_order_acquire)) {
                end(BASS_ERROR_ENDED, RecordingFault(encoderFault_.load()));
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
    // What is still in the ring belongs to the file: a stream held to its
    // source carries nothing of any other.
    drain(false);
    finishDeadlineNs_.store(nsFromNow(kEncoderPatience), std::memory_order_release);
    {
        std::lock_guard lock(wakeMutex_); // the encoding thread is waiting or will see it
        storeComplete_.store(true, std::memory_order_release);
    }
    feedCv_.notify_all();
    closeDevice();
}

void Recording::closeDevice()
{
    closeStartedNs_.store(monotonicNs(), std::memory_order_release);
    // Disconnecting a server's stream waits for nothing.
    stream_.reset();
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
    for (std::thread* t : {&thread_, &encoder_})
        if (t->joinable() && t->get_id() != std::this_thread::get_id())
            t->join();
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
    // The last second: a hung encoder killed and reaped.
    static_assert(kStopCoverLimit + kEncoderPatience + 1s + kDeviceCloseLimit <=
                  std::chrono::milliseconds(kRecordingFinishBoundMs));
    return std::chrono::milliseconds(kRecordingFinishBoundMs);
}

Recording::Run Recording::feedEncoder(size_t& fed, bool& caughtUp)
{
    for (;;) {
        const size_t n = store_.read(fed, feedBuffer_.data(), feedBuffer_.size());
        const bool complete = storeComplete_.load(std::memory_order_acquire);
        if (n == 0) {
            caughtUp = true;
            // A replacement's file waits under its other name till the end.
            if (!fileStartFixed_ && !complete && tempPath_.empty() && !paused_.load(std::memory_order_acquire) &&
                monotonicNs() - playNs_.load(std::memory_order_acquire) >=
                    std::int64_t(std::chrono::nanoseconds(kClockSettle).count())) {
                fixFileStart(fed);
                continue;
            }
            if (complete && store_.size() == fed)
                return Run::Complete;
            std::unique_lock lock(wakeMutex_);
            feedCv_.wait_for(lock, 100ms,
                             [&] { return storeComplete_.load(std::memory_order_acquire) || store_.size() > fed; });
            continue;
        }
        if (complete && monotonicNs() > finishDeadlineNs_.load(std::memory_order_acquire))
            return Run::Hung;
        const long w = process_->writeSome(feedBuffer_.data(), n, 100ms);
        if (w < 0)
            return Run::Broke;
        fed += size_t(w);
    }
}

std::unique_ptr<EncoderProcess> Recording::startEncoder(const EncoderArgs& args, std::chrono::milliseconds patience,
                                                        int& error) const
{
    auto enc = EncoderProcess::start(args, error);
    if (!enc)
        return nullptr;
    const auto header = wavHeader(rate_, channels_, 16);
    if (!enc->write(header.data(), header.size(), patience)) {
        enc->finish(1s);
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    return enc;
}

EncoderArgs Recording::argsWritingTo(const std::string& path) const
{
    EncoderArgs args = args_;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-o")
            args[i + 1] = path;
    return args;
}

void Recording::fixFileStart(size_t& fed)
{
    fileStartFixed_ = true;
    // A server that moves the stream first hands it the other source's
    // buffered sound at once, which the clock model reads as a quicker
    // delivery: after a lost source its estimate of the release is no longer
    // this microphone's, and correcting by it would cut the answer's start.
    if (deviceStopped_.load(std::memory_order_acquire))
        return;
    const std::int64_t first = storeFirstFrame_.load(std::memory_order_acquire);
    const std::int64_t release = releaseFrame_.load(std::memory_order_acquire);
    if (first < 0 || double(release - first) < double(rate_) * kStartCorrectionMin || finalPath_.empty())
        return;
    const bool complete = storeComplete_.load(std::memory_order_acquire);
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
    std::int64_t storedFrames = std::int64_t(store_.size() / frameBytes_);
    if (stopAt == 0) {
        const DeviceLevel latest = deviceLevel_.load();
        untilNs = latest.arrivalNs;
        storedFrames = std::int64_t(latest.deviceFrames) - first;
    }
    const std::int64_t wallFrames = std::int64_t(double(untilNs - playNs_.load(std::memory_order_acquire)) *
                                                 double(rate_) / 1e9);
    const std::int64_t early = std::min(release - first, storedFrames - wallFrames);
    if (double(early) < double(rate_) * kStartCorrectionMin)
        return;
    const size_t skip = size_t(early) * frameBytes_;
    auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::nanoseconds(finishDeadlineNs_.load() - monotonicNs())),
                        1ms);
    };
    // At the end the file is finished already, and stays whenever the new
    // one does not make it.
    const std::string part = finalPath_ + kTempSuffix;
    int error = BASS_OK;
    auto next = startEncoder(argsWritingTo(part), 5s, error);
    bool ok = next != nullptr;
    const std::int64_t limit = complete ? finishDeadlineNs_.load() : nsFromNow(kEncoderPatience);
    size_t at = skip;
    while (ok) {
        const size_t n = store_.read(at, feedBuffer_.data(), feedBuffer_.size());
        if (n == 0)
            break;
        const long w = next->writeSome(feedBuffer_.data(), n, 100ms);
        ok = w >= 0 && monotonicNs() < limit;
        at += size_t(std::max(w, 0L));
    }
    if (ok && complete)
        ok = next->finish(left());
    if (!ok) {
        if (next)
            next->finish(1s);
        ::unlink(part.c_str());
        return;
    }
    // The encoder in use has all the sound so far: its file is whole until
    // the new one, as far along, takes its name.
    process_->finish(1s);
    const bool renamed = ::rename(part.c_str(), finalPath_.c_str()) == 0;
    {
        std::lock_guard e(encoderMutex_);
        process_ = std::move(next);
        if (!renamed)
            tempPath_ = part;
        encoderPid_.store(complete ? -1 : process_->pid());
    }
    fileStart_ = skip;
    fed = at;
    beforeRelease_.store(skip / frameBytes_);
}

void Recording::encode()
{
    pthread_setname_np(pthread_self(), "zult-encode");
    // Until an encoder is attached, or the recording is stopped without one.
    // A recording whose device failed at once (a source gone as it opened)
    // still takes the encoder its caller attaches just after the start: the
    // file holds what there was, and the failure is told as the device's,
    // not as an encoder that did not start.
    bool haveEncoder = false;
    std::int64_t endedNs = 0;
    for (;;) {
        {
            std::lock_guard e(encoderMutex_);
            haveEncoder = process_ != nullptr;
            if (!haveEncoder && storeComplete_.load(std::memory_order_acquire)) {
                if (endedNs == 0)
                    endedNs = monotonicNs();
                if (stopRequested_.load(std::memory_order_acquire) ||
                    monotonicNs() - endedNs >= std::int64_t(std::chrono::nanoseconds(kAttachAfterEnd).count())) {
                    attachOver_ = true;
                    break;
                }
            }
        }
        if (haveEncoder)
            break;
        std::unique_lock lock(wakeMutex_);
        feedCv_.wait_for(lock, 20ms);
    }
    RecordingOutcome outcome;
    if (haveEncoder) {
        size_t fed = 0;
        bool caughtUp = true; // the first encoder starts with the sound
        for (;;) {
            const Run run = feedEncoder(fed, caughtUp);
            bool ok = false;
            if (run == Run::Complete) {
                const auto left = std::chrono::nanoseconds(finishDeadlineNs_.load() - monotonicNs());
                ok = process_->finish(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 1ms));
            }
            // A replacement's file takes the final name in one step once it is
            // complete: until then the final name keeps the file of the
            // encoder that died, good up to its death.
            if (ok && !tempPath_.empty()) {
                ok = ::rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
                if (ok) {
                    std::lock_guard e(encoderMutex_);
                    tempPath_.clear();
                }
            }
            if (ok) {
                if (!fileStartFixed_)
                    fixFileStart(fed);
                break;
            }
            const bool hung = run == Run::Hung || (storeComplete_.load() && monotonicNs() >= finishDeadlineNs_.load());
            process_->finish(1s); // reaps (kills if need be)
            const std::string output = tempPath_.empty() ? finalPath_ : tempPath_;
            RecordingFault fault = hung ? RecordingFault::EncoderFailed
                                        : classifyEncoderFailure(process_->errorOutput(), output);
            // What a dead replacement wrote is good up to its death, as the
            // file under the final name is: the longer of the two keeps the
            // name, and a later replacement starts its own.
            if (!tempPath_.empty()) {
                if (playableFrames(tempPath_) > playableFrames(finalPath_))
                    ::rename(tempPath_.c_str(), finalPath_.c_str());
                ::unlink(tempPath_.c_str());
                std::lock_guard e(encoderMutex_);
                tempPath_.clear();
            }
            // Another encoder helps only when this one was at fault, there is
            // time, and the last replacement had got as far as the live sound.
            int error = BASS_ERROR_ENDED;
            bool replaced = false;
            if (fault == RecordingFault::EncoderFailed && !hung && caughtUp && !finalPath_.empty() &&
                replacements_.load() < kMaxReplacements) {
                if (auto next = startEncoder(argsWritingTo(finalPath_ + kTempSuffix), 5s, error)) {
                    std::lock_guard e(encoderMutex_);
                    process_ = std::move(next);
                    tempPath_ = finalPath_ + kTempSuffix;
                    encoderPid_.store(process_->pid());
                    replaced = true;
                }
            }
            if (replaced) {
                replacements_.fetch_add(1);
                fed = fileStart_;
                caughtUp = false;
                continue;
            }
            outcome = {false, error, fault};
            encoderFault_.store(int(fault));
            encoderActive_.store(false, std::memory_order_release);
            break;
        }
    }
    encoderActive_.store(false, std::memory_order_release);
    encoderPid_.store(-1);
    // Wait for the sound's end, which a failed encoder does not.
    while (!storeComplete_.load(std::memory_order_acquire)) {
        std::unique_lock lock(wakeMutex_);
        feedCv_.wait_for(lock, 100ms);
    }
    storePeak_.store(store_.allocated());
    store_.clear();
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
    std::lock_guard lock(encoderMutex_);
    if (process_)
        return BASS_ERROR_ALREADY;
    if (attachOver_ || stopRequested_.load())
        return BASS_ERROR_ENDED;
    int error = BASS_OK;
    auto enc = startEncoder(args, kEncoderPatience, error);
    if (!enc)
        return error;
    args_ = args;
    finalPath_ = outputPathOf(args);
    // A long recording keeps most of its sound beside the file, not in memory.
    const size_t slash = finalPath_.rfind('/');
    store_.spillTo(slash == std::string::npos ? "." : slash == 0 ? "/" : finalPath_.substr(0, slash));
    encoderPid_.store(enc->pid());
    process_ = std::move(enc);
    encoderActive_.store(true, std::memory_order_release);
    feedCv_.notify_all();
    return BASS_OK;
}

pid_t Recording::encoderPid() { return encoderPid_.load(); }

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
    s.beforeRelease = beforeRelease_.load();
    s.inputOverflows = inputOverflows_.load();
    s.encoderReplacements = replacements_.load();
    s.storeBytes = std::max(storePeak_.load(), store_.allocated());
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
