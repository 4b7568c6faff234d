// The sound server's source under a running recording. PulseAudio's ALSA
// plugin cannot hold a stream to its source: when the microphone is pulled
// out the server moves the stream to another source or lets it record
// silence, and the device never fails. The watch asks the server (over the
// process's one connection, soundserver.h) and says when the source the
// recording started on is gone, or a record stream of this process seen on
// it is moved to another source (the station records one answer at a time),
// so that the recording ends as a failed device's does. It never touches the
// device's callback, and a server that does not answer only leaves it
// silent: it never makes a recording fail by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audio::sound {

class ServerConnection;

class SourceWatch {
public:
    // source: the server's name of the source recorded; empty: the server's
    // default source as the watch is first answered. gone is called once, on
    // the connection's loop thread, when that source is removed (or no
    // longer there when the server is first asked) or a stream of this
    // process leaves it. named, if given, is called once on that thread with
    // the server's description of the source, as soon as it is known: a
    // recording of the server's default is thus named as the organiser's
    // sound settings name it, not by the client's own word for "default".
    // Never waits for the server.
    SourceWatch(std::string source, std::function<void()> gone, std::function<void(std::string)> named = {});
    // Ends the watch: no callback runs after it, and it never waits on the
    // server.
    ~SourceWatch();
    SourceWatch(const SourceWatch&) = delete;
    SourceWatch& operator=(const SourceWatch&) = delete;

    // The watch has heard the server say which source it watches (for tests).
    bool watching() const { return watching_.load(std::memory_order_acquire); }

private:
    std::shared_ptr<ServerConnection> server_;
    std::uint64_t id_ = 0;
    std::atomic<bool> watching_{false};
};

} // namespace audio::sound
