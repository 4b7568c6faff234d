#include "audio/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace levels;

namespace {

constexpr int kRate = 1000; // 50 frames a window

// A stereo block: a tone of the given amplitude on the left channel only
// for `on` seconds, then nothing for `off` seconds.
std::vector<float> burst(double amplitude, double on, double off)
{
    std::vector<float> s;
    for (int i = 0; i < int(on * kRate); ++i)
        s.insert(s.end(), {float(amplitude * std::sin(i * 0.7)), 0.0f});
    s.insert(s.end(), size_t(2 * off * kRate), 0.0f);
    return s;
}

// Syllables: `count` times a tone for `on` seconds then a pause of `off`
// seconds at a tenth of the amplitude (20 dB down), as a quiet voice rises
// and falls.
std::vector<float> syllables(double amplitude, double on, double off, int count)
{
    std::vector<float> s;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < int(on * kRate); ++i)
            s.insert(s.end(), {float(amplitude * std::sin(i * 0.7)), 0.0f});
        for (int i = 0; i < int(off * kRate); ++i)
            s.insert(s.end(), {float(0.1 * amplitude * std::sin(i * 0.7)), 0.0f});
    }
    return s;
}

} // namespace

TEST(Levels, VoicedTimeAndTheLongestQuietStretch)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        double peakDb, voiced, quiet;
        bool silent;
    } cases[] = {
        {"digital silence", burst(0, 0, 3), -INFINITY, 0, 3, true},
        {"-60 dBFS hiss level", burst(0.0014, 3, 0), -57.1, 0, 3, true},
        {"speech-loud tone, then a pause", burst(0.5, 1, 2), -6.0, 1, 2, false},
        {"a moment only", burst(0.5, 0.2, 2.8), -6.0, 0.2, 2.8, true},
        // Below -48 dBFS only what rises over its own floor is a voice.
        {"-50 dBFS level hiss", burst(0.0045, 3, 0), -46.9, 0, 3, true},
        // (the first syllable, with nothing quieter before it, is not heard)
        {"quiet syllables, -57 dBFS", syllables(0.002, 0.2, 0.1, 10), -54.0, 1.8, 0.3, false},
        {"syllables under the quietest voice", syllables(0.0008, 0.2, 0.1, 10), -61.9, 0, 3, true},
    };
    for (const Case& c : cases) {
        LevelMeter m(2, kRate);
        m.addInterleaved(c.samples.data(), c.samples.size() / 2);
        const LevelStats s = m.stats();
        EXPECT_NEAR(s.seconds, 3.0, 1e-9) << c.name;
        if (std::isinf(c.peakDb))
            EXPECT_TRUE(std::isinf(s.peakDbfs)) << c.name;
        else
            EXPECT_NEAR(s.peakDbfs, c.peakDb, 0.2) << c.name;
        EXPECT_NEAR(s.voicedSeconds, c.voiced, 0.051) << c.name;
        EXPECT_NEAR(s.longestQuietSeconds, c.quiet, 0.051) << c.name;
        EXPECT_EQ(isSilent(s), c.silent) << c.name;
    }
}

// However the blocks are cut and laid out, the figures are the same.
TEST(Levels, BlocksOfAnySizeAndLayoutGiveTheSameFigures)
{
    const std::vector<float> s = burst(0.3, 1.23, 0.77);
    const size_t frames = s.size() / 2;
    LevelMeter whole(2, kRate);
    whole.addInterleaved(s.data(), frames);

    LevelMeter pieces(2, kRate);
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = s[2 * i];
        right[i] = s[2 * i + 1];
    }
    for (size_t at = 0; at < frames; at += 37) {
        const size_t n = std::min<size_t>(37, frames - at);
        const float* planes[] = {left.data() + at, right.data() + at};
        pieces.addPlanar(planes, n);
    }
    const LevelStats a = whole.stats(), b = pieces.stats();
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_DOUBLE_EQ(a.peakDbfs, b.peakDbfs);
    EXPECT_DOUBLE_EQ(a.voicedSeconds, b.voicedSeconds);
    EXPECT_DOUBLE_EQ(a.longestQuietSeconds, b.longestQuietSeconds);
    // Asking in the middle changes nothing for the blocks that follow.
    LevelMeter asked(2, kRate);
    asked.addInterleaved(s.data(), 1000);
    (void)asked.stats();
    asked.addInterleaved(s.data() + 2000, frames - 1000);
    EXPECT_DOUBLE_EQ(asked.stats().voicedSeconds, a.voicedSeconds);
}
