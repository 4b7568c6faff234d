// The real backend on the virtual audio device (PulseAudio with a known
// two-tone capture signal, playback copied to a file) with the real oggenc.
// Recordings go through the same calls, in the same order, as the station's
// recorder makes them.
#include "audio/audiolib.h"
#include "audio/encoder.h"
#include "audio/encoderfeed.h"
#include "audio/realbackend.h"

#include "audiotesting.h"
#include "rigclient.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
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
    while (length < v && !g_minBlock.compare_exchange_weak(v, length)) { }
    v = g_maxBlock.load();
    while (length > v && !g_maxBlock.compare_exchange_weak(v, length)) { }
    return BASS_Encode_IsActive(h) != 0;
}

// What the layer told the station of its recordings. Sound the source never
// gave is kept apart: the station puts silence in its place and tells the
// organiser, and only a server that drops sound causes it (see
// expectGapsOnlyFromTheServer); everything else is the layer's own doing.
struct Ended {
    std::mutex m;
    std::vector<std::pair<HRECORD, int>> calls;
    std::vector<audio::RecordingFault> faults;
    size_t soundMissing = 0;
    void operator()(HRECORD h, int code, audio::RecordingFault fault)
    {
        std::lock_guard l(m);
        if (fault == audio::RecordingFault::SoundMissing) {
            EXPECT_EQ(code, BASS_ERROR_BUFLOST);
            ++soundMissing;
            return;
        }
        calls.emplace_back(h, code);
        faults.push_back(fault);
    }
    size_t count()
    {
        std::lock_guard l(m);
        return calls.size();
    }
    size_t missingCount()
    {
        std::lock_guard l(m);
        return soundMissing;
    }
};

class RealDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mainThread = std::this_thread::get_id();
        g_blocks = 0;
        g_minBlock = 0xFFFFFFFF;
        g_maxBlock = 0;
        g_onMainThread = false;
        ASSERT_TRUE(rig_.setUp(false, reach()));
        audio::setBackend(audio::createRealBackend());
        real_ = static_cast<audio::RealBackend*>(audio::backend());
        audio::setRecordingEndedHandler([this](HRECORD h, int code, audio::RecordingFault f) { ended_(h, code, f); });
        ASSERT_TRUE(BASS_RecordInit(-1)) << BASS_ErrorGetCode();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        // Recorded and played through the rig's server, its default devices
        // by the server's own names for them; through ALSA alone, should the
        // rig's output device be missing, PortAudio would quietly pick
        // another one as the default.
        ASSERT_FALSE(real_->inputDeviceName().empty());
        if (rig_.monitored())
            ASSERT_FALSE(real_->outputDeviceName().empty());
        else
            ASSERT_EQ(real_->outputDeviceName(), "default");
    }
    virtual Reach reach() const { return Reach::Server; }
    void TearDown() override
    {
        expectGapsOnlyFromTheServer(ended_.missingCount());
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
    // A file against its wall time over a recording of many seconds: 50 ms.
    // On PipeWire the rig's microphone is a loopback fed by a player, and its
    // record streams come through PipeWire's PulseAudio service, whose blocks
    // arrive a graph period at a time and whose stamps wander by tens of
    // milliseconds; anything lost that these recordings guard against is a
    // second or more.
    // PulseAudio keeps what a client has not read yet, so its streams have no
    // gaps. PipeWire's graph skips a reader that misses a cycle, and on a
    // machine whose threads stall for 100 ms (a saturated virtual machine:
    // even a real-time thread here, and every reader of the same microphone
    // beside the station, native or not) its microphones' streams have them.
    void expectGapsOnlyFromTheServer(std::uint64_t gaps)
    {
        if (!RigClient::onPipeWire(rig_.rigDir())) {
            EXPECT_EQ(gaps, 0u) << "PulseAudio dropped nothing";
        } else if (gaps) {
            std::printf("the server left gaps (%llu)\n", (unsigned long long)gaps);
        }
    }
    double longRecordingTolerance() const { return RigClient::onPipeWire(rig_.rigDir()) ? 0.15 : 0.05; }

    // The stop that returns at once; its outcome comes later. Invalid when
    // the handle names no recording.
    static std::future<audio::RecordingOutcome> beginStop(HRECORD h)
    {
        auto done = std::make_shared<std::promise<audio::RecordingOutcome>>();
        auto outcome = done->get_future();
        if (!audio::beginStop(h, [done](audio::RecordingOutcome o) { done->set_value(o); }))
            return {};
        return outcome;
    }
    bool arrives(std::future<audio::RecordingOutcome>& outcome)
    {
        return outcome.wait_for(std::chrono::milliseconds(audio::kRecordingFinishBoundMs)) == std::future_status::ready;
    }

    // A sound server of the test's own, so the shared one stays up for the
    // others; the backend is made again on it.
    bool useOwnServer()
    {
        if (own_)
            stopOwnServer();
        own_ = std::make_unique<ScratchDir>("zult-rig-own");
        const bool pipewire = RigClient::onPipeWire(rig_.rigDir());
        if (std::system((RigClient::quoted(scripts_ + "/start.sh") + " " + RigClient::quoted(own_->path()) +
                         (pipewire ? " pipewire" : "") + " >/dev/null")
                            .c_str()) != 0)
            return false;
        TearDown(); // the device was opened on the shared server
        const char* shared = std::getenv("PULSE_SERVER");
        oldServer_ = shared ? shared : "";
        // PipeWire's own PulseAudio service answers at the same place.
        ::setenv("PULSE_SERVER", ("unix:" + own_->path() + "/run/pulse/native").c_str(), 1);
        ::unsetenv("PULSE_SINK"); // the client's own sink is on the shared server (the rig client puts it back)
        if (!RigClient::writeConf(own_->path(), *own_ / "client.conf", *own_ / "out.raw"))
            return false;
        ::setenv("ALSA_CONFIG_PATH", (*own_ / "client.conf").c_str(), 1);
        audio::setBackend(audio::createRealBackend());
        real_ = static_cast<audio::RealBackend*>(audio::backend());
        audio::setRecordingEndedHandler([this](HRECORD h, int code, audio::RecordingFault f) { ended_(h, code, f); });
        return BASS_RecordInit(-1);
    }
    // The process that carries the sound: PulseAudio, or PipeWire itself.
    pid_t ownServerPid() const
    {
        const std::string pulse = readFile(*own_ / "pulse.pid");
        return pid_t(std::atoi((pulse.empty() ? readFile(*own_ / "pipewire.pid") : pulse).c_str()));
    }
    void stopOwnServer()
    {
        std::system((RigClient::quoted(scripts_ + "/stop.sh") + " " + RigClient::quoted(own_->path())).c_str());
    }
    ~RealDevice() override
    {
        if (own_) {
            TearDown();
            stopOwnServer();
            if (!oldServer_.empty())
                ::setenv("PULSE_SERVER", oldServer_.c_str(), 1);
        }
    }

    // Records the headset for 2 s into a path with spaces and Cyrillic, and
    // plays the file back.
    void recordsTheHeadsetAndPlaysItBack()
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
        EXPECT_NEAR(got.seconds(), wall, 0.1) << "stop took " << stopSeconds << " s";
        EXPECT_LT(stopSeconds, 1.0);
        const auto stats = real_->lastRecordingStats();
        EXPECT_EQ(stats.lostFrames, 0u);
        expectGapsOnlyFromTheServer(stats.gapFrames);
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
        EXPECT_GT(tonePower(got.samples, 2, 0, 440, 44100, from, n),
                  100 * tonePower(got.samples, 2, 0, 880, 44100, from, n));
        EXPECT_GT(tonePower(got.samples, 2, 1, 880, 44100, from, n),
                  100 * tonePower(got.samples, 2, 1, 440, 44100, from, n));
        EXPECT_GT(tonePower(got.samples, 2, 0, 440, 44100, from, n), 0.01); // not silence

        // Playback from the start reaches the output device sample for sample.
        const std::size_t before = rig_.outputSize();
        const auto playedAt = Clock::now();
        ASSERT_TRUE(BASS_ChannelPlay(s, true));
        EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
        EXPECT_TRUE(waitFor([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 10s));
        // It ends as its sound does.
        EXPECT_NEAR(std::chrono::duration<double>(Clock::now() - playedAt).count(), got.seconds(), 0.5);
        const std::string want = RigClient::withoutSilence(
            std::string(reinterpret_cast<const char*>(got.samples.data()), got.samples.size() * 2));
        if (!rig_.monitored()) {
            const std::string out = readFile(rig_.outputFile());
            EXPECT_NE(out.find(want), std::string::npos) << "what was played did not reach the output";
        } else {
            // A server's monitor hands over what was played a moment later.
            EXPECT_TRUE(
                waitFor([&] { return rig_.playedSince(before).size() + 50 * 4410 * 4 / 100 >= want.size(); }, 2s));
            const std::string played = rig_.playedSince(before);
            const auto heard = RigClient::likeness(played, want, 2205);
            std::printf("played back: %zu frames from frame %zu, error %.6f\n", heard.frames, heard.lag, heard.error);
            EXPECT_LE(heard.lag, 2205u) << "the start of what was played is missing";
            if (!RigClient::onPipeWire(rig_.rigDir())) {
                EXPECT_GE(heard.frames + heard.lag + 441, want.size() / 4) << "the end of what was played is missing";
                EXPECT_LT(heard.error, 1e-12) << "what was played did not reach the output";
            } else {
                // Resampled through the graph, and on a loaded machine in
                // pieces (a cycle skipped): every piece of the file, in order.
                const auto p = RigClient::pieces(played, want, 2205, 0.01);
                std::printf("played back: %zu of %zu pieces, %zu shifts, worst error %.6f\n", p.found, p.pieces,
                            p.shifts, p.worst);
                EXPECT_GT(p.pieces, 0u);
                EXPECT_EQ(p.found, p.pieces) << "what was played did not reach the output";
            }
        }

        // Played again with restart: from the start again, and a stop ends it at once.
        const std::size_t beforeAgain = rig_.outputSize();
        ASSERT_TRUE(BASS_ChannelPlay(s, true));
        std::this_thread::sleep_for(300ms);
        const auto t0 = Clock::now();
        EXPECT_TRUE(BASS_ChannelStop(s));
        EXPECT_LT(Clock::now() - t0, 500ms);
        EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
        EXPECT_TRUE(waitFor([&] { return rig_.playedSince(beforeAgain).size() >= 4096 * 4; }, 2s));
        const auto again = RigClient::likeness(rig_.playedSince(beforeAgain), want, 2205);
        EXPECT_LT(again.error, 0.01) << "restart did not play from the beginning";
        EXPECT_LE(again.lag, 2205u) << "restart did not play from the beginning";
        EXPECT_TRUE(BASS_StreamFree(s));
        EXPECT_FALSE(BASS_StreamFree(s));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }

    RigClient rig_;
    const std::string scripts_ = std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig";
    std::unique_ptr<ScratchDir> own_;
    std::string oldServer_;
    audio::RealBackend* real_ = nullptr;
    Ended ended_;
    Clock::time_point started_;
};

} // namespace

TEST_F(RealDevice, RecordsTheHeadsetIntoAPathWithSpacesAndCyrillicAndPlaysItBack)
{
    recordsTheHeadsetAndPlaysItBack();
}

namespace {

// A machine with no sound server: PortAudio over ALSA alone reaches the
// device, and the same recording and playback hold.
class RealDeviceWithoutServer : public RealDevice {
protected:
    Reach reach() const override { return Reach::AlsaOnly; }
};

} // namespace

TEST_F(RealDeviceWithoutServer, RecordsTheHeadsetThroughAlsaAloneAndPlaysItBack)
{
    recordsTheHeadsetAndPlaysItBack();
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
    EXPECT_NEAR(got.seconds(), wall, 0.05);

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
    const std::size_t before = rig_.outputSize();
    ASSERT_TRUE(BASS_ChannelPlay(s, true));
    EXPECT_TRUE(waitFor([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 5s));
    if (!rig_.monitored()) {
        // ALSA's file takes the stream as it was opened, sample for sample.
        const std::string out = readFile(rig_.outputFile());
        const std::string bytes(reinterpret_cast<const char*>(want.samples.data()), want.samples.size() * 2);
        EXPECT_NE(out.find(bytes), std::string::npos) << "played " << out.size() << " bytes";
    } else {
        // The server's sink plays it at its own rate in stereo: the tone on
        // both sides, for as long as the file.
        const double seconds = double(want.frames()) / 22050;
        ASSERT_TRUE(waitFor([&] { return rig_.playedSince(before).size() >= size_t(seconds * 0.9 * 44100) * 4; }, 2s));
        const std::string heard = rig_.playedSince(before);
        std::vector<int16_t> pcm(heard.size() / 2);
        std::memcpy(pcm.data(), heard.data(), pcm.size() * 2);
        const size_t n = pcm.size() / 2;
        EXPECT_NEAR(double(n) / 44100, seconds, 0.05);
        for (int channel : {0, 1})
            EXPECT_GT(tonePower(pcm, 2, channel, 300, 44100, 0, n), 100 * tonePower(pcm, 2, channel, 600, 44100, 0, n));
    }
    EXPECT_TRUE(BASS_StreamFree(s));
}

// A sound server that freezes while an answer plays (it asks for no more):
// playback ends within its bound as at the file's end, and stopping and
// freeing the stream wait for nothing.
TEST_F(RealDevice, SoundServerFreezingDuringPlaybackEndsItWithinTheBound)
{
    ASSERT_TRUE(useOwnServer());
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    const std::string path = rig_.scratch() / "long.ogg";
    {
        int error = 0;
        auto enc = audio::EncoderProcess::start({"oggenc", "-Q", "-o", path, "-"}, error);
        ASSERT_TRUE(enc) << error;
        const auto h = audio::wavHeader(44100, 2, 16);
        ASSERT_TRUE(enc->write(h.data(), h.size(), 5s));
        std::vector<int16_t> pcm(44100 * 2 * 8);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i / 2) / 44100));
        ASSERT_TRUE(enc->write(pcm.data(), pcm.size() * 2, 5s));
        ASSERT_TRUE(enc->finish(10s));
    }
    const HSTREAM s = BASS_StreamCreateFile(false, path, 0, 0, 0);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(s, true)) << BASS_ErrorGetCode();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
    const pid_t server = ownServerPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    const auto frozen = Clock::now();
    const bool ended = waitFor([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 4s);
    const auto endedAfter = Clock::now() - frozen;
    const auto t = Clock::now();
    EXPECT_TRUE(BASS_ChannelStop(s));
    EXPECT_TRUE(BASS_StreamFree(s));
    const auto freedIn = Clock::now() - t;
    ::kill(server, SIGCONT);
    EXPECT_TRUE(ended) << "playback went on with the server frozen";
    std::printf("ended %.0f ms after the freeze\n", std::chrono::duration<double, std::milli>(endedAfter).count());
    EXPECT_LT(freedIn, 200ms);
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

// The encoder dies during an answer: another takes its place at once and
// writes the file again from the first sample, so the file holds everything
// and nobody is bothered.
TEST_F(RealDevice, EncoderKilledMidRecordingIsReplacedAndTheFileHoldsEverything)
{
    const std::string path = rig_.scratch() / "killed.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(1500ms);
    const pid_t enc = real_->encoderPid(h);
    ASSERT_GT(enc, 0);
    ASSERT_EQ(::kill(enc, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return real_->encoderPid(h) > 0 && real_->encoderPid(h) != enc; }, 2s));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_NE(BASS_Encode_IsActive(h), 0u);
    std::this_thread::sleep_for(1500ms);
    const double wall = sinceStart();
    EXPECT_TRUE(BASS_ChannelStop(h)) << BASS_ErrorGetCode();
    EXPECT_EQ(ended_.count(), 0u);
    EXPECT_EQ(real_->lastRecordingStats().encoderReplacements, 1);
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    EXPECT_NEAR(got.seconds(), wall, longRecordingTolerance());
    EXPECT_FALSE(std::filesystem::exists(path + ".part")) << "the replacement's name is gone";
    EXPECT_EQ(childCount(), 0);
}

// The encoder killed again and again, 2.2 s apart: after the last
// replacement the station gives up, and the file is the longest encoding it
// had (the last replacement's, from the first sample up to its death), not
// the first encoder's 2 s.
TEST_F(RealDevice, EncoderKilledAgainAndAgainLeavesTheLongestFile)
{
    const std::string path = rig_.scratch() / "killed-often.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    pid_t enc = -1;
    for (int kill = 0; kill < 4; ++kill) {
        std::this_thread::sleep_for(2200ms);
        ASSERT_TRUE(waitFor([&] { return real_->encoderPid(h) > 0 && real_->encoderPid(h) != enc; }, 2s)) << kill;
        enc = real_->encoderPid(h);
        ASSERT_EQ(::kill(enc, SIGKILL), 0);
    }
    ASSERT_TRUE(waitFor([&] { return ended_.count() > 0; }, 3s)) << "the station was not told";
    const double wall = sinceStart();
    EXPECT_EQ(ended_.faults[0], audio::RecordingFault::EncoderFailed);
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(real_->lastRecordingStats().encoderReplacements, 3);
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    std::printf("file %.2f s of %.2f s recorded\n", got.seconds(), wall);
    // A killed oggenc loses what it had buffered (about a second): the last
    // replacement's file still holds well over the first two encoders' time.
    EXPECT_GT(got.seconds(), 2 * 2.2) << "the first encoder's file, or an early replacement's";
    EXPECT_LE(got.seconds(), wall);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_EQ(childCount(), 0);
}

// An encoder that fails whenever it runs: replacements are tried, then the
// station hears of it once, as the encoder's fault.
TEST_F(RealDevice, EncoderThatKeepsFailingIsReportedOnceAsTheEncoders)
{
    writeFile(rig_.scratch() / "dying",
              "#!/bin/sh\nhead -c 100000 > /dev/null\necho 'Segmentation fault' >&2\nexit 139\n", true);
    const std::string path = rig_.scratch() / "dying.ogg";
    const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_NE(BASS_Encode_Start(h, {rig_.scratch() / "dying", "-o", path, "-"}, 0, nullptr, nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, false));
    ASSERT_TRUE(waitFor([&] { return ended_.count() > 0; }, 8s)) << "the station was not told";
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(ended_.count(), 1u);
    EXPECT_EQ(ended_.calls[0].second, BASS_ERROR_ENDED);
    EXPECT_EQ(ended_.faults[0], audio::RecordingFault::EncoderFailed);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(audio::lastRecordingFault(), audio::RecordingFault::EncoderFailed);
    EXPECT_EQ(real_->lastRecordingStats().encoderReplacements, 3);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_EQ(childCount(), 0);
}

// A stalled encoder (a slow stick, a busy disk) is fed from the store once it
// goes on: however long the stall, nothing of the answer is lost.
TEST_F(RealDevice, EncoderStalledForFourteenSecondsLosesNothing)
{
    const std::string path = rig_.scratch() / "stalled.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(1s);
    const pid_t enc = real_->encoderPid(h);
    ASSERT_GT(enc, 0);
    ASSERT_EQ(::kill(enc, SIGSTOP), 0);
    std::this_thread::sleep_for(14s);
    ASSERT_EQ(::kill(enc, SIGCONT), 0);
    std::this_thread::sleep_for(1s);
    const double wall = sinceStart();
    EXPECT_TRUE(BASS_ChannelStop(h)) << BASS_ErrorGetCode();
    EXPECT_EQ(ended_.count(), 0u);
    const auto stats = real_->lastRecordingStats();
    EXPECT_EQ(stats.lostFrames, 0u);
    expectGapsOnlyFromTheServer(stats.gapFrames);
    EXPECT_EQ(stats.encoderReplacements, 0);
    EXPECT_GE(stats.storeBytes, size_t(wall * 44100 * 4));
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    EXPECT_NEAR(got.seconds(), wall, longRecordingTolerance());
}

// The encoder hangs just as the answer ends: the stop returns at once; once
// the encoder's limit is over it is killed and a fresh encoder writes the
// whole answer again from the store, within the stop's bound.
TEST_F(RealDevice, EncoderHungAtTheStopIsReplacedAfterItsLimit)
{
    const std::string path = rig_.scratch() / "hung.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(1s);
    const pid_t enc = real_->encoderPid(h);
    ASSERT_EQ(::kill(enc, SIGSTOP), 0);
    std::this_thread::sleep_for(1500ms); // the pipe and the encoder's buffers fill
    const double wall = sinceStart();
    const auto t0 = Clock::now();
    auto outcome = beginStop(h);
    ASSERT_TRUE(outcome.valid());
    EXPECT_LT(Clock::now() - t0, 20ms) << "the stop waits for nothing";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    ASSERT_TRUE(arrives(outcome));
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GT(took, std::chrono::duration<double>(audio::EncoderFeedTimes{}.finishPatience).count());
    const auto o = outcome.get();
    EXPECT_TRUE(o.fileOk);
    EXPECT_EQ(o.code, BASS_OK);
    EXPECT_EQ(o.fault, audio::RecordingFault::None);
    EXPECT_EQ(ended_.count(), 0u);
    EXPECT_TRUE(waitFor([] { return childCount() == 0; }, 2s)) << "the hung encoder was killed and reaped";
    EXPECT_EQ(real_->lastRecordingStats().encoderReplacements, 1);
    Pcm got;
    ASSERT_TRUE(decodeOgg(path, got));
    EXPECT_NEAR(got.seconds(), wall, longRecordingTolerance());
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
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
    EXPECT_EQ(ended_.faults[0], audio::RecordingFault::FolderNotMade) << "no replacement would help";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(audio::lastRecordingFault(), audio::RecordingFault::FolderNotMade);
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
    // its stop when the first count is taken (seen on PipeWire); and a thread
    // just joined can stay listed by the kernel for a moment.
    waitFor([&] { return threadCount() <= threadsAfterFirst; }, 500ms);
    EXPECT_LE(threadCount(), threadsAfterFirst) << namesAfterFirst << "| " << threadNames();
    EXPECT_EQ(childCount(), 0);
    EXPECT_EQ(ended_.count(), 0u);
}

// The sound server goes away mid-recording (as a headset that is pulled out):
// the recording ends as not active, the station is told with a device code,
// nothing hangs, and what was recorded is kept.
TEST_F(RealDevice, DeviceVanishingMidRecordingEndsItWithoutHanging)
{
    ASSERT_TRUE(useOwnServer());
    const std::string path = rig_.scratch() / "unplugged.ogg";
    const HRECORD h = start(path);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(1s);
    stopOwnServer();

    EXPECT_TRUE(waitFor([&] { return ended_.count() > 0; }, 6s)) << "the station was not told";
    if (ended_.count()) {
        EXPECT_EQ(ended_.calls[0].first, h);
        EXPECT_EQ(ended_.calls[0].second, BASS_ERROR_DRIVER);
        EXPECT_EQ(ended_.faults[0], audio::RecordingFault::DeviceFailed);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    }
    const auto t0 = Clock::now();
    BASS_ChannelStop(h);
    EXPECT_LT(Clock::now() - t0, 3s);
    EXPECT_EQ(childCount(), 0);
    Pcm got;
    EXPECT_TRUE(decodeOgg(path, got));
    EXPECT_GT(got.seconds(), 0.7);
}

// The sound server stops answering (frozen) shortly before the answer ends,
// too soon for its silence to end the recording, or just as it ends: the stop
// returns at once, and the outcome comes within the bound as a device failure
// (the sound missing up to the stop, or a device that does not close), not a
// frozen station; meanwhile nothing else that would wait on the server is
// tried. The file keeps what came.
TEST_F(RealDevice, SoundServerFreezingBeforeOrAtTheStopIsADeviceFailureWithinTheBound)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds frozenBeforeStop;
    } cases[] = {{"1 s before the stop", 1000ms}, {"at the stop", 0ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(useOwnServer());
        const std::string path = rig_.scratch() / "frozen.ogg";
        const HRECORD h = start(path);
        ASSERT_NE(h, 0u);
        std::this_thread::sleep_for(1500ms);
        const pid_t server = ownServerPid();
        ASSERT_GT(server, 0);
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        std::this_thread::sleep_for(c.frozenBeforeStop);
        const auto t0 = Clock::now();
        auto outcome = beginStop(h);
        ASSERT_TRUE(outcome.valid());
        EXPECT_LT(Clock::now() - t0, 20ms);
        const bool ready = arrives(outcome);
        if (ready) {
            const auto o = outcome.get();
            if (c.frozenBeforeStop > 0ms)
                EXPECT_EQ(o.fault, audio::RecordingFault::DeviceFailed);
            else
                EXPECT_TRUE(o.fault == audio::RecordingFault::DeviceHung ||
                            o.fault == audio::RecordingFault::DeviceFailed)
                    << int(o.fault);
            EXPECT_EQ(o.code, BASS_ERROR_DRIVER);
            // PipeWire's plugin closes without its server; PulseAudio's waits for it.
            if (o.fault == audio::RecordingFault::DeviceHung) {
                EXPECT_EQ(BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, recordCallback, nullptr), 0u)
                    << "a new recording would wait on the frozen server";
                EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUSY);
            }
        }
        ::kill(server, SIGCONT);
        ASSERT_TRUE(ready) << "no outcome within the bound";
        EXPECT_EQ(ended_.count(), 0u) << "too near the end for the silence rule";
        Pcm got;
        EXPECT_TRUE(decodeOgg(path, got));
        EXPECT_GT(got.seconds(), 1.0);
    }
}
