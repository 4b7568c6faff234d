/*
 * Keeps one connection to the sound server and uses it to list devices and to record. libpulse
 * runs the callbacks on the loop's own thread with the loop's lock held; they store what they
 * learn under a mutex and signal a condition variable, on which the calling thread waits up to a
 * deadline. While the loop runs, other threads touch the context and streams under LoopLock and
 * let go of it before they wait. Where both locks are held, the loop's comes first and the mutex
 * second. A record stream shares ownership of the connection, so the connection outlives it.
 */
#include "audio/soundserver.h"

#include "audio/monotonic.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <ctime>

namespace audio::sound {

namespace {

std::mutex g_currentMutex;
// Weak, so that the connection ends with its last user and not with the process.
std::weak_ptr<ServerConnection> g_current; // under g_currentMutex

template <class Info>
void addDevice(std::vector<ServerDevice>& to, const Info* i)
{
    to.push_back({i->name, i->description && *i->description ? i->description : i->name});
}

} // namespace

LoopLock::LoopLock(pa_threaded_mainloop* loop)
    : loop_(loop)
{
    pa_threaded_mainloop_lock(loop_);
}

LoopLock::~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

// The replies to one reading of the devices, filled on the loop thread while
// the reader waits for them (or has given up and gone: the replies hold it).
struct ServerConnection::DevicesReply {
    ServerDevices devices;
    // Operations started and not yet finished, under the connection's mutex_; devices() waits for
    // it to reach 0.
    int pending = 0;
};

// One operation's hold on a reading of the devices.
struct ServerConnection::Held {
    ServerConnection* connection;
    std::shared_ptr<DevicesReply> reply;

    // fill runs under mutex_, because the reader copies the reply under the same lock. With any
    // false the reply stays as it was.
    template <class Fill>
    void answer(bool any, Fill fill)
    {
        std::lock_guard lock(connection->mutex_);
        if (any)
            fill(reply->devices);
    }
    // The operation's last answer: the hold ends.
    void done()
    {
        {
            // Lowered under mutex_, so a reader that has just found it above 0 cannot miss the
            // wake-up before it sleeps.
            std::lock_guard lock(connection->mutex_);
            --reply->pending;
        }
        connection->changedCv_.notify_all();
        delete this;
    }
    // A list comes as one call per device with eol 0, then a last call without a device: eol is
    // positive at the end and negative on an error. Both must end the hold, or devices() would
    // wait out its limit.
    template <class Info>
    void listed(const Info* i, int eol, std::vector<ServerDevice> ServerDevices::*to, bool keep)
    {
        if (eol) {
            done();
            return;
        }
        answer(i && keep, [&](ServerDevices& d) { addDevice(d.*to, i); });
    }
};

// A dead connection is not revived: a new one takes its place in g_current, while holders of the
// old one keep it until they let go. g_currentMutex is held throughout, so two first callers at
// once share one connection.
std::shared_ptr<ServerConnection> ServerConnection::get()
{
    std::lock_guard lock(g_currentMutex);
    if (auto c = g_current.lock()) {
        std::lock_guard state(c->mutex_);
        if (!c->dead_)
            return c;
    }
    std::shared_ptr<ServerConnection> c(new ServerConnection);
    if (!c->start())
        return nullptr;
    g_current = c;
    return c;
}

// The loop's thread starts only on the last line, so the context is set up here without the loop's
// lock. After false, the destructor clears up whatever was made.
bool ServerConnection::start()
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return false;
    pa_threaded_mainloop_set_name(loop_, "zult-pulse");
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zult-station");
    if (!ctx_)
        return false;
    pa_context_set_state_callback(
        ctx_,
        [](pa_context* c, void* self) {
            auto* s = static_cast<ServerConnection*>(self);
            const pa_context_state_t st = pa_context_get_state(c);
            if (st == PA_CONTEXT_READY) {
                s->connected();
            } else if (!PA_CONTEXT_IS_GOOD(st)) {
                // A server gone (or never there) ends nothing of its own: the
                // recording's stream tells of that itself.
                std::lock_guard lock(s->mutex_);
                s->dead_ = true;
            } else {
                // Still on its way to ready: there is nothing for a waiter to see yet.
                return;
            }
            s->changedCv_.notify_all();
        },
        this);
    // NOAUTOSPAWN keeps libpulse from starting a server itself. A connect that fails at once only
    // sets dead_; start() can still succeed, and devices() and answers() then return without
    // waiting.
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::lock_guard lock(mutex_);
        dead_ = true;
    }
    return pa_threaded_mainloop_start(loop_) >= 0;
}

// The order matters. The state callback goes first, since disconnecting changes the state and
// would call it. The loop is stopped with its lock released, because its thread needs that lock to
// finish. The context goes before the loop whose API it uses. This must not run on the loop
// thread, which cannot wait for its own end.
ServerConnection::~ServerConnection()
{
    if (!loop_)
        return;
    if (ctx_) {
        {
            LoopLock lock(loop_);
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
        }
        pa_threaded_mainloop_stop(loop_);
        pa_context_unref(ctx_);
    }
    pa_threaded_mainloop_free(loop_);
}

void ServerConnection::connected()
{
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
}

void ServerConnection::askForDevices(const std::shared_ptr<DevicesReply>& reply)
{
    // Each operation holds the reply until its last answer, which may come
    // after the reader has given up.
    auto track = [&](pa_operation* op, Held* h) {
        // Without an operation no callback will come, so the hold is freed here and not counted.
        if (!op) {
            delete h;
            return;
        }
        // Gives up this reference only; the operation carries on. Counting after the start loses
        // nothing, since the caller holds the loop's lock and no answer can be handled before it
        // is released. With all three requests under way, pending is 3.
        pa_operation_unref(op);
        std::lock_guard lock(mutex_);
        ++reply->pending;
    };
    auto* a = new Held{this, reply};
    track(pa_context_get_server_info(
              ctx_,
              [](pa_context*, const pa_server_info* i, void* user) {
                  auto* h = static_cast<Held*>(user);
                  h->answer(i != nullptr, [&](ServerDevices& d) {
                      d.defaultSource = i->default_source_name ? i->default_source_name : "";
                      d.defaultSink = i->default_sink_name ? i->default_sink_name : "";
                      d.pipewire = i->server_name && std::string(i->server_name).find("PipeWire") != std::string::npos;
                  });
                  h->done();
              },
              a),
          a);
    auto* b = new Held{this, reply};
    track(pa_context_get_source_info_list(
              ctx_,
              [](pa_context*, const pa_source_info* i, int eol, void* user) {
                  // A monitor records what the station itself plays.
                  static_cast<Held*>(user)->listed(i, eol, &ServerDevices::sources,
                                                   i && i->monitor_of_sink == PA_INVALID_INDEX);
              },
              b),
          b);
    auto* c = new Held{this, reply};
    track(pa_context_get_sink_info_list(
              ctx_,
              [](pa_context*, const pa_sink_info* i, int eol, void* user) {
                  static_cast<Held*>(user)->listed(i, eol, &ServerDevices::sinks, true);
              },
              c),
          c);
}

ServerDevices ServerConnection::devices(std::chrono::milliseconds limit)
{
    // One deadline serves both waits: with a limit of 2 s and a connection that takes 1.5 s, the
    // answers have 0.5 s left.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(mutex_);
        if (!changedCv_.wait_until(lock, deadline, [&] { return ready_ || dead_; }) || dead_)
            return {};
    }
    auto reply = std::make_shared<DevicesReply>();
    {
        // mutex_ was released above on purpose: the callbacks take it while the loop's lock is
        // held, so taking the two in the opposite order here could deadlock.
        LoopLock loop(loop_);
        askForDevices(reply);
    }
    std::unique_lock lock(mutex_);
    // dead_ ends the wait too, as a server that is gone answers nothing more.
    const bool all = changedCv_.wait_until(lock, deadline, [&] { return reply->pending == 0 || dead_; });
    if (!all || dead_)
        return {};
    ServerDevices out = reply->devices;
    out.answered = true;
    return out;
}

} // namespace audio::sound

namespace audio::sound {

namespace {

} // namespace

bool ServerConnection::answers(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // ready_ stays set when the connection dies later, so dead_ has to be checked beside it.
    return changedCv_.wait_for(lock, limit, [&] { return ready_ || dead_; }) && ready_ && !dead_;
}

// Works in three steps within one deadline: wait for the connection, start the stream under the
// loop's lock, then wait for stateChanged to report the outcome. Each failure after the stream
// object is made destroys it, so a stream that timed out cannot call back later.
std::unique_ptr<RecordStream> ServerConnection::record(std::shared_ptr<ServerConnection> self,
                                                       const std::string& source, int rate, int channels,
                                                       double fragmentSeconds, RecordStream::Callbacks callbacks,
                                                       std::chrono::milliseconds limit, RecordOpenError& error)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    error = RecordOpenError::NoServer;
    if (!self || !self->answers(limit))
        return nullptr;
    std::unique_ptr<RecordStream> r(new RecordStream);
    r->server_ = self;
    r->callbacks_ = std::move(callbacks);
    // Two bytes a sample, so stereo makes 4 bytes a frame. Set before connect(), which sizes the
    // fragments by it.
    r->frameBytes_ = std::size_t(channels) * 2;
    r->rate_ = double(rate);
    {
        LoopLock loop(self->loop_);
        error = r->connect(source, rate, channels, fragmentSeconds);
        if (error != RecordOpenError::None)
            return nullptr; // its destructor lets the stream go
    }
    // The loop's lock is released by now. Were it still held, stateChanged could not run on the
    // loop thread and this wait would last until the deadline.
    std::unique_lock lock(r->mutex_);
    error = !r->changed_.wait_until(lock, deadline, [&] { return r->state_ != 0; }) ? RecordOpenError::TimedOut
            : r->state_ > 0                                                         ? RecordOpenError::None
            : r->error_ == PA_ERR_NOENTITY                                          ? RecordOpenError::NoSuchSource
                                                                                    : RecordOpenError::Refused;
    lock.unlock();
    if (error != RecordOpenError::None)
        return nullptr;
    return r;
}

RecordOpenError RecordStream::connect(const std::string& source, int rate, int channels, double fragmentSeconds)
{
    pa_context* ctx = server_->ctx_;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate), std::uint8_t(channels)};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(ctx, "answer", &spec, nullptr, props);
    pa_proplist_free(props);
    if (!stream_)
        return RecordOpenError::Refused;
    pa_stream_set_state_callback(stream_, &RecordStream::stateChanged, this);
    pa_stream_set_read_callback(stream_, &RecordStream::readable, this);
    pa_buffer_attr attr;
    // All ones leaves a value to the server.
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    // Rounded down to whole frames before the bytes are counted: 44100 Hz, 0.01 s and 4-byte
    // frames give 441 frames, 1764 bytes.
    attr.fragsize = std::uint32_t(double(rate) * fragmentSeconds) * std::uint32_t(frameBytes_);
    // Held to its source, which the server may not change under it.
    const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0)
        return pa_context_errno(ctx) == PA_ERR_NOENTITY ? RecordOpenError::NoSuchSource : RecordOpenError::Refused;
    return RecordOpenError::None;
}

void RecordStream::stateChanged(pa_stream* s, void* user)
{
    auto* rs = static_cast<RecordStream*>(user);
    const pa_stream_state_t st = pa_stream_get_state(s);
    bool failedNow = false;
    {
        std::lock_guard lock(rs->mutex_);
        if (st == PA_STREAM_READY && rs->state_ == 0) {
            rs->state_ = 1;
            const char* name = pa_stream_get_device_name(s);
            rs->source_ = name ? name : "";
        } else if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
            // Only a stream that was ready reports through the failed callback; a failure while
            // opening reaches the caller as record()'s error. As state_ is -1 afterwards, a second
            // end state does not report again.
            failedNow = rs->state_ == 1;
            rs->state_ = -1;
            rs->error_ = pa_context_errno(pa_stream_get_context(s));
        }
    }
    rs->changed_.notify_all();
    if (st == PA_STREAM_READY && !rs->naming_) {
        // Named as the organiser's settings name it.
        rs->naming_ = pa_context_get_source_info_by_index(
            pa_stream_get_context(s), pa_stream_get_device_index(s),
            [](pa_context*, const pa_source_info* i, int, void* user) {
                auto* rs = static_cast<RecordStream*>(user);
                // The answer ends with a further call in which i is null.
                if (i && rs->callbacks_.named)
                    rs->callbacks_.named(i->description && *i->description ? i->description : i->name);
            },
            rs);
    }
    // Called with mutex_ released, so the owner may call sourceName(), which locks it.
    if (failedNow && rs->callbacks_.failed)
        rs->callbacks_.failed();
}

void RecordStream::readable(pa_stream* s, std::size_t readable, void* user)
{
    auto* rs = static_cast<RecordStream*>(user);
    // The first frame not yet read was captured this long ago, by the
    // server's timing (interpolated between its updates): negative when the
    // server's read position runs ahead of its source's time (a source that
    // hands over in bursts). It is at least as old as all there is to read:
    // the last of it cannot have been captured later than now.
    pa_usec_t latency = 0;
    int negative = 0;
    const std::int64_t now = monotonicNs();
    // (What the callback is told is there, not asked again: each call into
    // the library costs a system call of its own, for every block.)
    const std::int64_t unreadNs = std::int64_t(double(readable / rs->frameBytes_) * 1e9 / rs->rate_);
    std::int64_t firstNs = now - unreadNs;
    if (pa_stream_get_latency(s, &latency, &negative) == 0) {
        // Takes the earlier of two estimates. With 441 frames unread at 44100 Hz (10 ms) and a
        // latency of 20 ms, the first frame is dated 20 ms ago; with a negative latency of 5 ms,
        // the 10 ms stand. Without timing from the server yet, the unread amount alone decides.
        const std::int64_t ns = std::int64_t(latency) * 1000;
        firstNs = std::min(firstNs, negative ? now + ns : now - ns);
    }
    // Read up to what there was: a last peek would only find it empty.
    for (std::size_t left = readable; left > 0;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means an empty buffer, which must not be dropped. A hole has null data but a
        // length, so it goes on to the callback and is dropped like sound.
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        const std::size_t frames = bytes / rs->frameBytes_;
        if (rs->callbacks_.block)
            rs->callbacks_.block(data, frames, firstNs);
        // A hole moves the time on as well, so the pieces after it keep their right times.
        firstNs += std::int64_t(double(frames) * 1e9 / rs->rate_);
        // Only after the callback, because data points into the stream's buffer until the drop.
        pa_stream_drop(s);
        // A piece may be larger than what is left; the min keeps the unsigned count from wrapping.
        left -= std::min(left, bytes);
    }
}

// Holding the loop's lock means no callback is running, and after the cancel and the cleared
// callbacks none can start with this object gone. The lock may not be taken on the loop thread, so
// a stream must not be destroyed from its own callbacks.
RecordStream::~RecordStream()
{
    if (!stream_)
        return;
    LoopLock loop(server_->loop_);
    if (naming_) {
        pa_operation_cancel(naming_);
        pa_operation_unref(naming_);
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

std::string RecordStream::sourceName() const
{
    // stateChanged writes the name on the loop thread, hence a copy under the lock.
    std::lock_guard lock(mutex_);
    return source_;
}

} // namespace audio::sound
