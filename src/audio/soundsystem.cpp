#include "audio/soundsystem.h"

#include "audio/audiolib.h"
#include "audio/soundserver.h"

#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace audio::sound {

namespace {

std::mutex g_setupMutex;
int g_users = 0;                  // under g_setupMutex
std::optional<Device> g_inUse[2]; // changed under both locks below; none: the default
// Taken with g_setupMutex to change g_inUse, alone to read it: the check of
// the server's source need not wait while PortAudio starts under the set-up
// lock (the output's check, beside it).
std::mutex g_choiceMutex;

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) { }
extern "C" void quietJack(const char*) { }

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

// Under the set-up lock: PortAudio walks alsa-lib's shared tree without a
// reference of its own, and a reading that finds the file changed replaces it.
bool alsaHasPcm(const char* name)
{
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || !top)
        return false;
    snd_config_t* pcm = nullptr;
    const bool found = snd_config_search(top, (std::string("pcm.") + name).c_str(), &pcm) >= 0;
    snd_config_unref(top);
    return found;
}

// PortAudio's ALSA part aborts the whole process (an assertion that Debian's
// build keeps) while it lists the devices, when none of the names it found
// is "default" or "dmix" and every other one opened: the case of an ALSA
// configuration that is empty, missing or half written. The check reads the
// configuration into alsa-lib's shared tree, which PortAudio then lists as
// it is; such a machine fails its set-up like one without a device.
bool alsaCanBeListed() { return alsaHasPcm("default") || alsaHasPcm("dmix"); }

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
            // Each attempt reads the configuration again (PortAudio's end
            // lets alsa-lib's tree go).
            if (!alsaCanBeListed() || Pa_Initialize() != paNoError)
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

namespace {

std::optional<Device>& inUse(Direction d) { return g_inUse[d == Direction::Input ? 0 : 1]; }

// The parameters of the device in use for d, under the set-up lock. A device
// reached by ALSA name points into alsa, which must outlive the call.
PaStreamParameters parameters(Direction d, int channels, double latency, PaAlsaStreamInfo& alsa)
{
    PaStreamParameters p{};
    p.channelCount = channels;
    p.sampleFormat = paInt16;
    const std::optional<Device>& chosen = inUse(d);
    p.device = chosen ? chosen->index : defaultDevice(d);
    // A device reached by name goes through the same plugin as the default:
    // the default's latency suits it.
    const PaDeviceIndex latencyOf = p.device != paNoDevice ? p.device : defaultDevice(d);
    const PaDeviceInfo* info = latencyOf == paNoDevice ? nullptr : Pa_GetDeviceInfo(latencyOf);
    const double own = !info                   ? 0.1
                       : d == Direction::Input ? info->defaultHighInputLatency
                                               : info->defaultHighOutputLatency;
    p.suggestedLatency = latency != kDeviceLatency ? latency : own;
    if (chosen && !chosen->alsaPcm.empty()) {
        PaAlsa_InitializeStreamInfo(&alsa);
        alsa.deviceString = chosen->alsaPcm.c_str();
        p.device = paUseHostApiSpecificDeviceSpecification;
        p.hostApiSpecificStreamInfo = &alsa;
    }
    return p;
}

// call(in, out) with the device in use for d on its side and nothing on the
// other, retried under the set-up lock; paInvalidDevice when d has no device.
template <class Call>
PaError onDeviceInUse(Direction d, int channels, double latency, Call call)
{
    std::lock_guard lock(g_setupMutex);
    PaAlsaStreamInfo alsa{};
    const PaStreamParameters p = parameters(d, channels, latency, alsa);
    if (p.device == paNoDevice)
        return paInvalidDevice;
    const PaStreamParameters* in = d == Direction::Input ? &p : nullptr;
    const PaStreamParameters* out = d == Direction::Output ? &p : nullptr;
    return retrying([&] { return call(in, out); });
}

// A server's name goes into an ALSA device string in double quotes: a name
// that could end the quotes or add arguments is not offered.
bool fitsAlsaArgument(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char ch : s)
        if (ch < 0x20 || ch == 0x7f || ch == '"' || ch == '\\' || ch == '\'')
            return false;
    return true;
}

// Whether playback goes through PortAudio and the server's ALSA plugin even
// with a server answering. Read once: nothing may change it while other
// threads run.
bool playsThroughAlsa()
{
    static const bool throughAlsa = [] {
        const char* off = std::getenv("ZULT_SERVER_PLAYBACK");
        return off && std::string(off) == "0";
    }();
    return throughAlsa;
}

std::vector<Device> serverDevices(Direction d, const ServerDevices& list)
{
    const std::string& def = d == Direction::Input ? list.defaultSource : list.defaultSink;
    std::vector<Device> out;
    if (d == Direction::Input || !playsThroughAlsa()) {
        for (const ServerDevice& s : d == Direction::Input ? list.sources : list.sinks)
            out.push_back({s.description, s.name, s.name == def, {}, paNoDevice, true});
        return out;
    }
    // ALSA reaches a PipeWire server's nodes through its own plugin, and a
    // PulseAudio server's (or PipeWire's PulseAudio service's) through pulse.
    std::lock_guard lock(g_setupMutex);
    std::string prefix;
    if (list.pipewire && alsaHasPcm("pipewire"))
        prefix = "pipewire:NODE=";
    else if (alsaHasPcm("pulse"))
        prefix = "pulse:DEVICE=";
    else
        return {};
    for (const ServerDevice& s : list.sinks) {
        if (!fitsAlsaArgument(s.name))
            continue;
        out.push_back({s.description, s.name, s.name == def, prefix + "\"" + s.name + "\"", paNoDevice});
    }
    return out;
}

std::vector<Device> portAudioDevices(Direction d)
{
    std::vector<Device> out;
    std::lock_guard lock(g_setupMutex);
    const PaDeviceIndex def = defaultDevice(d);
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || !info->name || (d == Direction::Input ? info->maxInputChannels : info->maxOutputChannels) < 1)
            continue;
        out.push_back({info->name, info->name, i == def, {}, i});
    }
    return out;
}

} // namespace

std::vector<Device> listDevices(Direction d)
{
    // A server that does not answer in time costs the organiser a moment,
    // not the list.
    ServerDevices server;
    if (auto connection = ServerConnection::get())
        server = connection->devices(std::chrono::seconds(2));
    if (server.answered)
        if (std::vector<Device> named = serverDevices(d, server); !named.empty())
            return named;
    // PortAudio's own list needs it started, whether or not the direction
    // is; with a server answering it is not started for a list at all.
    if (!acquire())
        return {};
    std::vector<Device> out = portAudioDevices(d);
    release();
    return out;
}

void useDevice(Direction d, std::optional<Device> device)
{
    std::scoped_lock lock(g_setupMutex, g_choiceMutex);
    inUse(d) = std::move(device);
}

std::optional<std::string> serverDevice(Direction d)
{
    if (d == Direction::Output) {
        if (playsThroughAlsa())
            return std::nullopt;
    }
    {
        std::lock_guard lock(g_choiceMutex);
        if (const std::optional<Device>& chosen = inUse(d))
            return chosen->server ? std::optional<std::string>(chosen->id) : std::nullopt;
    }
    // The default: the server's whenever one answers.
    auto connection = ServerConnection::get();
    if (connection && connection->answers(std::chrono::seconds(2)))
        return std::string();
    return std::nullopt;
}

std::optional<std::string> captureSource() { return serverDevice(Direction::Input); }

PaError checkFormat(Direction d, int channels, double rate, double latency)
{
    return onDeviceInUse(d, channels, latency,
                         [&](auto* in, auto* out) { return Pa_IsFormatSupported(in, out, rate); });
}

PaError openStream(PaStream*& stream, Direction d, int channels, double rate, double latency,
                   unsigned long framesPerBuffer, PaStreamCallback* callback, void* user)
{
    stream = nullptr;
    const PaError e = onDeviceInUse(d, channels, latency, [&](auto* in, auto* out) {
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

namespace {

// The check of a device the server records or plays: it is there, and its name.
DeviceCheck checkServerDevice(Direction d, const std::string& device)
{
    DeviceCheck c;
    ServerDevices list;
    if (auto connection = ServerConnection::get())
        list = connection->devices(std::chrono::seconds(2));
    if (!list.answered) {
        c.code = BASS_ERROR_DRIVER;
        return c;
    }
    const bool input = d == Direction::Input;
    const std::string& name = !device.empty() ? device : input ? list.defaultSource : list.defaultSink;
    for (const ServerDevice& s : input ? list.sources : list.sinks)
        if (s.name == name) {
            c.name = s.description;
            return c;
        }
    // A default source that is an output's monitor is still the server's default.
    c.code = name.empty() || !device.empty() ? BASS_ERROR_DEVICE : BASS_OK;
    c.name = name;
    return c;
}

} // namespace

DeviceCheck checkDevice(Direction d, double rate)
{
    if (const std::optional<std::string> device = serverDevice(d))
        return checkServerDevice(d, *device);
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
    c.portAudio = true;
    {
        std::lock_guard lock(g_setupMutex);
        const std::optional<Device>& chosen = inUse(d);
        c.name = chosen ? chosen->name : deviceName(defaultDevice(d));
    }
    return c;
}

} // namespace audio::sound
