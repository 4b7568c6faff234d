/*
 * Plays the part of an audio backend in memory, so a test can script failures and drive recordings
 * by hand. A device has to be initialised before a recording or a stream can start, and a device
 * number from 0 up is accepted only after devices() has listed it. Recordings and streams live in
 * two maps keyed by handle. Between recordStart() and channelStop(), deliverBlock() feeds the
 * recording's callback, while endEncoder() and failDevice() make it go wrong. channelStop()
 * removes the recording and leaves a report for recordingReport().
 */
#include "support/fakeaudio/fakebackend.h"

#include <thread>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace audio {

namespace {
// The # flag adds the 0x prefix except for zero: 0x10000 logs as "0x10000", but 0 logs as plain
// "0". Expected log lines in tests must match that.
std::string hex(DWORD v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%#x", v);
    return b;
}
std::string join(const EncoderArgs& args)
{
    std::string s;
    for (const auto& a : args) {
        if (!s.empty())
            s += ' ';
        s += a;
    }
    return s;
}
} // namespace

// Returns false so that a caller can set the error and leave in one statement; functions that
// return a handle add ", 0" to turn it into the null handle.
bool FakeBackend::fail(int code)
{
    setLastError(code);
    return false;
}

DWORD FakeBackend::version()
{
    log.push_back("GetVersion");
    setLastError(BASS_OK);
    return script.version;
}

bool FakeBackend::recordInit(int device)
{
    log.push_back("RecordInit(" + std::to_string(device) + ")");
    if (script.recordInitError)
        return fail(script.recordInitError);
    if (recordReady_)
        return fail(BASS_ERROR_ALREADY);
    // -1 passes without a list. Other numbers are checked against the length devices(true) last
    // stored: with one input listed, 0 is accepted and 1 refused, and before any listing even 0 is
    // refused.
    if (device < -1 || (device >= 0 && size_t(device) >= listed_[0]))
        return fail(BASS_ERROR_DEVICE);
    recordDevice = device;
    recordReady_ = true;
    setLastError(BASS_OK);
    return true;
}

bool FakeBackend::init(int device, DWORD freq, DWORD, void*)
{
    log.push_back("Init(" + std::to_string(device) + "," + std::to_string(freq) + ")");
    if (script.initError)
        return fail(script.initError);
    if (outputReady_)
        return fail(BASS_ERROR_ALREADY);
    if (device < -1 || (device >= 0 && size_t(device) >= listed_[1]))
        return fail(BASS_ERROR_DEVICE);
    outputDevice = device;
    outputReady_ = true;
    setLastError(BASS_OK);
    return true;
}

// Each channelStop() erases its recording even when it returns false for a scripted exit error, so
// the loop ends. The stops appear in the log after "RecordFree", and the last error they leave is
// overwritten with BASS_OK.
bool FakeBackend::recordFree()
{
    log.push_back("RecordFree");
    if (!recordReady_)
        return fail(BASS_ERROR_INIT);
    // Releasing the device ends what still records, as a stop would.
    while (!recordings_.empty())
        channelStop(recordings_.begin()->first);
    recordReady_ = false;
    setLastError(BASS_OK);
    return true;
}

bool FakeBackend::free()
{
    log.push_back("Free");
    if (!outputReady_)
        return fail(BASS_ERROR_INIT);
    // Streams vanish without a logged stop or free, so their handles are unknown from here on.
    // Recordings belong to the other device and stay.
    streams_.clear();
    outputReady_ = false;
    setLastError(BASS_OK);
    return true;
}

bool FakeBackend::recordSetDevice(DWORD device)
{
    log.push_back("RecordSetDevice(" + std::to_string(device) + ")");
    // The number is only logged: neither its range is checked nor recordDevice changed.
    return recordReady_ ? (setLastError(BASS_OK), true) : fail(BASS_ERROR_INIT);
}

HRECORD FakeBackend::recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    log.push_back("RecordStart(" + std::to_string(freq) + "," + std::to_string(chans) + "," + hex(flags) + ")");
    if (!recordReady_)
        return fail(BASS_ERROR_INIT), 0;
    if (script.recordStartError)
        return fail(script.recordStartError), 0;
    // Streams draw from the same counter, so a handle is never in both maps and channelPlay() or
    // channelStop() can look in one after the other. Counting starts at 0x10000, which keeps 0
    // free to mean failure.
    const HRECORD h = nextHandle_++;
    Recording r;
    r.proc = proc;
    r.user = user;
    r.paused = (flags & BASS_RECORD_PAUSE) != 0;
    recordings_[h] = r;
    setLastError(BASS_OK);
    return h;
}

// Attaches an encoder to a live recording. The argument after "-o" becomes the output path; the
// last "-o" wins, and one with nothing after it is passed over.
HENCODE FakeBackend::encodeStart(DWORD handle, const EncoderArgs& args, DWORD flags)
{
    log.push_back("Encode_Start(" + hex(handle) + "," + join(args) + "," + hex(flags) + ")");
    auto it = recordings_.find(handle);
    if (it == recordings_.end())
        return fail(BASS_ERROR_HANDLE), 0;
    if (script.encodeStartError)
        return fail(script.encodeStartError), 0;
    it->second.encoder = true;
    it->second.encoderActive = true;
    // The output path follows "-o".
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-o")
            it->second.output = args[i + 1];
    // Written at once, so the file is there before the recording stops. Without content
    // streamCreateFile() would refuse it as empty.
    if (!script.encoderWrites.empty() && !it->second.output.empty()) {
        std::ofstream f(it->second.output, std::ios::binary | std::ios::trunc);
        f << script.encoderWrites;
    }
    setLastError(BASS_OK);
    // The recording's own handle doubles as the encoder's, which is why encodeIsActive() searches
    // recordings_.
    return handle;
}

DWORD FakeBackend::encodeIsActive(DWORD handle)
{
    auto it = recordings_.find(handle);
    return it != recordings_.end() && it->second.encoderActive ? 1 : 0;
}

bool FakeBackend::channelPlay(DWORD handle, bool restart)
{
    log.push_back("ChannelPlay(" + hex(handle) + "," + (restart ? "1" : "0") + ")");
    if (auto it = recordings_.find(handle); it != recordings_.end()) {
        // An ended recording stays in the map until it is stopped, but it can't be resumed.
        if (it->second.ended)
            return fail(BASS_ERROR_START);
        it->second.paused = false;
        setLastError(BASS_OK);
        return true;
    }
    if (auto it = streams_.find(handle); it != streams_.end()) {
        it->second.playing = true;
        setLastError(BASS_OK);
        return true;
    }
    return fail(BASS_ERROR_HANDLE);
}

DWORD FakeBackend::channelIsActive(DWORD handle)
{
    if (auto it = recordings_.find(handle); it != recordings_.end()) {
        if (it->second.ended)
            return BASS_ACTIVE_STOPPED;
        return it->second.paused ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
    }
    if (auto it = streams_.find(handle); it != streams_.end())
        return it->second.playing ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    // The last error is touched only for an unknown handle, which tells it apart from a known
    // channel that has stopped.
    setLastError(BASS_ERROR_HANDLE);
    return BASS_ACTIVE_STOPPED;
}

bool FakeBackend::channelStop(DWORD handle)
{
    log.push_back("ChannelStop(" + hex(handle) + ")");
    if (auto it = recordings_.find(handle); it != recordings_.end()) {
        // True only if an encoder was started and endEncoder() has since ended it; a recording
        // that never had one stops without error.
        const bool encoderFailed = it->second.encoder && !it->second.encoderActive;
        // Copied now, because the erase below destroys the recording.
        const RecordingFault fault = it->second.fault;
        recordings_.erase(it);
        lastReport_ = {handle, script.recorded, 0, 0, script.deviceName};
        setLastRecordingFault(encoderFailed ? fault : RecordingFault::None);
        // A scripted exit error outranks the recording's own fault and replaces the one just set.
        // The recording is gone and its report stored even though the call returns false.
        if (script.encoderExitError) {
            setLastRecordingFault(RecordingFault::EncoderFailed);
            return fail(script.encoderExitError);
        }
        if (encoderFailed)
            return fail(BASS_ERROR_ENDED);
        setLastError(BASS_OK);
        return true;
    }
    if (auto it = streams_.find(handle); it != streams_.end()) {
        // Unlike a recording, a stopped stream keeps its entry and can be played again until
        // streamFree() removes it.
        it->second.playing = false;
        setLastError(BASS_OK);
        return true;
    }
    return fail(BASS_ERROR_HANDLE);
}

HSTREAM FakeBackend::streamCreateFile(const std::string& path, QWORD, QWORD, DWORD)
{
    log.push_back("StreamCreateFile(" + path + ")");
    if (!outputReady_)
        return fail(BASS_ERROR_INIT), 0;
    struct stat st { };
    // A missing path or a directory gives FILEOPEN, an empty file FILEFORM. The content is not
    // looked at, so any other regular file opens.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(BASS_ERROR_FILEOPEN), 0;
    if (st.st_size == 0)
        return fail(BASS_ERROR_FILEFORM), 0;
    const HSTREAM h = nextHandle_++;
    streams_[h] = Stream{path, false};
    setLastError(BASS_OK);
    return h;
}

bool FakeBackend::streamFree(HSTREAM handle)
{
    log.push_back("StreamFree(" + hex(handle) + ")");
    if (streams_.erase(handle) == 0)
        return fail(BASS_ERROR_HANDLE);
    setLastError(BASS_OK);
    return true;
}

void FakeBackend::setRecordingEndedHandler(RecordingEndedHandler handler) { ended_ = std::move(handler); }

bool FakeBackend::deliverBlock(HRECORD handle)
{
    auto it = recordings_.find(handle);
    if (it == recordings_.end() || it->second.paused || it->second.ended)
        return false;
    static const short silence[4410 * 2] = {};
    // The length is passed in bytes: 4410 stereo frames of 2-byte samples make 17640.
    const bool more = it->second.proc(handle, silence, sizeof silence, it->second.user);
    // Reports the fault endEncoder() left, or None if the callback ended the recording of its own
    // accord.
    if (!more)
        endRecording(handle, BASS_ERROR_ENDED, it->second.fault);
    return more;
}

// Only marks the encoder as gone. The handler hears nothing until a later block's callback returns
// false.
void FakeBackend::endEncoder(HRECORD handle, RecordingFault fault)
{
    if (auto it = recordings_.find(handle); it != recordings_.end()) {
        it->second.encoderActive = false;
        it->second.fault = fault;
    }
}

void FakeBackend::failDevice(HRECORD handle) { endRecording(handle, BASS_ERROR_DRIVER, RecordingFault::DeviceFailed); }

void FakeBackend::loseSound(HRECORD handle, RecordingFault fault)
{
    auto it = recordings_.find(handle);
    if (it != recordings_.end() && !it->second.ended && ended_)
        ended_(handle, BASS_ERROR_BUFLOST, fault);
}

void FakeBackend::endRecording(HRECORD handle, int code, RecordingFault fault)
{
    auto it = recordings_.find(handle);
    if (it == recordings_.end() || it->second.ended)
        return;
    // Set before the handler runs, so a handler that asks finds the channel stopped, and a second
    // end returns early above without calling it again. The entry remains for channelStop() to
    // remove.
    it->second.ended = true;
    if (ended_)
        ended_(handle, code, fault);
}

// The pointer stays valid while other recordings come and go, but not after this one is stopped.
const FakeBackend::Recording* FakeBackend::recording(HRECORD handle) const
{
    auto it = recordings_.find(handle);
    return it == recordings_.end() ? nullptr : &it->second;
}

const FakeBackend::Stream* FakeBackend::stream(HSTREAM handle) const
{
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : &it->second;
}

void FakeBackend::setLevel(HRECORD handle, double rmsDbfs, double peakDbfs)
{
    auto it = recordings_.find(handle);
    if (it == recordings_.end())
        return;
    auto& b = it->second.live.block;
    b.channels = 2;
    b.frames = 2205;
    for (int c = 0; c < 2; ++c) {
        // Peak is an amplitude, hence 20; mean square is a power, hence 10. At -20 dBFS the peak
        // becomes 0.1 and the mean square 0.01.
        b.peak[c] = float(std::pow(10.0, peakDbfs / 20.0));
        b.meanSquare[c] = b.fastMeanSquare[c] = float(std::pow(10.0, rmsDbfs / 10.0));
    }
    ++it->second.live.blocks;
}

bool FakeBackend::liveLevels(HRECORD handle, LiveLevels& out)
{
    auto it = recordings_.find(handle);
    if (it == recordings_.end() || it->second.ended)
        return false;
    out = it->second.live;
    return true;
}

bool FakeBackend::beginStop(DWORD handle, RecordingFinishedHandler done)
{
    if (!script.holdFinish)
        return Backend::beginStop(handle, std::move(done));
    // holdFinish is read when the stop begins; clearing it later does not release outcomes already
    // held.
    return Backend::beginStop(handle, [this, done](RecordingOutcome outcome) { held_.emplace_back(done, outcome); });
}

void FakeBackend::finishHeld()
{
    // The list is taken out first, so a handler that causes another held stop adds to a fresh
    // list, left for the next finishHeld().
    auto held = std::move(held_);
    held_.clear();
    // The join means all handlers have run on return. A handler must not wait for the calling
    // thread, which is blocked here.
    std::thread([&held] {
        for (auto& [done, outcome] : held)
            if (done)
                done(outcome);
    }).join();
}

bool FakeBackend::recordingReport(HRECORD handle, RecordingReport& out)
{
    // Only the latest stop is remembered; an earlier handle gets false and out is left alone.
    if (handle == 0 || lastReport_.handle != handle)
        return false;
    out = lastReport_;
    return true;
}

std::vector<DeviceInfo> FakeBackend::devices(bool input)
{
    log.push_back(input ? "Devices(in)" : "Devices(out)");
    // Stores the length init() and recordInit() check against. A later change to inputs or outputs
    // counts only after another call.
    listed_[input ? 0 : 1] = (input ? inputs : outputs).size();
    setLastError(BASS_OK);
    return input ? inputs : outputs;
}

} // namespace audio
