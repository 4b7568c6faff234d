#include "audio/filecut.h"

#include <gtest/gtest.h>
#include <map>

#include <cstdint>
#include <string>
#include <vector>

using audio::BlockCut;
using audio::FileCutter;
using audio::StampedBlock;

namespace {

constexpr std::int64_t kMs = 1'000'000;

// A block as the server hands it over: when it arrived, its frames, and the
// capture time the server stamps on its first frame.
struct Delivery {
    std::int64_t atMs;
    std::uint64_t frames;
    std::int64_t stampMs;
};

struct Case {
    std::string name;
    double rate;
    std::vector<Delivery> deliveries;
    std::int64_t releaseMs, stopMs;
    // What the file got: its first device frame and its length in frames.
    std::int64_t first;
    std::uint64_t length;
    bool stopReached;
};

// The device side's part, as it runs: blocks that arrive before the release
// are dropped, the stop is known from its moment on, nothing is cut once the
// stop's frame has come.
struct Outcome {
    std::int64_t first = -1;
    std::uint64_t length = 0;
    bool stopReached = false;
    bool contiguous = true;
};

Outcome run(const Case& c)
{
    FileCutter cutter;
    Outcome o;
    std::uint64_t frames = 0, next = 0;
    for (const Delivery& d : c.deliveries) {
        const StampedBlock b{frames, frames + d.frames, d.stampMs * kMs, c.rate};
        frames = b.end;
        if (d.atMs < c.releaseMs)
            continue;
        const BlockCut cut = cutter.cut(b, c.releaseMs * kMs, d.atMs >= c.stopMs ? c.stopMs * kMs : 0);
        if (cut.count() > 0) {
            if (o.first < 0)
                o.first = std::int64_t(cut.from);
            else
                o.contiguous = o.contiguous && cut.from == next;
            next = cut.to;
            o.length += cut.count();
        }
        if (cut.reachesStop) {
            o.stopReached = true;
            break;
        }
    }
    return o;
}

// Blocks of stepMs from fromMs, each arriving lateMs after its last frame,
// stamped right.
std::vector<Delivery> onTime(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs, double rate,
                             std::int64_t lateMs = 0)
{
    std::vector<Delivery> d;
    for (std::int64_t t = fromMs; t + stepMs <= toMs; t += stepMs)
        d.push_back({t + stepMs + lateMs, std::uint64_t(double(stepMs) * rate / 1000), t});
    return d;
}

std::vector<Delivery> joined(std::vector<std::vector<Delivery>> parts)
{
    std::vector<Delivery> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// At 1000 Hz a frame is a millisecond: the figures read as times.
const Case kCases[] = {
    {"ReleaseAndStopInsideBlocks", 1000, onTime(0, 600, 100, 1000), 150, 420, 150, 270, true},
    {"AtTheDevicesRateAReleaseInsideABlock", 44100, onTime(0, 3500, 100, 44100), 1050, 3200, 46305, 94815, true},
    // Frames captured on time but handed over late, in a burst after a
    // hiccup: all of them are the answer's, the stop is cut where it was.
    {"BurstAfterAHiccupLosesNothing", 1000,
     joined({onTime(0, 300, 100, 1000), {{600, 100, 300}, {600, 100, 400}, {600, 100, 500}}}), 50, 550, 50, 500, true},
    // A server that delivers every block 80 ms late: the stamps say when the
    // sound was captured, and the file starts and stops on the moment.
    {"LateServerCutsOnTheMoment", 1000, onTime(0, 600, 100, 1000, 80), 150, 450, 150, 300, true},
    // A server that catches up, handing blocks over sooner than usual: its
    // stamps still say when they were captured, and the stop is not moved.
    {"EarlyDeliveryLeavesTheStopWhereItWas", 1000,
     joined({onTime(0, 200, 100, 1000, 60), {{305, 100, 200}, {405, 100, 300}}}), 50, 350, 50, 300, true},
    // Stamps that wander by a few frames from block to block (the server's
    // interpolated timing): the start stays where it was cut, with no gap
    // and no frame twice.
    {"WanderingStampsKeepTheStartAndLeaveNoGap", 1000,
     {{100, 100, 0}, {200, 100, 104}, {300, 100, 197}, {400, 100, 302}, {500, 100, 399}}, 50, 450, 50, 401, true},
    {"ReleaseAndStopInOneBlock", 1000, onTime(0, 400, 100, 1000), 130, 160, 130, 30, true},
    // The stop comes before the block that holds it: the file waits for it.
    {"StopBeforeItsBlockHasCome", 1000, joined({onTime(0, 200, 100, 1000), {{310, 100, 200}, {410, 100, 300}}}), 20,
     250, 20, 230, true},
    {"NoStopYet", 1000, onTime(0, 500, 100, 1000), 100, 10'000, 100, 400, false},
};

class FileCutTable : public ::testing::TestWithParam<Case> { };

TEST_P(FileCutTable, FirstFrameAndLengthOfTheFile)
{
    const Case& c = GetParam();
    const Outcome o = run(c);
    EXPECT_EQ(o.first, c.first);
    EXPECT_EQ(o.length, c.length);
    EXPECT_EQ(o.stopReached, c.stopReached);
    EXPECT_TRUE(o.contiguous);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, FileCutTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Blocks missing between two others (a stream that lost frames, or a hole
// the server left): the file takes what there is, invents nothing and still
// ends at the stop.
TEST(FileCutter, AGapBetweenBlocksIsLeftOutAndTheStopStillCuts)
{
    FileCutter c;
    const BlockCut a = c.cut(StampedBlock{0, 100, 0, 1000}, 50 * kMs, 0);
    EXPECT_EQ(a.from, 50u);
    EXPECT_EQ(a.to, 100u);
    // Frames 100-300 never came; the next block's stamp moved: the start stays.
    const BlockCut b = c.cut(StampedBlock{300, 400, 310 * kMs, 1000}, 40 * kMs, 350 * kMs);
    EXPECT_EQ(b.from, 300u);
    EXPECT_EQ(b.to, 340u);
    EXPECT_TRUE(b.reachesStop);
    // A block wholly past the stop gives nothing and says the stop is reached.
    FileCutter late;
    const BlockCut d = late.cut(StampedBlock{500, 600, 500 * kMs, 1000}, 10 * kMs, 450 * kMs);
    EXPECT_EQ(d.count(), 0u);
    EXPECT_TRUE(d.reachesStop);
}

} // namespace

namespace {

struct GapCase {
    const char* name;
    // Blocks of 100 frames at 1000 Hz (100 ms), each stamped this many ms
    // after its place by the frames before it.
    std::vector<std::int64_t> lateMs;
    // Frames said missing before each block (those not listed: none).
    std::map<size_t, std::uint64_t> missing;
};

constexpr std::int64_t kStepMs = 40;
constexpr std::int64_t kWindowMs = 1000;
constexpr std::int64_t kLongMs = 300;

// The stamps of the blocks as the caller goes on: each block after the frames
// put in for earlier gaps.
std::map<size_t, std::uint64_t> watch(const GapCase& c)
{
    audio::GapWatch w(1000, kStepMs * kMs, kWindowMs * kMs, kLongMs * kMs);
    std::map<size_t, std::uint64_t> said;
    std::uint64_t first = 0;
    for (size_t i = 0; i < c.lateMs.size(); ++i) {
        const std::int64_t stampMs = std::int64_t(i) * 100 + c.lateMs[i];
        const std::uint64_t m = w.missingBefore(first, stampMs * kMs);
        if (m)
            said[i] = m;
        first += m + 100;
    }
    return said;
}

// n blocks of this lateness after those given.
std::vector<std::int64_t> then(std::vector<std::int64_t> v, size_t n, std::int64_t late)
{
    v.insert(v.end(), n, late);
    return v;
}

// Pieces handed over in bursts of four, each stamped when its burst was read:
// single stamps 120 ms apart, the least of each second the same.
std::vector<std::int64_t> bursts(size_t n)
{
    std::vector<std::int64_t> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(40 - std::int64_t(i % 4) * 40 + (i == 13 ? 150 : 0));
    return v;
}

// The frames before each block include what was put in before it: after a
// loss of 100 ms before block 7, blocks 7.. are stamped 100 ms later than
// their frames say until it is put in (before block 19, less the slow clock's
// share of the second: 99), and on time after.
std::vector<std::int64_t> droppedBefore(size_t at, std::int64_t ms, size_t n)
{
    std::vector<std::int64_t> v(at, 0);
    return then(v, n - at, ms);
}

const GapCase kGapCases[] = {
    {"SteadyStampsMissNothing", std::vector<std::int64_t>(30, 0), {}},
    {"BurstsAndASpikeMissNothing", bursts(40), {}},
    // Said once, a window after the loss, and nothing more.
    {"ADroppedStretchIsSaidOnce", droppedBefore(7, 100, 40), {{19, 99}}},
    // Two drops of one graph cycle each: the first alone is below the step,
    // both together are said.
    {"SmallDropsAddUp", then(then(std::vector<std::int64_t>(5, 0), 10, 25), 16, 50), {{30, 48}}},
    // A drop longer than any wander is said at once, before its window is
    // judged (a short answer may end first), and the window then finds the
    // stream on time.
    {"ALongDropIsSaidAtOnce", droppedBefore(4, 400, 30), {{4, 400}}},
    // More frames than time (a server catching up) is no loss.
    {"EarlyStampsAreNoLoss",
     {0,    -20,  -40,  -60,  -80,  -100, -120, -140, -160, -180, -200, -220, -240,
      -260, -280, -300, -320, -340, -360, -380, -400, -420, -440, -460, -480},
     {}},
};

class GapTable : public ::testing::TestWithParam<GapCase> { };

TEST_P(GapTable, MissingSoundIsSaidOnceItIsSure) { EXPECT_EQ(watch(GetParam()), GetParam().missing); }

INSTANTIATE_TEST_SUITE_P(Stamps, GapTable, ::testing::ValuesIn(kGapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A device whose clock runs 900 ppm slow hands over fewer frames than time
// passed, all of them: 0.36 s behind after 400 s is no loss; a server that
// drops 2 % is one, told as it goes.
TEST(GapWatch, ASlowDeviceClockIsNoLossButASteadyDropIs)
{
    for (const auto& [ppm, lossExpected] : {std::pair{900.0, false}, std::pair{20000.0, true}}) {
        audio::GapWatch w(1000, kStepMs * kMs, kWindowMs * kMs, kLongMs * kMs);
        std::uint64_t first = 0, said = 0;
        for (int i = 0; i < 4000; ++i) {
            const double stampMs = double(i) * 100 * (1 + ppm * 1e-6);
            const std::uint64_t m = w.missingBefore(first, std::int64_t(stampMs * double(kMs)));
            said += m;
            first += m + 100;
        }
        EXPECT_EQ(said > 0, lossExpected) << ppm << " ppm: " << said << " frames said missing";
        if (lossExpected) {
            // What was dropped (8 s), less at most the step, the last two
            // windows and the slow clock's share (0.04 + 0.04 + 0.4 s).
            EXPECT_LE(said, 8000u);
            EXPECT_GE(said, 8000u - 480u - 20u);
        }
    }
}

} // namespace
