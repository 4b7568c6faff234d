#include "audio/soundserver.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

namespace audio::sound {

namespace {

std::mutex g_currentMutex;
std::weak_ptr<ServerConnection> g_current; // under g_currentMutex

// One lock of the loop, for a caller that is not on the loop's thread.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : loop_(loop)
    {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// The replies to one reading of the devices, filled on the loop thread while
// the reader waits for them (or has given up and gone: the replies hold it).
struct DevicesReply {
    ServerDevices devices;
    int pending = 0;
};

template <class Info>
void addDevice(std::vector<ServerDevice>& to, const Info* i)
{
    to.push_back({i->name, i->description && *i->description ? i->description : i->name});
}

} // namespace

// Who asked the server, for an answer that may come after they have gone:
// the watch is looked up again by its number when the answer comes.
struct ServerConnection::Ask {
    ServerConnection* connection;
    std::uint64_t id;
};

// One operation's hold on a reading of the devices.
struct ServerConnection::Held {
    ServerConnection* connection;
    std::shared_ptr<DevicesReply> reply;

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
            std::lock_guard lock(connection->mutex_);
            --reply->pending;
        }
        connection->changedCv_.notify_all();
        delete this;
    }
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

bool ServerConnection::start()
{
    pid_ = std::to_string(::getpid());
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
                return;
            }
            s->changedCv_.notify_all();
        },
        this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::lock_guard lock(mutex_);
        dead_ = true;
    }
    return pa_threaded_mainloop_start(loop_) >= 0;
}

ServerConnection::~ServerConnection()
{
    if (!loop_)
        return;
    if (ctx_) {
        {
            LoopLock lock(loop_);
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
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
    // Subscribed before any source is named: a removal in between is either
    // heard or found as a missing source.
    pa_context_set_subscribe_callback(
        ctx_,
        [](pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self) {
            auto* s = static_cast<ServerConnection*>(self);
            const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const bool removed = (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
            if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
                if (removed)
                    for (auto& [id, w] : s->watched_)
                        if (w.index == index)
                            s->tell(w);
            } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
                if (removed) {
                    for (auto& [id, w] : s->watched_)
                        w.ours.erase(index);
                } else if (pa_operation* op = pa_context_get_source_output_info(
                               c, index,
                               [](pa_context*, const pa_source_output_info* i, int, void* self) {
                                   if (i)
                                       static_cast<ServerConnection*>(self)->streamSeen(
                                           i->index, i->source,
                                           pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID));
                               },
                               s)) {
                    pa_operation_unref(op);
                }
            }
        },
        this);
    if (pa_operation* op = pa_context_subscribe(
            ctx_, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT), nullptr,
            nullptr))
        pa_operation_unref(op);
    for (auto& [id, w] : watched_)
        if (!w.asked)
            ask(id);
}

ServerDevices ServerConnection::devices(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(mutex_);
        if (!changedCv_.wait_until(lock, deadline, [&] { return ready_ || dead_; }) || dead_)
            return {};
    }
    auto reply = std::make_shared<DevicesReply>();
    {
        LoopLock loop(loop_);
        // Each operation holds the reply until its last answer, which may
        // come after the reader has given up.
        auto track = [&](pa_operation* op, Held* h) {
            if (!op) {
                delete h;
                return;
            }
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
                          d.pipewire = i->server_name &&
                                       std::string(i->server_name).find("PipeWire") != std::string::npos;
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
    std::unique_lock lock(mutex_);
    const bool all = changedCv_.wait_until(lock, deadline, [&] { return reply->pending == 0 || dead_; });
    if (!all || dead_)
        return {};
    ServerDevices out = reply->devices;
    out.answered = true;
    return out;
}

std::uint64_t ServerConnection::watch(std::string source, Watch callbacks)
{
    LoopLock loop(loop_);
    const std::uint64_t id = nextId_++;
    Watched& w = watched_[id];
    w.source = std::move(source);
    w.callbacks = std::move(callbacks);
    if (pa_context_get_state(ctx_) == PA_CONTEXT_READY)
        ask(id);
    return id;
}

void ServerConnection::unwatch(std::uint64_t id)
{
    LoopLock loop(loop_);
    watched_.erase(id);
}

void ServerConnection::ask(std::uint64_t id)
{
    Watched& w = watched_.at(id);
    w.asked = true;
    if (!w.source.empty()) {
        lookUp(id, w.source.c_str());
        return;
    }
    if (pa_operation* op = pa_context_get_server_info(
            ctx_,
            [](pa_context*, const pa_server_info* i, void* user) {
                auto* a = static_cast<Ask*>(user);
                // No default source: nothing this recording could lose.
                if (i && i->default_source_name && *i->default_source_name && a->connection->watched_.count(a->id))
                    a->connection->lookUp(a->id, i->default_source_name);
                delete a;
            },
            new Ask{this, id}))
        pa_operation_unref(op);
}

void ServerConnection::lookUp(std::uint64_t id, const char* name)
{
    auto* a = new Ask{this, id};
    pa_operation* op = pa_context_get_source_info_by_name(
        ctx_, name,
        [](pa_context* c, const pa_source_info* i, int eol, void* user) {
            auto* a = static_cast<Ask*>(user);
            ServerConnection* s = a->connection;
            auto it = s->watched_.find(a->id);
            if (eol)
                delete a;
            if (it == s->watched_.end())
                return;
            Watched& w = it->second;
            if (i) {
                w.index = i->index;
                w.answered = true;
                if (w.callbacks.named)
                    w.callbacks.named(i->description && *i->description ? i->description : i->name);
                if (w.callbacks.watching)
                    w.callbacks.watching();
                if (pa_operation* op = pa_context_get_source_output_info_list(
                        c,
                        [](pa_context*, const pa_source_output_info* o, int, void* self) {
                            if (o)
                                static_cast<ServerConnection*>(self)->streamSeen(
                                    o->index, o->source, pa_proplist_gets(o->proplist, PA_PROP_APPLICATION_PROCESS_ID));
                        },
                        s))
                    pa_operation_unref(op);
                return;
            }
            if (w.answered)
                return;
            // The end of a reply that named no source: gone already only when
            // the server says there is no such source.
            w.answered = true;
            if (eol < 0 && pa_context_errno(c) == PA_ERR_NOENTITY)
                s->tell(w);
        },
        a);
    if (op)
        pa_operation_unref(op);
    else
        delete a;
}

void ServerConnection::streamSeen(std::uint32_t stream, std::uint32_t source, const char* pid)
{
    if (!pid || pid_ != pid)
        return;
    for (auto& [id, w] : watched_) {
        if (w.index == PA_INVALID_INDEX)
            continue;
        if (source == w.index)
            w.ours.insert(stream);
        else if (source != PA_INVALID_INDEX && w.ours.count(stream))
            tell(w);
    }
}

void ServerConnection::tell(Watched& w)
{
    if (w.told)
        return;
    w.told = true;
    if (w.callbacks.gone)
        w.callbacks.gone();
}

} // namespace audio::sound
