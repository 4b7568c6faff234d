// The audio backend on real devices: PortAudio's default input and output,
// the external encoder process fed from a recording thread of ours, and OGG
// playback through libvorbisfile on a playback thread of ours.
#pragma once

#include "audio/audiolib.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace audio {

struct RealRecording;
struct RealStream;

class RealBackend : public Backend {
public:
    RealBackend();
    ~RealBackend() override;

    // What one recording did, kept after it is freed (for tests and benchmarks).
    struct RecordingStats {
        std::uint64_t capturedFrames = 0;  // reached the ring while not paused
        std::uint64_t lostFrames = 0;      // did not fit into the ring
        std::uint64_t deliveredFrames = 0; // handed to the callback and the encoder
        std::uint64_t inputOverflows = 0;  // device-side overruns reported by PortAudio
    };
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

    // Called by a recording thread when its recording ends on its own.
    void notifyEnded(HRECORD handle, int code);

private:
    std::shared_ptr<RealRecording> findRecording(DWORD handle) const;
    std::shared_ptr<RealStream> findStream(DWORD handle) const;
    bool stopRecording(const std::shared_ptr<RealRecording>& rec);
    void stopAllRecordings();
    DWORD newHandle();

    mutable std::mutex mutex_; // the handle tables, the handler, the stats
    std::map<DWORD, std::shared_ptr<RealRecording>> recordings_;
    std::map<DWORD, std::shared_ptr<RealStream>> streams_;
    DWORD nextHandle_ = 0x20000;
    bool recordReady_ = false;
    bool outputReady_ = false;
    std::string inputName_;
    std::string outputName_;
    RecordingEndedHandler ended_;
    RecordingStats lastStats_;
};

} // namespace audio
