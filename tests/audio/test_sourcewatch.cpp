// The watch on a recording's source, against the rig's sound server (its
// PulseAudio protocol: PulseAudio itself, or PipeWire's service), and against
// servers that are not there or never answer.
#include "audio/sourcewatch.h"

#include "audiotesting.h"
#include "rigclient.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace audiotest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using audio::sound::SourceWatch;

namespace {

// PULSE_SERVER for one case, put back after it.
class ServerFor {
public:
    explicit ServerFor(const std::string& address)
    {
        if (const char* v = std::getenv("PULSE_SERVER"))
            old_ = v;
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerFor()
    {
        if (old_.empty())
            ::unsetenv("PULSE_SERVER");
        else
            ::setenv("PULSE_SERVER", old_.c_str(), 1);
    }

private:
    std::string old_;
};

class SourceWatchTest : public ::testing::Test {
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
        const std::string scripts = std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig/";
        std::string cmd = RigClient::onPipeWire(rig_)
                              ? RigClient::quoted(scripts + "pw-mic.sh") + " " + RigClient::quoted(rig_) +
                                    (in ? " add " + mic_ + " tone:1000" : " remove " + mic_)
                              : RigClient::quoted(scripts + "pulse-mic.sh") + " " + RigClient::quoted(rig_) +
                                    (in ? " add " + mic_ + " 1000" : " remove " + mic_);
        return std::system(cmd.c_str()) == 0;
    }

    std::string rig_;
    const std::string mic_ = "zultwatch-" + std::to_string(::getpid());
    std::atomic<int> gone_{0};
};

} // namespace

// The source pulled out is heard at once; before that, and for the default
// source that stays, nothing is said.
TEST_F(SourceWatchTest, TheSourceRemovedIsToldOnceAndASourceThatStaysIsNot)
{
    ASSERT_TRUE(plug(true));
    std::atomic<int> defaultGone{0};
    SourceWatch stays("", [&] { ++defaultGone; });
    {
        SourceWatch watch(mic_, [&] { ++gone_; });
        ASSERT_TRUE(waitFor([&] { return watch.watching(); }, 3000ms)) << "the server named the source";
        ASSERT_TRUE(waitFor([&] { return stays.watching(); }, 3000ms)) << "the server named its default source";
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(gone_.load(), 0);
        const auto pulled = Clock::now();
        ASSERT_TRUE(plug(false));
        ASSERT_TRUE(waitFor([&] { return gone_.load() > 0; }, 3000ms)) << "the removal heard";
        std::printf("heard %.0f ms after the pull began\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - pulled).count());
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(gone_.load(), 1);
    }
    EXPECT_EQ(defaultGone.load(), 0);
}

TEST_F(SourceWatchTest, ASourceAlreadyGoneWhenTheServerIsAskedIsTold)
{
    SourceWatch watch(mic_ + "-never", [&] { ++gone_; });
    EXPECT_TRUE(waitFor([&] { return gone_.load() > 0; }, 3000ms));
    EXPECT_FALSE(watch.watching());
}

// A server that is not there, or takes the connection and never answers (a
// frozen one): the watch ends quietly, never telling of a source gone, and
// its end waits at most about one turn of its loop.
TEST_F(SourceWatchTest, NoServerOrOneThatNeverAnswersIsNoSourceGone)
{
    if (RigClient::onPipeWire(rig_))
        GTEST_SKIP() << "no server of the rig's takes part";
    ScratchDir dir("zult-watch");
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
        ServerFor server(address);
        std::atomic<int> gone{0};
        std::optional<SourceWatch> early(std::in_place, mic_, [&] { ++gone; });
        std::this_thread::sleep_for(300ms);
        const auto t = Clock::now();
        early.reset(); // while the server is still silent
        EXPECT_LT(Clock::now() - t, 1s) << "the watch's end waited on the server";
        SourceWatch late(mic_, [&] { ++gone; });
        std::this_thread::sleep_for(2500ms); // past the time the server has to answer
        EXPECT_FALSE(late.watching());
        EXPECT_EQ(gone.load(), 0);
    }
    ::close(listener);
}
