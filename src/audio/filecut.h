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
// that hands over fewer frames than time passed (PipeWire's PulseAudio
// service on a saturated machine) stamps the blocks after the loss later than
// the frames before them put them. Stamps wander by tens of milliseconds and
// a device's clock may run slow by a few hundred parts per million, so only a
// shortfall past the bound plus a thousandth of the time since the first
// block counts; more frames than time is left alone.
class GapWatch {
public:
    GapWatch(double rate, std::int64_t boundNs)
        : rate_(rate)
        , boundNs_(boundNs)
    { }
    // The block whose first device frame is `first` (counting the frames put
    // in for earlier gaps) was captured from firstNs: how many frames are
    // missing before it; the caller puts that many in and the block after them.
    std::uint64_t missingBefore(std::uint64_t first, std::int64_t firstNs);

private:
    double rate_;
    std::int64_t boundNs_;
    bool anchored_ = false;
    std::uint64_t anchorFrame_ = 0;
    std::int64_t anchorNs_ = 0;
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
