#include "audio/capturesource.h"

#include "audio/monotonic.h"
#include "audio/soundserver.h"
#include "audio/soundsystem.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <pthread.h>

namespace audio {

namespace {

using namespace std::chrono_literals;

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

class ServerSource final : public CaptureSource {
public:
    explicit ServerSource(std::unique_ptr<sound::RecordStream> stream)
        : stream_(std::move(stream))
    { }
    // Disconnecting waits for nothing.
    ~ServerSource() override = default;
    int start() override { return BASS_OK; }

private:
    std::unique_ptr<sound::RecordStream> stream_;
};

class AlsaSource final : public CaptureSource {
public:
    static CaptureOpening open(int rate, int channels, CaptureSink sink)
    {
        std::unique_ptr<AlsaSource> s(new AlsaSource(rate, std::move(sink)));
        void* pa = nullptr;
        const PaError opened = sound::openStream(pa, sound::Direction::Input, channels, double(rate), kInputLatency,
                                                 paFramesPerBufferUnspecified, callback, s.get());
        if (opened != paNoError)
            return {sound::errorCode(opened), nullptr, false};
        s->pa_ = pa;
        std::lock_guard lock(sound::setupMutex());
        Pa_SetStreamFinishedCallback(pa, finished);
        return {BASS_OK, std::move(s), false};
    }
    ~AlsaSource() override
    {
        // A frozen sound server can keep this waiting for good: it is the
        // recording thread's wait alone.
        std::lock_guard lock(sound::setupMutex());
        if (pa_) {
            // Everything up to the stop has been handed over; a plain stop
            // would wait about 100 ms for input nobody wants.
            stopping_ = true;
            Pa_AbortStream(pa_);
            Pa_CloseStream(pa_);
        }
    }
    int start() override
    {
        std::lock_guard lock(sound::setupMutex());
        const PaError started = Pa_StartStream(pa_);
        return started == paNoError ? BASS_OK : sound::errorCode(started);
    }

private:
    AlsaSource(int rate, CaptureSink sink)
        : rate_(rate)
        , sink_(std::move(sink))
    { }

    // Runs on the device's real-time thread: no locks, no allocation, no waits.
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags status, void* user)
    {
        auto* s = static_cast<AlsaSource*>(user);
        const std::int64_t now = monotonicNs();
        // PortAudio's thread would carry the process's name: named once, its
        // time shows apart from the GUI's in a profile.
        static thread_local bool named = false;
        if (!named) {
            named = true;
            pthread_setname_np(pthread_self(), "zult-capture");
        }
        if ((status & paInputOverflow) && s->sink_.overran)
            s->sink_.overran();
        // PortAudio's own stamp of the block's first frame, on its clock:
        // how long ago that was, on ours.
        std::int64_t firstNs = now - std::int64_t(double(frames) * 1e9 / double(s->rate_));
        if (time && time->inputBufferAdcTime > 0 && time->currentTime >= time->inputBufferAdcTime)
            firstNs = now - std::int64_t((time->currentTime - time->inputBufferAdcTime) * 1e9);
        return s->sink_.block(input, frames, firstNs, now) ? paContinue : paComplete;
    }
    static void finished(void* user)
    {
        auto* s = static_cast<AlsaSource*>(user);
        if (!s->stopping_ && s->sink_.gone)
            s->sink_.gone();
    }

    int rate_;
    CaptureSink sink_;
    void* pa_ = nullptr;                // PaStream*
    std::atomic<bool> stopping_{false}; // our own close, no loss of the source
};

} // namespace

CaptureOpening openDeviceSource(int rate, int channels, CaptureSink sink)
{
    // Through the sound server whenever one answers: a stream held to its
    // source, stamped by the server. PortAudio only on bare ALSA.
    const std::optional<std::string> source = sound::captureSource();
    if (!source)
        return AlsaSource::open(rate, channels, std::move(sink));
    sound::RecordStream::Callbacks events;
    events.block = [block = sink.block](const void* data, size_t frames, std::int64_t firstNs) {
        block(data, frames, firstNs, monotonicNs());
    };
    events.failed = sink.gone;
    events.named = sink.named;
    sound::RecordOpenError why = sound::RecordOpenError::None;
    auto stream = sound::ServerConnection::record(sound::ServerConnection::get(), *source, rate, channels,
                                                  kServerFragment, std::move(events), kServerOpenLimit, why);
    if (stream)
        return {BASS_OK, std::make_unique<ServerSource>(std::move(stream)), false};
    // A chosen microphone pulled out just before the answer.
    if (why == sound::RecordOpenError::NoSuchSource && !source->empty())
        return {BASS_OK, nullptr, true};
    return {BASS_ERROR_DRIVER, nullptr, false};
}

} // namespace audio
