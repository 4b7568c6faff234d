#include "audio/filecut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using audio::BlockCut;
using audio::FileCutter;
using audio::FrameClock;

namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Delivery {
    std::int64_t atMs; // when the block arrived
    std::uint64_t frames;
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

// The device callback's part, as it runs: blocks before the release are
// dropped, the stop is known from its moment on, nothing is cut once the
// stop's frame has come.
struct Outcome {
    std::int64_t first = -1;
    std::uint64_t length = 0;
    bool stopReached = false;
    bool contiguous = true;
};

Outcome run(const Case& c)
{
    FrameClock clock(c.rate);
    FileCutter cutter;
    Outcome o;
    std::uint64_t next = 0;
    for (const Delivery& d : c.deliveries) {
        const std::int64_t now = d.atMs * kMs;
        const std::uint64_t f0 = clock.frames();
        clock.deliver(now, d.frames);
        if (now < c.releaseMs * kMs)
            continue;
        const std::int64_t stop = now >= c.stopMs * kMs ? clock.frameAt(c.stopMs * kMs) : FileCutter::kNoStop;
        const BlockCut cut = cutter.cut(f0, clock.frames(), clock.frameAt(c.releaseMs * kMs), stop);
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

std::vector<Delivery> onTime(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs, double rate)
{
    std::vector<Delivery> d;
    for (std::int64_t t = fromMs + stepMs; t <= toMs; t += stepMs)
        d.push_back({t, std::uint64_t(double(stepMs) * rate / 1000)});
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
    {"BurstAfterAHiccupLosesNothing", 1000, joined({onTime(0, 300, 100, 1000), {{600, 100}, {600, 100}, {600, 100}}}),
     50, 550, 50, 500, true},
    // The first blocks came 80 ms late; the quicker ones later move every
    // capture time earlier. The start stays where it was cut (80 frames early
    // by the settled times: what the encoding thread puts right), and the
    // file has no gap and no frame twice.
    {"LateFirstDeliveriesKeepTheStartAndLeaveNoGap", 1000,
     joined({{{180, 100}, {280, 100}}, onTime(200, 600, 100, 1000)}), 150, 450, 70, 380, true},
    // A server that hands over blocks sooner than their frames could have
    // been captured (a catch-up) reads as quicker capture: every capture time
    // moves earlier, and the stop is cut by the new ones, 110 frames later.
    {"EarlyDeliveryMovesTheStopsFrameLater", 1000, joined({onTime(0, 200, 100, 1000), {{280, 100}, {290, 100}}}), 50,
     285, 50, 345, true},
    {"ReleaseAndStopInOneBlock", 1000, onTime(0, 400, 100, 1000), 130, 160, 130, 30, true},
    // The stop comes before the block that holds it: the file waits for it.
    {"StopBeforeItsBlockHasCome", 1000, joined({onTime(0, 200, 100, 1000), {{310, 100}, {410, 100}}}), 20, 250, 20, 230,
     true},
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

// Blocks missing between two others (a stream that lost frames): the file
// takes what there is, invents nothing and still ends at the stop.
TEST(FileCutter, AGapBetweenBlocksIsLeftOutAndTheStopStillCuts)
{
    FileCutter c;
    const BlockCut a = c.cut(0, 100, 50, FileCutter::kNoStop);
    EXPECT_EQ(a.from, 50u);
    EXPECT_EQ(a.to, 100u);
    const BlockCut b = c.cut(300, 400, 40, 350); // capture times moved: the start stays
    EXPECT_EQ(b.from, 300u);
    EXPECT_EQ(b.to, 350u);
    EXPECT_TRUE(b.reachesStop);
    // A block wholly past the stop gives nothing and says the stop is reached.
    FileCutter late;
    const BlockCut d = late.cut(500, 600, 10, 450);
    EXPECT_EQ(d.count(), 0u);
    EXPECT_TRUE(d.reachesStop);
}

} // namespace
