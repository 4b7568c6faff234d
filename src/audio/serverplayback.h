// A playback stream on the process's one connection to the sound server: the
// decoder's thread writes into it as much as the server asks for, and waits
// (bounded) in between, so the server's own clock paces playback and no
// thread spins.
#pragma once

#include "audio/soundserver.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace audio::sound {

// Why a play stream did not open.
enum class PlayOpenError { None, NoServer, NoSuchSink, Refused, TimedOut };

class PlayStream {
public:
    // A stream of 16-bit samples to sink (empty: the server's default, which
    // the server may move it from; a named sink holds it, and its removal
    // fails the stream), ready when returned. Waits for the server at most limit.
    static std::unique_ptr<PlayStream> open(std::shared_ptr<ServerConnection> server, const std::string& sink, int rate,
                                            int channels, std::chrono::milliseconds limit, PlayOpenError& error);
    // Disconnects without waiting: what is queued is dropped.
    ~PlayStream();
    PlayStream(const PlayStream&) = delete;
    PlayStream& operator=(const PlayStream&) = delete;

    // Waits until the server asks for more, and returns how many bytes it
    // takes now (whole frames); 0 once the stream failed, was cancelled, or the server asked
    // for nothing within limit (a frozen server).
    std::size_t waitWritable(std::chrono::milliseconds limit);
    // Writes bytes (at most what waitWritable gave); false once failed.
    bool write(const void* data, std::size_t bytes);
    // Waits until what was written has played; false when the stream failed,
    // was cancelled, or it did not play out within limit.
    bool drain(std::chrono::milliseconds limit);
    // From any thread: every wait ends at once and for good.
    void cancel();

private:
    PlayStream() = default;
    static void stateChanged(pa_stream* s, void* user);
    static void writable(pa_stream* s, std::size_t bytes, void* user);
    bool ended() const { return state_ < 0 || cancelled_; } // under mutex_

    std::shared_ptr<ServerConnection> server_;
    pa_stream* stream_ = nullptr;
    pa_operation* draining_ = nullptr; // under the loop's lock
    std::size_t frameBytes_ = 4;
    mutable std::mutex mutex_; // the state below: set on the loop thread, waited for on the writer's
    std::condition_variable changed_;
    int state_ = 0;      // 0 connecting, 1 ready, -1 failed
    int error_ = 0;      // libpulse's, once failed
    bool asked_ = false; // the server asked for data since the last write
    bool cancelled_ = false;
    int drained_ = 0; // 0 waiting, 1 played out, -1 the drain failed
};

} // namespace audio::sound
