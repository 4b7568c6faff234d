// A recording's stream on the sound server, against the rig's server (its
// PulseAudio protocol: PulseAudio itself, or PipeWire's service), and against
// servers that are not there or never answer.
#include "audio/soundserver.h"

#include "audiotesting.h"
#include "rigclient.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace audiotest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using audio::sound::RecordOpenError;
using audio::sound::RecordStream;
using audio::sound::ServerConnection;

namespace {

std::int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class RecordStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* rig = std::getenv("ZULT_AUDIO_RIG_DIR");
        if (!rig || !*rig)
            GTEST_SKIP() << "runs on the audio rigs: through ctest";
        rig_ = rig;
    }
    // A microphone of its own on the rig's server, plugged in or pulled out.
    bool plug(bool in)
    {
        return RigClient::micScript(rig_, in ? "add " + mic_ + " tones" : "remove " + mic_) == 0;
    }

    std::string rig_;
    const std::string mic_ = "zultstream-" + std::to_string(::getpid());
};

struct Seen {
    std::mutex mutex;
    std::uint64_t frames = 0;
    std::int64_t firstStampNs = 0, firstArrivalNs = 0, lastStampNs = 0, lastArrivalNs = 0;
    double worstAgeMs = 0;    // how long after its capture a block's end arrived
    double worstFutureMs = 0; // how far a block's end was stamped after it arrived
    std::atomic<int> failed{0};
    std::string name;
};

RecordStream::Callbacks watching(Seen& seen)
{
    RecordStream::Callbacks c;
    c.block = [&seen](const void* data, std::size_t frames, std::int64_t firstNs) {
        std::lock_guard lock(seen.mutex);
        const std::int64_t now = nowNs();
        if (data && seen.frames == 0) {
            seen.firstStampNs = firstNs;
            seen.firstArrivalNs = now;
        }
        seen.frames += frames;
        seen.lastStampNs = firstNs;
        seen.lastArrivalNs = now;
        const double age = (double(now) - (double(firstNs) + double(frames) * 1e9 / 44100)) / 1e6;
        seen.worstFutureMs = std::max(seen.worstFutureMs, -age);
        if (seen.frames > 44100) // past the stream's first second
            seen.worstAgeMs = std::max(seen.worstAgeMs, age);
    };
    c.failed = [&seen] { ++seen.failed; };
    c.named = [&seen](std::string n) {
        std::lock_guard lock(seen.mutex);
        seen.name = std::move(n);
    };
    return c;
}

} // namespace

// The stream on a microphone of its own: its blocks come at the source's
// rate, each stamped with a capture time just before it arrived, consistent
// with the frames before it; pulled out, the stream fails once and at once.
TEST_F(RecordStreamTest, StampsFollowTheSoundAndAPulledSourceFailsTheStreamAtOnce)
{
    ASSERT_TRUE(plug(true));
    Seen seen;
    RecordOpenError why = RecordOpenError::None;
    auto stream = ServerConnection::record(ServerConnection::get(), mic_, 44100, 2, 0.04, watching(seen), 3s, why);
    ASSERT_TRUE(stream) << int(why);
    EXPECT_EQ(stream->sourceName(), mic_);
    std::this_thread::sleep_for(3s);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.name, mic_) << "described as the server describes it";
        const double seconds = double(seen.frames) / 44100;
        const double stamped = double(seen.lastStampNs - seen.firstStampNs) / 1e9;
        const double arrived = double(seen.lastArrivalNs - seen.firstArrivalNs) / 1e9;
        std::printf("%.3f s of sound in 3 s; stamps span %.4f s, arrivals %.4f s; a block's end arrived at most "
                    "%.1f ms after its capture, at most %.1f ms before it\n",
                    seconds, stamped, arrived, seen.worstAgeMs, seen.worstFutureMs);
        EXPECT_GT(seconds, 2.7);
        // Each stamp is a moment the sound was captured: never after it
        // arrived, never long before; together they run with the arrivals.
        EXPECT_LT(seen.worstFutureMs, 2.0) << "sound stamped as captured after it arrived";
        EXPECT_LT(seen.worstAgeMs, 200.0) << "a block reached us long after its capture";
        EXPECT_LT(std::abs(stamped - arrived), 0.1);
    }
    EXPECT_EQ(seen.failed.load(), 0);
    const auto pulled = Clock::now();
    ASSERT_TRUE(plug(false));
    ASSERT_TRUE(waitFor([&] { return seen.failed.load() > 0; }, 3000ms)) << "the stream did not fail";
    std::printf("failed %.0f ms after the pull began\n",
                std::chrono::duration<double, std::milli>(Clock::now() - pulled).count());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen.failed.load(), 1);
    const auto t = Clock::now();
    stream.reset();
    EXPECT_LT(Clock::now() - t, 100ms);
}

TEST_F(RecordStreamTest, ASourceThatIsNotThereOpensNothing)
{
    Seen seen;
    RecordOpenError why = RecordOpenError::None;
    auto stream = ServerConnection::record(ServerConnection::get(), mic_ + "-never", 44100, 2, 0.04, watching(seen), 3s,
                                           why);
    EXPECT_FALSE(stream);
    EXPECT_EQ(why, RecordOpenError::NoSuchSource);
}

// A server that is not there, or takes the connection and never answers (a
// frozen one): the open gives up within its bound.
TEST_F(RecordStreamTest, NoServerOrOneThatNeverAnswersGivesUpWithinTheBound)
{
    if (RigClient::onPipeWire(rig_))
        GTEST_SKIP() << "no server of the rig's takes part";
    ScratchDir dir("zult-stream");
    const std::string socketPath = dir / "native";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0); // connections wait in its queue, never accepted

    for (const std::string& address : {"unix:" + dir / "nobody", "unix:" + socketPath}) {
        SCOPED_TRACE(address);
        ::setenv("PULSE_SERVER", address.c_str(), 1);
        Seen seen;
        RecordOpenError why = RecordOpenError::None;
        const auto t = Clock::now();
        auto stream = ServerConnection::record(ServerConnection::get(), "", 44100, 2, 0.04, watching(seen), 1s, why);
        EXPECT_FALSE(stream);
        EXPECT_EQ(why, RecordOpenError::NoServer);
        EXPECT_LT(Clock::now() - t, 1500ms);
    }
    ::close(listener);
}
