// One playback stream: an OGG Vorbis file decoded by libvorbisfile on a
// playback thread of its own into the output in use: a stream of the sound
// server's own when the server plays, else PortAudio's (bare ALSA).
#pragma once

#include "audio/audiolib.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace audio {

namespace sound {
class PlayStream;
}

// The frames an OGG Vorbis file plays (one without its end-of-stream mark,
// left by an encoder that died, up to its last page); -1 when it cannot be
// read as one.
std::int64_t playableFrames(const std::string& path);

class PlaybackStream {
public:
    // Opens the file (path in UTF-8); nullptr with BASS_ERROR_FILEOPEN or
    // BASS_ERROR_FILEFORM when it cannot.
    static std::shared_ptr<PlaybackStream> open(const std::string& path, int& error);
    ~PlaybackStream(); // stops playback and closes the file
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // Plays from where it stopped, or from the start with restart (or once it
    // had played to its end). The output is opened and started here, on the
    // caller's thread, so a device that cannot play fails this call.
    int play(bool restart);
    void stop();
    bool playing() const { return playing_.load(); }

private:
    PlaybackStream() = default;
    int startServer(const std::string& sink);
    int startPortAudio();
    // Fills buf from the decoder; 0 at the end of the file.
    std::size_t decode(std::vector<char>& buf);
    void run(void* pa);
    void runServer();

    OggVorbis_File vf_{};
    int channels_ = 2;
    long rate_ = 44100;
    std::thread thread_;
    std::unique_ptr<sound::PlayStream> server_; // the server's stream while it plays
    std::atomic<bool> playing_{false};
    std::atomic<bool> stopRequested_{false};
    bool atEnd_ = false; // written by the playback thread, read after joining it
};

} // namespace audio
