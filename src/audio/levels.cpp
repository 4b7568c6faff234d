/*
 * Measures float samples window by window: the peak over the channels, and whether each window is
 * loud enough to count as voiced or lengthens the current quiet run. Planar and interleaved input
 * share one loop, which carries an unfinished window into the next call, so the block sizes do not
 * affect the result.
 */
#include "audio/levels.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace levels {

double amplitudeDbfs(double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

double powerDbfs(double meanSquare)
{
    // A mean square is already a power, hence 10 and not 20: 0.25 gives about -6 dB, as amplitude
    // 0.5 does.
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -std::numeric_limits<double>::infinity();
}

// A window holds at least one frame, since a length of 0 would never match the count in add().
LevelMeter::LevelMeter(int channels, int rate, const Thresholds& thresholds)
    : channels_(std::clamp(channels, 1, 8))
    , rate_(std::max(rate, 1))
    , t_(thresholds)
    , windowFrames_(std::max<std::int64_t>(1, std::llround(thresholds.windowSeconds * std::max(rate, 1))))
{
}

template <class At>
void LevelMeter::add(std::size_t frames, At at)
{
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            const double v = at(c, i);
            sumSquares_[c] += v * v;
            peak_ = std::max(peak_, std::fabs(v));
        }
        if (++inWindow_ == windowFrames_)
            closeWindow(false);
    }
    frames_ += std::int64_t(frames);
}

void LevelMeter::addPlanar(const float* const* samples, std::size_t frames)
{
    add(frames, [samples](int c, std::size_t i) { return samples[c][i]; });
}

void LevelMeter::addInterleaved(const float* samples, std::size_t frames)
{
    const int n = channels_;
    add(frames, [samples, n](int c, std::size_t i) { return samples[i * std::size_t(n) + std::size_t(c)]; });
}

void LevelMeter::closeWindow(bool partial)
{
    // The loudest channel decides, so a voice on one channel is not diluted by a silent other one.
    double loudest = 0;
    for (int c = 0; c < channels_; ++c)
        loudest = std::max(loudest, sumSquares_[c] / double(inWindow_));
    if (powerDbfs(loudest) >= t_.voiceDbfs) {
        voicedFrames_ += inWindow_;
        quietRun_ = 0;
    } else {
        quietRun_ += inWindow_;
        longestQuiet_ = std::max(longestQuiet_, quietRun_);
    }
    // A partial window is closed only on the copy made by stats(), so its sums need no reset.
    if (!partial) {
        std::fill(std::begin(sumSquares_), std::end(sumSquares_), 0.0);
        inWindow_ = 0;
    }
}

LevelStats LevelMeter::stats() const
{
    // Working on a copy counts the unfinished window now and lets the real one go on filling.
    LevelMeter rest = *this;
    if (rest.inWindow_ > 0)
        rest.closeWindow(true);
    LevelStats s;
    s.frames = frames_;
    s.seconds = double(frames_) / rate_;
    s.peakDbfs = amplitudeDbfs(peak_);
    s.voicedSeconds = double(rest.voicedFrames_) / rate_;
    s.longestQuietSeconds = double(rest.longestQuiet_) / rate_;
    return s;
}

bool isSilent(const LevelStats& stats, const Thresholds& thresholds)
{
    // Exactly the minimum voiced time is not silent.
    return stats.voicedSeconds < thresholds.minVoicedSeconds;
}

} // namespace levels
