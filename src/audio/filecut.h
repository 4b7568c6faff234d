// Where a recording's file starts and ends among the device's frames: the
// arithmetic that turns capture times into frames, apart from any device,
// thread or clock of the system, so that it can be checked case by case.
#pragma once

#include <cstdint>

namespace audio {

// The capture time of every device frame, told from when the device's blocks
// arrive. Blocks come late and in bursts, but the frames come at the device's
// rate: the delivery with the least delay tells best when frame 0 was
// captured (capture time of frame f = base + f / rate).
class FrameClock {
public:
    explicit FrameClock(double rate)
        : rate_(rate)
    { }
    // A block of `frames` that arrived at arrivalNs. True when it was the
    // quickest delivery so far, and the capture times moved earlier.
    bool deliver(std::int64_t arrivalNs, std::uint64_t frames);
    // Frames delivered so far: the next block's first frame.
    std::uint64_t frames() const { return frames_; }
    // The device frame captured at ns (negative before frame 0).
    std::int64_t frameAt(std::int64_t ns) const;
    // When frame f was captured.
    std::int64_t timeOf(std::uint64_t frame) const;

private:
    double rate_;
    std::uint64_t frames_ = 0;
    std::int64_t baseNs_ = 0;
};

// The part of one block that belongs to the file: device frames [from, to);
// empty when to <= from.
struct BlockCut {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool reachesStop = false; // the block holds the stop's frame, or lies past it
    std::uint64_t count() const { return to > from ? to - from : 0; }
};

// Cuts the file out of the device's blocks in order: it starts at the frame
// captured at the release and ends before the frame captured at the stop.
// The start is fixed by the first block cut after the release, so capture
// times that move later on neither leave a gap in the file nor repeat any of
// it; blocks missing between two cut ones (a gap) are simply not there.
class FileCutter {
public:
    // The block [first, end) of device frames; releaseFrame: the frame
    // captured at the release (as the capture times stand now); stopFrame:
    // the frame captured at the stop, or kNoStop before any stop.
    static constexpr std::int64_t kNoStop = INT64_MAX;
    BlockCut cut(std::uint64_t first, std::uint64_t end, std::int64_t releaseFrame, std::int64_t stopFrame);
    // The file's first frame, -1 before the first cut.
    std::int64_t startFrame() const { return startFrame_; }

private:
    std::int64_t startFrame_ = -1;
};

} // namespace audio
