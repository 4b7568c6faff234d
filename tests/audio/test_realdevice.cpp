// The real backend on the virtual audio device (PulseAudio with a known
// two-tone capture signal, playback copied to a file) with the real oggenc.
// Recordings go through the same calls, in the same order, as the station's
// recorder makes them.
#include "audio/audiolib.h"
#include "audio/encoder.h"
#include "audio/realbackend.h"

#include "audiotesting.h"
#include "rigclient.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace audiotest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

std::atomic<int> g_blocks{0};
std::atomic<DWORD> g_minBlock{0xFFFFFFFF}, g_maxBlock{0};
std::atomic<bool> g_onMainThread{false};
std::thread::id g_mainThread;

// What the station's recording callback does: go on while the encoder runs.
bool recordCallback(HRECORD h, const void*, DWORD length, void*)
{
    ++g_blocks;
    if (std::this_thread::get_id() == g_mainThread)
        g_onMainThread = true;
    DWORD v = g_minBlock.load();
    while (length < v && !g_minBlock.compare_exchange_weak(v, length)) {
    }
    v = g_maxBlock.load();
    while (length > v && !g_maxBlock.compare_exchange_weak(v, length)) {
    }
    return BASS_Encode_IsActive(h) != 0;
}

struct Ended {
    std::mutex m;
    std::vector<std::pair<HRECORD, int>> calls;
    void operator()(HRECORD h, int code)
    {
        std::lock_guard l(m);
        calls.emplace_back(h, code);
    }
    size_t count()
    {
        std::lock_guard l(m);
        return calls.size();
    }
};

template <class F>
bool waitFor(F done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RealDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mainThread = std::this_thread::get_id();
        g_blocks = 0;
        g_minBlock = 0xFFFFFFFF;
        g_maxBlock = 0;
        g_onMainThread = false;
        ASSERT_TRUE(rig_.setUp());
        audio::setBackend(audio::createRealBackend());
        real_ = static_cast<audio::RealBackend*>(audio::backend());
        audio::setRecordingEndedHandler([this](HRECORD h, int code) { ended_(h, code); });
        ASSERT_TRUE(BASS_RecordInit(-1)) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        // Should the rig's device be missing, PortAudio would quietly pick
        // another one as the default.
        ASSERT_EQ(real_->inputDeviceName(), "default");
        ASSERT_EQ(real_->outputDeviceName(), "default");
    }
    void TearDown() override
    {
        if (audio::backend()) {
            BASS_RecordFree();
            BASS_Free();
        }
        audio::setBackend(nullptr);
    }

    // StartRecording's steps: start paused, attach the encoder, release.
    HRECORD start(const std::string& path)
    {
        EXPECT_TRUE(BASS_RecordSetDevice(1));
        const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr);
        EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
        if (!h)
            return 0;
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
        if (!BASS_Encode_Start(h, {"oggenc", "-o", path, "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr)) {
            ADD_FAILURE() << "encoder start failed: " << BASS_ErrorGetCode();
            BASS_ChannelStop(h);
            return 0;
        }
        EXPECT_TRUE(BASS_ChannelPlay(h, false));
        started_ = Clock::now();
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        return h;
    }
    double sinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }
    // How much longer than its wall time a file may come out beyond the usual
    // margin. PipeWire's ALSA plugin hands capture over in whole graph
    // periods, so the delay of its deliveries runs up and drops back by about
    // 0.1 s; the backend fixes a recording's first frame from the deliveries
    // seen so far, and a later, quicker one moves the stop that much later.
    // PulseAudio delivers steadily.
    double pipeWireSlack() const { return RigClient::onPipeWire(rig_.rigDir()) ? 0.13 : 0.0; }

    RigClient rig_;
    audio::RealBackend* real_ = nullptr;
    Ended ended_;
    Clock::time_point started_;
};

} // namespace

TEST_F(RealDevice, RecordsTheHeadsetIntoAPathWithSpacesAndCyrillicAndPlaysItBack)
{
    const std::string folder = rig_.scratch() / "Answer_20 05 2018_3_000123_0045_2 ответы";
    std::filesystem::create_directories(folder + "/0042");
    const std::string path = folder + "/0042/0042_19 задание.ogg";

    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(2s);
    const double wall = sinceStart();
    const auto stopAt = Clock::now();
    EXPECT_TRUE(BASS_ChannelStop(h)) << BASS_ErrorGetCode();
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - stopAt).count();
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED); // freed with its encoder
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    // The file is complete the moment the stop returns.
    const HSTREAM s = BASS_StreamCreateFile(false, path, 0, 0, 0);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.rate, 44100);
    EXPECT_NEAR(got.seconds(), wall, 0.1 + pipeWireSlack()) << "stop took " << stopSeconds << " s";
    EXPECT_LT(stopSeconds, 1.0);
    const auto stats = real_->lastRecordingStats();
    EXPECT_EQ(stats.lostFrames, 0u);
    EXPECT_EQ(stats.deliveredFrames, got.frames());
    EXPECT_EQ(ended_.count(), 0u);

    // Blocks of about 100 ms, on a thread of the layer's own.
    EXPECT_GE(g_blocks.load(), 15);
    EXPECT_FALSE(g_onMainThread.load());
    EXPECT_EQ(g_maxBlock.load(), 17640u);

    // Left 440 Hz, right 880 Hz, as the rig's microphone sends them.
    const size_t n = got.frames();
    ASSERT_GT(n, 44100u);
    const size_t from = 4410; // past the first block
    EXPECT_GT(tonePower(got.samples, 2, 0, 440, 44100, from, n), 100 * tonePower(got.samples, 2, 0, 880, 44100, from, n));
    EXPECT_GT(tonePower(got.samples, 2, 1, 880, 44100, from, n), 100 * tonePower(got.samples, 2, 1, 440, 44100, from, n));
    EXPECT_GT(tonePower(got.samples, 2, 0, 440, 44100, from, n), 0.01); // not silence

    // Playback from the start reaches the output device sample for sample.
    ASSERT_TRUE(BASS_ChannelPlay(s, true));
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
    EXPECT_TRUE(waitFor([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 10s));
    const std::string out = readFile(rig_.outputFile());
    const std::string want(reinterpret_cast<const char*>(got.samples.data()), got.samples.size() * 2);
    ASSERT_GE(out.size(), want.size());
    EXPECT_NE(out.find(want), std::string::npos) << "what was played did not reach the output";

    // Played again with restart: from the start again, and a stop ends it at once.
    ASSERT_TRUE(BASS_ChannelPlay(s, true));
    std::this_thread::sleep_for(300ms);
    const auto t0 = Clock::now();
    EXPECT_TRUE(BASS_ChannelStop(s));
    EXPECT_LT(Clock::now() - t0, 500ms);
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
    const std::string again = readFile(rig_.outputFile());
    EXPECT_EQ(again.compare(0, 4096, want, 0, 4096), 0) << "restart did not play from the beginning";
    EXPECT_TRUE(BASS_StreamFree(s));
    EXPECT_FALSE(BASS_StreamFree(s));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Created paused: nothing from before the release reaches the file, however
// long the pause; a recording never released still gives a valid, empty file.
TEST_F(RealDevice, NothingIsRecordedWhilePaused)
{
    const std::string path = rig_.scratch() / "paused.ogg";
    const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_NE(BASS_Encode_Start(h, {"oggenc", "-o", path, "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(g_blocks.load(), 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, false));
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(600ms);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_TRUE(BASS_ChannelStop(h));
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    EXPECT_NEAR(got.seconds(), wall, 0.05 + pipeWireSlack());

    const std::string never = rig_.scratch() / "never released.ogg";
    const HRECORD h2 = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr);
    ASSERT_NE(h2, 0u);
    ASSERT_NE(BASS_Encode_Start(h2, {"oggenc", "-o", never, "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(BASS_ChannelStop(h2));
    ASSERT_TRUE(decodeOgg(never, got));
    EXPECT_EQ(got.frames(), 0u);
}

// Files not made by the station (mono, another rate) play too, as they are.
TEST_F(RealDevice, PlaysMonoFilesAtTheirOwnRate)
{
    const std::string path = rig_.scratch() / "mono.ogg";
    {
        int error = 0;
        auto enc = audio::EncoderProcess::start({"oggenc", "-Q", "-o", path, "-"}, error);
        ASSERT_TRUE(enc) << error;
        const auto h = audio::wavHeader(22050, 1, 16);
        ASSERT_TRUE(enc->write(h.data(), h.size(), 5s));
        std::vector<int16_t> pcm(22050 / 2);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(12000 * std::sin(2 * M_PI * 300 * double(i) / 22050));
        ASSERT_TRUE(enc->write(pcm.data(), pcm.size() * 2, 5s));
        ASSERT_TRUE(enc->finish(10s));
    }
    Pcm want;
    ASSERT_TRUE(decodeOgg(path, want));
    ASSERT_EQ(want.channels, 1);
    const HSTREAM s = BASS_StreamCreateFile(false, path, 0, 0, 0);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(s, true));
    EXPECT_TRUE(waitFor([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 5s));
    const std::string out = readFile(rig_.outputFile());
    const std::string bytes(reinterpret_cast<const char*>(want.samples.data()), want.samples.size() * 2);
    EXPECT_NE(out.find(bytes), std::string::npos) << "played " << out.size() << " bytes";
    EXPECT_TRUE(BASS_StreamFree(s));
}

TEST_F(RealDevice, StreamsThatCannotOpenSayWhy)
{
    EXPECT_EQ(BASS_StreamCreateFile(false, rig_.scratch() / "missing.ogg", 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    const std::string junk = rig_.scratch() / "junk.ogg";
    writeFile(junk, "this is not an ogg file at all, just text that goes on for a while");
    EXPECT_EQ(BASS_StreamCreateFile(false, junk, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    const std::string empty = rig_.scratch() / "empty.ogg";
    writeFile(empty, "");
    EXPECT_EQ(BASS_StreamCreateFile(false, empty, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_StreamCreateFile(false, rig_.scratch().path(), 0, 0, 0), 0u); // a folder
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
}

TEST_F(RealDevice, EncoderMissingFailsItsStartAndLeavesNothingRunning)
{
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(rig_.scratch().path());
    ::setenv("PATH", "/nonexistent", 1);
    const int children = childCount();

    const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_Encode_Start(h, {"oggenc", "-o", "test.ogg", "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(childCount(), children);
    EXPECT_FALSE(std::filesystem::exists("test.ogg"));

    ::setenv("PATH", oldPath.c_str(), 1);
    std::filesystem::current_path(oldCwd);
}

// The encoder dies during an answer: the recording ends at its next block, the
// station hears of it once, and the stop says the file is not to be trusted.
TEST_F(RealDevice, EncoderKilledMidRecordingEndsItAndReportsOnce)
{
    const std::string path = rig_.scratch() / "killed.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(800ms);
    const pid_t enc = real_->encoderPid(h);
    ASSERT_GT(enc, 0);
    const auto killedAt = Clock::now();
    ASSERT_EQ(::kill(enc, SIGKILL), 0);

    ASSERT_TRUE(waitFor([&] { return ended_.count() > 0; }, 2s)) << "the station was not told";
    EXPECT_LT(Clock::now() - killedAt, 1s);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(ended_.count(), 1u);
    EXPECT_EQ(ended_.calls[0].first, h);
    EXPECT_EQ(ended_.calls[0].second, BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_Encode_IsActive(h), 0u);
    EXPECT_FALSE(BASS_ChannelPlay(h, false)); // an ended recording does not come back

    // The encoder is already reaped; the handle stays until the stop.
    EXPECT_EQ(childCount(), 0);
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(ended_.count(), 1u);
}

// The encoder cannot write its file (a plain file stands where its folder
// should be, so the folder could not be made): the recording ends at once
// instead of running on into nothing, and the stop says so.
TEST_F(RealDevice, EncoderThatCannotWriteItsFileEndsTheRecording)
{
    writeFile(rig_.scratch() / "0042", "in the way");
    const std::string path = rig_.scratch() / "0042/0042_19.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(waitFor([&] { return ended_.count() > 0; }, 2s)) << "the station was not told";
    EXPECT_EQ(ended_.calls[0].second, BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_StreamCreateFile(false, path, 0, 0, 0), 0u);
    EXPECT_EQ(childCount(), 0);
}

// Shutdown while recording: releasing the device finishes the file like a stop.
TEST_F(RealDevice, ReleasingTheDeviceFinishesARunningRecording)
{
    const std::string path = rig_.scratch() / "test.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(1s);
    const double wall = sinceStart();
    EXPECT_TRUE(BASS_RecordFree());
    EXPECT_EQ(childCount(), 0) << "an encoder outlived the device";
    EXPECT_EQ(ended_.count(), 0u) << (ended_.count() ? ended_.calls[0].second : 0);
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    EXPECT_NEAR(got.seconds(), wall, 0.1);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// The station itself is killed mid-answer: its encoder sees its input end and
// still closes the file, playable up to the kill.
TEST_F(RealDevice, StationKilledMidRecordingLeavesAPlayableFile)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the orphaned encoder comes back to us
    const std::string path = rig_.scratch() / "Answer_x y/0042_20 ответ.ogg";
    std::filesystem::create_directories(rig_.scratch() / "Answer_x y");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char* argv[] = {ZULT_RECORD_CHILD, path.c_str(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, ZULT_RECORD_CHILD, &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);

    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1)
        line += c;
    ::close(out[0]);
    int encoder = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "recording %d", &encoder), 1) << line;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);

    // The encoder, now ours, ends by itself once its input is gone.
    bool encoderExited = false;
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
        if (::waitpid(encoder, &st, WNOHANG) == encoder) {
            encoderExited = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(encoderExited) << "the encoder kept running after the station died";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    // Everything up to the kill, less what the device and the ring still held.
    EXPECT_GT(got.seconds(), wall - 0.4);
    EXPECT_LT(got.seconds(), wall + 0.2);
}

// A long day: many participants in one run hold no more descriptors, threads
// or processes after the last than after the first.
TEST_F(RealDevice, ManyRecordingsAndStreamsLeaveNothingBehind)
{
    HSTREAM playStream = 0;
    int fdsAfterFirst = 0, threadsAfterFirst = 0;
    std::string namesAfterFirst;
    for (int i = 0; i < 12; ++i) {
        if (playStream) {
            BASS_StreamFree(playStream);
            playStream = 0;
        }
        const std::string path = rig_.scratch() / ("p" + std::to_string(i) + ".ogg");
        const HRECORD h = start(path);
        ASSERT_NE(h, 0u);
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(BASS_ChannelStop(h)) << i;
        playStream = BASS_StreamCreateFile(false, path, 0, 0, 0);
        ASSERT_NE(playStream, 0u) << i;
        ASSERT_TRUE(BASS_ChannelPlay(playStream, true));
        std::this_thread::sleep_for(50ms);
        if (i == 0) {
            BASS_ChannelStop(playStream);
            fdsAfterFirst = openFdCount();
            threadsAfterFirst = threadCount();
            namesAfterFirst = threadNames();
        }
    }
    BASS_ChannelStop(playStream);
    EXPECT_EQ(openFdCount(), fdsAfterFirst);
    // No more, though maybe fewer: a playback thread may still be finishing
    // its stop when the first count is taken (seen on PipeWire).
    EXPECT_LE(threadCount(), threadsAfterFirst) << namesAfterFirst << "| " << threadNames();
    EXPECT_EQ(childCount(), 0);
    EXPECT_EQ(ended_.count(), 0u);
}

// The sound server goes away mid-recording (as a headset that is pulled out):
// the recording ends as not active, the station is told with a device code,
// nothing hangs, and what was recorded is kept.
TEST_F(RealDevice, DeviceVanishingMidRecordingEndsItWithoutHanging)
{
    // A server of this test's own, of the shared one's kind, so the shared
    // one stays up for the others.
    ScratchDir own("zult-rig-own");
    const std::string scripts = std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig";
    const bool pipewire = RigClient::onPipeWire(rig_.rigDir());
    ASSERT_EQ(std::system((RigClient::quoted(scripts + "/start.sh") + " " + RigClient::quoted(own.path()) +
                           (pipewire ? " pipewire" : "") + " >/dev/null").c_str()),
              0);
    TearDown(); // the device was opened on the shared server
    const char* shared = std::getenv("PULSE_SERVER");
    const std::string oldServer = shared ? shared : "";
    if (!pipewire) // a PipeWire client finds its server in the ALSA configuration
        ::setenv("PULSE_SERVER", ("unix:" + own.path() + "/run/pulse/native").c_str(), 1);
    ASSERT_TRUE(RigClient::writeConf(own.path(), own / "client.conf", own / "out.raw"));
    ::setenv("ALSA_CONFIG_PATH", (own / "client.conf").c_str(), 1);
    audio::setBackend(audio::createRealBackend());
    real_ = static_cast<audio::RealBackend*>(audio::backend());
    audio::setRecordingEndedHandler([this](HRECORD h, int code) { ended_(h, code); });
    ASSERT_TRUE(BASS_RecordInit(-1));

    const std::string path = rig_.scratch() / "unplugged.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(1s);
    std::system((RigClient::quoted(scripts + "/stop.sh") + " " + RigClient::quoted(own.path())).c_str());

    EXPECT_TRUE(waitFor([&] { return ended_.count() > 0; }, 6s)) << "the station was not told";
    if (ended_.count()) {
        EXPECT_EQ(ended_.calls[0].first, h);
        EXPECT_EQ(ended_.calls[0].second, BASS_ERROR_DRIVER);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    }
    const auto t0 = Clock::now();
    BASS_ChannelStop(h);
    EXPECT_LT(Clock::now() - t0, 3s);
    EXPECT_EQ(childCount(), 0);
    Pcm got;
    EXPECT_TRUE(decodeOgg(path, got));
    EXPECT_GT(got.seconds(), 0.7);
    if (!pipewire)
        ::setenv("PULSE_SERVER", oldServer.c_str(), 1);
}
