#include "levels/levels.h"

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
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -std::numeric_limits<double>::infinity();
}

LevelMeter::LevelMeter(int channels, int rate, const Thresholds& thresholds)
    : channels_(std::clamp(channels, 1, 8))
    , rate_(std::max(rate, 1))
    , t_(thresholds)
    , windowFrames_(std::max<std::int64_t>(1, std::llround(thresholds.windowSeconds * std::max(rate, 1))))
    , historyLength_(int(std::clamp<long>(
          std::lround(thresholds.floorSeconds / std::max(thresholds.windowSeconds, 1e-3)), 1, kFloorWindows)))
{
    // Butterworth: the poles' pairs as high-pass biquads of their own Q at the
    // one cutoff (bilinear, warped to the cutoff), so the cascade is flat
    // above it and falls 48 dB an octave below it.
    const double w0 = 2.0 * M_PI * thresholds.highPassHz / double(rate_);
    filtering_ = thresholds.highPassHz > 0 && w0 < 0.9 * M_PI;
    if (!filtering_)
        return;
    // Each section's numerator is b0 (1 - 2/z + 1/z²): the b0 of all four are
    // one gain, applied to the squares, so a section costs two products.
    const double cosW = std::cos(w0), sinW = std::sin(w0);
    double gain = 1.0;
    for (int k = 0; k < kSections; ++k) {
        const double q = 1.0 / (2.0 * std::sin((2 * k + 1) * M_PI / (4.0 * kSections)));
        const double alpha = sinW / (2.0 * q), a0 = 1.0 + alpha;
        sections_[k] = {-2.0 * cosW / a0, (1.0 - alpha) / a0};
        gain *= (1.0 + cosW) / 2.0 / a0;
    }
    squareGain_ = gain * gain;
}

void LevelMeter::prime(int channel, double first)
{
    // As if the first value had always been there: an offset present from
    // the start is no step, and rings in no window.
    primed_[channel] = true;
    state_[channel][0][0] = -first;
    state_[channel][0][1] = first;
}

template <class At>
void LevelMeter::filterRun(int c, int count, std::size_t from, std::size_t n, At at)
{
    // Two channels side by side in the two lanes of one vector (a lone
    // channel with an idle lane): both filters run in the same instructions,
    // state and coefficients in registers for the whole run.
    using Lanes = double __attribute__((vector_size(2 * sizeof(double))));
    Lanes s[kSections][2] = {}, sum = {};
    double peak = peak_;
    for (int m = 0; m < count; ++m) {
        if (!primed_[c + m])
            prime(c + m, at(c + m, from));
        for (int k = 0; k < kSections; ++k)
            for (int z = 0; z < 2; ++z)
                s[k][z][m] = state_[c + m][k][z];
    }
    Section f[kSections];
    std::copy(std::begin(sections_), std::end(sections_), f);
    for (std::size_t j = from; j < from + n; ++j) {
        const double left = at(c, j), right = count > 1 ? at(c + 1, j) : 0.0;
        peak = std::max(peak, std::max(std::fabs(left), std::fabs(right)));
        Lanes v = {left, right};
        // Transposed direct form II, numerator 1 - 2/z + 1/z².
        for (int k = 0; k < kSections; ++k) {
            const Lanes y = v + s[k][0];
            // (the feedback last: it is what the next sample waits for)
            s[k][0] = (s[k][1] - (v + v)) - f[k].a1 * y;
            s[k][1] = v - f[k].a2 * y;
            v = y;
        }
        sum += v * v;
    }
    for (int m = 0; m < count; ++m) {
        for (int k = 0; k < kSections; ++k)
            for (int z = 0; z < 2; ++z)
                state_[c + m][k][z] = s[k][z][m];
        sumSquares_[c + m] += sum[m] * squareGain_;
    }
    peak_ = peak;
}

template <class At>
void LevelMeter::add(std::size_t frames, At at)
{
    for (std::size_t i = 0; i < frames;) {
        // Up to the end of the window being filled.
        const std::size_t n = std::min(frames - i, std::size_t(windowFrames_ - inWindow_));
        if (filtering_) {
            for (int c = 0; c < channels_; c += 2)
                filterRun(c, std::min(2, channels_ - c), i, n, at);
        } else {
            for (int c = 0; c < channels_; ++c) {
                double peak = peak_, sum = 0;
                for (std::size_t j = i; j < i + n; ++j) {
                    const double v = at(c, j);
                    peak = std::max(peak, std::fabs(v));
                    sum += v * v;
                }
                peak_ = peak;
                sumSquares_[c] += sum;
            }
        }
        inWindow_ += std::int64_t(n);
        i += n;
        if (inWindow_ == windowFrames_)
            closeWindow();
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

void LevelMeter::addInterleaved16(const std::int16_t* samples, std::size_t frames)
{
    const int n = channels_;
    add(frames,
        [samples, n](int c, std::size_t i) { return samples[i * std::size_t(n) + std::size_t(c)] * (1.0 / 32768.0); });
}

double LevelMeter::windowPower() const
{
    double loudest = 0;
    for (int c = 0; c < channels_; ++c)
        loudest = std::max(loudest, sumSquares_[c] / double(inWindow_));
    return loudest;
}

bool LevelMeter::voiced(double power) const
{
    const double db = powerDbfs(power);
    if (db >= t_.voiceDbfs)
        return true;
    if (db < t_.quietVoiceDbfs || historyCount_ == 0)
        return false;
    double floor = history_[0];
    for (int i = 1; i < historyCount_; ++i)
        floor = std::min(floor, history_[i]);
    return db >= powerDbfs(floor) + t_.aboveFloorDb;
}

void LevelMeter::closeWindow()
{
    const double power = windowPower();
    if (voiced(power)) {
        voicedFrames_ += inWindow_;
        quietRun_ = 0;
    } else {
        quietRun_ += inWindow_;
        longestQuiet_ = std::max(longestQuiet_, quietRun_);
    }
    history_[historyNext_] = power;
    historyNext_ = (historyNext_ + 1) % historyLength_;
    historyCount_ = std::min(historyCount_ + 1, historyLength_);
    std::fill(std::begin(sumSquares_), std::end(sumSquares_), 0.0);
    inWindow_ = 0;
}

LevelStats LevelMeter::stats() const
{
    // The unfinished window counts by its length, without closing it.
    std::int64_t voicedFrames = voicedFrames_, longestQuiet = longestQuiet_;
    if (inWindow_ > 0) {
        if (voiced(windowPower()))
            voicedFrames += inWindow_;
        else
            longestQuiet = std::max(longestQuiet, quietRun_ + inWindow_);
    }
    LevelStats s;
    s.frames = frames_;
    s.seconds = double(frames_) / rate_;
    s.peakDbfs = amplitudeDbfs(peak_);
    s.voicedSeconds = double(voicedFrames) / rate_;
    s.longestQuietSeconds = double(longestQuiet) / rate_;
    return s;
}

Zone zoneOf(double rmsDbfs, double peakDbfs, const Thresholds& t)
{
    if (peakDbfs >= t.loudDbfs)
        return Zone::Loud;
    return rmsDbfs >= t.voiceDbfs ? Zone::Good : Zone::Quiet;
}

double BlockLevels::peakDbfs() const
{
    float p = 0;
    for (int c = 0; c < channels; ++c)
        p = std::max(p, peak[c]);
    return amplitudeDbfs(p);
}

double BlockLevels::rmsDbfs() const
{
    float m = 0;
    for (int c = 0; c < channels; ++c)
        m = std::max(m, meanSquare[c]);
    return powerDbfs(m);
}

double BlockLevels::fastRmsDbfs() const
{
    float m = 0;
    for (int c = 0; c < channels; ++c)
        m = std::max(m, fastMeanSquare[c]);
    return powerDbfs(m);
}

namespace {

// One block's pass over the first C channels of frames of S samples (both
// known when compiled, so each channel's sums stay in registers of their
// own; S = 0: frames of `stride` samples). The sums are of integers,
// exact; a window's squares go into the block's sum once, at its end.
template <int C, int S>
void measureBlock16Of(BlockLevels& b, const std::int16_t* samples, std::size_t frames, std::size_t stride, int rate)
{
    if (S > 0)
        stride = S;
    const std::size_t fast = std::max<std::size_t>(1, std::size_t(BlockLevels::kFastWindowSeconds * std::max(rate, 1)));
    std::int64_t sum[C] = {};
    double loudest[C] = {}; // mean squares of full scale 32768²
    int peak[C] = {};
    // The factor by which a mean square falls back over n frames.
    auto fallOver = [&](std::size_t n) {
        return std::pow(10.0, -BlockLevels::kMeterFallDbPerSecond * double(n) / double(std::max(rate, 1)) / 10.0);
    };
    const double fullFall = fallOver(fast);
    for (std::size_t at = 0; at < frames; at += fast) {
        // A short last window counts by its mean, as a whole one. What came
        // before a window has fallen back by the window's length.
        const std::size_t n = std::min(fast, frames - at);
        const std::int16_t* p = samples + at * stride;
        std::int64_t window[C] = {};
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < C; ++c) {
                const int v = p[i * stride + std::size_t(c)];
                window[c] += std::int64_t(v * v);
                peak[c] = std::max(peak[c], v < 0 ? -v : v);
            }
        const double fall = n == fast ? fullFall : fallOver(n);
        for (int c = 0; c < C; ++c) {
            loudest[c] = std::max(loudest[c] * fall, double(window[c]) / double(n));
            sum[c] += window[c];
        }
    }
    constexpr double kFull = 32768.0 * 32768.0;
    for (int c = 0; c < C; ++c) {
        b.peak[c] = float(peak[c] / 32768.0);
        b.meanSquare[c] = float(double(sum[c]) / double(frames) / kFull);
        b.fastMeanSquare[c] = float(loudest[c] / kFull);
    }
}

} // namespace

BlockLevels measureBlock16(const std::int16_t* samples, std::size_t frames, int channels, int rate)
{
    BlockLevels b;
    b.channels = std::clamp(channels, 0, BlockLevels::kMaxChannels);
    b.frames = std::int64_t(frames);
    if (frames == 0 || channels < 1)
        return b;
    // The recorder's two layouts; of more channels, the first ones kept.
    if (channels == 1)
        measureBlock16Of<1, 1>(b, samples, frames, 1, rate);
    else if (channels == 2)
        measureBlock16Of<2, 2>(b, samples, frames, 2, rate);
    else
        measureBlock16Of<BlockLevels::kMaxChannels, 0>(b, samples, frames, std::size_t(channels), rate);
    return b;
}

bool isSilent(const LevelStats& stats, const Thresholds& thresholds)
{
    return stats.voicedSeconds < thresholds.minVoicedSeconds;
}

} // namespace levels
