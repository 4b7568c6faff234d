/*
 * Turns capture times into frame numbers through a block's own stamp, chooses which frames of each
 * block go into the file, and counts the frames lost before a block from how late its stamp is.
 * The cutter keeps its start frame between calls, the gap watch its anchor, level and window, so
 * both need a stream's blocks in order.
 */
#include "audio/filecut.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    // Clamped at 0 because a negative start means that none is fixed yet.
    if (startFrame_ < 0)
        startFrame_ = std::max<std::int64_t>(b.frameAt(releaseNs), 0);
    BlockCut c;
    c.from = std::uint64_t(std::max<std::int64_t>(startFrame_, std::int64_t(b.first)));
    c.to = b.end;
    if (stopNs != 0) {
        const std::int64_t stopFrame = b.frameAt(stopNs);
        // A stop exactly at the block's end keeps the whole block and still counts as reached. One
        // before the block leaves it empty.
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
        windowStartNs_ = firstNs;
        // The anchor block is on time by definition, so the first window's least lateness is 0 or
        // below.
        windowLeast_ = 0;
        return 0;
    }
    const double expectedNs = double(anchorNs_) + (double(first) - double(anchorFrame_)) * 1e9 / rate_;
    double lateNs = double(firstNs) - expectedNs;
    std::uint64_t missing = 0;
    if (firstNs - windowStartNs_ >= windowNs_) {
        const double least = windowLeast_;
        if (!leveled_) {
            leveled_ = true;
            level_ = least;
        } else {
            // A device clock slow by up to a thousandth is no loss.
            constexpr double kClockDrift = 1e-3;
            // The level falls at once but rises by at most 1 ms per second: from 0, a least
            // lateness of 50 ms one second later gives level 1 ms and, if the step is smaller, 49
            // ms missing, 2352 frames at 48000.
            level_ = std::min(level_ + kClockDrift * double(firstNs - levelNs_), least);
            if (least - level_ > double(stepNs_))
                missing = std::uint64_t(std::llround((least - level_) * rate_ / 1e9));
        }
        levelNs_ = firstNs;
        windowStartNs_ = firstNs;
        windowLeast_ = std::numeric_limits<double>::infinity();
    }
    // Before the first window is judged, the first block is the level.
    const double level = leveled_ ? level_ : 0.0;
    if (missing == 0 && lateNs - level > double(longNs_))
        missing = std::uint64_t(std::llround((lateNs - level) * rate_ / 1e9));
    // This block comes after the frames put in before it.
    lateNs -= double(missing) * 1e9 / rate_;
    // Without taking off the frames just reported, the next window would report the same loss
    // again.
    windowLeast_ = std::min(windowLeast_, lateNs);
    return missing;
}

} // namespace audio
