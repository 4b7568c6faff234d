// Where a recording's file starts and ends among the device's frames: the
// arithmetic that turns capture times into frames, apart from any device,
// thread or clock of the system, so that it can be checked case by case.
#pragma once

#include <cstdint>

namespace audio {

// A block of device frames [first, end) whose first frame was captured at
// firstNs, as the sound server (or the device) stamps it: the capture time
// of any frame near it follows at the device's rate. Every block carries its
// own stamp, so nothing has to be inferred from when blocks arrive.
struct StampedBlock {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::int64_t firstNs = 0;
    double rate = 44100;
    // The device frame captured at ns (before first when ns is earlier).
    std::int64_t frameAt(std::int64_t ns) const;
    // When frame f was captured.
    std::int64_t timeOf(std::uint64_t frame) const;
};

// Sound the server left out without saying so, told by the stamps: a server
// that hands over fewer frames than time passed (PipeWire's graph skips a
// reader that misses a cycle) stamps the blocks after the loss later than the
// frames before them put them. A single stamp wanders by up to ~170 ms (a
// server handing pieces over in bursts), but the least lateness over a window
// of a second holds to a few milliseconds, and moves up only by a loss (at
// once) or a slow device clock (by less than a thousandth of the time). So
// each window's least lateness is judged against a level that may rise only at
// the slow clock's rate: what lies more than the step above it is missing.
// A block later than any wander (`longNs` above that level) is a long drop,
// said at once: a short answer must not end before its window is judged.
// More frames than time is left alone.
class GapWatch {
public:
    GapWatch(double rate, std::int64_t stepNs, std::int64_t windowNs, std::int64_t longNs)
        : rate_(rate)
        , stepNs_(stepNs)
        , windowNs_(windowNs)
        , longNs_(longNs)
    { }
    // The block whose first device frame is `first` (counting the frames put
    // in for earlier gaps) was captured from firstNs: how many frames are
    // missing before it; the caller puts that many in and the block after
    // them. A loss is said once the window after it has been seen.
    std::uint64_t missingBefore(std::uint64_t first, std::int64_t firstNs);

private:
    double rate_;
    std::int64_t stepNs_;
    std::int64_t windowNs_;
    std::int64_t longNs_;
    bool anchored_ = false;
    std::uint64_t anchorFrame_ = 0;
    std::int64_t anchorNs_ = 0;
    std::int64_t windowStartNs_ = 0;
    double windowLeast_ = 0; // the window's least lateness so far, ns
    bool leveled_ = false;
    double level_ = 0; // the lateness the stream may have, ns
    std::int64_t levelNs_ = 0;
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
// The start is fixed by the first block cut after the release, so stamps
// that drift later on neither leave a gap in the file nor repeat any of it;
// blocks missing between two cut ones (a gap) are simply not there.
class FileCutter {
public:
    // The block b; releaseNs: the moment of the release; stopNs: the moment
    // of the stop, or 0 before any stop. Each is read as a frame by b's stamp.
    BlockCut cut(const StampedBlock& b, std::int64_t releaseNs, std::int64_t stopNs);
    // The file's first frame, -1 before the first cut.
    std::int64_t startFrame() const { return startFrame_; }

private:
    std::int64_t startFrame_ = -1;
};

} // namespace audio
