// PortAudio in this process: its lifetime (shared by every backend, counted),
// the library noise it stirs up, the default devices, the one way a stream is
// opened or a device checked (retried while the sound server is busy), and the
// one mapping of its errors to the layer's codes. Only the real backend's own
// files include this.
#pragma once

#include <portaudio.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace audio::sound {

enum class Direction { Input, Output };

// Quiets alsa-lib and libjack, which print pages while PortAudio probes devices
// that are not there (the station reports failures itself). Once per process,
// before the first acquire().
void silenceLibraries();

// One user more of PortAudio: the first initialises it (probing the devices,
// retried while a busy sound server hides the default), the last terminates it.
// False, PortAudio left alone, when the ALSA configuration has no device that
// PortAudio could list without aborting the process.
bool acquire();
void release();

// PortAudio's stream set-up and tear-down calls are not meant to run on several
// threads at once; every open, start, stop and close is made under this lock.
std::mutex& setupMutex();

// A device of one direction as the station offers it. With a sound server
// answering (PulseAudio, or PipeWire through its PulseAudio service) these are
// the server's own sources or sinks (monitors of outputs left out), recorded
// and played through the server itself (server); with ZULT_SERVER_PLAYBACK=0
// a sink is opened through the server's ALSA plugin by name instead
// ("pulse:DEVICE=…", or "pipewire:NODE=…" when the server is PipeWire and
// ALSA has its plugin): ALSA alone shows such a server as one device that
// goes to its default. Without a server, PortAudio's ALSA devices, opened by
// index.
struct Device {
    std::string name; // for people: the server's description, or PortAudio's name
    std::string id;   // the same device in the next reading: the server's or PortAudio's name
    bool isDefault = false;
    std::string alsaPcm; // opened by this ALSA name; empty: by index
    PaDeviceIndex index = paNoDevice;
    bool server = false; // a device the server itself records or plays by id
};
// Reads the devices present now (a device plugged in since appears). The
// ALSA fallback starts PortAudio for the reading when nobody holds it.
std::vector<Device> listDevices(Direction d);

// The device every later check and open of d uses; none: the system's
// default (PortAudio's default device).
void useDevice(Direction d, std::optional<Device> device);

// Where a stream of d opened now goes: through the sound server, the
// server's name of the chosen device or empty for the server's default; none
// when there is no server to ask and PortAudio carries it (bare ALSA).
// ZULT_SERVER_PLAYBACK=0 plays through PortAudio and the server's ALSA
// plugin instead (to compare the two, or to get round a server's fault).
std::optional<std::string> serverDevice(Direction d);
// Where a recording opened now reads (serverDevice of the input).
std::optional<std::string> captureSource();

// The default device of a direction, paNoDevice when there is none.
PaDeviceIndex defaultDevice(Direction d);
std::string deviceName(PaDeviceIndex d);

// Latency in seconds, or kDeviceLatency for the device's own (high) latency.
constexpr double kDeviceLatency = -1;

// Whether the device in use for d takes this format, and the opening of a
// stream on it (the only Pa_IsFormatSupported and Pa_OpenStream calls). Both
// retry while the server asks to try again; both return paInvalidDevice when
// the direction has no device. Take the set-up lock themselves.
PaError checkFormat(Direction d, int channels, double rate, double latency);
PaError openStream(PaStream*& stream, Direction d, int channels, double rate, double latency,
                   unsigned long framesPerBuffer, PaStreamCallback* callback, void* user);

// The layer's error code (BASS_ERROR_*) for a PortAudio failure.
int errorCode(PaError e);

// The check of one direction's device in use: the device's name and the code
// of the outcome (BASS_OK on success). A device reached through PortAudio
// takes one user of it, kept on success (given back on failure); a device
// the server records or plays is asked of the server.
struct DeviceCheck {
    int code = 0;
    std::string name;
    bool portAudio = false; // a user of PortAudio is held for it
};
DeviceCheck checkDevice(Direction d, double rate);

} // namespace audio::sound
