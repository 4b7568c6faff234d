#include "audio/encoderfeed.h"

#include "audio/monotonic.h"
#include "audio/playback.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace audio {

namespace {

using namespace std::chrono_literals;

// The name a replacement encoder writes under, next to the file's own.
constexpr const char* kTempSuffix = ".part";

std::int64_t nsFromNow(std::chrono::nanoseconds d) { return monotonicNs() + std::int64_t(d.count()); }

// The finished file and its folder's entry on the disk, before anyone is
// told the file is good.
bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // a folder that takes no fsync still holds the file
        ::close(dir);
    }
    return ok;
}

} // namespace

EncoderFeed::EncoderFeed(DWORD rate, DWORD channels, EncoderFeedTimes times)
    : rate_(rate)
    , channels_(channels)
    , frameBytes_(size_t(channels) * 2)
    , times_(times)
{ }

EncoderFeed::~EncoderFeed()
{
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach(); // its last step: it touches nothing of ours any more
        return;
    }
    {
        std::lock_guard lock(mutex_);
        attachOver_ = true;
        if (!complete_.load()) {
            deadlineNs_.store(monotonicNs());
            complete_.store(true, std::memory_order_release);
        }
    }
    cv_.notify_all();
    thread_.join();
}

void EncoderFeed::run(Done done)
{
    thread_ = std::thread([this, done = std::move(done)]() mutable {
        const Result result = work();
        // The owner may go with the last reference the callback holds.
        Done last = std::move(done);
        last(result);
    });
}

void EncoderFeed::join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

int EncoderFeed::attach(const EncoderArgs& args)
{
    std::lock_guard lock(mutex_);
    if (process_)
        return BASS_ERROR_ALREADY;
    if (attachOver_)
        return BASS_ERROR_ENDED;
    args_ = args;
    finalPath_ = outputPathOf(args);
    int error = BASS_OK;
    auto enc = startEncoder(finalPath_, times_.attachPatience, error);
    if (!enc) {
        args_.clear();
        finalPath_.clear();
        return error;
    }
    // A long recording keeps most of its sound beside the file, not in memory.
    const size_t slash = finalPath_.rfind('/');
    store_.spillTo(slash == std::string::npos ? "." : slash == 0 ? "/" : finalPath_.substr(0, slash));
    pid_.store(enc->pid());
    process_ = std::move(enc);
    active_.store(true, std::memory_order_release);
    cv_.notify_all();
    return BASS_OK;
}

void EncoderFeed::noMoreEncoder()
{
    {
        std::lock_guard lock(mutex_);
        attachOver_ = true;
    }
    cv_.notify_all();
}

bool EncoderFeed::append(const uint8_t* data, size_t length)
{
    // Memory (or the store's own file), never the encoder: nothing here
    // waits for it.
    if (!store_.append(data, length))
        return false;
    cv_.notify_one();
    return true;
}

void EncoderFeed::endOfSound()
{
    deadlineNs_.store(nsFromNow(times_.finishPatience), std::memory_order_release);
    {
        std::lock_guard lock(mutex_); // the feed's thread is waiting or will see it
        complete_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

std::chrono::milliseconds EncoderFeed::untilDeadline() const
{
    const auto left = std::chrono::nanoseconds(deadlineNs_.load() - monotonicNs());
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 1ms);
}

void EncoderFeed::syncNow()
{
    const std::int64_t now = monotonicNs();
    if (now - lastSyncNs_ < std::int64_t(std::chrono::nanoseconds(times_.syncEvery).count()))
        return;
    lastSyncNs_ = now;
    process_->syncOutput();
}

EncoderFeed::Run EncoderFeed::feed(size_t& fed, bool& caughtUp)
{
    for (;;) {
        const size_t n = store_.read(fed, buffer_.data(), buffer_.size());
        const bool done = complete();
        if (n == 0) {
            caughtUp = true;
            if (done && store_.size() == fed)
                return Run::Complete;
            syncNow();
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, times_.pollStep, [&] { return complete() || store_.size() > fed; });
            continue;
        }
        if (done && monotonicNs() > deadlineNs_.load(std::memory_order_acquire))
            return Run::Hung;
        const long w = process_->writeSome(buffer_.data(), n, times_.pollStep);
        if (w < 0)
            return Run::Broke;
        fed += size_t(w);
        syncNow();
    }
}

std::unique_ptr<EncoderProcess> EncoderFeed::startEncoder(const std::string& path, std::chrono::milliseconds patience,
                                                          int& error) const
{
    auto enc = EncoderProcess::startWritingTo(args_, path, error);
    if (!enc)
        return nullptr;
    const auto header = wavHeader(rate_, channels_, 16);
    if (!enc->write(header.data(), header.size(), patience)) {
        enc->finish(1s);
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    return enc;
}

bool EncoderFeed::waitForEncoder()
{
    // Until an encoder is attached, or the recording is stopped without one.
    // A recording whose device failed at once (a source gone as it opened)
    // still takes the encoder its caller attaches just after the start: the
    // file holds what there was.
    std::int64_t endedNs = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool haveEncoder = process_ != nullptr;
        if (haveEncoder || attachOver_)
            return haveEncoder;
        if (complete()) {
            if (endedNs == 0)
                endedNs = monotonicNs();
            if (monotonicNs() - endedNs >= std::int64_t(std::chrono::nanoseconds(times_.attachAfterEnd).count())) {
                attachOver_ = true;
                return false;
            }
        }
        cv_.wait_for(lock, std::min(times_.pollStep, std::chrono::milliseconds(20)));
    }
}

bool EncoderFeed::finishFile()
{
    bool ok = process_->finish(untilDeadline());
    // A replacement's file takes the final name in one step once it is
    // complete: until then the final name keeps the file of the
    // encoder that died, good up to its death.
    if (ok && !tempPath_.empty()) {
        ok = ::rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
        if (ok) {
            std::lock_guard lock(mutex_);
            tempPath_.clear();
        }
    }
    return ok;
}

RecordingFault EncoderFeed::giveUpOn(bool hung)
{
    // Reaps it; one that hung is killed at once.
    process_->finish(hung ? 0ms : 1s);
    const std::string output = tempPath_.empty() ? finalPath_ : tempPath_;
    const RecordingFault fault = hung ? RecordingFault::EncoderFailed
                                      : classifyEncoderFailure(process_->errorOutput(), output);
    // What a dead replacement wrote is good up to its death, as the
    // file under the final name is: the longer of the two keeps the
    // name, and a later replacement starts its own.
    if (!tempPath_.empty()) {
        if (playableFrames(tempPath_) > playableFrames(finalPath_))
            ::rename(tempPath_.c_str(), finalPath_.c_str());
        ::unlink(tempPath_.c_str());
        std::lock_guard lock(mutex_);
        tempPath_.clear();
    }
    return fault;
}

bool EncoderFeed::replaceEncoder(RecordingFault fault, bool hung, bool caughtUp, bool& rescued, int& error)
{
    // Another encoder helps when this one was at fault, there is time,
    // and the last replacement had got as far as the live sound; and
    // once when one hung at the end, which a fresh one writing the
    // whole store again within its own patience undoes.
    const bool rescue = hung && !rescued;
    if (fault == RecordingFault::EncoderFailed && !finalPath_.empty() &&
        (rescue || (!hung && caughtUp && replacements_.load() < times_.maxReplacements))) {
        if (rescue) {
            rescued = true;
            deadlineNs_.store(nsFromNow(times_.rescuePatience));
        }
        if (auto next = startEncoder(
                finalPath_ + kTempSuffix,
                rescue ? std::min(times_.startPatience, times_.rescuePatience) : times_.startPatience, error)) {
            std::lock_guard lock(mutex_);
            process_ = std::move(next);
            tempPath_ = finalPath_ + kTempSuffix;
            pid_.store(process_->pid());
            return true;
        }
    }
    return false;
}

RecordingOutcome EncoderFeed::feedEncoders()
{
    RecordingOutcome outcome;
    size_t fed = 0;
    bool caughtUp = true; // the first encoder starts with the sound
    bool rescued = false; // the store was written again after a hang at the end
    for (;;) {
        const Run run = feed(fed, caughtUp);
        if (run == Run::Complete && finishFile()) {
            if (!finalPath_.empty() && !syncFile(finalPath_))
                outcome = {false, BASS_ERROR_ENDED, classifyEncoderFailure({}, finalPath_)};
            return outcome;
        }
        const bool hung = run == Run::Hung || process_->timedOut();
        const RecordingFault fault = giveUpOn(hung);
        int error = BASS_ERROR_ENDED;
        if (replaceEncoder(fault, hung, caughtUp, rescued, error)) {
            replacements_.fetch_add(1);
            fed = 0;
            caughtUp = false;
            continue;
        }
        outcome = {false, error, fault};
        fault_.store(int(fault));
        active_.store(false, std::memory_order_release);
        return outcome;
    }
}

EncoderFeed::Result EncoderFeed::work()
{
    pthread_setname_np(pthread_self(), "zult-encode");
    const bool haveEncoder = waitForEncoder();
    Result result;
    if (haveEncoder)
        result.outcome = feedEncoders();
    active_.store(false, std::memory_order_release);
    pid_.store(-1);
    // Wait for the sound's end, which a failed encoder does not.
    {
        std::unique_lock lock(mutex_);
        while (!complete())
            cv_.wait_for(lock, times_.pollStep);
    }
    // What the file given up on lacks of the sound.
    if (haveEncoder && !result.outcome.fileOk && !finalPath_.empty()) {
        const std::uint64_t stored = store_.size() / frameBytes_;
        const std::uint64_t kept = std::uint64_t(std::max<std::int64_t>(playableFrames(finalPath_), 0));
        result.framesNotInFile = stored > kept ? stored - kept : 0;
    }
    storePeak_.store(store_.allocated());
    store_.clear();
    return result;
}

} // namespace audio
