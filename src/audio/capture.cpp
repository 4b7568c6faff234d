#include "audio/capture.h"

#include "audio/soundsystem.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the encoder may refuse input, or take to finish after its input
// closed, before it counts as failed and is killed.
constexpr auto kEncoderPatience = 10s;
// A device that delivers nothing for this long while its stream runs has failed
// (a headset pulled out, the sound server gone). Generous: ending a good
// recording by mistake would lose an answer.
constexpr auto kDeviceSilence = 3s;
// The recording callback gets blocks of about this length.
constexpr double kBlockSeconds = 0.1;
// The ring between the device callback and the recording thread.
constexpr double kRingSeconds = 5.0;
// What the device hands over per callback, and the latency asked of it. Each
// wake-up of the sound stack costs: PortAudio's default (35 ms) took 3.5% of a
// core on the test device, 50 ms with a 200 ms buffer about 0.75%. The start
// and the end of a recording are cut to the moment by the device's frame
// clock, so the period makes recordings neither longer nor shorter.
constexpr double kPeriodSeconds = 0.05;
constexpr double kInputLatency = 0.2;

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
        r->seenFrames_.fetch_add(frames, std::memory_order_relaxed);
        if (status & paInputOverflow)
            r->inputOverflows_.fetch_add(1, std::memory_order_relaxed);
        if (r->ended_.load(std::memory_order_acquire))
            return paComplete;
        if (r->stopCovered_.load(std::memory_order_acquire))
            return paContinue;
        const bool paused = r->paused_.load(std::memory_order_acquire);

        // Deliveries come late and in bursts, but the device's frames come at its
        // rate: the delivery with the least delay tells best when frame 0 was
        // captured, and from that when any frame was.
        const std::uint64_t f0 = r->framesTotal_;
        const std::uint64_t f1 = f0 + frames;
        r->framesTotal_ = f1;
        const std::int64_t est = now - std::int64_t(double(f1) * 1e9 / double(r->rate_));
        if (f0 == 0 || est < r->baseNs_)
            r->baseNs_ = est;
        auto frameAt = [&](std::int64_t t) {
            return std::int64_t(double(t - r->baseNs_) * double(r->rate_) / 1e9);
        };

        if (paused || !input)
            return paContinue;
        if (r->startFrame_ < 0)
            r->startFrame_ = std::max<std::int64_t>(frameAt(r->playNs_.load(std::memory_order_acquire)), 0);
        std::int64_t first = std::max<std::int64_t>(r->startFrame_, std::int64_t(f0));
        std::int64_t last = std::int64_t(f1);
        const std::int64_t stopAt = r->stopNs_.load(std::memory_order_acquire);
        if (stopAt != 0) {
            const std::int64_t stopFrame = frameAt(stopAt);
            if (stopFrame <= std::int64_t(f1)) {
                last = std::max<std::int64_t>(stopFrame, std::int64_t(f0));
                r->stopCovered_.store(true, std::memory_order_release);
            }
        }
        if (last <= first)
            return paContinue;
        const size_t from = size_t(first - std::int64_t(f0));
        const size_t count = size_t(last - first);

        // The meter's level, measured here rather than on the recording
        // thread, which waits for whole blocks: a pass over one period costs
        // microseconds and takes no lock.
        const auto* kept = static_cast<const std::int16_t*>(input) + from * r->channels_;
        r->deviceLevel_.store({levels::measureBlock16(kept, count, int(r->channels_), int(r->rate_)), ++r->deviceBlocks_,
                               r->baseNs_ + std::int64_t(double(last) * 1e9 / double(r->rate_)), std::uint64_t(last)});

        const size_t bytes = count * r->frameBytes_;
        const size_t room = r->ring_->writable() / r->frameBytes_ * r->frameBytes_;
        const size_t n =
            r->ring_->write(static_cast<const uint8_t*>(input) + from * r->frameBytes_, std::min(bytes, room));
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
    rec->channels_ = chans;
    rec->frameBytes_ = size_t(chans) * 2;
    rec->blockBytes_ = size_t(double(freq) * kBlockSeconds) * rec->frameBytes_;
    rec->paused_.store((flags & BASS_RECORD_PAUSE) != 0);
    rec->meter_ = std::make_unique<levels::LevelMeter>(int(chans), int(freq));
    try {
        rec->ring_ = std::make_unique<SpscRing>(size_t(double(freq) * kRingSeconds) * rec->frameBytes_);
    } catch (const std::bad_alloc&) {
        return error = BASS_ERROR_MEM, nullptr;
    }

    const PaError opened = sound::openStream(rec->pa_, sound::Direction::Input, int(chans), double(freq), kInputLatency,
                                             size_t(double(freq) * kPeriodSeconds), Device::callback, rec.get());
    if (opened != paNoError)
        return error = sound::errorCode(opened), nullptr;
    {
        std::lock_guard lock(sound::setupMutex());
        Pa_SetStreamFinishedCallback(rec->pa_, Device::finished);
    }
    rec->handle_ = handles.next();
    try {
        rec->thread_ = std::thread([r = rec.get()] { r->run(); });
    } catch (const std::system_error&) {
        std::lock_guard lock(sound::setupMutex());
        Pa_CloseStream(rec->pa_);
        rec->pa_ = nullptr;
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
        rec->stopRequested_.store(true);
        rec->wake_.notify_all();
        rec->thread_.join();
        std::lock_guard lock(sound::setupMutex());
        Pa_CloseStream(rec->pa_);
        rec->pa_ = nullptr;
        return error = sound::errorCode(started), nullptr;
    }
    error = BASS_OK;
    return rec;
}

Recording::~Recording()
{
    // The backend stops every recording before letting go of it; this only
    // keeps a forgotten one from leaving its thread and device behind.
    if (thread_.joinable() || pa_)
        stop();
}

bool Recording::handOver(const uint8_t* data, size_t length, bool callProc)
{
    // Measured before it is handed on: the figures are those of the file.
    meter_->addInterleaved16(reinterpret_cast<const std::int16_t*>(data), length / frameBytes_);
    recordingLevel_.store(meter_->stats());
    {
        std::lock_guard lock(encoderMutex_);
        if (encoder_ && encoder_->active() && !encoder_->write(data, length, kEncoderPatience))
            encoderActive_.store(false, std::memory_order_release);
    }
    deliveredFrames_ += length / frameBytes_;
    if (!callProc || !proc_)
        return true;
    return proc_(handle_, data, DWORD(length), user_);
}

void Recording::end(int code)
{
    ended_.store(true, std::memory_order_release);
    if (!stopRequested_.load(std::memory_order_acquire) && onEnded_)
        onEnded_(handle_, code);
}

void Recording::run()
{
    pthread_setname_np(pthread_self(), "zult-record");
    std::vector<uint8_t> block(blockBytes_);
    std::uint64_t lastSeen = seenFrames_.load();
    auto lastProgress = Clock::now();
    const double bytesPerSecond = double(rate_) * double(frameBytes_);

    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (ring_->readable() >= blockBytes_) {
            ring_->read(block.data(), blockBytes_);
            if (!handOver(block.data(), blockBytes_, true)) {
                end(BASS_ERROR_ENDED);
                break;
            }
            continue;
        }
        const std::uint64_t seen = seenFrames_.load(std::memory_order_relaxed);
        const auto now = Clock::now();
        if (seen != lastSeen) {
            lastSeen = seen;
            lastProgress = now;
        }
        if (deviceStopped_.load(std::memory_order_acquire) || now - lastProgress > kDeviceSilence) {
            end(BASS_ERROR_DRIVER);
            break;
        }
        // Sleep until about one block should be there.
        const double missing = double(blockBytes_ - ring_->readable());
        auto wait = std::chrono::microseconds(std::int64_t(missing / bytesPerSecond * 1e6));
        wait = std::clamp(wait, std::chrono::microseconds(2000), std::chrono::microseconds(100000));
        std::unique_lock lock(wakeMutex_);
        wake_.wait_for(lock, wait, [&] {
            return stopRequested_.load(std::memory_order_acquire) || deviceStopped_.load(std::memory_order_acquire);
        });
    }

    // What is still in the ring belongs to the file: a stop (or a failed
    // device) must not cut the last fraction of a second.
    for (;;) {
        const size_t n = std::min(ring_->readable() / frameBytes_ * frameBytes_, blockBytes_);
        if (n == 0)
            break;
        ring_->read(block.data(), n);
        handOver(block.data(), n, false);
    }

    std::lock_guard lock(encoderMutex_);
    if (encoder_)
        encoderOk_ = encoder_->finish(kEncoderPatience);
    encoderActive_.store(false, std::memory_order_release);
}

int Recording::attachEncoder(const EncoderArgs& args)
{
    std::lock_guard lock(encoderMutex_);
    if (encoder_)
        return BASS_ERROR_ALREADY;
    if (ended_.load())
        return BASS_ERROR_ENDED;
    int error = BASS_OK;
    auto enc = EncoderProcess::start(args, error);
    if (!enc)
        return error;
    const auto header = wavHeader(rate_, channels_, 16);
    if (!enc->write(header.data(), header.size(), kEncoderPatience)) {
        enc->finish(1s);
        return BASS_ERROR_FILEOPEN;
    }
    encoder_ = std::move(enc);
    encoderActive_.store(true, std::memory_order_release);
    return BASS_OK;
}

pid_t Recording::encoderPid()
{
    std::lock_guard lock(encoderMutex_);
    return encoder_ ? encoder_->pid() : -1;
}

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
    if (ended_.load())
        return BASS_ACTIVE_STOPPED;
    return paused_.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

bool Recording::stop()
{
    // The sound up to this moment belongs to the file: wait for the device to
    // hand over the period that holds it (at most about one period).
    stopNs_.store(monotonicNs(), std::memory_order_release);
    if (!paused_.load() && !ended_.load()) {
        const auto limit = Clock::now() + std::chrono::duration<double>(3 * kPeriodSeconds + kInputLatency);
        while (!stopCovered_.load(std::memory_order_acquire) && !ended_.load() && !deviceStopped_.load() &&
               Clock::now() < limit)
            std::this_thread::sleep_for(1ms);
    }
    stopRequested_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(sound::setupMutex());
        if (pa_) {
            // Everything up to the stop is in the ring already; a plain stop
            // would wait about 100 ms for input nobody wants.
            Pa_AbortStream(pa_);
            Pa_CloseStream(pa_);
            pa_ = nullptr;
        }
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // No encoder: nothing was promised. An encoder that died, failed, or had to
    // be killed means the file is not to be trusted.
    std::lock_guard lock(encoderMutex_);
    return !encoder_ || encoderOk_;
}

RecordingStats Recording::stats() const
{
    RecordingStats s;
    s.capturedFrames = capturedFrames_.load();
    s.lostFrames = lostFrames_.load();
    s.deliveredFrames = deliveredFrames_;
    s.inputOverflows = inputOverflows_.load();
    return s;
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
