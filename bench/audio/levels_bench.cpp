// The cost of the levels per block of a recording, the silence verdict's
// share of the recording thread's work (and of zult-answers' decoding): the
// verdict's levels with their high-pass beside the same levels without it,
// and the meter's pass over one device block. Blocks of 0.1 s of 44.1 kHz
// stereo, 16-bit as the recorder hands them on and float as a decoder gives
// them; the signal is noise over hum, so no branch is favoured. One
// iteration is one block: its time per 0.1 s of audio, times ten per second.
#include "audio/levels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kBlockFrames = kRate / 10;

std::vector<float> signal()
{
    std::mt19937 rng(5);
    std::normal_distribution<double> n(0.0, 0.05);
    std::vector<float> s(kBlockFrames * kChannels * 10);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = float(n(rng) + 0.03 * std::sin(2 * M_PI * 50 * double(i / kChannels) / kRate));
    return s;
}

std::vector<std::int16_t> signal16()
{
    std::vector<std::int16_t> s;
    for (float v : signal())
        s.push_back(std::int16_t(std::lround(v * 32767.0)));
    return s;
}

levels::Thresholds withHighPass(bool on)
{
    levels::Thresholds t;
    if (!on)
        t.highPassHz = 0;
    return t;
}

// Argument: 1 with the high-pass (the verdict now), 0 without (as before).
void BM_VerdictLevels16(benchmark::State& state)
{
    const std::vector<std::int16_t> s = signal16();
    levels::LevelMeter meter(kChannels, kRate, withHighPass(state.range(0) != 0));
    std::size_t at = 0;
    for (auto _ : state) {
        meter.addInterleaved16(s.data() + at * kChannels, kBlockFrames);
        at = (at + kBlockFrames) % (s.size() / kChannels);
        benchmark::DoNotOptimize(meter.stats());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kBlockFrames));
}
BENCHMARK(BM_VerdictLevels16)->Arg(0)->Arg(1);

void BM_VerdictLevelsPlanar(benchmark::State& state)
{
    const std::vector<float> s = signal();
    std::vector<float> left(s.size() / 2), right(s.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = s[2 * i];
        right[i] = s[2 * i + 1];
    }
    levels::LevelMeter meter(kChannels, kRate, withHighPass(state.range(0) != 0));
    std::size_t at = 0;
    for (auto _ : state) {
        const float* planes[] = {left.data() + at, right.data() + at};
        meter.addPlanar(planes, kBlockFrames);
        at = (at + kBlockFrames) % left.size();
        benchmark::DoNotOptimize(meter.stats());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kBlockFrames));
}
BENCHMARK(BM_VerdictLevelsPlanar)->Arg(0)->Arg(1);

// The meter's pass over one device block, for scale.
void BM_MeterBlock16(benchmark::State& state)
{
    const std::vector<std::int16_t> s = signal16();
    for (auto _ : state)
        benchmark::DoNotOptimize(levels::measureBlock16(s.data(), kBlockFrames, kChannels, kRate));
    state.SetItemsProcessed(state.iterations() * std::int64_t(kBlockFrames));
}
BENCHMARK(BM_MeterBlock16);

} // namespace

BENCHMARK_MAIN();
