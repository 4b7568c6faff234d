#include "audio/sourcewatch.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <unistd.h>

namespace audio::sound {

namespace {

using Clock = std::chrono::steady_clock;

// How long the server has to connect and to say which source is watched: past
// that the watch gives up (the recording goes on unwatched, as it would with
// no server).
constexpr auto kAnswerLimit = std::chrono::seconds(2);
// One turn of the watch's loop at most: the longest its end waits.
constexpr int kTurnMicroseconds = 100 * 1000;

struct State {
    pa_context* ctx = nullptr;
    std::uint32_t index = PA_INVALID_INDEX; // the source watched, once the server said
    bool answered = false;                  // the source was named (or found missing)
    bool gone = false;
    bool failed = false;     // the server could not tell: the watch ends quietly
    std::string description; // of the source watched, once found
    // This process's record streams seen on the source watched: one of them
    // later on another source was moved off it.
    std::string pid = std::to_string(::getpid());
    std::set<std::uint32_t> ours;
};

void streamSeen(pa_context*, const pa_source_output_info* i, int, void* user)
{
    auto* s = static_cast<State*>(user);
    if (!i || s->index == PA_INVALID_INDEX)
        return;
    const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || s->pid != pid)
        return;
    if (i->source == s->index)
        s->ours.insert(i->index);
    else if (i->source != PA_INVALID_INDEX && s->ours.count(i->index))
        s->gone = true;
}

void askStream(pa_context* c, std::uint32_t index, State* s)
{
    if (pa_operation* op = pa_context_get_source_output_info(c, index, streamSeen, s))
        pa_operation_unref(op);
}

void sourceFound(pa_context* c, const pa_source_info* i, int eol, void* user)
{
    auto* s = static_cast<State*>(user);
    if (i) {
        s->index = i->index;
        s->answered = true;
        s->description = i->description && *i->description ? i->description : (i->name ? i->name : "");
        if (pa_operation* op = pa_context_get_source_output_info_list(c, streamSeen, s))
            pa_operation_unref(op);
        return;
    }
    if (s->answered)
        return;
    // The end of a reply that named no source: gone already only when the
    // server says there is no such source.
    s->answered = true;
    if (eol < 0 && pa_context_errno(c) == PA_ERR_NOENTITY)
        s->gone = true;
    else
        s->failed = true;
}

void lookUp(pa_context* c, const char* name, State* s)
{
    if (pa_operation* op = pa_context_get_source_info_by_name(c, name, sourceFound, s))
        pa_operation_unref(op);
    else
        s->failed = true;
}

void serverFound(pa_context* c, const pa_server_info* i, void* user)
{
    auto* s = static_cast<State*>(user);
    if (i && i->default_source_name && *i->default_source_name)
        lookUp(c, i->default_source_name, s);
    else
        s->failed = true; // no default source: nothing this recording could lose
}

void changed(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* user)
{
    auto* s = static_cast<State*>(user);
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        if (removed && s->index != PA_INVALID_INDEX && index == s->index)
            s->gone = true;
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
        if (removed)
            s->ours.erase(index);
        else
            askStream(c, index, s);
    }
}

} // namespace

SourceWatch::SourceWatch(std::string source, std::function<void()> gone, std::function<void(std::string)> named)
    : source_(std::move(source))
    , gone_(std::move(gone))
    , named_(std::move(named))
    , loop_(pa_mainloop_new())
{
    if (!loop_)
        return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Unwatched, as with no server.
    }
}

SourceWatch::~SourceWatch()
{
    quit_.store(true, std::memory_order_release);
    if (loop_)
        pa_mainloop_wakeup(loop_);
    if (thread_.joinable())
        thread_.join();
    if (loop_)
        pa_mainloop_free(loop_);
}

void SourceWatch::run()
{
    pthread_setname_np(pthread_self(), "zult-srcwatch");
    State s;
    s.ctx = pa_context_new(pa_mainloop_get_api(loop_), "zult-station");
    if (!s.ctx)
        return;
    bool asked = false;
    const auto deadline = Clock::now() + kAnswerLimit;
    if (pa_context_connect(s.ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        s.failed = true;
    while (!quit_.load(std::memory_order_acquire) && !s.failed) {
        // A server that went away ends the watch: the device tells of that
        // itself.
        const pa_context_state_t st = pa_context_get_state(s.ctx);
        if (!PA_CONTEXT_IS_GOOD(st))
            break;
        if (!asked && st == PA_CONTEXT_READY) {
            asked = true;
            // Subscribed before the source is named: a removal in between is
            // either heard or found as a missing source.
            pa_context_set_subscribe_callback(s.ctx, changed, &s);
            if (pa_operation* op = pa_context_subscribe(
                    s.ctx, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                    nullptr, nullptr))
                pa_operation_unref(op);
            else
                break;
            if (source_.empty()) {
                if (pa_operation* op = pa_context_get_server_info(s.ctx, serverFound, &s))
                    pa_operation_unref(op);
                else
                    break;
            } else {
                lookUp(s.ctx, source_.c_str(), &s);
            }
            continue;
        }
        if (s.gone) {
            if (gone_)
                gone_();
            break;
        }
        if (s.answered && s.index != PA_INVALID_INDEX) {
            if (!watching_.load(std::memory_order_relaxed) && named_ && !s.description.empty())
                named_(s.description);
            watching_.store(true, std::memory_order_release);
        } else if (Clock::now() > deadline)
            break;
        if (pa_mainloop_prepare(loop_, kTurnMicroseconds) < 0 || pa_mainloop_poll(loop_) < 0 ||
            pa_mainloop_dispatch(loop_) < 0)
            break;
    }
    pa_context_set_subscribe_callback(s.ctx, nullptr, nullptr);
    pa_context_disconnect(s.ctx);
    pa_context_unref(s.ctx);
}

} // namespace audio::sound
