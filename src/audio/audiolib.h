// The audio operations the station uses: recording devices, recordings fed to an
// external encoder, playback streams of OGG files. Callers see only these
// functions; what does the work is a backend (the real one on PortAudio, oggenc
// and libvorbisfile, or a scriptable fake for tests).
//
// Error codes follow the numbering organisers' manuals quote for this library
// family, so a code shown in a message box means the same thing everywhere.
#pragma once

#include "levels/levels.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using HRECORD = DWORD;
using HSTREAM = DWORD;
using HENCODE = DWORD;

// Version: high 16 bits 0x0204 = 2.4.
constexpr DWORD kAudioLayerVersion = 0x02041100;

// Error codes.
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_BUFLOST = 4;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_FILEFORM = 41;
// The encoder ended on its own (exited, failed, or its input broke).
constexpr int BASS_ERROR_ENDED = 45;
constexpr int BASS_ERROR_BUSY = 46;
constexpr int BASS_ERROR_UNKNOWN = -1;

// Flags.
constexpr DWORD BASS_RECORD_PAUSE = 0x8000;
constexpr DWORD BASS_ENCODE_AUTOFREE = 0x40000;

// Channel states (BASS_ChannelIsActive).
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

// Recording callback, called on the recording thread with each block of
// recorded 16-bit samples; the recording goes on while it returns true.
using RECORDPROC = bool(HRECORD handle, const void* buffer, DWORD length, void* user);

// The encoder process to start: argv[0] is the program name (looked up in the
// working directory first, then on PATH), the rest are its arguments, passed
// as they are, never through a shell.
using EncoderArgs = std::vector<std::string>;

DWORD BASS_GetVersion();
bool BASS_RecordInit(int device);
bool BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
bool BASS_RecordFree();
bool BASS_Free();
// Code of the last failed call made on this thread (BASS_OK after a success).
int BASS_ErrorGetCode();
bool BASS_RecordSetDevice(DWORD device);
HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user);
// Starts the encoder on a recording: it gets a WAV header and then the recorded
// samples on its standard input. With BASS_ENCODE_AUTOFREE it is freed with the
// recording. Returns 0 when the process could not be started.
HENCODE BASS_Encode_Start(DWORD handle, const EncoderArgs& args, DWORD flags, void* proc, void* user);
// Non-zero while the encoder attached to the recording handle runs.
DWORD BASS_Encode_IsActive(DWORD handle);
bool BASS_ChannelPlay(DWORD handle, bool restart);
DWORD BASS_ChannelIsActive(DWORD handle);
// Recording: ends it, closes the encoder's input and waits (bounded) for the
// encoder to finish the file, then frees the recording. Returns false, with
// BASS_ERROR_ENDED, when the encoder failed or had to be killed, so a caller
// never takes a broken file for a good one. Stream: stops playback.
bool BASS_ChannelStop(DWORD handle);
// Opens an OGG file (path in UTF-8) as a playback stream; 0 on failure with
// BASS_ERROR_FILEOPEN (cannot open) or BASS_ERROR_FILEFORM (not OGG Vorbis).
HSTREAM BASS_StreamCreateFile(bool mem, const std::string& file, QWORD offset, QWORD length, DWORD flags);
bool BASS_StreamFree(HSTREAM handle);

namespace audio {

// Why a recording went wrong, for the words of the organiser's message: the
// disk and the folder are the organiser's to fix, the device and the encoder
// are not.
enum class RecordingFault {
    None,
    DeviceFailed,      // the device stopped delivering sound before the stop
    FramesLost,        // the device overran: some sound is missing, recording goes on
    SoundMissing,      // the source gave less sound than time passed (a server dropped it): silence in its
                       // place, recording goes on
    DeviceHung,        // the device could not be closed in time (a frozen sound server)
    DiskFull,          // no room left for the file
    FolderNotWritable, // the folder cannot be written (read-only, no permission)
    FolderNotMade,     // a folder on the way is missing and cannot be made (a file in its place)
    NameTooLong,       // the file system does not take the file's name
    EncoderFailed,     // the encoder crashed, failed or hung, and its replacement too
};

// How a recording ended, once its file is finished (or given up on).
struct RecordingOutcome {
    bool fileOk = true; // the file is complete and can be trusted
    int code = BASS_OK; // BASS_ERROR_* for the message, BASS_OK when nothing went wrong
    RecordingFault fault = RecordingFault::None;
};

// Called from a thread of the backend when a running recording ends without a
// stop (its encoder could not be kept going: BASS_ERROR_ENDED; its device
// failed: BASS_ERROR_DRIVER), and once for each way it loses sound but goes
// on (BASS_ERROR_BUFLOST with RecordingFault::FramesLost for sound the station
// could not keep, SoundMissing for sound the source never gave). Not part of the library
// family's calls: the station uses it to tell the organiser at once instead of
// recording into nothing.
using RecordingEndedHandler = std::function<void(HRECORD handle, int code, RecordingFault fault)>;
// The longest a recording's file may take to be finished after its stop: the
// device's last period, the encoder's limit, the device's close.
constexpr int kRecordingFinishBoundMs = 14000;

// Called once, from a thread of the backend, when a recording whose stop was
// begun has its file finished (or has been given up on within the bound).
using RecordingFinishedHandler = std::function<void(RecordingOutcome outcome)>;

// The level of a running recording, for a meter. The device's latest block is
// measured as it arrives (its frames by the device's clock), the recording's
// figures as each block is handed on to the encoder.
struct LiveLevels {
    levels::BlockLevels block;      // the latest block of the device
    std::uint64_t blocks = 0;       // blocks measured so far; 0: none yet
    std::int64_t captureNs = 0;     // monotonic moment its last frame was captured
    std::uint64_t deviceFrames = 0; // frames the device delivered up to that frame
    levels::LevelStats recording;   // the recording so far, as handed on
    std::uint64_t lostFrames = 0;   // sound the station could not keep
    std::uint64_t gapFrames = 0;    // sound the source never gave, silence in its place
};

// What a stopped recording held: the same blocks its file got.
struct RecordingReport {
    HRECORD handle = 0;
    levels::LevelStats levels;
    std::uint64_t lostFrames = 0; // as in LiveLevels
    std::uint64_t gapFrames = 0;
    std::string device; // the recording device's name
};

// A recording or output device present when the list was read.
struct DeviceInfo {
    std::string name;       // for people
    std::string id;         // names the same device in a later list
    bool isDefault = false; // the system's default device
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual DWORD version() = 0;
    virtual bool recordInit(int device) = 0;
    virtual bool init(int device, DWORD freq, DWORD flags, void* win) = 0;
    virtual bool recordFree() = 0;
    virtual bool free() = 0;
    virtual bool recordSetDevice(DWORD device) = 0;
    virtual HRECORD recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user) = 0;
    virtual HENCODE encodeStart(DWORD handle, const EncoderArgs& args, DWORD flags) = 0;
    virtual DWORD encodeIsActive(DWORD handle) = 0;
    virtual bool channelPlay(DWORD handle, bool restart) = 0;
    virtual DWORD channelIsActive(DWORD handle) = 0;
    virtual bool channelStop(DWORD handle) = 0;
    virtual HSTREAM streamCreateFile(const std::string& path, QWORD offset, QWORD length, DWORD flags) = 0;
    virtual bool streamFree(HSTREAM handle) = 0;
    virtual void setRecordingEndedHandler(RecordingEndedHandler handler) = 0;
    // Never waits on the recording: safe to call from the GUI thread at any
    // rate. False for a handle that is not a running recording.
    virtual bool liveLevels(HRECORD handle, LiveLevels& out) = 0;
    // A descriptor that becomes readable whenever liveLevels may read
    // differently (a device block has arrived), for a reader that would
    // rather wait on it than ask at a fixed rate; -1 when the backend cannot
    // say. The reader reads it empty; it stays open for good.
    virtual int levelWakeFd() { return -1; }
    // The report of the recording stopped last, if it is the one asked for.
    virtual bool recordingReport(HRECORD handle, RecordingReport& out) = 0;
    // Ends a recording as BASS_ChannelStop does, but returns at once (false
    // with the code when the handle names no recording): the file is finished
    // on the backend's side and `done` says how, within the encoder's and the
    // device's bounds. The handle names nothing from the call on. By default
    // the stop is made there and then.
    virtual bool beginStop(DWORD handle, RecordingFinishedHandler done);
    // Reads the devices of a direction present now. The device numbers that
    // recordInit and init take are positions in the list last read; -1 is the
    // system's default device.
    virtual std::vector<DeviceInfo> devices(bool input) = 0;
};

// Installs the backend all calls go to and returns the previous one. With none
// installed every call fails with BASS_ERROR_INIT.
std::unique_ptr<Backend> setBackend(std::unique_ptr<Backend> backend);
Backend* backend();

// Backends report the outcome of each call through this (per thread).
void setLastError(int code);

// Creates the real backend (PortAudio, oggenc, libvorbisfile), or nullptr when
// it is not built in.
std::unique_ptr<Backend> createRealBackend();

void setRecordingEndedHandler(RecordingEndedHandler handler);
bool liveLevels(HRECORD handle, LiveLevels& out);
int levelWakeFd();
bool recordingReport(HRECORD handle, RecordingReport& out);
bool beginStop(DWORD handle, RecordingFinishedHandler done);
// The fault of the last BASS_ChannelStop of a recording on this thread.
RecordingFault lastRecordingFault();
void setLastRecordingFault(RecordingFault fault);

// The devices of a direction present now (empty without a backend); the
// numbers BASS_RecordInit and BASS_Init take are positions in this list.
std::vector<DeviceInfo> listDevices(bool input);

} // namespace audio
