#include "levels/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace levels;

namespace {

constexpr int kRate = 1000; // 50 frames a window
// The tone's step per frame: about 400 Hz at kRate, above the high-pass.
constexpr double kStep = 2.5;

// A stereo block: a tone of the given amplitude on the left channel only
// for `on` seconds, then nothing for `off` seconds.
std::vector<float> burst(double amplitude, double on, double off)
{
    std::vector<float> s;
    for (int i = 0; i < int(on * kRate); ++i)
        s.insert(s.end(), {float(amplitude * std::sin(i * kStep)), 0.0f});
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
            s.insert(s.end(), {float(amplitude * std::sin(i * kStep)), 0.0f});
        for (int i = 0; i < int(off * kRate); ++i)
            s.insert(s.end(), {float(0.1 * amplitude * std::sin(i * kStep)), 0.0f});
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

namespace {

constexpr int kLineRate = 44100;

// Three seconds of stereo: a DC offset plus sines (frequency, RMS in dBFS).
std::vector<float> line(double offset, const std::vector<std::pair<double, double>>& tones)
{
    std::vector<float> s(size_t(3 * kLineRate) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        double v = offset;
        for (auto [hz, db] : tones)
            v += std::sqrt(2.0) * std::pow(10.0, db / 20.0) * std::sin(2 * M_PI * hz * double(i) / kLineRate);
        s[2 * i] = s[2 * i + 1] = float(v);
    }
    return s;
}

} // namespace

// The levels hear the speech band: the line's offset and its mains hum with
// the low harmonics are gone before them, a steady tone in the band stays.
TEST(Levels, TheHighPassTakesTheLineAndLeavesTheSpeechBand)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool silent;
    } cases[] = {
        {"DC offset, -34 dBFS", line(0.02, {}), true},
        {"DC offset, -20 dBFS, negative", line(-0.1, {}), true},
        {"hum 50 Hz, -30 dBFS", line(0, {{50, -30}}), true},
        {"hum 60 Hz, -30 dBFS", line(0, {{60, -30}}), true},
        {"hum 50 Hz with its 3rd harmonic, both -30 dBFS", line(0, {{50, -30}, {150, -30}}), true},
        {"hum 60 Hz with its 3rd harmonic, both -30 dBFS, over an offset", line(0.05, {{60, -30}, {180, -30}}),
         true},
        {"440 Hz tone, -45 dBFS", line(0, {{440, -45}}), false},
        {"880 Hz tone, -45 dBFS", line(0, {{880, -45}}), false},
        {"1 kHz tone, -45 dBFS, over hum and an offset", line(0.02, {{1000, -45}, {50, -30}, {150, -35}}), false},
    };
    for (const Case& c : cases) {
        LevelMeter m(2, kLineRate);
        m.addInterleaved(c.samples.data(), c.samples.size() / 2);
        const LevelStats s = m.stats();
        EXPECT_EQ(isSilent(s), c.silent) << c.name;
        EXPECT_NEAR(s.voicedSeconds, c.silent ? 0.0 : 3.0, 1e-9) << c.name;
        // What passes keeps its level; what is taken stays far below any voice.
        Thresholds strict;
        strict.voiceDbfs = c.silent ? -60 : -45.5;
        LevelMeter measured(2, kLineRate, strict);
        measured.addInterleaved(c.samples.data(), c.samples.size() / 2);
        EXPECT_EQ(isSilent(measured.stats()), c.silent) << c.name;
        // The peak is the input's, offset and hum included.
        float peak = 0;
        for (float v : c.samples)
            peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(s.peakDbfs, amplitudeDbfs(peak), 1e-3) << c.name;
    }
    // A mono file and a third channel take the same filter.
    for (int channels : {1, 3}) {
        const std::vector<float> stereoHum = line(0.02, {{50, -30}, {150, -30}});
        const std::vector<float> stereoTone = line(0, {{440, -45}});
        std::vector<float> hum, tone;
        for (size_t i = 0; i < stereoHum.size(); i += 2)
            for (int c = 0; c < channels; ++c) {
                hum.push_back(stereoHum[i]);
                tone.push_back(c == channels - 1 ? stereoTone[i] : 0.0f);
            }
        LevelMeter humMeter(channels, kLineRate), toneMeter(channels, kLineRate);
        humMeter.addInterleaved(hum.data(), hum.size() / size_t(channels));
        toneMeter.addInterleaved(tone.data(), tone.size() / size_t(channels));
        EXPECT_TRUE(isSilent(humMeter.stats())) << channels;
        EXPECT_NEAR(toneMeter.stats().voicedSeconds, 3.0, 1e-9) << channels;
    }
    // Without the high-pass the same hum reads as a voice.
    Thresholds none;
    none.highPassHz = 0;
    LevelMeter unfiltered(2, kLineRate, none);
    const std::vector<float> hum = line(0, {{50, -40}, {150, -35}});
    unfiltered.addInterleaved(hum.data(), hum.size() / 2);
    EXPECT_FALSE(isSilent(unfiltered.stats()));
}

// What a meter shows of a block of 75 ms at 44.1 kHz: the sound as loud as
// it was where it is still sounding at the block's end, fallen back at the
// meter's rate from where it ended inside the block.
TEST(Levels, ABlocksMeterLevelFallsBackFromWhereItsSoundEnded)
{
    constexpr int kRate44 = 44100;
    constexpr int kFrames = 3307;              // 75 ms
    const double toneDb = 20 * std::log10(0.25 / std::sqrt(2.0)); // a -12 dBFS sine
    struct Case {
        const char* name;
        int toneFrom, toneTo; // frames
        double expectDb;      // below the tone's level; -inf: none
    } cases[] = {
        {"tone throughout", 0, kFrames, 0},
        {"ends 35 ms before the end", 0, 1764, -30 * (kFrames - 1764) / double(kRate44)},
        {"ends 65 ms before the end", 0, 441, -30 * (kFrames - 441) / double(kRate44)},
        {"begins 5 ms before the end", kFrames - 220, kFrames, 0},
        {"digital silence", 0, 0, -INFINITY},
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> s(size_t(kFrames) * 2, 0);
        for (int i = c.toneFrom; i < c.toneTo; ++i)
            s[2 * size_t(i)] = s[2 * size_t(i) + 1] =
                std::int16_t(std::lround(0.25 * 32767 * std::sin(2 * M_PI * 1000 * i / double(kRate44))));
        const BlockLevels b = measureBlock16(s.data(), kFrames, 2, kRate44);
        if (std::isinf(c.expectDb))
            EXPECT_TRUE(std::isinf(b.fastRmsDbfs())) << c.name;
        else
            EXPECT_NEAR(b.fastRmsDbfs() - toneDb, c.expectDb, 0.3) << c.name;
    }
}
