// PortAudio in this process: its lifetime (shared by every backend, counted),
// the library noise it stirs up, the default devices, the one way a stream is
// opened or a device checked (retried while the sound server is busy), and the
// one mapping of its errors to the layer's codes. Only the real backend's own
// files include this.
#pragma once

#include <portaudio.h>

#include <mutex>
#include <string>

namespace audio::sound {

enum class Direction { Input, Output };

// Quiets alsa-lib and libjack, which print pages while PortAudio probes devices
// that are not there (the station reports failures itself). Once per process,
// before the first acquire().
void silenceLibraries();

// One user more of PortAudio: the first initialises it (probing the devices,
// retried while a busy sound server hides the default), the last terminates it.
bool acquire();
void release();

// PortAudio's stream set-up and tear-down calls are not meant to run on several
// threads at once; every open, start, stop and close is made under this lock.
std::mutex& setupMutex();

// The default device of a direction, paNoDevice when there is none.
PaDeviceIndex defaultDevice(Direction d);
std::string deviceName(PaDeviceIndex d);

// 16-bit samples on the default device of d; latency in seconds, or
// kDeviceLatency for the device's own (high) latency. Device paNoDevice when
// there is none.
constexpr double kDeviceLatency = -1;
PaStreamParameters defaultParameters(Direction d, int channels, double latency);

// Whether the default device of d takes this format, and the opening of a
// stream on it (the only Pa_IsFormatSupported and Pa_OpenStream calls). Both
// retry while the server asks to try again; both return paInvalidDevice when
// the direction has no default device. Take the set-up lock themselves.
PaError checkFormat(Direction d, int channels, double rate, double latency);
PaError openStream(PaStream*& stream, Direction d, int channels, double rate, double latency,
                   unsigned long framesPerBuffer, PaStreamCallback* callback, void* user);

// The layer's error code (BASS_ERROR_*) for a PortAudio failure.
int errorCode(PaError e);

// The start-up check of one direction: one user of PortAudio taken and kept on
// success (given back on failure), the default device's name, and the code of
// the outcome (BASS_OK on success).
struct DeviceCheck {
    int code = 0;
    std::string name;
};
DeviceCheck checkDevice(Direction d, double rate);

} // namespace audio::sound
