// The encoder process without any sound device: how it is found, what it is
// given, and how it ends. Uses stand-in encoder scripts where the point is the
// process handling, and the real oggenc where the point is the WAV stream.
#include "audio/encoder.h"

#include "audiotesting.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace audio;
using namespace audiotest;
using namespace std::chrono_literals;

namespace {

// Runs the test body with the working directory switched to `dir`.
class InDir {
public:
    explicit InDir(const std::string& dir)
        : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDir() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

class EnvVar {
public:
    EnvVar(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* v = std::getenv(name))
            old_ = v, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvVar()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

std::unique_ptr<EncoderProcess> startOrFail(const EncoderArgs& args)
{
    int error = -1;
    auto p = EncoderProcess::start(args, error);
    EXPECT_TRUE(p) << "start failed with " << error;
    EXPECT_EQ(error, BASS_OK);
    return p;
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

} // namespace

TEST(FindProgram, WorkingDirectoryComesBeforePath)
{
    ScratchDir cwd, bin;
    writeFile(cwd / "enc", "#!/bin/sh\n", true);
    writeFile(bin / "enc", "#!/bin/sh\n", true);
    writeFile(bin / "other", "#!/bin/sh\n", true);
    writeFile(cwd / "plain", "not executable");
    writeFile(bin / "plain", "#!/bin/sh\n", true);
    InDir in(cwd.path());
    EnvVar path("PATH", "/nonexistent:" + bin.path());

    EXPECT_EQ(findProgram("enc"), "./enc");
    EXPECT_EQ(findProgram("other"), bin / "other");
    // A file that is there but cannot be run is passed over.
    EXPECT_EQ(findProgram("plain"), bin / "plain");
    EXPECT_EQ(findProgram("missing"), "");
    EXPECT_EQ(findProgram(bin / "other"), bin / "other");
    EXPECT_EQ(findProgram(cwd / "plain"), "");
    EXPECT_EQ(findProgram(""), "");
}

TEST(WavHeader, SaysUnknownLengthSoTheEncoderReadsToTheEnd)
{
    const auto h = wavHeader(44100, 2, 16);
    ASSERT_EQ(h.size(), 44u);
    const std::string s(h.begin(), h.end());
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(s.substr(36, 4), "data");
    auto u32 = [&](size_t at) {
        return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24;
    };
    auto u16 = [&](size_t at) { return unsigned(h[at]) | unsigned(h[at + 1]) << 8; };
    EXPECT_EQ(u32(4), 0xFFFFFFFFu);
    EXPECT_EQ(u32(40), 0xFFFFFFFFu);
    EXPECT_EQ(u16(20), 1u); // PCM
    EXPECT_EQ(u16(22), 2u); // channels
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u16(32), 4u);
    EXPECT_EQ(u16(34), 16u);
}

// The output path is one argument whatever it holds; nothing is re-parsed by a
// shell; the input carries exactly what was written.
TEST(EncoderProcess, GetsItsArgumentsAndInputExactly)
{
    ScratchDir dir;
    writeFile(dir / "fakeenc",
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZULT_ARGS_OUT\"\n"
              "cat > \"$ZULT_DATA_OUT\"\n",
              true);
    EnvVar a("ZULT_ARGS_OUT", dir / "args.txt");
    EnvVar d("ZULT_DATA_OUT", dir / "data.bin");
    InDir in(dir.path());
    const std::string tricky = "./Answer_20.12 2026/0042 \"x\" $(touch pwned) `id`; 'q' \\ Ответ 19.ogg";
    auto p = startOrFail({"fakeenc", "-o", tricky, "-"});
    ASSERT_TRUE(p);
    const std::string data = "RIFF....some bytes\0\xff with a NUL";
    ASSERT_TRUE(p->write(data.data(), data.size(), 1s));
    EXPECT_TRUE(p->active());
    EXPECT_TRUE(p->finish(5s));
    EXPECT_FALSE(p->active());
    EXPECT_EQ(readFile(dir / "args.txt"), "-o\n" + tricky + "\n-\n");
    EXPECT_EQ(readFile(dir / "data.bin"), data);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// What the station's process state must not pass on to the encoder: ignored
// SIGPIPE, blocked signals, descriptors of its own.
TEST(EncoderProcess, StartsWithCleanSignalsAndOnlyTheStandardDescriptors)
{
    ScratchDir dir;
    writeFile(dir / "probe",
              "#!/bin/sh\n"
              // grep reports its own state, which it got from the
              // shell as the shell got it (not the shell's, which blocks
              // signals for a moment whenever it forks).
              "grep -E '^Sig(Ign|Blk)' /proc/self/status > \"$ZULT_PROBE_OUT\"\n"
              "ls /proc/$$/fd >> \"$ZULT_PROBE_OUT\"\n"
              "cat > /dev/null\n",
              true);
    EnvVar o("ZULT_PROBE_OUT", dir / "probe.txt");
    // A descriptor someone opened without O_CLOEXEC, and signals the station
    // itself ignores or blocks.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);

    auto p = startOrFail({dir / "probe"});
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGPIPE, oldPipe);
    ::close(stray);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->finish(5s));

    const std::string probe = readFile(dir / "probe.txt");
    std::istringstream lines(probe);
    std::string line;
    std::set<int> fds;
    unsigned long long ignored = ~0ull, blocked = ~0ull;
    while (std::getline(lines, line)) {
        if (line.rfind("SigIgn:", 0) == 0)
            ignored = std::stoull(line.substr(7), nullptr, 16);
        else if (line.rfind("SigBlk:", 0) == 0)
            blocked = std::stoull(line.substr(7), nullptr, 16);
        else if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            fds.insert(std::stoi(line));
    }
    auto bit = [](int sig) { return 1ull << (sig - 1); };
    EXPECT_EQ(ignored & (bit(SIGPIPE) | bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP)), 0u) << probe;
    EXPECT_EQ(blocked, 0u) << probe;
    EXPECT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << probe;
    // The shell reading the script holds a descriptor or two of its own (10
    // and up); nothing of this process's may be there.
    EXPECT_EQ(fds.count(stray), 0u) << probe;
    for (int fd = 3; fd <= 9; ++fd)
        EXPECT_EQ(fds.count(fd), 0u) << probe;
}

// Started from a process whose standard input is closed, the new pipe end may
// itself be descriptor 0; the encoder must still read from the pipe.
TEST(EncoderProcess, WorksWhenTheStationHasNoStandardInput)
{
    ScratchDir dir;
    writeFile(dir / "fakeenc", "#!/bin/sh\ncat > \"$ZULT_DATA_OUT\"\n", true);
    EnvVar d("ZULT_DATA_OUT", dir / "data.bin");
    const int saved = ::dup(0);
    ::close(0);
    int error = -1;
    auto p = EncoderProcess::start({dir / "fakeenc"}, error);
    ::dup2(saved, 0);
    ::close(saved);
    ASSERT_TRUE(p) << error;
    ASSERT_TRUE(p->write("abc", 3, 1s));
    EXPECT_TRUE(p->finish(5s));
    EXPECT_EQ(readFile(dir / "data.bin"), "abc");
}

TEST(EncoderProcess, MissingProgramFailsWithFileOpenAndStartsNothing)
{
    ScratchDir dir;
    InDir in(dir.path());
    EnvVar path("PATH", dir.path());
    const int fds = openFdCount();
    const int children = childCount();
    for (const char* name : {"oggenc", "oggenc.exe", "./oggenc", "/nonexistent/oggenc"}) {
        int error = BASS_OK;
        EXPECT_FALSE(EncoderProcess::start({name, "-o", "x.ogg", "-"}, error)) << name;
        EXPECT_EQ(error, BASS_ERROR_FILEOPEN) << name;
    }
    int error = BASS_OK;
    EXPECT_FALSE(EncoderProcess::start({}, error));
    EXPECT_EQ(error, BASS_ERROR_ILLPARAM);
    EXPECT_EQ(openFdCount(), fds);
    EXPECT_EQ(childCount(), children);
}

TEST(EncoderProcess, WindowsNameFindsTheEncoder)
{
    ScratchDir dir;
    writeFile(dir / "oggenc", "#!/bin/sh\nexit 0\n", true); // PATH has no tools
    InDir in(dir.path());
    EnvVar path("PATH", "/nonexistent");
    auto p = startOrFail({"oggenc.exe", "-o", "x.ogg", "-"});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->finish(5s));
}

// How the process ends decides whether its file can be trusted.
TEST(EncoderProcess, FinishReportsHowTheProcessEnded)
{
    struct Case {
        const char* what;
        const char* script;
        bool ok;
    } cases[] = {
        {"reads to the end and exits 0", "cat > /dev/null\nexit 0", true},
        {"reads to the end and fails", "cat > /dev/null\nexit 3", false},
        {"dies on a signal", "cat > /dev/null\nkill -9 $$", false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "enc", std::string("#!/bin/sh\n") + c.script + "\n", true);
        auto p = startOrFail({dir / "enc"});
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->write("data", 4, 1s)) << c.what;
        const pid_t pid = p->pid();
        EXPECT_EQ(p->finish(5s), c.ok) << c.what;
        EXPECT_TRUE(processGone(pid)) << c.what << ": not reaped";
        EXPECT_EQ(p->finish(5s), c.ok) << c.what << ": a second finish changes nothing";
    }
}

TEST(EncoderProcess, HungEncoderIsKilledAfterTheBoundAndReportedAsFailed)
{
    ScratchDir dir;
    // Ignores its input and never exits by itself.
    writeFile(dir / "enc", "#!/bin/sh\nexec sleep 60\n", true);
    auto p = startOrFail({dir / "enc"});
    ASSERT_TRUE(p);
    const pid_t pid = p->pid();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(p->finish(300ms));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(processGone(pid));
}

// An encoder that exits early turns the next writes into a failure, not into
// a SIGPIPE that would kill the station.
TEST(EncoderProcess, EncoderGoneMakesWritesFailAndItInactive)
{
    ScratchDir dir;
    writeFile(dir / "enc", "#!/bin/sh\nexit 0\n", true);
    auto p = startOrFail({dir / "enc"});
    ASSERT_TRUE(p);
    // Wait for it to exit, without reaping it.
    siginfo_t info{};
    ::waitid(P_PID, id_t(p->pid()), &info, WEXITED | WNOWAIT);
    std::vector<char> block(17640, 1);
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i)
        failed = !p->write(block.data(), block.size(), 1s);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(p->active());
    EXPECT_FALSE(p->finish(5s));
}

TEST(EncoderProcess, NothingLeftOpenOrRunningAfterManyEncoders)
{
    ScratchDir dir;
    writeFile(dir / "enc", "#!/bin/sh\ncat > /dev/null\n", true);
    const int fds = openFdCount();
    const int children = childCount();
    for (int i = 0; i < 20; ++i) {
        auto p = startOrFail({dir / "enc"});
        ASSERT_TRUE(p);
        p->write("x", 1, 1s);
        if (i % 2) {
            EXPECT_TRUE(p->finish(5s));
        } // else the destructor finishes it
    }
    EXPECT_EQ(openFdCount(), fds);
    EXPECT_EQ(childCount(), children);
}

// The real oggenc reads the WAV stream with its "unknown" length to the end:
// every frame fed comes back out, and the channels stay apart.
TEST(EncoderProcess, RealOggencEncodesTheWholeStream)
{
    if (findProgram("oggenc").empty())
        GTEST_FAIL() << "oggenc is not installed (scripts/install-deps.sh installs vorbis-tools)";
    ScratchDir dir;
    const std::string out = dir / "two tone ответ.ogg";
    auto p = startOrFail({"oggenc", "-o", out, "-"});
    ASSERT_TRUE(p);
    const auto h = wavHeader(44100, 2, 16);
    ASSERT_TRUE(p->write(h.data(), h.size(), 5s));
    const size_t frames = 44100 * 3 / 2 + 123; // not a whole number of blocks
    const auto pcm = twoTone(frames, 440, 880);
    for (size_t at = 0; at < pcm.size();) {
        const size_t n = std::min<size_t>(8820, pcm.size() - at);
        ASSERT_TRUE(p->write(pcm.data() + at, n * 2, 5s));
        at += n;
    }
    ASSERT_TRUE(p->finish(10s));
    Pcm got;
    ASSERT_TRUE(decodeOgg(out, got));
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.rate, 44100);
    EXPECT_EQ(got.frames(), frames);
    const size_t n = got.frames();
    EXPECT_GT(tonePower(got.samples, 2, 0, 440, 44100, 0, n), 100 * tonePower(got.samples, 2, 0, 880, 44100, 0, n));
    EXPECT_GT(tonePower(got.samples, 2, 1, 880, 44100, 0, n), 100 * tonePower(got.samples, 2, 1, 440, 44100, 0, n));
}

// Why an encoder failed decides the organiser's message: what it said and the
// state of the folder it writes into, each against a real folder.
TEST(EncoderFailure, IsClassifiedByWhatTheEncoderSaidAndTheFolder)
{
    ScratchDir dir;
    writeFile(dir / "in the way", "a file where a folder should be");
    const std::string longName(300, 'x');
    const std::string cyrillic200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i)
            s += "я";
        return s;
    }();
    struct Case {
        const char* what;
        std::string said;
        std::string path;
        RecordingFault fault;
    } cases[] = {
        {"killed", "[ 12.5%] [ 0m01s remaining] |", dir / "a.ogg", RecordingFault::EncoderFailed},
        {"crashed with a message", "Segmentation fault", dir / "a.ogg", RecordingFault::EncoderFailed},
        {"disk full, as it says", "Failed writing data to output stream\nNo space left on device", dir / "a.ogg",
         RecordingFault::DiskFull},
        {"read-only, as it says", "ERROR: Cannot open output file \"a.ogg\": Read-only file system", dir / "a.ogg",
         RecordingFault::FolderNotWritable},
        {"folder cannot be made", "ERROR: Could not create required subdirectories for output filename",
         dir / "in the way/a.ogg", RecordingFault::FolderNotMade},
        {"a file in the folder's place, encoder silent", "", dir / "in the way/a.ogg", RecordingFault::FolderNotMade},
        {"name too long, as it says", "ERROR: Cannot open output file: File name too long", dir / "b.ogg",
         RecordingFault::NameTooLong},
        {"name too long, encoder silent", "", dir / (longName + ".ogg"), RecordingFault::NameTooLong},
        {"folder of 200 Cyrillic letters", "", dir / (cyrillic200 + "/0042_19.ogg"), RecordingFault::NameTooLong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyEncoderFailure(c.said, c.path), c.fault) << c.what;
}

// The file system's own state, on real small and read-only mounts (root only,
// as in CI): a full disk or a read-only folder is named even when the encoder
// said nothing about it.
TEST(EncoderFailure, NamesAFullDiskAndAReadOnlyFolderByTheirState)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    ScratchDir dir;
    const std::string mnt = dir / "mnt";
    std::filesystem::create_directory(mnt);
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=1m tmpfs '" + mnt + "'").c_str()), 0);
    struct Unmount {
        std::string at;
        ~Unmount() { std::system(("umount '" + at + "'").c_str()); }
    } unmount{mnt};
    std::system(("dd if=/dev/zero of='" + mnt + "/filler' bs=64k 2>/dev/null").c_str());
    EXPECT_EQ(classifyEncoderFailure("Failed writing data to output stream", mnt + "/a.ogg"), RecordingFault::DiskFull);
    std::filesystem::remove(mnt + "/filler");
    EXPECT_EQ(classifyEncoderFailure("", mnt + "/a.ogg"), RecordingFault::EncoderFailed) << "room again";
    ASSERT_EQ(std::system(("mount -o remount,ro '" + mnt + "'").c_str()), 0);
    EXPECT_EQ(classifyEncoderFailure("", mnt + "/a.ogg"), RecordingFault::FolderNotWritable);
}

// The encoder's error output is kept, not shown, and read back.
TEST(EncoderProcess, KeepsWhatTheEncoderSaysOnItsErrorOutput)
{
    ScratchDir dir;
    writeFile(dir / "enc",
              "#!/bin/sh\ncat > /dev/null\necho 'ERROR: Cannot open output file: Read-only file system' >&2\nexit 1\n",
              true);
    auto p = startOrFail({dir / "enc"});
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->finish(5s));
    EXPECT_NE(p->errorOutput().find("Read-only file system"), std::string::npos) << p->errorOutput();
}
