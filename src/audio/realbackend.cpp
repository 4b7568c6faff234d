#include "audio/realbackend.h"

#include "audio/playback.h"
#include "audio/soundserver.h"
#include "audio/soundsystem.h"

#include <csignal>
#include <future>
#include <initializer_list>
#include <pthread.h>
#include <thread>
#include <utility>

namespace audio {

namespace {

constexpr double kStartRate = 44100;

// What a recording whose blocks have all been handed on held.
RecordingReport reportOf(HRECORD handle, const Recording& rec, const std::string& device)
{
    const LiveLevels l = rec.levels();
    // The server's own name for the source beats the client's, which for the
    // default device is only "default".
    std::string named = rec.sourceName();
    return {handle, l.recording, l.lostFrames, l.gapFrames, named.empty() ? device : std::move(named)};
}

bool fail(int code)
{
    setLastError(code);
    return false;
}

} // namespace

// Checking a device opens a connection to the sound server, and the first one
// loads the server's client libraries: tens of milliseconds that start-up
// would otherwise wait for in a row. Done once for both directions, on a
// thread of its own, while the station builds its window and loads its
// materials; recordInit and init take the outcome. A check that nobody takes
// gives its user of PortAudio back.
struct RealBackend::DeviceChecks {
    // Each direction's outcome is there as soon as it is known: the recording
    // device's init need not wait for the output's check.
    std::promise<sound::DeviceCheck> inputDone, outputDone;
    std::shared_future<sound::DeviceCheck> input = inputDone.get_future().share();
    std::shared_future<sound::DeviceCheck> output = outputDone.get_future().share();
    bool inputTaken = false, outputTaken = false;
    // A thread a direction: the output's check (PortAudio's start, which
    // opens every ALSA device it lists) takes twice the input's (the sound
    // server's source) and need not wait for it. What both touch is under
    // the set-up lock, or the lock of the chosen devices.
    std::thread outputThread, inputThread;

    DeviceChecks()
    {
        outputThread = std::thread([this] { check(sound::Direction::Output, outputDone); });
        try {
            inputThread = std::thread([this] { check(sound::Direction::Input, inputDone); });
        } catch (const std::system_error&) {
            // No second thread to spare: the input is checked here.
            inputDone.set_value(sound::checkDevice(sound::Direction::Input, kStartRate));
        }
    }
    static void check(sound::Direction d, std::promise<sound::DeviceCheck>& done)
    {
        pthread_setname_np(pthread_self(), "zult-audio-init");
        done.set_value(sound::checkDevice(d, kStartRate));
    }
    ~DeviceChecks()
    {
        outputThread.join();
        if (inputThread.joinable())
            inputThread.join();
        for (auto [check, taken] : {std::pair{&input, inputTaken}, std::pair{&output, outputTaken}})
            if (!taken && check->get().code == BASS_OK && check->get().portAudio)
                sound::release();
    }
};

RealBackend::RealBackend()
{
    try {
        prepared_ = std::make_unique<DeviceChecks>();
    } catch (const std::system_error&) {
        // No thread to spare: each init checks its device itself.
    }
}

RealBackend::~RealBackend()
{
    stopAllRecordings();
    streams_.takeAll();
    prepared_.reset();
    // A device that never closed holds PortAudio: ending it would wait as well.
    const bool stuck = deviceStuck();
    if (recordReady_ && inputPortAudio_ && !stuck)
        sound::release();
    if (outputReady_ && outputPortAudio_ && !stuck)
        sound::release();
}

// The recording and the output device start the same way: the device chosen
// (a position in the list last read, -1 the default) is used from now on, then
// checked (for the default, the check made at creation is taken when it asked
// the same), its name kept.
bool RealBackend::initDirection(bool input, int device, double rate)
{
    bool& ready = input ? recordReady_ : outputReady_;
    if (ready)
        return fail(BASS_ERROR_ALREADY);
    const auto direction = input ? sound::Direction::Input : sound::Direction::Output;
    std::optional<sound::Device> chosen;
    if (device >= 0) {
        std::lock_guard lock(mutex_);
        const auto& list = lists_[input ? 0 : 1];
        if (size_t(device) >= list.size())
            return fail(BASS_ERROR_DEVICE);
        chosen = list[size_t(device)];
    } else if (device != -1) {
        return fail(BASS_ERROR_DEVICE);
    }
    const bool byDefault = !chosen;
    sound::useDevice(direction, std::move(chosen));
    sound::DeviceCheck check;
    bool checked = false;
    if (prepared_) {
        bool& taken = input ? prepared_->inputTaken : prepared_->outputTaken;
        if (!taken && rate == kStartRate && byDefault) {
            check = (input ? prepared_->input : prepared_->output).get();
            checked = true;
            taken = true;
        }
        if (prepared_->inputTaken && prepared_->outputTaken)
            prepared_.reset();
    }
    if (!checked)
        check = sound::checkDevice(direction, rate);
    if (check.code != BASS_OK) {
        // Start-up stops at a device that fails; the next try is the
        // organiser's, later: the other check made at creation is stale by then.
        prepared_.reset();
        return fail(check.code);
    }
    {
        std::lock_guard lock(mutex_);
        (input ? inputName_ : outputName_) = check.name;
    }
    (input ? server_ : outputServer_) = sound::ServerConnection::get();
    (input ? inputPortAudio_ : outputPortAudio_) = check.portAudio;
    ready = true;
    setLastError(BASS_OK);
    return true;
}

void RealBackend::stopAllRecordings()
{
    for (auto& [h, r] : recordings_.entries())
        stopRecording(h, r);
    // Files whose stop began earlier are finished too before the device goes.
    for (auto& r : finishing())
        r->stop();
}

bool RealBackend::stopRecording(DWORD handle, const std::shared_ptr<Recording>& rec)
{
    // The stop begins before the handle goes: a callback that finds it gone
    // then is no encoder that died.
    rec->beginStop(nullptr);
    recordings_.erase(handle);
    const RecordingOutcome outcome = rec->stop();
    {
        std::lock_guard lock(stats_->mutex);
        stats_->last = rec->stats();
        stats_->report = reportOf(handle, *rec, inputDeviceName());
    }
    if (!rec->reap()) {
        std::lock_guard lock(finishingMutex_);
        finishing_.push_back(rec);
    }
    setLastRecordingFault(outcome.fault);
    if (!outcome.fileOk)
        setLastError(outcome.code);
    return outcome.fileOk;
}

std::vector<std::shared_ptr<Recording>> RealBackend::finishing()
{
    std::lock_guard lock(finishingMutex_);
    std::erase_if(finishing_, [](const std::shared_ptr<Recording>& r) { return r->reap(); });
    return finishing_;
}

bool RealBackend::deviceStuck()
{
    for (auto& r : finishing())
        if (r->deviceStuck())
            return true;
    return false;
}

bool RealBackend::beginStop(DWORD handle, RecordingFinishedHandler done)
{
    auto rec = recordings_.find(handle);
    if (!rec)
        return fail(BASS_ERROR_HANDLE);
    {
        std::lock_guard lock(finishingMutex_);
        finishing_.push_back(rec);
    }
    std::weak_ptr<Recording> weak = rec;
    rec->beginStop(
        [stats = stats_, weak, handle, device = inputDeviceName(), done = std::move(done)](RecordingOutcome outcome) {
            if (auto r = weak.lock()) {
                std::lock_guard lock(stats->mutex);
                stats->last = r->stats();
                // Every block has been handed on by now: the levels are final.
                stats->report = reportOf(handle, *r, device);
            }
            if (done)
                done(outcome);
        });
    recordings_.erase(handle);
    setLastError(BASS_OK);
    return true;
}

RealBackend::RecordingStats RealBackend::lastRecordingStats() const
{
    std::lock_guard lock(stats_->mutex);
    return stats_->last;
}

pid_t RealBackend::encoderPid(HRECORD handle) const
{
    auto r = recordings_.find(handle);
    return r ? r->encoderPid() : -1;
}

std::string RealBackend::inputDeviceName() const
{
    std::lock_guard lock(mutex_);
    return inputName_;
}

std::string RealBackend::outputDeviceName() const
{
    std::lock_guard lock(mutex_);
    return outputName_;
}

DWORD RealBackend::version()
{
    setLastError(BASS_OK);
    return kAudioLayerVersion;
}

bool RealBackend::recordInit(int device) { return initDirection(true, device, kStartRate); }

bool RealBackend::init(int device, DWORD freq, DWORD, void*)
{
    return initDirection(false, device, freq ? double(freq) : kStartRate);
}

std::vector<DeviceInfo> RealBackend::devices(bool input)
{
    std::vector<sound::Device> list = sound::listDevices(input ? sound::Direction::Input : sound::Direction::Output);
    std::vector<DeviceInfo> out;
    for (const auto& d : list)
        out.push_back({d.name, d.id, d.isDefault});
    std::lock_guard lock(mutex_);
    lists_[input ? 0 : 1] = std::move(list);
    setLastError(BASS_OK);
    return out;
}

bool RealBackend::recordFree()
{
    if (!recordReady_)
        return fail(BASS_ERROR_INIT);
    // Releasing the device ends what still records exactly as a stop does:
    // the encoder's input is closed and the process waited for, so the file is
    // complete and no encoder outlives the station.
    stopAllRecordings();
    recordReady_ = false;
    server_.reset();
    if (inputPortAudio_ && !deviceStuck())
        sound::release();
    setLastError(BASS_OK);
    return true;
}

bool RealBackend::free()
{
    if (!outputReady_)
        return fail(BASS_ERROR_INIT);
    streams_.takeAll();
    outputReady_ = false;
    outputServer_.reset();
    if (outputPortAudio_)
        sound::release();
    setLastError(BASS_OK);
    return true;
}

bool RealBackend::recordSetDevice(DWORD)
{
    // The device in use is the one recordInit was given.
    if (!recordReady_)
        return fail(BASS_ERROR_INIT);
    setLastError(BASS_OK);
    return true;
}

HRECORD RealBackend::recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    if (!recordReady_)
        return fail(BASS_ERROR_INIT), 0;
    if (deviceStuck())
        return fail(BASS_ERROR_BUSY), 0;
    int error = BASS_OK;
    auto rec = Recording::start(
        handles_, freq, chans, flags, proc, user,
        [this](HRECORD h, int code, RecordingFault fault) { notifyEnded(h, code, fault); }, error);
    if (!rec)
        return fail(error), 0;
    recordings_.put(rec->handle(), rec);
    setLastError(BASS_OK);
    return rec->handle();
}

HENCODE RealBackend::encodeStart(DWORD handle, const EncoderArgs& args, DWORD)
{
    auto rec = recordings_.find(handle);
    if (!rec)
        return fail(BASS_ERROR_HANDLE), 0;
    if (const int e = rec->attachEncoder(args); e != BASS_OK)
        return fail(e), 0;
    setLastError(BASS_OK);
    return handles_.next();
}

DWORD RealBackend::encodeIsActive(DWORD handle)
{
    auto rec = recordings_.find(handle);
    return rec && rec->encoderActive() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
}

bool RealBackend::channelPlay(DWORD handle, bool restart)
{
    int e = BASS_ERROR_HANDLE;
    if (auto rec = recordings_.find(handle))
        e = rec->play();
    else if (auto s = streams_.find(handle))
        e = s->play(restart);
    return e == BASS_OK ? (setLastError(BASS_OK), true) : fail(e);
}

DWORD RealBackend::channelIsActive(DWORD handle)
{
    if (auto rec = recordings_.find(handle)) {
        setLastError(BASS_OK);
        return rec->state();
    }
    if (auto s = streams_.find(handle)) {
        setLastError(BASS_OK);
        return s->playing() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    }
    setLastError(BASS_ERROR_HANDLE);
    return BASS_ACTIVE_STOPPED;
}

bool RealBackend::channelStop(DWORD handle)
{
    // A recording stays findable while it stops: the callback may still ask
    // about its encoder from the recording thread.
    if (auto rec = recordings_.find(handle))
        return stopRecording(handle, rec) ? (setLastError(BASS_OK), true) : fail(BASS_ERROR_ENDED);
    if (auto s = streams_.find(handle)) {
        s->stop();
        setLastError(BASS_OK);
        return true;
    }
    return fail(BASS_ERROR_HANDLE);
}

HSTREAM RealBackend::streamCreateFile(const std::string& path, QWORD, QWORD, DWORD)
{
    if (!outputReady_)
        return fail(BASS_ERROR_INIT), 0;
    if (deviceStuck())
        return fail(BASS_ERROR_BUSY), 0;
    int error = BASS_OK;
    auto s = PlaybackStream::open(path, error);
    if (!s)
        return fail(error), 0;
    const HSTREAM h = handles_.next();
    streams_.put(h, std::move(s));
    setLastError(BASS_OK);
    return h;
}

bool RealBackend::streamFree(HSTREAM handle)
{
    auto s = streams_.take(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE);
    s.reset(); // stops playback and closes the file
    setLastError(BASS_OK);
    return true;
}

void RealBackend::setRecordingEndedHandler(RecordingEndedHandler handler)
{
    std::lock_guard lock(mutex_);
    ended_ = std::move(handler);
}

bool RealBackend::liveLevels(HRECORD handle, LiveLevels& out)
{
    // A recording that ended on its own hears nothing any more.
    auto rec = recordings_.find(handle);
    if (!rec || rec->state() == BASS_ACTIVE_STOPPED)
        return false;
    out = rec->levels();
    return true;
}

bool RealBackend::recordingReport(HRECORD handle, RecordingReport& out)
{
    std::lock_guard lock(stats_->mutex);
    if (handle == 0 || stats_->report.handle != handle)
        return false;
    out = stats_->report;
    return true;
}

void RealBackend::notifyEnded(HRECORD handle, int code, RecordingFault fault)
{
    RecordingEndedHandler h;
    {
        std::lock_guard lock(mutex_);
        h = ended_;
    }
    if (h)
        h(handle, code, fault);
}

std::unique_ptr<Backend> createRealBackend()
{
    // A dead encoder must show up as a failed write, not kill the station.
    std::signal(SIGPIPE, SIG_IGN);
    sound::silenceLibraries();
    return std::make_unique<RealBackend>();
}

} // namespace audio
