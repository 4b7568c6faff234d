#include "audio/filecut.h"

#include <algorithm>
#include <cmath>

namespace audio {

std::int64_t StampedBlock::frameAt(std::int64_t ns) const
{
    return std::int64_t(first) + std::llround(double(ns - firstNs) * rate / 1e9);
}

std::int64_t StampedBlock::timeOf(std::uint64_t frame) const
{
    return firstNs + std::llround((double(frame) - double(first)) * 1e9 / rate);
}

BlockCut FileCutter::cut(const StampedBlock& b, std::int64_t releaseNs, std::int64_t stopNs)
{
    if (startFrame_ < 0)
        startFrame_ = std::max<std::int64_t>(b.frameAt(releaseNs), 0);
    BlockCut c;
    c.from = std::uint64_t(std::max<std::int64_t>(startFrame_, std::int64_t(b.first)));
    c.to = b.end;
    if (stopNs != 0) {
        const std::int64_t stopFrame = b.frameAt(stopNs);
        if (stopFrame <= std::int64_t(b.end)) {
            c.to = std::uint64_t(std::max<std::int64_t>(stopFrame, std::int64_t(b.first)));
            c.reachesStop = true;
        }
    }
    return c;
}

std::uint64_t GapWatch::missingBefore(std::uint64_t first, std::int64_t firstNs)
{
    if (!anchored_) {
        anchored_ = true;
        anchorFrame_ = first;
        anchorNs_ = firstNs;
        return 0;
    }
    const double expectedNs = double(anchorNs_) + (double(first) - double(anchorFrame_)) * 1e9 / rate_;
    const double lateNs = double(firstNs) - expectedNs;
    constexpr double kClockDrift = 1e-3;
    if (lateNs <= double(boundNs_) + kClockDrift * double(firstNs - anchorNs_))
        return 0;
    return std::uint64_t(std::llround(lateNs * rate_ / 1e9));
}

} // namespace audio
