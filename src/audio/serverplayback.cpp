/*
 * Plays 16-bit samples through a PulseAudio stream, putting blocking calls on top of the library's
 * callbacks. A caller opens the stream and waits for it to be ready, then alternates between
 * waiting for room and writing, and may drain at the end. The callbacks run on the connection's
 * event loop and pass their results on through fields guarded by mutex_, with changed_ waking
 * whoever waits. Calls on the stream are made under the loop's lock, which is never requested
 * while mutex_ is held: the callbacks take the two in the opposite order, so that would deadlock.
 */
#include "audio/serverplayback.h"

#include <pulse/pulseaudio.h>

namespace audio::sound {

namespace {

// What the server keeps queued ahead of the sink: the device's own high
// latency as the ALSA path asked for it, so an answer plays as smoothly.
constexpr double kQueuedSeconds = 0.2;
// At 48000 Hz in stereo this is 960 frames, or 3840 bytes, against 38400 bytes for the whole
// queue.
constexpr double kStartSeconds = 0.02;

} // namespace

std::unique_ptr<PlayStream> PlayStream::open(std::shared_ptr<ServerConnection> server, const std::string& sink,
                                             int rate, int channels, std::chrono::milliseconds limit,
                                             PlayOpenError& error)
{
    // One deadline covers both waits: time spent on the server's answer is taken from the wait for
    // the stream to become ready.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    error = PlayOpenError::NoServer;
    if (!server || !server->answers(limit))
        return nullptr;
    std::unique_ptr<PlayStream> p(new PlayStream);
    p->server_ = server;
    p->frameBytes_ = std::size_t(channels) * 2;
    {
        LoopLock loop(server->loop_);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate), std::uint8_t(channels)};
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        p->stream_ = pa_stream_new_with_proplist(server->ctx_, "answer", &spec, nullptr, props);
        pa_proplist_free(props);
        error = PlayOpenError::Refused;
        if (!p->stream_)
            return nullptr;
        pa_stream_set_state_callback(p->stream_, &PlayStream::stateChanged, p.get());
        pa_stream_set_write_callback(p->stream_, &PlayStream::writable, p.get());
        pa_buffer_attr attr;
        // The value -1 leaves each of these to the server; fragsize matters only to recording.
        attr.maxlength = attr.minreq = attr.fragsize = std::uint32_t(-1);
        attr.tlength = std::uint32_t(double(rate) * kQueuedSeconds) * std::uint32_t(channels) * 2;
        // Playing from the first few milliseconds written: the default start
        // threshold (the whole queue) may be more than the server asks for
        // at first, and a stream waiting for it would never start. Not 0:
        // PulseAudio never ends a drain of a stream without a threshold.
        attr.prebuf = std::uint32_t(double(rate) * kStartSeconds) * std::uint32_t(channels) * 2;
        // No timing updates: nothing here asks where playback is.
        auto flags = PA_STREAM_ADJUST_LATENCY;
        // A sink asked for by name keeps the stream, while one on the default sink may be moved
        // elsewhere by the server.
        if (!sink.empty())
            flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_playback(p->stream_, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr,
                                       nullptr) < 0) {
            error = pa_context_errno(server->ctx_) == PA_ERR_NOENTITY ? PlayOpenError::NoSuchSink
                                                                      : PlayOpenError::Refused;
            return nullptr;
        }
    }
    std::unique_lock lock(p->mutex_);
    // state_ is 0 until the connection is decided, then 1 for ready or -1 for failed, so the
    // timeout has to be ruled out before its sign is read.
    error = !p->changed_.wait_until(lock, deadline, [&] { return p->state_ != 0; }) ? PlayOpenError::TimedOut
            : p->state_ > 0                                                         ? PlayOpenError::None
            : p->error_ == PA_ERR_NOENTITY                                          ? PlayOpenError::NoSuchSink
                                                                                    : PlayOpenError::Refused;
    lock.unlock();
    if (error != PlayOpenError::None)
        return nullptr;
    return p;
}

PlayStream::~PlayStream()
{
    if (!stream_)
        return;
    LoopLock loop(server_->loop_);
    if (draining_) {
        pa_operation_cancel(draining_);
        pa_operation_unref(draining_);
    }
    // Disconnecting changes the stream's state, so the callbacks go first or they would be called
    // on an object being destroyed.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PlayStream::stateChanged(pa_stream* s, void* user)
{
    auto* p = static_cast<PlayStream*>(user);
    const pa_stream_state_t st = pa_stream_get_state(s);
    {
        std::lock_guard lock(p->mutex_);
        if (st == PA_STREAM_READY && p->state_ == 0) {
            p->state_ = 1;
        } else if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
            p->state_ = -1;
            p->error_ = pa_context_errno(pa_stream_get_context(s));
        } else {
            // Steps on the way to ready decide nothing, so nobody is woken for them.
            return;
        }
    }
    p->changed_.notify_all();
}

void PlayStream::writable(pa_stream*, std::size_t, void* user)
{
    auto* p = static_cast<PlayStream*>(user);
    {
        std::lock_guard lock(p->mutex_);
        // The request is remembered, so one that comes before anybody waits is not lost.
        p->asked_ = true;
    }
    p->changed_.notify_all();
}

std::size_t PlayStream::waitWritable(std::chrono::milliseconds limit)
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, limit, [&] { return asked_ || ended(); }) || ended())
                return 0;
            // Cleared before the size is read: a request arriving in between sets it again and
            // ends the next wait at once.
            asked_ = false;
        }
        LoopLock loop(server_->loop_);
        const std::size_t n = pa_stream_writable_size(stream_);
        if (n == std::size_t(-1))
            return 0;
        // Only whole frames are offered: with 4-byte frames, 4099 bytes become 4096. Less than one
        // frame means another wait, with the full limit again, since 0 tells the caller to give
        // up.
        if (n >= frameBytes_)
            return n / frameBytes_ * frameBytes_;
    }
}

bool PlayStream::write(const void* data, std::size_t bytes)
{
    LoopLock loop(server_->loop_);
    // Without a free callback PulseAudio copies the data, so the caller may reuse its buffer on
    // return.
    return pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

bool PlayStream::drain(std::chrono::milliseconds limit)
{
    {
        LoopLock loop(server_->loop_);
        pa_operation* op = pa_stream_drain(
            stream_,
            [](pa_stream*, int success, void* user) {
                auto* p = static_cast<PlayStream*>(user);
                {
                    std::lock_guard lock(p->mutex_);
                    p->drained_ = success ? 1 : -1;
                }
                p->changed_.notify_all();
            },
            this);
        if (!op)
            return false;
        // Its answer may come after the wait has given up: the destructor
        // cancels it, as a disconnect alone would leave it to answer.
        if (draining_) {
            pa_operation_cancel(draining_);
            pa_operation_unref(draining_);
        }
        draining_ = op;
    }
    // The loop's lock is released by now, as the drain's answer can only arrive while the loop
    // runs.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return drained_ != 0 || ended(); }) && drained_ > 0 && !ended();
}

void PlayStream::cancel()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a waiter between testing its condition and falling asleep
        // cannot miss the wake-up.
        cancelled_ = true;
    }
    changed_.notify_all();
}

} // namespace audio::sound
