// A scriptable audio backend for tests: no devices, no threads, no processes.
// Each call is logged; failures are chosen per operation; the test drives the
// recording (blocks, encoder end, device failure) by hand.
#pragma once

#include "audio/audiolib.h"

#include <map>
#include <string>
#include <vector>

namespace audio {

class FakeBackend : public Backend {
public:
    struct Script {
        DWORD version = kAudioLayerVersion;
        int recordInitError = BASS_OK;  // non-zero: BASS_RecordInit fails with it
        int initError = BASS_OK;        // BASS_Init
        int recordStartError = BASS_OK; // BASS_RecordStart
        int encodeStartError = BASS_OK; // BASS_Encode_Start
        int encoderExitError = BASS_OK; // BASS_ChannelStop of a recording reports it
        // The fake encoder writes this to its output file when it starts, so a
        // later stream can open the file. Empty: it writes nothing.
        std::string encoderWrites = "OggS-fake";
        // What each stopped recording held: by default two seconds of voice.
        levels::LevelStats recorded{88200, 2.0, -12.0, 2.0, 0.0};
        std::string deviceName = "default";
        // A stop's file is finished only when finishHeld() says so, as a
        // real encoder finishes after the stop has returned.
        bool holdFinish = false;
    };

    Script script;
    std::vector<std::string> log;
    // The devices present, as the next devices() reads them.
    std::vector<DeviceInfo> inputs{{"Fake microphone", "fake-mic", true}};
    std::vector<DeviceInfo> outputs{{"Fake earphones", "fake-out", true}};
    // The device numbers of the last BASS_RecordInit and BASS_Init.
    int recordDevice = -2;
    int outputDevice = -2;

    struct Recording {
        RECORDPROC* proc = nullptr;
        void* user = nullptr;
        bool paused = true;
        bool encoder = false;
        bool encoderActive = false;
        bool ended = false; // the callback returned false
        RecordingFault fault = RecordingFault::None;
        std::string output;
        LiveLevels live; // what a meter reads while it records
    };
    struct Stream {
        std::string path;
        bool playing = false;
    };

    // Hands one block of silence to the recording's callback, as the recording
    // thread would; returns the callback's answer (false ends the recording).
    bool deliverBlock(HRECORD handle);
    // The encoder process ends on its own (and could not be replaced, for
    // this reason); the next block ends the recording.
    void endEncoder(HRECORD handle, RecordingFault fault = RecordingFault::EncoderFailed);
    // The recording device fails: the recording ends at once.
    void failDevice(HRECORD handle);
    // The recording loses sound (FramesLost, SoundMissing) and goes on.
    void loseSound(HRECORD handle, RecordingFault fault);
    // The device's latest block has these levels (both channels alike).
    void setLevel(HRECORD handle, double rmsDbfs, double peakDbfs);
    // Finishes the files whose stops were held, from a thread of the
    // backend's as a real one does.
    void finishHeld();

    const Recording* recording(HRECORD handle) const;
    const Stream* stream(HSTREAM handle) const;
    size_t liveRecordings() const { return recordings_.size(); }
    size_t liveStreams() const { return streams_.size(); }
    bool recordDeviceReady() const { return recordReady_; }
    bool outputDeviceReady() const { return outputReady_; }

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
    // Not logged: a meter asks many times a second.
    bool liveLevels(HRECORD handle, LiveLevels& out) override;
    bool recordingReport(HRECORD handle, RecordingReport& out) override;
    std::vector<DeviceInfo> devices(bool input) override;
    bool beginStop(DWORD handle, RecordingFinishedHandler done) override;

private:
    bool fail(int code);
    void endRecording(HRECORD handle, int code, RecordingFault fault);

    std::map<HRECORD, Recording> recordings_;
    std::map<HSTREAM, Stream> streams_;
    std::vector<std::pair<RecordingFinishedHandler, RecordingOutcome>> held_;
    DWORD nextHandle_ = 0x10000;
    bool recordReady_ = false;
    bool outputReady_ = false;
    RecordingEndedHandler ended_;
    RecordingReport lastReport_;
    size_t listed_[2] = {0, 0}; // length of the lists last read
};

} // namespace audio
