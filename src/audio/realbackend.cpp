#include "audio/realbackend.h"

#include "audio/encoder.h"
#include "audio/ringbuffer.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the encoder may refuse input, or take to finish after its input
// closed, before it counts as failed and is killed.
constexpr auto kEncoderPatience = 10s;
// A device that delivers nothing for this long while its stream runs has failed
// (a headset pulled out, the sound server gone). Generous: ending a good
// recording by mistake would lose an answer.
constexpr auto kDeviceSilence = 3s;
// The recording callback gets blocks of about this length.
constexpr double kBlockSeconds = 0.1;
// The ring between the device callback and the recording thread.
constexpr double kRingSeconds = 5.0;
// What the device hands over per callback, and the latency asked of it. Each
// wake-up of the sound stack costs: PortAudio's default (35 ms) took 3.5% of a
// core on the test device, 50 ms with a 200 ms buffer about 0.75%. The start
// and the end of a recording are cut to the moment by the device's frame
// clock, so the period makes recordings neither longer nor shorter.
constexpr double kPeriodSeconds = 0.05;
constexpr double kInputLatency = 0.2;

std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts); // no lock, no system call (vDSO)
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- PortAudio, shared by every backend in the process -------------------

// PortAudio's stream set-up and tear-down calls are not meant to run on several
// threads at once; playback threads open and close their streams themselves.
std::mutex g_paMutex;
int g_paUsers = 0;

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void quietJack(const char*) {}

// alsa-lib and libjack print many lines while PortAudio probes devices that
// are not there; the station reports failures itself.
void silenceLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(quietAlsa);
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        using SetFn = void (*)(void (*)(const char*));
        if (auto f = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "jack_set_error_function")))
            f(quietJack);
        if (auto f = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "jack_set_info_function")))
            f(quietJack);
    });
}

// A sound server answers "try again" when many clients connect at once; a
// device that is there is not given up on for that. Format errors are final.
bool worthRetrying(PaError e)
{
    return e != paNoError && e != paInvalidSampleRate && e != paInvalidChannelCount &&
           e != paSampleFormatNotSupported && e != paInvalidDevice && e != paInsufficientMemory;
}
constexpr int kOpenAttempts = 5;
void retryPause(int attempt) { std::this_thread::sleep_for(std::chrono::milliseconds(30 * (attempt + 1))); }

bool paAcquire()
{
    std::lock_guard lock(g_paMutex);
    if (g_paUsers == 0) {
        // PortAudio leaves out devices it could not open while it looked at
        // them; a busy sound server can make the default vanish that way.
        for (int attempt = 0;; ++attempt) {
            if (Pa_Initialize() != paNoError)
                return false;
            if ((Pa_GetDefaultInputDevice() != paNoDevice && Pa_GetDefaultOutputDevice() != paNoDevice) ||
                attempt + 1 == kOpenAttempts)
                break;
            Pa_Terminate();
            retryPause(attempt);
        }
    }
    ++g_paUsers;
    return true;
}

void paRelease()
{
    std::lock_guard lock(g_paMutex);
    if (g_paUsers > 0 && --g_paUsers == 0)
        Pa_Terminate();
}

int openErrorCode(PaError e)
{
    switch (e) {
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported:
        return BASS_ERROR_FORMAT;
    case paInsufficientMemory:
        return BASS_ERROR_MEM;
    case paDeviceUnavailable:
        return BASS_ERROR_BUSY;
    case paInvalidDevice:
        return BASS_ERROR_DEVICE;
    default:
        return BASS_ERROR_DRIVER;
    }
}

std::string deviceName(PaDeviceIndex d)
{
    const PaDeviceInfo* info = d == paNoDevice ? nullptr : Pa_GetDeviceInfo(d);
    return info && info->name ? info->name : "";
}

bool fail(int code)
{
    setLastError(code);
    return false;
}

} // namespace

// ---- Recordings -------------------------------------------------------------

struct RealRecording {
    RealBackend* owner = nullptr;
    HRECORD handle = 0;
    RECORDPROC* proc = nullptr;
    void* user = nullptr;
    DWORD rate = 44100;
    DWORD channels = 2;
    size_t frameBytes = 4;
    size_t blockBytes = 0;

    PaStream* pa = nullptr;
    std::unique_ptr<SpscRing> ring;
    std::thread thread;

    std::atomic<bool> paused{true};
    size_t periodFrames = 0;
    // The moments the sound starts and ends, by the monotonic clock; the
    // callback keeps only the frames captured in between.
    std::atomic<std::int64_t> playNs{0};
    std::atomic<std::int64_t> stopNs{0};
    std::atomic<bool> stopCovered{false}; // the device has delivered up to stopNs
    // Device thread only: frames seen since the stream started, the clock
    // model (capture time of frame f = baseNs + f / rate), and the first frame
    // of the recording once it is known.
    std::uint64_t framesTotal = 0;
    std::int64_t baseNs = 0;
    std::int64_t startFrame = -1;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> ended{false};        // ended on its own, before any stop
    std::atomic<bool> deviceStopped{false}; // the device stream became inactive by itself
    std::atomic<std::uint64_t> seenFrames{0};
    std::atomic<std::uint64_t> capturedFrames{0};
    std::atomic<std::uint64_t> lostFrames{0};
    std::atomic<std::uint64_t> inputOverflows{0};
    std::uint64_t deliveredFrames = 0; // recording thread only

    std::mutex encoderMutex;
    std::unique_ptr<EncoderProcess> encoder;
    std::atomic<bool> encoderActive{false};
    bool encoderOk = true; // written by the recording thread before it ends

    std::mutex wakeMutex;
    std::condition_variable wake;

    void run();
    bool deliver(const uint8_t* data, size_t length, bool callProc);
    void end(int code);
};

namespace {

int recordCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags status, void* user)
{
    // Runs on the device's real-time thread: no locks, no allocation, no waits.
    auto* r = static_cast<RealRecording*>(user);
    const std::int64_t now = monotonicNs();
    r->seenFrames.fetch_add(frames, std::memory_order_relaxed);
    if (status & paInputOverflow)
        r->inputOverflows.fetch_add(1, std::memory_order_relaxed);
    if (r->ended.load(std::memory_order_acquire))
        return paComplete;
    if (r->stopCovered.load(std::memory_order_acquire))
        return paContinue;
    const bool paused = r->paused.load(std::memory_order_acquire);

    // Deliveries come late and in bursts, but the device's frames come at its
    // rate: the delivery with the least delay tells best when frame 0 was
    // captured, and from that when any frame was.
    const std::uint64_t f0 = r->framesTotal;
    const std::uint64_t f1 = f0 + frames;
    r->framesTotal = f1;
    const std::int64_t est = now - std::int64_t(double(f1) * 1e9 / double(r->rate));
    if (f0 == 0 || est < r->baseNs)
        r->baseNs = est;
    auto frameAt = [&](std::int64_t t) { return std::int64_t(double(t - r->baseNs) * double(r->rate) / 1e9); };

    if (paused || !input)
        return paContinue;
    if (r->startFrame < 0)
        r->startFrame = std::max<std::int64_t>(frameAt(r->playNs.load(std::memory_order_acquire)), 0);
    std::int64_t first = std::max<std::int64_t>(r->startFrame, std::int64_t(f0));
    std::int64_t last = std::int64_t(f1);
    const std::int64_t stopAt = r->stopNs.load(std::memory_order_acquire);
    if (stopAt != 0) {
        const std::int64_t stopFrame = frameAt(stopAt);
        if (stopFrame <= std::int64_t(f1)) {
            last = std::max<std::int64_t>(stopFrame, std::int64_t(f0));
            r->stopCovered.store(true, std::memory_order_release);
        }
    }
    if (last <= first)
        return paContinue;
    const size_t from = size_t(first - std::int64_t(f0));
    const size_t count = size_t(last - first);

    const size_t bytes = count * r->frameBytes;
    const size_t room = r->ring->writable() / r->frameBytes * r->frameBytes;
    const size_t n = r->ring->write(static_cast<const uint8_t*>(input) + from * r->frameBytes, std::min(bytes, room));
    r->capturedFrames.fetch_add(n / r->frameBytes, std::memory_order_relaxed);
    if (n < bytes)
        r->lostFrames.fetch_add((bytes - n) / r->frameBytes, std::memory_order_relaxed);
    return paContinue;
}

void recordFinished(void* user)
{
    auto* r = static_cast<RealRecording*>(user);
    if (!r->stopRequested.load(std::memory_order_acquire))
        r->deviceStopped.store(true, std::memory_order_release);
    r->wake.notify_all();
}

} // namespace

bool RealRecording::deliver(const uint8_t* data, size_t length, bool callProc)
{
    {
        std::lock_guard lock(encoderMutex);
        if (encoder && encoder->active() && !encoder->write(data, length, kEncoderPatience))
            encoderActive.store(false, std::memory_order_release);
    }
    deliveredFrames += length / frameBytes;
    if (!callProc || !proc)
        return true;
    return proc(handle, data, DWORD(length), user);
}

void RealRecording::end(int code)
{
    ended.store(true, std::memory_order_release);
    if (!stopRequested.load(std::memory_order_acquire))
        owner->notifyEnded(handle, code);
}

void RealRecording::run()
{
    pthread_setname_np(pthread_self(), "zult-record");
    std::vector<uint8_t> block(blockBytes);
    std::uint64_t lastSeen = seenFrames.load();
    auto lastProgress = Clock::now();
    const double bytesPerSecond = double(rate) * double(frameBytes);

    while (!stopRequested.load(std::memory_order_acquire)) {
        if (ring->readable() >= blockBytes) {
            ring->read(block.data(), blockBytes);
            if (!deliver(block.data(), blockBytes, true)) {
                end(BASS_ERROR_ENDED);
                break;
            }
            continue;
        }
        const std::uint64_t seen = seenFrames.load(std::memory_order_relaxed);
        const auto now = Clock::now();
        if (seen != lastSeen) {
            lastSeen = seen;
            lastProgress = now;
        }
        if (deviceStopped.load(std::memory_order_acquire) || now - lastProgress > kDeviceSilence) {
            end(BASS_ERROR_DRIVER);
            break;
        }
        // Sleep until about one block should be there.
        const double missing = double(blockBytes - ring->readable());
        auto wait = std::chrono::microseconds(std::int64_t(missing / bytesPerSecond * 1e6));
        wait = std::clamp(wait, std::chrono::microseconds(2000), std::chrono::microseconds(100000));
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, wait, [&] {
            return stopRequested.load(std::memory_order_acquire) || deviceStopped.load(std::memory_order_acquire);
        });
    }

    // What is still in the ring belongs to the file: a stop (or a failed
    // device) must not cut the last fraction of a second.
    for (;;) {
        const size_t n = std::min(ring->readable() / frameBytes * frameBytes, blockBytes);
        if (n == 0)
            break;
        ring->read(block.data(), n);
        deliver(block.data(), n, false);
    }

    std::lock_guard lock(encoderMutex);
    if (encoder)
        encoderOk = encoder->finish(kEncoderPatience);
    encoderActive.store(false, std::memory_order_release);
}

// ---- Playback streams ----------------------------------------------------------

struct RealStream {
    OggVorbis_File vf{};
    int channels = 2;
    long rate = 44100;
    std::thread thread;
    std::atomic<bool> playing{false};
    std::atomic<bool> stopRequested{false};
    bool atEnd = false; // written by the playback thread, read after joining it

    ~RealStream()
    {
        halt();
        ov_clear(&vf);
    }

    void halt()
    {
        stopRequested.store(true);
        if (thread.joinable())
            thread.join();
        stopRequested.store(false);
        playing.store(false);
    }

    // Opens and starts the output on the caller's thread, so a device that
    // cannot play is reported by the play call itself.
    int openOutput(PaStream*& pa)
    {
        pa = nullptr;
        PaStreamParameters out{};
        out.device = Pa_GetDefaultOutputDevice();
        if (out.device == paNoDevice)
            return BASS_ERROR_DEVICE;
        out.channelCount = channels;
        out.sampleFormat = paInt16;
        out.suggestedLatency = Pa_GetDeviceInfo(out.device)->defaultHighOutputLatency;
        std::lock_guard lock(g_paMutex);
        PaError e =
            Pa_OpenStream(&pa, nullptr, &out, double(rate), paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        for (int attempt = 0; worthRetrying(e) && attempt + 1 < kOpenAttempts; ++attempt) {
            retryPause(attempt);
            e = Pa_OpenStream(&pa, nullptr, &out, double(rate), paFramesPerBufferUnspecified, paNoFlag, nullptr,
                              nullptr);
        }
        if (e != paNoError) {
            pa = nullptr;
            return openErrorCode(e);
        }
        if (Pa_StartStream(pa) != paNoError) {
            Pa_CloseStream(pa);
            pa = nullptr;
            return BASS_ERROR_START;
        }
        return BASS_OK;
    }

    void run(PaStream* pa)
    {
        pthread_setname_np(pthread_self(), "zult-play");
        std::vector<char> buf(4096 * size_t(channels) * 2);
        bool aborted = false;
        while (!(aborted = stopRequested.load())) {
            int section = 0;
            long got = 0;
            // ov_read gives at most one packet; fill the buffer so each write is large.
            while (size_t(got) < buf.size()) {
                const long n = ov_read(&vf, buf.data() + got, int(buf.size() - size_t(got)), 0, 2, 1, &section);
                if (n == OV_HOLE)
                    continue; // a gap in the data: go on with what follows
                if (n <= 0)
                    break;
                got += n;
            }
            if (got <= 0) {
                atEnd = true;
                break;
            }
            Pa_WriteStream(pa, buf.data(), unsigned(size_t(got) / (size_t(channels) * 2)));
        }
        if (aborted)
            Pa_AbortStream(pa);
        else
            Pa_StopStream(pa); // lets what is queued play out
        {
            std::lock_guard lock(g_paMutex);
            Pa_CloseStream(pa);
        }
        playing.store(false);
    }
};

// ---- The backend ---------------------------------------------------------------

RealBackend::RealBackend() = default;

RealBackend::~RealBackend()
{
    stopAllRecordings();
    {
        std::lock_guard lock(mutex_);
        streams_.clear();
    }
    if (recordReady_)
        paRelease();
    if (outputReady_)
        paRelease();
}

void RealBackend::stopAllRecordings()
{
    // Each stays findable while it stops: its callback asks about its encoder
    // until the end, and a recording that vanished from under it would look
    // like one whose encoder died.
    std::vector<std::pair<DWORD, std::shared_ptr<RealRecording>>> recs;
    {
        std::lock_guard lock(mutex_);
        recs.assign(recordings_.begin(), recordings_.end());
    }
    for (auto& [h, r] : recs) {
        stopRecording(r);
        std::lock_guard lock(mutex_);
        recordings_.erase(h);
    }
}

DWORD RealBackend::newHandle()
{
    std::lock_guard lock(mutex_);
    DWORD h = nextHandle_++;
    if (nextHandle_ == 0)
        nextHandle_ = 0x20000;
    return h;
}

std::shared_ptr<RealRecording> RealBackend::findRecording(DWORD handle) const
{
    std::lock_guard lock(mutex_);
    auto it = recordings_.find(handle);
    return it == recordings_.end() ? nullptr : it->second;
}

std::shared_ptr<RealStream> RealBackend::findStream(DWORD handle) const
{
    std::lock_guard lock(mutex_);
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
}

RealBackend::RecordingStats RealBackend::lastRecordingStats() const
{
    std::lock_guard lock(mutex_);
    return lastStats_;
}

pid_t RealBackend::encoderPid(HRECORD handle) const
{
    auto r = findRecording(handle);
    if (!r)
        return -1;
    std::lock_guard lock(r->encoderMutex);
    return r->encoder ? r->encoder->pid() : -1;
}

std::string RealBackend::inputDeviceName() const
{
    std::lock_guard lock(mutex_);
    return inputName_;
}

std::string RealBackend::outputDeviceName() const
{
    std::lock_guard lock(mutex_);
    return outputName_;
}

DWORD RealBackend::version()
{
    setLastError(BASS_OK);
    return kAudioLayerVersion;
}

bool RealBackend::recordInit(int)
{
    if (recordReady_)
        return fail(BASS_ERROR_ALREADY);
    if (!paAcquire())
        return fail(BASS_ERROR_DRIVER);
    PaStreamParameters in{};
    in.device = Pa_GetDefaultInputDevice();
    if (in.device == paNoDevice) {
        paRelease();
        return fail(BASS_ERROR_DEVICE);
    }
    in.channelCount = 2;
    in.sampleFormat = paInt16;
    in.suggestedLatency = Pa_GetDeviceInfo(in.device)->defaultHighInputLatency;
    PaError e;
    {
        std::lock_guard lock(g_paMutex);
        e = Pa_IsFormatSupported(&in, nullptr, 44100);
        for (int attempt = 0; worthRetrying(e) && attempt + 1 < kOpenAttempts; ++attempt) {
            retryPause(attempt);
            e = Pa_IsFormatSupported(&in, nullptr, 44100);
        }
    }
    if (e != paFormatIsSupported) {
        paRelease();
        return fail(openErrorCode(e) == BASS_ERROR_FORMAT ? BASS_ERROR_FORMAT : BASS_ERROR_DRIVER);
    }
    {
        std::lock_guard lock(mutex_);
        inputName_ = deviceName(in.device);
    }
    recordReady_ = true;
    setLastError(BASS_OK);
    return true;
}

bool RealBackend::init(int, DWORD freq, DWORD, void*)
{
    if (outputReady_)
        return fail(BASS_ERROR_ALREADY);
    if (!paAcquire())
        return fail(BASS_ERROR_DRIVER);
    PaStreamParameters out{};
    out.device = Pa_GetDefaultOutputDevice();
    if (out.device == paNoDevice) {
        paRelease();
        return fail(BASS_ERROR_DEVICE);
    }
    out.channelCount = 2;
    out.sampleFormat = paInt16;
    out.suggestedLatency = Pa_GetDeviceInfo(out.device)->defaultHighOutputLatency;
    PaError e;
    {
        std::lock_guard lock(g_paMutex);
        e = Pa_IsFormatSupported(nullptr, &out, freq ? double(freq) : 44100.0);
        for (int attempt = 0; worthRetrying(e) && attempt + 1 < kOpenAttempts; ++attempt) {
            retryPause(attempt);
            e = Pa_IsFormatSupported(nullptr, &out, freq ? double(freq) : 44100.0);
        }
    }
    if (e != paFormatIsSupported) {
        paRelease();
        return fail(openErrorCode(e) == BASS_ERROR_FORMAT ? BASS_ERROR_FORMAT : BASS_ERROR_DRIVER);
    }
    {
        std::lock_guard lock(mutex_);
        outputName_ = deviceName(out.device);
    }
    outputReady_ = true;
    setLastError(BASS_OK);
    return true;
}

bool RealBackend::recordFree()
{
    if (!recordReady_)
        return fail(BASS_ERROR_INIT);
    // Releasing the device ends what still records exactly as a stop does:
    // the encoder's input is closed and the process waited for, so the file is
    // complete and no encoder outlives the station.
    stopAllRecordings();
    recordReady_ = false;
    paRelease();
    setLastError(BASS_OK);
    return true;
}

bool RealBackend::free()
{
    if (!outputReady_)
        return fail(BASS_ERROR_INIT);
    std::map<DWORD, std::shared_ptr<RealStream>> streams;
    {
        std::lock_guard lock(mutex_);
        streams.swap(streams_);
    }
    streams.clear();
    outputReady_ = false;
    paRelease();
    setLastError(BASS_OK);
    return true;
}

bool RealBackend::recordSetDevice(DWORD)
{
    // There is one recording device: the system's default input.
    if (!recordReady_)
        return fail(BASS_ERROR_INIT);
    setLastError(BASS_OK);
    return true;
}

HRECORD RealBackend::recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    if (!recordReady_)
        return fail(BASS_ERROR_INIT), 0;
    constexpr DWORD kOtherSampleFormats = 0x1 | 0x100; // 8-bit, float
    if ((flags & kOtherSampleFormats) || chans < 1 || chans > 2 || freq < 8000 || freq > 192000)
        return fail(BASS_ERROR_FORMAT), 0;

    auto rec = std::make_shared<RealRecording>();
    rec->owner = this;
    rec->proc = proc;
    rec->user = user;
    rec->rate = freq;
    rec->channels = chans;
    rec->frameBytes = size_t(chans) * 2;
    rec->blockBytes = size_t(double(freq) * kBlockSeconds) * rec->frameBytes;
    rec->paused.store((flags & BASS_RECORD_PAUSE) != 0);
    try {
        rec->ring = std::make_unique<SpscRing>(size_t(double(freq) * kRingSeconds) * rec->frameBytes);
    } catch (const std::bad_alloc&) {
        return fail(BASS_ERROR_MEM), 0;
    }

    PaStreamParameters in{};
    in.device = Pa_GetDefaultInputDevice();
    if (in.device == paNoDevice)
        return fail(BASS_ERROR_DEVICE), 0;
    in.channelCount = int(chans);
    in.sampleFormat = paInt16;
    in.suggestedLatency = kInputLatency;
    rec->periodFrames = size_t(double(freq) * kPeriodSeconds);
    {
        std::lock_guard lock(g_paMutex);
        PaError e = Pa_OpenStream(&rec->pa, &in, nullptr, double(freq), rec->periodFrames, paNoFlag,
                                  recordCallback, rec.get());
        for (int attempt = 0; worthRetrying(e) && attempt + 1 < kOpenAttempts; ++attempt) {
            retryPause(attempt);
            e = Pa_OpenStream(&rec->pa, &in, nullptr, double(freq), rec->periodFrames, paNoFlag, recordCallback,
                              rec.get());
        }
        if (e != paNoError) {
            rec->pa = nullptr;
            return fail(openErrorCode(e)), 0;
        }
        Pa_SetStreamFinishedCallback(rec->pa, recordFinished);
    }
    rec->handle = newHandle();
    try {
        rec->thread = std::thread([r = rec.get()] { r->run(); });
    } catch (const std::system_error&) {
        std::lock_guard lock(g_paMutex);
        Pa_CloseStream(rec->pa);
        return fail(BASS_ERROR_MEM), 0;
    }
    // The device runs from now on even while paused (what it hands over is
    // dropped then), so releasing the pause starts the file at once.
    PaError e;
    {
        std::lock_guard lock(g_paMutex);
        e = Pa_StartStream(rec->pa);
    }
    if (e != paNoError) {
        rec->stopRequested.store(true);
        rec->wake.notify_all();
        rec->thread.join();
        std::lock_guard lock(g_paMutex);
        Pa_CloseStream(rec->pa);
        return fail(openErrorCode(e)), 0;
    }
    {
        std::lock_guard lock(mutex_);
        recordings_[rec->handle] = rec;
    }
    setLastError(BASS_OK);
    return rec->handle;
}

HENCODE RealBackend::encodeStart(DWORD handle, const EncoderArgs& args, DWORD)
{
    auto rec = findRecording(handle);
    if (!rec)
        return fail(BASS_ERROR_HANDLE), 0;
    std::lock_guard lock(rec->encoderMutex);
    if (rec->encoder)
        return fail(BASS_ERROR_ALREADY), 0;
    if (rec->ended.load())
        return fail(BASS_ERROR_ENDED), 0;
    int error = BASS_OK;
    auto enc = EncoderProcess::start(args, error);
    if (!enc)
        return fail(error), 0;
    const auto header = wavHeader(rec->rate, rec->channels, 16);
    if (!enc->write(header.data(), header.size(), kEncoderPatience)) {
        enc->finish(1s);
        return fail(BASS_ERROR_FILEOPEN), 0;
    }
    rec->encoder = std::move(enc);
    rec->encoderActive.store(true, std::memory_order_release);
    setLastError(BASS_OK);
    return newHandle();
}

DWORD RealBackend::encodeIsActive(DWORD handle)
{
    auto rec = findRecording(handle);
    return rec && rec->encoderActive.load(std::memory_order_acquire) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
}

bool RealBackend::channelPlay(DWORD handle, bool restart)
{
    if (auto rec = findRecording(handle)) {
        if (rec->ended.load())
            return fail(BASS_ERROR_START);
        if (rec->paused.load()) {
            rec->playNs.store(monotonicNs(), std::memory_order_release);
            rec->paused.store(false, std::memory_order_release);
        }
        setLastError(BASS_OK);
        return true;
    }
    if (auto s = findStream(handle)) {
        s->halt();
        if (restart || s->atEnd) {
            if (ov_pcm_seek(&s->vf, 0) != 0)
                return fail(BASS_ERROR_FILEFORM);
            s->atEnd = false;
        }
        PaStream* pa = nullptr;
        if (const int e = s->openOutput(pa); e != BASS_OK)
            return fail(e);
        s->playing.store(true);
        try {
            s->thread = std::thread([p = s.get(), pa] { p->run(pa); });
        } catch (const std::system_error&) {
            s->playing.store(false);
            std::lock_guard lock(g_paMutex);
            Pa_AbortStream(pa);
            Pa_CloseStream(pa);
            return fail(BASS_ERROR_MEM);
        }
        setLastError(BASS_OK);
        return true;
    }
    return fail(BASS_ERROR_HANDLE);
}

DWORD RealBackend::channelIsActive(DWORD handle)
{
    if (auto rec = findRecording(handle)) {
        setLastError(BASS_OK);
        if (rec->ended.load())
            return BASS_ACTIVE_STOPPED;
        return rec->paused.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
    }
    if (auto s = findStream(handle)) {
        setLastError(BASS_OK);
        return s->playing.load() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    }
    setLastError(BASS_ERROR_HANDLE);
    return BASS_ACTIVE_STOPPED;
}

bool RealBackend::stopRecording(const std::shared_ptr<RealRecording>& rec)
{
    // The sound up to this moment belongs to the file: wait for the device to
    // hand over the period that holds it (at most about one period).
    rec->stopNs.store(monotonicNs(), std::memory_order_release);
    if (!rec->paused.load() && !rec->ended.load()) {
        const auto limit = Clock::now() + std::chrono::duration<double>(3 * kPeriodSeconds + kInputLatency);
        while (!rec->stopCovered.load(std::memory_order_acquire) && !rec->ended.load() &&
               !rec->deviceStopped.load() && Clock::now() < limit)
            std::this_thread::sleep_for(1ms);
    }
    rec->stopRequested.store(true, std::memory_order_release);
    {
        std::lock_guard lock(g_paMutex);
        if (rec->pa) {
            // Everything up to the stop is in the ring already; a plain stop
            // would wait about 100 ms for input nobody wants.
            Pa_AbortStream(rec->pa);
            Pa_CloseStream(rec->pa);
            rec->pa = nullptr;
        }
    }
    rec->wake.notify_all();
    if (rec->thread.joinable())
        rec->thread.join();
    {
        std::lock_guard lock(mutex_);
        lastStats_.capturedFrames = rec->capturedFrames.load();
        lastStats_.lostFrames = rec->lostFrames.load();
        lastStats_.deliveredFrames = rec->deliveredFrames;
        lastStats_.inputOverflows = rec->inputOverflows.load();
    }
    // No encoder: nothing was promised. An encoder that died, failed, or had to
    // be killed means the file is not to be trusted.
    std::lock_guard lock(rec->encoderMutex);
    return !rec->encoder || rec->encoderOk;
}

bool RealBackend::channelStop(DWORD handle)
{
    std::shared_ptr<RealRecording> rec;
    {
        std::lock_guard lock(mutex_);
        if (auto it = recordings_.find(handle); it != recordings_.end()) {
            rec = it->second;
            // Stays findable while it stops: the callback may still ask about
            // its encoder from the recording thread.
        }
    }
    if (rec) {
        const bool ok = stopRecording(rec);
        {
            std::lock_guard lock(mutex_);
            recordings_.erase(handle);
        }
        return ok ? (setLastError(BASS_OK), true) : fail(BASS_ERROR_ENDED);
    }
    if (auto s = findStream(handle)) {
        s->halt();
        setLastError(BASS_OK);
        return true;
    }
    return fail(BASS_ERROR_HANDLE);
}

HSTREAM RealBackend::streamCreateFile(const std::string& path, QWORD, QWORD, DWORD)
{
    if (!outputReady_)
        return fail(BASS_ERROR_INIT), 0;
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return fail(BASS_ERROR_FILEOPEN), 0;
    auto s = std::make_shared<RealStream>();
    if (ov_open_callbacks(f, &s->vf, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
        std::fclose(f);
        s->vf = OggVorbis_File{}; // nothing for ov_clear to free
        return fail(BASS_ERROR_FILEFORM), 0;
    }
    const vorbis_info* vi = ov_info(&s->vf, -1);
    if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate <= 0)
        return fail(BASS_ERROR_FILEFORM), 0; // ov_clear in ~RealStream closes the file
    s->channels = vi->channels;
    s->rate = vi->rate;
    const HSTREAM h = newHandle();
    {
        std::lock_guard lock(mutex_);
        streams_[h] = s;
    }
    setLastError(BASS_OK);
    return h;
}

bool RealBackend::streamFree(HSTREAM handle)
{
    std::shared_ptr<RealStream> s;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(handle);
        if (it == streams_.end())
            return fail(BASS_ERROR_HANDLE);
        s = std::move(it->second);
        streams_.erase(it);
    }
    s.reset(); // stops playback and closes the file
    setLastError(BASS_OK);
    return true;
}

void RealBackend::setRecordingEndedHandler(RecordingEndedHandler handler)
{
    std::lock_guard lock(mutex_);
    ended_ = std::move(handler);
}

void RealBackend::notifyEnded(HRECORD handle, int code)
{
    RecordingEndedHandler h;
    {
        std::lock_guard lock(mutex_);
        h = ended_;
    }
    if (h)
        h(handle, code);
}

std::unique_ptr<Backend> createRealBackend()
{
    // A dead encoder must show up as a failed write, not kill the station.
    std::signal(SIGPIPE, SIG_IGN);
    silenceLibraries();
    return std::make_unique<RealBackend>();
}

} // namespace audio
