#include "audio/playback.h"

#include "audio/serverplayback.h"
#include "audio/soundsystem.h"

#include <cstdio>
#include <pthread.h>
#include <vector>

namespace audio {

namespace {

// The server is given this long to open a stream, and to ask for more or
// play out what it has; past it, playback ends as at the file's end.
constexpr std::chrono::milliseconds kServerOpenLimit{2000};
constexpr std::chrono::milliseconds kServerStall{2000};

} // namespace

std::int64_t playableFrames(const std::string& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return -1;
    const ogg_int64_t frames = ov_pcm_total(&vf, -1);
    ov_clear(&vf);
    return frames < 0 ? -1 : std::int64_t(frames);
}

std::shared_ptr<PlaybackStream> PlaybackStream::open(const std::string& path, int& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return error = BASS_ERROR_FILEOPEN, nullptr;
    std::shared_ptr<PlaybackStream> s(new PlaybackStream);
    if (ov_open_callbacks(f, &s->vf_, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
        std::fclose(f);
        s->vf_ = OggVorbis_File{}; // nothing for ov_clear to free
        return error = BASS_ERROR_FILEFORM, nullptr;
    }
    const vorbis_info* vi = ov_info(&s->vf_, -1);
    if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate <= 0)
        return error = BASS_ERROR_FILEFORM, nullptr; // ov_clear in the destructor closes the file
    s->channels_ = vi->channels;
    s->rate_ = vi->rate;
    error = BASS_OK;
    return s;
}

PlaybackStream::~PlaybackStream()
{
    stop();
    ov_clear(&vf_);
}

void PlaybackStream::stop()
{
    stopRequested_.store(true);
    if (server_)
        server_->cancel();
    if (thread_.joinable())
        thread_.join();
    server_.reset(); // what is still queued is dropped, as an aborted device drops it
    stopRequested_.store(false);
    playing_.store(false);
}

int PlaybackStream::play(bool restart)
{
    stop();
    if (restart || atEnd_) {
        if (ov_pcm_seek(&vf_, 0) != 0)
            return BASS_ERROR_FILEFORM;
        atEnd_ = false;
    }
    if (const std::optional<std::string> sink = sound::serverDevice(sound::Direction::Output))
        return startServer(*sink);
    return startPortAudio();
}

int PlaybackStream::startServer(const std::string& sink)
{
    sound::PlayOpenError why = sound::PlayOpenError::None;
    server_ = sound::PlayStream::open(sound::ServerConnection::get(), sink, int(rate_), channels_, kServerOpenLimit,
                                      why);
    if (!server_)
        return why == sound::PlayOpenError::NoSuchSink ? BASS_ERROR_DEVICE : BASS_ERROR_DRIVER;
    playing_.store(true);
    try {
        thread_ = std::thread([this] { runServer(); });
    } catch (const std::system_error&) {
        playing_.store(false);
        server_.reset();
        return BASS_ERROR_MEM;
    }
    return BASS_OK;
}

int PlaybackStream::startPortAudio()
{
    PaStream* pa = nullptr;
    const PaError opened = sound::openStream(pa, sound::Direction::Output, channels_, double(rate_),
                                             sound::kDeviceLatency, paFramesPerBufferUnspecified, nullptr, nullptr);
    if (opened != paNoError)
        return sound::errorCode(opened);
    {
        std::lock_guard lock(sound::setupMutex());
        if (Pa_StartStream(pa) != paNoError) {
            Pa_CloseStream(pa);
            return BASS_ERROR_START;
        }
    }
    playing_.store(true);
    try {
        thread_ = std::thread([this, pa] { run(pa); });
    } catch (const std::system_error&) {
        playing_.store(false);
        std::lock_guard lock(sound::setupMutex());
        Pa_AbortStream(pa);
        Pa_CloseStream(pa);
        return BASS_ERROR_MEM;
    }
    return BASS_OK;
}

std::size_t PlaybackStream::decode(std::vector<char>& buf)
{
    int section = 0;
    std::size_t got = 0;
    // ov_read gives at most one packet; fill the buffer so each write is large.
    while (got < buf.size()) {
        const long n = ov_read(&vf_, buf.data() + got, int(buf.size() - got), 0, 2, 1, &section);
        if (n == OV_HOLE)
            continue; // a gap in the data: go on with what follows
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

void PlaybackStream::run(void* stream)
{
    pthread_setname_np(pthread_self(), "zult-play");
    PaStream* pa = stream;
    std::vector<char> buf(4096 * size_t(channels_) * 2);
    bool aborted = false;
    while (!(aborted = stopRequested_.load())) {
        const std::size_t got = decode(buf);
        if (got == 0) {
            atEnd_ = true;
            break;
        }
        Pa_WriteStream(pa, buf.data(), unsigned(got / (size_t(channels_) * 2)));
    }
    if (aborted)
        Pa_AbortStream(pa);
    else
        Pa_StopStream(pa); // lets what is queued play out
    {
        std::lock_guard lock(sound::setupMutex());
        Pa_CloseStream(pa);
    }
    playing_.store(false);
}

void PlaybackStream::runServer()
{
    pthread_setname_np(pthread_self(), "zult-play");
    std::vector<char> buf;
    // A stream that fails (its sink removed, the server gone) or a server
    // that stops asking ends playback as the file's end does.
    while (!stopRequested_.load()) {
        const std::size_t asked = server_->waitWritable(kServerStall);
        if (asked == 0)
            break;
        buf.resize(asked);
        const std::size_t got = decode(buf);
        if (got == 0) {
            atEnd_ = true;
            server_->drain(kServerStall); // lets what is queued play out
            break;
        }
        if (!server_->write(buf.data(), got))
            break;
    }
    playing_.store(false);
}

} // namespace audio
