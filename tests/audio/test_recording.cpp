// A recording against a stand-in source, with the real oggenc: the source
// hands over 10 ms blocks stamped by the monotonic clock at real-time pace
// and does what each fault of a device would (falls silent, goes, leaves a
// gap, hangs at its close). The recording's waits on its source are
// shortened, so the whole table takes seconds; the rigs keep one real case
// of each (test_realdevice.cpp).
#include "audio/capture.h"
#include "audio/monotonic.h"

#include "audiotesting.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using audio::monotonicNs;

struct Script {
    int deliverForMs = -1;   // then it delivers nothing more (-1: until closed)
    bool goneThen = false;   // ... and says it is gone
    int gapAtMs = -1;        // blocks from here are not delivered ...
    int gapMs = 0;           // ... for this long, while their time passes
    int closeTakesMs = 0;    // a frozen server's close
    bool goneAtOpen = false; // the chosen microphone was pulled just before
    int openError = BASS_OK;
};

constexpr size_t kBlockFrames = 441; // 10 ms
// When the stand-in's first block began: what its script's moments count from.
std::atomic<std::int64_t> g_sourceStartNs{0};

class StandIn final : public audio::CaptureSource {
public:
    StandIn(Script script, audio::CaptureSink sink)
        : script_(script)
        , sink_(std::move(sink))
    { }
    ~StandIn() override
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.closeTakesMs));
    }
    int start() override
    {
        thread_ = std::thread([this] { run(); });
        return BASS_OK;
    }

private:
    void run()
    {
        const std::vector<int16_t> tone = twoTone(kBlockFrames * 100, 440, 880);
        const std::int64_t t0 = monotonicNs();
        g_sourceStartNs = t0;
        bool saidGone = false;
        for (int i = 0; !stop_; ++i) {
            const std::int64_t first = t0 + std::int64_t(i) * 10'000'000;
            const std::int64_t due = first + 10'000'000;
            while (monotonicNs() < due && !stop_)
                std::this_thread::sleep_for(1ms);
            const int at = i * 10;
            if (script_.deliverForMs >= 0 && at >= script_.deliverForMs) {
                if (script_.goneThen && !saidGone) {
                    saidGone = true;
                    sink_.gone();
                }
                continue;
            }
            if (script_.gapAtMs >= 0 && at >= script_.gapAtMs && at < script_.gapAtMs + script_.gapMs)
                continue;
            sink_.block(tone.data() + size_t(i % 100) * kBlockFrames * 2, kBlockFrames, first, monotonicNs());
        }
    }

    Script script_;
    audio::CaptureSink sink_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class Ends { No, DeviceFailed, Refused };

struct Case {
    const char* name;
    Script script;
    Ends ends;                  // the recording ends on its own (or never starts)
    audio::RecordingFault said; // the outcome's fault after the stop
    double fileSeconds;         // < 0: as long as play → stop
    bool soundMissing = false;  // told once, the recording going on
    int recordMs = 1000;        // play → stop
};

const audio::DeviceWaits kWaits{.stopCover = 150ms, .close = 200ms, .silence = 300ms};

const Case kCases[] = {
    {"Steady", {}, Ends::No, audio::RecordingFault::None, -1},
    {"FallsSilent", {.deliverForMs = 500}, Ends::DeviceFailed, audio::RecordingFault::None, 0.5},
    {"Gone", {.deliverForMs = 500, .goneThen = true}, Ends::DeviceFailed, audio::RecordingFault::None, 0.5},
    {"FallsSilentJustBeforeTheStop", {.deliverForMs = 900}, Ends::No, audio::RecordingFault::DeviceFailed, 0.9},
    {"CloseHangs", {.closeTakesMs = 700}, Ends::No, audio::RecordingFault::DeviceHung, -1},
    // Told once the second after it has been seen.
    {"LeavesAGap", {.gapAtMs = 300, .gapMs = 200}, Ends::No, audio::RecordingFault::None, -1, true, 2500},
    {"GoneAtOpen", {.goneAtOpen = true}, Ends::DeviceFailed, audio::RecordingFault::None, 0},
    {"OpenRefused", {.openError = BASS_ERROR_DRIVER}, Ends::Refused, audio::RecordingFault::None, 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Told {
    std::mutex m;
    std::vector<std::pair<int, audio::RecordingFault>> calls;
    std::int64_t firstNs = 0;
    void operator()(HRECORD, int code, audio::RecordingFault fault)
    {
        std::lock_guard l(m);
        if (calls.empty())
            firstNs = monotonicNs();
        calls.emplace_back(code, fault);
    }
    size_t count()
    {
        std::lock_guard l(m);
        return calls.size();
    }
};

class RecordingOnAStandIn : public ::testing::TestWithParam<Case> { };

TEST_P(RecordingOnAStandIn, EndsSaysAndKeepsWhatTheSourceDid)
{
    const Case& c = GetParam();
    ScratchDir dir("zult-recording");
    const std::string path = dir / "0042_19.ogg";
    audio::CaptureOptions options;
    options.waits = kWaits;
    options.open = [&c](int, int, audio::CaptureSink sink) {
        audio::CaptureOpening o;
        o.error = c.script.openError;
        o.goneAtOnce = c.script.goneAtOpen;
        if (o.error == BASS_OK && !o.goneAtOnce)
            o.source = std::make_unique<StandIn>(c.script, std::move(sink));
        return o;
    };
    Told told;
    audio::HandleCounter handles;
    int error = BASS_OK;
    g_sourceStartNs = 0;
    const std::int64_t startedNs = monotonicNs();
    auto rec = audio::Recording::start(
        handles, 44100, 2, BASS_RECORD_PAUSE, nullptr, nullptr,
        [&told](HRECORD h, int code, audio::RecordingFault f) { told(h, code, f); }, error, options);
    if (c.ends == Ends::Refused) {
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(error, c.script.openError);
        return;
    }
    ASSERT_NE(rec, nullptr) << error;
    if (!c.script.goneAtOpen) {
        ASSERT_TRUE(waitFor([] { return g_sourceStartNs.load() != 0; }, 1s));
    }
    const std::int64_t sourceStart = c.script.goneAtOpen ? startedNs : g_sourceStartNs.load();
    ASSERT_EQ(rec->attachEncoder({"oggenc", "-Q", "-o", path, "-"}), BASS_OK);
    // A source gone at its opening may have ended the recording already.
    const int played = rec->play();
    if (!c.script.goneAtOpen) {
        ASSERT_EQ(played, BASS_OK);
    }
    const auto playAt = Clock::now();
    const double late = double(monotonicNs() - sourceStart) / 1e9;

    std::this_thread::sleep_for(std::chrono::milliseconds(c.recordMs));
    const double wall = std::chrono::duration<double>(Clock::now() - playAt).count();
    if (c.ends == Ends::DeviceFailed) {
        ASSERT_GE(told.count(), 1u);
        EXPECT_EQ(told.calls[0].first, BASS_ERROR_DRIVER);
        EXPECT_EQ(told.calls[0].second, audio::RecordingFault::DeviceFailed);
        const double after = double(told.firstNs - sourceStart) / 1e9 - c.fileSeconds;
        if (c.script.goneThen || c.script.goneAtOpen) {
            EXPECT_LT(after, 0.1) << "told at once";
        } else {
            EXPECT_GT(after, 0.25) << "a silent source has its wait";
            EXPECT_LT(after, 0.45);
        }
        EXPECT_EQ(rec->state(), DWORD(BASS_ACTIVE_STOPPED));
    }
    const auto stopAt = Clock::now();
    const audio::RecordingOutcome outcome = rec->stop();
    const double stopTook = std::chrono::duration<double>(Clock::now() - stopAt).count();
    EXPECT_EQ(outcome.fault, c.said);
    if (c.said == audio::RecordingFault::DeviceHung) {
        EXPECT_LT(stopTook, 0.5) << "the outcome does not wait for a frozen close";
        EXPECT_TRUE(rec->deviceStuck());
    }
    if (c.ends == Ends::No && c.said == audio::RecordingFault::None) {
        EXPECT_EQ(told.count(), c.soundMissing ? 1u : 0u);
        if (c.soundMissing && told.count()) {
            EXPECT_EQ(told.calls[0].first, BASS_ERROR_BUFLOST);
            EXPECT_EQ(told.calls[0].second, audio::RecordingFault::SoundMissing);
        }
    }
    const audio::RecordingStats stats = rec->stats();
    EXPECT_EQ(stats.lostFrames, 0u);
    if (c.soundMissing) {
        EXPECT_NEAR(double(stats.gapFrames) / 44100, c.script.gapMs / 1000.0, 0.011);
    } else {
        EXPECT_EQ(stats.gapFrames, 0u);
    }

    ASSERT_TRUE(waitFor([&] { return rec->reap(); }, 3s)) << "the recording's threads end";
    const double expected = c.fileSeconds < 0 ? wall : std::max(0.0, c.fileSeconds - late);
    Pcm got;
    if (expected == 0) {
        EXPECT_TRUE(!decodeOgg(path, got) || got.frames() == 0);
    } else {
        ASSERT_TRUE(decodeOgg(path, got));
        // Cut by the stamps: to about a block, whatever the threads' timing.
        EXPECT_NEAR(got.seconds(), expected, 0.015);
        EXPECT_EQ(stats.deliveredFrames, got.frames());
    }
    rec.reset();
    EXPECT_TRUE(waitFor([] { return childCount() == 0; }, 2s)) << "an encoder left running";
}

INSTANTIATE_TEST_SUITE_P(Recording, RecordingOnAStandIn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
