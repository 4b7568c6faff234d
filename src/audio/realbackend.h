// The audio backend on real devices: the system's default or one chosen
// from the devices present (soundsystem.h), recordings through the sound
// server's own streams (PortAudio's on bare ALSA) fed to the external encoder
// (capture.h), and OGG playback through PortAudio (playback.h), each kind in
// a handle table of its own.
#pragma once

#include "audio/audiolib.h"
#include "audio/capture.h"
#include "audio/handletable.h"
#include "audio/soundsystem.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace audio {

class PlaybackStream;
namespace sound {
class ServerConnection;
}

class RealBackend : public Backend {
public:
    RealBackend();
    ~RealBackend() override;

    // What the last recording did, kept after it is freed.
    using RecordingStats = audio::RecordingStats;
    RecordingStats lastRecordingStats() const;
    // The encoder process of a live recording, -1 when there is none.
    pid_t encoderPid(HRECORD handle) const;
    // Name of the device used for input / output ("" before the init).
    std::string inputDeviceName() const;
    std::string outputDeviceName() const;

    DWORD version() override;
    bool recordInit(int device) override;
    bool init(int device, DWORD freq, DWORD flags, void* win) override;
    bool recordFree() override;
    bool free() override;
    bool recordSetDevice(DWORD device) override;
    HRECORD recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user) override;
    HENCODE encodeStart(DWORD handle, const EncoderArgs& args, DWORD flags) override;
    DWORD encodeIsActive(DWORD handle) override;
    bool channelPlay(DWORD handle, bool restart) override;
    DWORD channelIsActive(DWORD handle) override;
    bool channelStop(DWORD handle) override;
    HSTREAM streamCreateFile(const std::string& path, QWORD offset, QWORD length, DWORD flags) override;
    bool streamFree(HSTREAM handle) override;
    void setRecordingEndedHandler(RecordingEndedHandler handler) override;
    bool liveLevels(HRECORD handle, LiveLevels& out) override;
    int levelWakeFd() override { return Recording::levelWakeFd(); }
    bool recordingReport(HRECORD handle, RecordingReport& out) override;
    bool beginStop(DWORD handle, RecordingFinishedHandler done) override;
    std::vector<DeviceInfo> devices(bool input) override;

private:
    struct DeviceChecks;
    bool initDirection(bool input, int device, double rate);
    bool stopRecording(DWORD handle, const std::shared_ptr<Recording>& rec);
    void stopAllRecordings();
    void notifyEnded(HRECORD handle, int code, RecordingFault fault);
    // Recordings whose stop has begun and whose files are being finished.
    std::vector<std::shared_ptr<Recording>> finishing();
    // A recording's device does not close: the sound server does not answer,
    // and anything that opens a device would wait for it too.
    bool deviceStuck();

    HandleCounter handles_;
    HandleTable<Recording> recordings_;
    HandleTable<PlaybackStream> streams_;
    // The device checks of both directions, started with the backend so that
    // they run while the rest of the station starts; taken by the first
    // recordInit and init.
    std::unique_ptr<DeviceChecks> prepared_;

    std::mutex finishingMutex_;
    std::vector<std::shared_ptr<Recording>> finishing_;

    // The process's connection to the sound server, kept while the recording
    // device is in use, so that every recording's stream and every reading of
    // the devices goes over the one connection.
    std::shared_ptr<sound::ServerConnection> server_;

    mutable std::mutex mutex_; // the names, the handler, the stats
    bool recordReady_ = false;
    bool inputPortAudio_ = false; // the recording device holds a user of PortAudio
    bool outputReady_ = false;
    bool outputPortAudio_ = false; // the output holds a user of PortAudio
    // The connection the output's streams open on, kept between them.
    std::shared_ptr<sound::ServerConnection> outputServer_;
    std::string inputName_;
    std::string outputName_;
    std::vector<sound::Device> lists_[2]; // the lists last read: input, output
    RecordingEndedHandler ended_;
    // Shared with recordings that finish after their stop has returned.
    struct Stats {
        std::mutex mutex;
        RecordingStats last;
        RecordingReport report; // of the recording whose file was finished last
    };
    std::shared_ptr<Stats> stats_ = std::make_shared<Stats>();
};

} // namespace audio
