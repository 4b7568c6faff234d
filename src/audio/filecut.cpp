#include "audio/filecut.h"

#include <algorithm>

namespace audio {

bool FrameClock::deliver(std::int64_t arrivalNs, std::uint64_t frames)
{
    const bool first = frames_ == 0;
    frames_ += frames;
    const std::int64_t est = arrivalNs - std::int64_t(double(frames_) * 1e9 / rate_);
    const bool better = first || est < baseNs_;
    if (better)
        baseNs_ = est;
    return better;
}

std::int64_t FrameClock::frameAt(std::int64_t ns) const { return std::int64_t(double(ns - baseNs_) * rate_ / 1e9); }

std::int64_t FrameClock::timeOf(std::uint64_t frame) const
{
    return baseNs_ + std::int64_t(double(frame) * 1e9 / rate_);
}

BlockCut FileCutter::cut(std::uint64_t first, std::uint64_t end, std::int64_t releaseFrame, std::int64_t stopFrame)
{
    if (startFrame_ < 0)
        startFrame_ = std::max<std::int64_t>(releaseFrame, 0);
    BlockCut c;
    c.from = std::uint64_t(std::max<std::int64_t>(startFrame_, std::int64_t(first)));
    c.to = end;
    if (stopFrame <= std::int64_t(end)) {
        c.to = std::uint64_t(std::max<std::int64_t>(stopFrame, std::int64_t(first)));
        c.reachesStop = true;
    }
    return c;
}

} // namespace audio
