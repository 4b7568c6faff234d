// A playback stream on the sound server, against each rig's server: paced by
// what the server asks for, played out, failed by its sink's removal, and
// ended at once by a cancel.
#include "audio/serverplayback.h"

#include "audiotesting.h"
#include "rigclient.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace audiotest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using audio::sound::PlayOpenError;
using audio::sound::PlayStream;
using audio::sound::ServerConnection;

namespace {

class PlayStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* rig = std::getenv("ZULT_AUDIO_RIG_DIR");
        if (!rig || !*rig)
            GTEST_SKIP() << "runs on the audio rigs: through ctest";
        rig_ = rig;
        // The client's own sink, listened to, is its default (PULSE_SINK).
        ASSERT_TRUE(client_.setUp());
        ASSERT_TRUE(client_.monitored());
    }
    void TearDown() override { plug(false); }
    // A sink of its own on the rig's server, plugged in or pulled out.
    bool plug(bool in)
    {
        if (in) {
            const std::string file = dir_ / "module";
            const int rc = std::system(("pactl load-module module-null-sink sink_name=" + sink_ +
                                        " rate=44100 channels=2 format=s16le >" + RigClient::quoted(file))
                                           .c_str());
            module_ = std::to_string(std::atoi(readFile(file).c_str()));
            return rc == 0 && module_ != "0";
        }
        if (module_.empty())
            return true;
        const int rc = std::system(("pactl unload-module " + module_).c_str());
        module_.clear();
        return rc == 0;
    }
    // Writes a tone as the server asks for it, for seconds of sound or until
    // the stream ends; the bytes written.
    static std::size_t feed(PlayStream& s, double seconds)
    {
        std::vector<std::int16_t> pcm;
        std::size_t written = 0;
        const std::size_t total = std::size_t(seconds * 44100) * 4;
        while (written < total) {
            const std::size_t n = std::min(s.waitWritable(1000ms), total - written);
            if (n == 0)
                break;
            pcm.resize(n / 2);
            for (std::size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double((written / 2 + i) / 2) / 44100));
            if (!s.write(pcm.data(), n))
                break;
            written += n;
        }
        return written;
    }

    std::string rig_;
    RigClient client_;
    ScratchDir dir_{"zult-playstream"};
    const std::string sink_ = "zultplay-" + std::to_string(::getpid());
    std::string module_;
};

} // namespace

// On the client's sink, the server takes the sound at its own pace (a second
// of it lasts a second, less what it queues ahead) and plays it out, the
// tone heard on the sink's monitor; held to a sink of its own, a stream
// fails at once when the sink is removed.
TEST_F(PlayStreamTest, PacedByTheServerPlayedOutAndFailedByItsSinksRemoval)
{
    PlayOpenError why = PlayOpenError::None;
    auto stream = PlayStream::open(ServerConnection::get(), "", 44100, 2, 3s, why);
    ASSERT_TRUE(stream) << int(why);
    const std::size_t before = client_.outputSize();
    const auto t0 = Clock::now();
    EXPECT_EQ(feed(*stream, 1.5), std::size_t(1.5 * 44100) * 4);
    const double fed = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_TRUE(stream->drain(3000ms));
    const double played = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("1.5 s of sound taken in %.3f s, played out after %.3f s\n", fed, played);
    EXPECT_GT(fed, 1.0) << "the writer was not held to the server's pace";
    EXPECT_NEAR(played, 1.5, 0.3);
    ASSERT_TRUE(waitFor([&] { return client_.playedSince(before).size() >= std::size_t(1.4 * 44100) * 4; }, 2s));
    const std::string heard = client_.playedSince(before);
    std::vector<std::int16_t> pcm(heard.size() / 2);
    std::memcpy(pcm.data(), heard.data(), pcm.size() * 2);
    EXPECT_GT(tonePower(pcm, 2, 0, 440, 44100, 0, pcm.size() / 2),
              100 * tonePower(pcm, 2, 0, 880, 44100, 0, pcm.size() / 2));

    ASSERT_TRUE(plug(true));
    auto second = PlayStream::open(ServerConnection::get(), sink_, 44100, 2, 3s, why);
    ASSERT_TRUE(second) << int(why);
    std::atomic<std::size_t> written{0};
    std::thread writer([&] { written = feed(*second, 30); });
    std::this_thread::sleep_for(300ms);
    const auto pulled = Clock::now();
    ASSERT_TRUE(plug(false));
    writer.join();
    const auto failedAfter = Clock::now() - pulled;
    std::printf("failed %.0f ms after the pull began\n",
                std::chrono::duration<double, std::milli>(failedAfter).count());
    EXPECT_LT(failedAfter, 1000ms) << "the removed sink's stream was not failed";
    EXPECT_LT(written.load(), std::size_t(2 * 44100) * 4);
    EXPECT_EQ(second->waitWritable(100ms), 0u);
    EXPECT_FALSE(second->drain(100ms));
    const auto t = Clock::now();
    second.reset();
    EXPECT_LT(Clock::now() - t, 100ms);
}

// A cancel ends the writer's wait at once, and every wait after it.
TEST_F(PlayStreamTest, ACancelEndsTheWaitsAtOnce)
{
    PlayOpenError why = PlayOpenError::None;
    auto stream = PlayStream::open(ServerConnection::get(), "", 44100, 2, 3s, why);
    ASSERT_TRUE(stream) << int(why);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        feed(*stream, 30);
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load());
    const auto t = Clock::now();
    stream->cancel();
    writer.join();
    EXPECT_LT(Clock::now() - t, 100ms);
    EXPECT_EQ(stream->waitWritable(1000ms), 0u);
    EXPECT_FALSE(stream->drain(1000ms));
    EXPECT_LT(Clock::now() - t, 200ms);
}

TEST_F(PlayStreamTest, ASinkThatIsNotThereOpensNothing)
{
    PlayOpenError why = PlayOpenError::None;
    EXPECT_FALSE(PlayStream::open(ServerConnection::get(), sink_ + "-never", 44100, 2, 3s, why));
    EXPECT_EQ(why, PlayOpenError::NoSuchSink);
}
