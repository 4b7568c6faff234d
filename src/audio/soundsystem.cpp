#include "audio/soundsystem.h"

#include "audio/audiolib.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace audio::sound {

namespace {

std::mutex g_setupMutex;
int g_users = 0; // under g_setupMutex

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void quietJack(const char*) {}

// A sound server answers "try again" when many clients connect at once; a
// device that is there is not given up on for that. Format errors are final.
constexpr int kAttempts = 5;
bool worthRetrying(PaError e)
{
    return e != paNoError && e != paInvalidSampleRate && e != paInvalidChannelCount &&
           e != paSampleFormatNotSupported && e != paInvalidDevice && e != paInsufficientMemory;
}
void retryPause(int attempt) { std::this_thread::sleep_for(std::chrono::milliseconds(30 * (attempt + 1))); }

// The one retry loop: call() until it succeeds, fails for good, or the
// attempts are used up. Called under the set-up lock.
template <class Call>
PaError retrying(Call call)
{
    PaError e = call();
    for (int attempt = 0; worthRetrying(e) && attempt + 1 < kAttempts; ++attempt) {
        retryPause(attempt);
        e = call();
    }
    return e;
}

} // namespace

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

bool acquire()
{
    std::lock_guard lock(g_setupMutex);
    if (g_users == 0) {
        // PortAudio leaves out devices it could not open while it looked at
        // them; a busy sound server can make the default vanish that way.
        for (int attempt = 0;; ++attempt) {
            if (Pa_Initialize() != paNoError)
                return false;
            if ((Pa_GetDefaultInputDevice() != paNoDevice && Pa_GetDefaultOutputDevice() != paNoDevice) ||
                attempt + 1 == kAttempts)
                break;
            Pa_Terminate();
            retryPause(attempt);
        }
    }
    ++g_users;
    return true;
}

void release()
{
    std::lock_guard lock(g_setupMutex);
    if (g_users > 0 && --g_users == 0)
        Pa_Terminate();
}

std::mutex& setupMutex() { return g_setupMutex; }

PaDeviceIndex defaultDevice(Direction d)
{
    return d == Direction::Input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
}

std::string deviceName(PaDeviceIndex d)
{
    const PaDeviceInfo* info = d == paNoDevice ? nullptr : Pa_GetDeviceInfo(d);
    return info && info->name ? info->name : "";
}

PaStreamParameters defaultParameters(Direction d, int channels, double latency)
{
    PaStreamParameters p{};
    p.device = defaultDevice(d);
    p.channelCount = channels;
    p.sampleFormat = paInt16;
    if (p.device != paNoDevice) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(p.device);
        p.suggestedLatency = latency != kDeviceLatency ? latency
                             : d == Direction::Input ? info->defaultHighInputLatency
                                                     : info->defaultHighOutputLatency;
    }
    return p;
}

namespace {

// call(in, out) with the default device of d on its side and nothing on the
// other, retried under the set-up lock; paInvalidDevice when d has no device.
template <class Call>
PaError onDefaultDevice(Direction d, int channels, double latency, Call call)
{
    const PaStreamParameters p = defaultParameters(d, channels, latency);
    if (p.device == paNoDevice)
        return paInvalidDevice;
    const PaStreamParameters* in = d == Direction::Input ? &p : nullptr;
    const PaStreamParameters* out = d == Direction::Output ? &p : nullptr;
    std::lock_guard lock(g_setupMutex);
    return retrying([&] { return call(in, out); });
}

} // namespace

PaError checkFormat(Direction d, int channels, double rate, double latency)
{
    return onDefaultDevice(d, channels, latency,
                           [&](auto* in, auto* out) { return Pa_IsFormatSupported(in, out, rate); });
}

PaError openStream(PaStream*& stream, Direction d, int channels, double rate, double latency,
                   unsigned long framesPerBuffer, PaStreamCallback* callback, void* user)
{
    stream = nullptr;
    const PaError e = onDefaultDevice(d, channels, latency, [&](auto* in, auto* out) {
        return Pa_OpenStream(&stream, in, out, rate, framesPerBuffer, paNoFlag, callback, user);
    });
    if (e != paNoError)
        stream = nullptr;
    return e;
}

int errorCode(PaError e)
{
    switch (e) {
    case paNoError:
        return BASS_OK;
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

DeviceCheck checkDevice(Direction d, double rate)
{
    DeviceCheck c;
    if (!acquire()) {
        c.code = BASS_ERROR_DRIVER;
        return c;
    }
    c.code = errorCode(checkFormat(d, 2, rate, kDeviceLatency));
    if (c.code != BASS_OK) {
        release();
        return c;
    }
    c.name = deviceName(defaultDevice(d));
    return c;
}

} // namespace audio::sound
