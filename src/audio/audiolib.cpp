/*
 * Forwards the audio calls to the single installed backend and keeps an error code and a recording
 * fault for each thread. Calls that go through require() fail with BASS_ERROR_INIT when no backend
 * is installed; otherwise the code is the backend's to set, through setLastError. Read either
 * value on the thread that made the call, before its next one. The backend pointer is swapped
 * without a lock, so a swap must not overlap calls from other threads.
 */
#include "audio/audiolib.h"

namespace {
std::unique_ptr<audio::Backend> g_backend;
thread_local int t_lastError = BASS_OK;
thread_local audio::RecordingFault t_lastFault = audio::RecordingFault::None;

audio::Backend* require()
{
    if (!g_backend)
        t_lastError = BASS_ERROR_INIT;
    return g_backend.get();
}
} // namespace

namespace audio {

// The caller owns the returned backend, so dropping the result destroys it. Passing null
// uninstalls.
std::unique_ptr<Backend> setBackend(std::unique_ptr<Backend> b)
{
    std::swap(g_backend, b);
    return b;
}

Backend* backend() { return g_backend.get(); }

void setLastError(int code) { t_lastError = code; }

void setRecordingEndedHandler(RecordingEndedHandler handler)
{
    if (auto* b = require())
        b->setRecordingEndedHandler(std::move(handler));
}

// Asks backend() rather than require(), so a meter polling without a backend leaves the thread's
// error code alone.
bool liveLevels(HRECORD handle, LiveLevels& out)
{
    auto* b = backend();
    return b && b->liveLevels(handle, out);
}

int levelWakeFd()
{
    auto* b = backend();
    return b ? b->levelWakeFd() : -1;
}

bool recordingReport(HRECORD handle, RecordingReport& out)
{
    auto* b = backend();
    return b && b->recordingReport(handle, out);
}

// This default blocks for the whole stop and runs done on the calling thread before it returns.
bool Backend::beginStop(DWORD handle, RecordingFinishedHandler done)
{
    // Cleared first, or a fault left by an earlier stop could be reported for this one.
    t_lastFault = RecordingFault::None;
    RecordingOutcome outcome;
    outcome.fileOk = channelStop(handle);
    if (!outcome.fileOk) {
        outcome.code = BASS_ErrorGetCode();
        // An unknown handle is the one failure that returns false, and done is then not called.
        // Other failures return true and reach the caller through the outcome.
        if (outcome.code == BASS_ERROR_HANDLE)
            return false;
        // A failed stop with no recorded fault counts as EncoderFailed; a recorded DiskFull is
        // kept.
        outcome.fault = t_lastFault == RecordingFault::None ? RecordingFault::EncoderFailed : t_lastFault;
    }
    if (done)
        done(outcome);
    return true;
}

bool beginStop(DWORD handle, RecordingFinishedHandler done)
{
    auto* b = require();
    return b && b->beginStop(handle, std::move(done));
}

RecordingFault lastRecordingFault() { return t_lastFault; }
void setLastRecordingFault(RecordingFault fault) { t_lastFault = fault; }

std::vector<DeviceInfo> listDevices(bool input)
{
    auto* b = require();
    return b ? b->devices(input) : std::vector<DeviceInfo>{};
}

} // namespace audio

DWORD BASS_GetVersion()
{
    auto* b = require();
    return b ? b->version() : 0;
}

bool BASS_RecordInit(int device)
{
    auto* b = require();
    return b && b->recordInit(device);
}

bool BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void*)
{
    auto* b = require();
    return b && b->init(device, freq, flags, win);
}

bool BASS_RecordFree()
{
    auto* b = require();
    return b && b->recordFree();
}

bool BASS_Free()
{
    auto* b = require();
    return b && b->free();
}

// Reading does not reset the code.
int BASS_ErrorGetCode() { return t_lastError; }

bool BASS_RecordSetDevice(DWORD device)
{
    auto* b = require();
    return b && b->recordSetDevice(device);
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    auto* b = require();
    return b ? b->recordStart(freq, chans, flags, proc, user) : 0;
}

HENCODE BASS_Encode_Start(DWORD handle, const EncoderArgs& args, DWORD flags, void*, void*)
{
    auto* b = require();
    return b ? b->encodeStart(handle, args, flags) : 0;
}

DWORD BASS_Encode_IsActive(DWORD handle)
{
    auto* b = require();
    return b ? b->encodeIsActive(handle) : 0;
}

bool BASS_ChannelPlay(DWORD handle, bool restart)
{
    auto* b = require();
    return b && b->channelPlay(handle, restart);
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    auto* b = require();
    return b ? b->channelIsActive(handle) : BASS_ACTIVE_STOPPED;
}

bool BASS_ChannelStop(DWORD handle)
{
    auto* b = require();
    return b && b->channelStop(handle);
}

HSTREAM BASS_StreamCreateFile(bool mem, const std::string& file, QWORD offset, QWORD length, DWORD flags)
{
    auto* b = require();
    if (!b)
        return 0;
    // Tested after the backend, so a memory request without one yields BASS_ERROR_INIT, not
    // BASS_ERROR_ILLPARAM.
    if (mem) {
        audio::setLastError(BASS_ERROR_ILLPARAM); // only files are played
        return 0;
    }
    return b->streamCreateFile(file, offset, length, flags);
}

bool BASS_StreamFree(HSTREAM handle)
{
    auto* b = require();
    return b && b->streamFree(handle);
}
