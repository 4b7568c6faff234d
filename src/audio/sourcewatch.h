// The sound server's source under a running recording, watched on a thread
// of its own. PulseAudio's ALSA plugin cannot hold a stream to its source:
// when the microphone is pulled out the server moves the stream to another
// source or lets it record silence, and the device never fails. The watch
// asks the server (one libpulse connection, subscribed to its sources and
// record streams) and says when the source the recording started on is gone,
// or a record stream of this process seen on it is moved to another source
// (the station records one answer at a time), so that the recording ends as
// a failed device's does. It never touches the device's
// callback, and a server that does not answer it only ends the watch: it
// never makes a recording fail by itself.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct pa_mainloop;

namespace audio::sound {

class SourceWatch {
public:
    // source: the server's name of the source recorded; empty: the server's
    // default source as the watch connects. gone is called once, on the
    // watch's thread, when that source is removed (or no longer there when
    // the server is first asked) or a stream of this process leaves it.
    // named, if given, is called once on the watch's thread with the
    // server's description of the source, as soon as it is known: a
    // recording of the server's default is thus named as the organiser's
    // sound settings name it, not by the client's own word for "default".
    SourceWatch(std::string source, std::function<void()> gone, std::function<void(std::string)> named = {});
    // Ends the watch and waits for its thread: at most about one turn of its
    // loop, whatever the server does.
    ~SourceWatch();
    SourceWatch(const SourceWatch&) = delete;
    SourceWatch& operator=(const SourceWatch&) = delete;

    // The watch has heard the server say which source it watches (for tests).
    bool watching() const { return watching_.load(std::memory_order_acquire); }

private:
    void run();

    std::string source_;
    std::function<void()> gone_;
    std::function<void(std::string)> named_;
    pa_mainloop* loop_ = nullptr; // the thread's; woken from the destructor
    std::atomic<bool> quit_{false};
    std::atomic<bool> watching_{false};
    std::thread thread_;
};

} // namespace audio::sound
