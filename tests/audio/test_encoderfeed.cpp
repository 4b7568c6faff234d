// The encoder feed on its own, with the real oggenc: the test stands in for
// the recording (it appends a two-tone signal at four times real-time pace
// and ends the sound) and does to the encoder what each fault would. Every
// case checks what the file plays against what was appended. Its waits are
// shortened, so the whole table takes seconds.
#include "audio/encoderfeed.h"

#include "audiotesting.h"

#include <csignal>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

const audio::EncoderFeedTimes kTimes{
    .finishPatience = 400ms,
    .rescuePatience = 1500ms,
    .attachPatience = 2000ms,
    .startPatience = 1000ms,
    .pollStep = 20ms,
    .attachAfterEnd = 100ms,
    .syncEvery = 100ms,
    .maxReplacements = 3,
};

enum class Fault {
    None,
    KilledOnce,
    KilledAgainAndAgain,     // more often than there are replacements
    ReplacementWillNotStart, // its program is gone by then
    StalledThenResumed,
    HungAtTheStop,
    HungAtTheStopAndItsRescueToo,
    FolderNotMade, // a plain file where the file's folder should be
    NotThere,      // no such encoder
};

enum class File {
    Whole,   // plays exactly what was appended
    Longest, // less, and the outcome says how much less
    None,
};

struct Case {
    const char* name;
    Fault fault;
    bool fileOk;
    audio::RecordingFault said;
    int replacements;
    File file;
};

const Case kCases[] = {
    {"NoFault", Fault::None, true, audio::RecordingFault::None, 0, File::Whole},
    {"KilledOnce", Fault::KilledOnce, true, audio::RecordingFault::None, 1, File::Whole},
    {"KilledAgainAndAgain", Fault::KilledAgainAndAgain, false, audio::RecordingFault::EncoderFailed, 3, File::Longest},
    {"ReplacementWillNotStart", Fault::ReplacementWillNotStart, false, audio::RecordingFault::EncoderFailed, 0,
     File::Longest},
    {"StalledThenResumed", Fault::StalledThenResumed, true, audio::RecordingFault::None, 0, File::Whole},
    {"HungAtTheStop", Fault::HungAtTheStop, true, audio::RecordingFault::None, 1, File::Whole},
    {"HungAtTheStopAndItsRescueToo", Fault::HungAtTheStopAndItsRescueToo, false, audio::RecordingFault::EncoderFailed,
     1, File::Longest},
    {"FolderNotMade", Fault::FolderNotMade, false, audio::RecordingFault::FolderNotMade, 0, File::None},
    {"NotThere", Fault::NotThere, true, audio::RecordingFault::None, 0, File::None},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EncoderFeedFaults : public ::testing::TestWithParam<Case> { };

constexpr size_t kBlockFrames = 4410; // 0.1 s
constexpr int kBlocks = 40;

TEST_P(EncoderFeedFaults, TheFileHoldsWhatWasAppendedOrSaysWhatItLacks)
{
    const Case& c = GetParam();
    ScratchDir dir("zult-feed");
    std::string path = dir / "0042_19.ogg";
    std::string encoder = "oggenc";
    // A stand-in that is the real encoder, except when the marker is there:
    // then it stops itself before it starts (a hung rescue).
    if (c.fault == Fault::ReplacementWillNotStart || c.fault == Fault::HungAtTheStopAndItsRescueToo) {
        encoder = dir / "enc";
        writeFile(encoder, "#!/bin/sh\n[ -e '" + dir / "hang" + "' ] && kill -STOP $$\nexec oggenc \"$@\"\n", true);
    }
    if (c.fault == Fault::FolderNotMade) {
        writeFile(dir / "0042", "in the way");
        path = dir / "0042/0042_19.ogg";
    }
    if (c.fault == Fault::NotThere)
        encoder = dir / "no-such-encoder";

    audio::EncoderFeed feed(44100, 2, kTimes);
    std::promise<audio::EncoderFeed::Result> done;
    auto result = done.get_future();
    feed.run([&](const audio::EncoderFeed::Result& r) { done.set_value(r); });
    const int attached = feed.attach({encoder, "-o", path, "-"});
    if (c.fault == Fault::NotThere) {
        EXPECT_EQ(attached, BASS_ERROR_FILEOPEN);
    } else {
        ASSERT_EQ(attached, BASS_OK);
    }

    const std::vector<int16_t> tone = twoTone(kBlockFrames * kBlocks, 440, 880);
    pid_t stalled = -1, killed = -1;
    for (int b = 0; b < kBlocks; ++b) {
        const bool killNow = (c.fault == Fault::KilledOnce && b == 15) ||
                             (c.fault == Fault::ReplacementWillNotStart && b == 15) ||
                             (c.fault == Fault::KilledAgainAndAgain && b > 0 && b % 8 == 0);
        if (killNow) {
            if (c.fault == Fault::ReplacementWillNotStart)
                std::filesystem::remove(encoder);
            // The feed hears of a death as it goes on writing: the one killed
            // before has been replaced by now, and caught up with the sound.
            ASSERT_TRUE(waitFor([&] { return feed.pid() > 0 && feed.pid() != killed; }, 2s)) << b;
            killed = feed.pid();
            ASSERT_EQ(::kill(killed, SIGKILL), 0);
        }
        if (c.fault == Fault::HungAtTheStopAndItsRescueToo && b == 5) // the first one runs by now
            writeFile(dir / "hang", "");
        if (c.fault == Fault::StalledThenResumed && b == 5) {
            stalled = feed.pid();
            ASSERT_EQ(::kill(stalled, SIGSTOP), 0);
        }
        if (c.fault == Fault::StalledThenResumed && b == 30) {
            ASSERT_EQ(::kill(stalled, SIGCONT), 0);
        }
        ASSERT_TRUE(feed.append(reinterpret_cast<const uint8_t*>(tone.data() + size_t(b) * kBlockFrames * 2),
                                kBlockFrames * 4));
        std::this_thread::sleep_for(25ms);
    }
    if (c.fault == Fault::HungAtTheStop || c.fault == Fault::HungAtTheStopAndItsRescueToo) {
        ASSERT_EQ(::kill(feed.pid(), SIGSTOP), 0);
    }
    const auto endedAt = std::chrono::steady_clock::now();
    feed.endOfSound();
    ASSERT_EQ(result.wait_for(kTimes.finishPatience + kTimes.rescuePatience + 2s), std::future_status::ready)
        << "no outcome within the bound";
    const auto took = std::chrono::steady_clock::now() - endedAt;
    const audio::EncoderFeed::Result r = result.get();

    EXPECT_EQ(r.outcome.fileOk, c.fileOk);
    EXPECT_EQ(r.outcome.fault, c.said);
    EXPECT_EQ(feed.replacements(), c.replacements);
    if (c.fault == Fault::HungAtTheStop) {
        EXPECT_GE(took, kTimes.finishPatience) << "the encoder had its patience";
    }
    const std::uint64_t appended = kBlockFrames * kBlocks;
    Pcm got;
    switch (c.file) {
    case File::Whole:
        ASSERT_TRUE(decodeOgg(path, got));
        EXPECT_EQ(got.frames(), appended);
        EXPECT_EQ(r.framesNotInFile, 0u);
        break;
    case File::Longest:
        ASSERT_TRUE(decodeOgg(path, got));
        EXPECT_GT(got.frames(), 0u);
        EXPECT_LT(got.frames(), appended);
        EXPECT_EQ(r.framesNotInFile, appended - got.frames()) << "what the store held beyond the file";
        break;
    case File::None:
        EXPECT_FALSE(std::filesystem::exists(path));
        break;
    }
    // The last replacement's file, not an earlier one's (a killed encoder
    // loses the page it was making: about a second of this signal).
    if (c.fault == Fault::KilledAgainAndAgain) {
        EXPECT_GT(got.frames(), 16 * kBlockFrames);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_TRUE(waitFor([] { return childCount() == 0; }, 2s)) << "an encoder left running";
}

INSTANTIATE_TEST_SUITE_P(EncoderFeed, EncoderFeedFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
