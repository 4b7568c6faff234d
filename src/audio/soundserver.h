// The process's one connection to the sound server (libpulse: PulseAudio, or
// PipeWire's PulseAudio service), on a loop thread of libpulse's own: shared
// by everyone who asks the server something (the device list, the watches on
// recordings' sources), made by the first of them and ended with the last.
// Nothing here waits on the server without a bound, so a server that is
// absent or frozen costs a moment, never a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace audio::sound {

struct ServerDevice {
    std::string name;        // the server's
    std::string description; // for people
};

// What the server said when asked for its devices.
struct ServerDevices {
    bool answered = false;
    bool pipewire = false; // PipeWire's PulseAudio service
    std::string defaultSource, defaultSink;
    std::vector<ServerDevice> sources; // monitors of outputs left out
    std::vector<ServerDevice> sinks;
};

class ServerConnection {
public:
    // The connection of the process, connecting (without waiting for it)
    // when there is none yet or the one there is was dropped by its server.
    // nullptr only when libpulse cannot start at all.
    static std::shared_ptr<ServerConnection> get();
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The devices now; answered is false when the server did not connect or
    // answer within limit.
    ServerDevices devices(std::chrono::milliseconds limit);

    // A source watched for its removal (see sourcewatch.h): source empty
    // watches the server's default of the moment the server is first asked.
    // The callbacks run on the loop thread; none runs once unwatch returns.
    struct Watch {
        std::function<void()> gone;
        std::function<void(std::string)> named;
        std::function<void()> watching;
    };
    std::uint64_t watch(std::string source, Watch callbacks);
    void unwatch(std::uint64_t id);

private:
    ServerConnection() = default;
    struct Watched {
        std::string source;
        Watch callbacks;
        std::uint32_t index = UINT32_MAX; // once the server named it
        bool asked = false, answered = false, told = false;
        std::set<std::uint32_t> ours; // this process's record streams seen on it
    };
    struct Ask;  // an operation's note of which watch asked
    struct Held; // an operation's hold on a reading of the devices
    bool start();
    // On the loop thread (its lock held):
    void connected();
    void ask(std::uint64_t id);
    void lookUp(std::uint64_t id, const char* name);
    void tell(Watched& w);
    void streamSeen(std::uint32_t stream, std::uint32_t source, const char* pid);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    std::map<std::uint64_t, Watched> watched_; // under the loop's lock
    std::uint64_t nextId_ = 1;                 // under the loop's lock
    std::string pid_;

    std::mutex mutex_; // the connection's state and the device replies
    std::condition_variable changedCv_;
    bool ready_ = false, dead_ = false;
};

} // namespace audio::sound
