// The process's one connection to the sound server (libpulse: PulseAudio, or
// PipeWire's PulseAudio service), on a loop thread of libpulse's own: shared
// by everyone who asks the server something (the device list, the
// recordings' streams), made by the first of them and ended with the last.
// Nothing here waits on the server without a bound, so a server that is
// absent or frozen costs a moment, never a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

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

class ServerConnection;

// Why a record stream did not open.
// The connection's loop locked, for a caller that is not on the loop's
// thread (its streams' owners).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop);
    ~LoopLock();
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

enum class RecordOpenError { None, NoServer, NoSuchSource, Refused, TimedOut };

// A record stream held to one source: the server may not move it to another
// (a microphone pulled out fails it instead), and every piece it hands over
// carries the capture time the server's own timing gives for it.
class RecordStream {
public:
    struct Callbacks {
        // On the loop thread, for each piece read in order: its frames and
        // the capture time of its first frame (monotonic clock, ns); data
        // null for a hole the server left (frames lost).
        std::function<void(const void* data, std::size_t frames, std::int64_t firstNs)> block;
        // On the loop thread, once: the stream failed (its source removed,
        // the server gone).
        std::function<void()> failed;
        // On the loop thread, once known: the server's description of the
        // source, as the organiser's sound settings name it.
        std::function<void(std::string)> named;
    };
    // Disconnects without waiting for the server; no callback runs after.
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // The server's name of the source recorded (empty until the stream is ready).
    std::string sourceName() const;

private:
    friend class ServerConnection;
    RecordStream() = default;
    // On the loop thread (its lock held).
    RecordOpenError connect(const std::string& source, int rate, int channels, double fragmentSeconds);
    static void stateChanged(pa_stream* s, void* user);
    static void readable(pa_stream* s, std::size_t, void* user);
    std::shared_ptr<ServerConnection> server_;
    pa_stream* stream_ = nullptr;
    pa_operation* naming_ = nullptr; // the source's description asked for
    Callbacks callbacks_;
    std::size_t frameBytes_ = 4;
    double rate_ = 44100;
    std::string source_;
    mutable std::mutex mutex_; // the state below, for the opener's wait
    std::condition_variable changed_;
    int state_ = 0; // 0 connecting, 1 ready, -1 failed
    int error_ = 0; // libpulse's, once failed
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
    // Whether the server has accepted the connection within limit.
    bool answers(std::chrono::milliseconds limit);

    // A record stream of 16-bit samples on source (empty: the server's
    // default of this moment, then held like a named one), handing over
    // pieces of about fragmentSeconds; ready and running when returned.
    // Waits for the server at most limit.
    static std::unique_ptr<RecordStream> record(std::shared_ptr<ServerConnection> self, const std::string& source,
                                                int rate, int channels, double fragmentSeconds,
                                                RecordStream::Callbacks callbacks, std::chrono::milliseconds limit,
                                                RecordOpenError& error);

private:
    friend class RecordStream;
    friend class PlayStream;
    ServerConnection() = default;
    struct DevicesReply;
    struct Held; // an operation's hold on a reading of the devices
    // On the loop thread (its lock held): the server's defaults, its sources
    // and its sinks asked for, each answer into reply.
    void askForDevices(const std::shared_ptr<DevicesReply>& reply);
    bool start();
    void connected(); // on the loop thread (its lock held)

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;

    std::mutex mutex_; // the connection's state and the device replies
    std::condition_variable changedCv_;
    bool ready_ = false, dead_ = false;
};

} // namespace audio::sound
