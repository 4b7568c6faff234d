// The silence verdict on the signals a station's microphone really gives,
// recorded through the virtual microphone with the real backend and the real
// oggenc, in the calls the station's recorder makes: what nobody said must
// be caught, what anybody said must not be. Each signal is judged twice by
// the one rule: on the blocks as the recorder handed them on, and on the
// finished file decoded again.
#include "audio/audiolib.h"
#include "levels/levels.h"
#include "audio/realbackend.h"

#include "audiotesting.h"
#include "rigclient.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;
constexpr double kSignalSeconds = 4.0;
constexpr auto kRecordFor = 3s;

using Stereo = std::vector<float>; // interleaved, full scale 1.0

double dbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

Stereo silence() { return Stereo(size_t(kSignalSeconds * kRate) * 2, 0.0f); }

// White noise of the given RMS level on both channels.
Stereo hiss(double rmsDbfs, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, dbToAmplitude(rmsDbfs));
    Stereo s = silence();
    for (float& v : s)
        v = float(n(rng));
    return s;
}

// Room-like noise: white noise through a one-pole low-pass, so most of it
// lies below 1 kHz as in a quiet classroom, at the given RMS level.
Stereo roomNoise(double rmsDbfs)
{
    Stereo s = hiss(0, 7);
    double y[2] = {};
    const double a = std::exp(-2 * M_PI * 500.0 / kRate);
    double sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double& yc = y[i % 2];
        yc = a * yc + (1 - a) * s[i];
        s[i] = float(yc);
        sum += yc * yc;
    }
    const double gain = dbToAmplitude(rmsDbfs) / std::sqrt(sum / double(s.size()));
    for (float& v : s)
        v = float(v * gain);
    return s;
}

// Mains hum with its odd harmonics (a poorly screened cable), RMS level given.
Stereo hum(double rmsDbfs)
{
    Stereo s = silence();
    const double a = dbToAmplitude(rmsDbfs) * std::sqrt(2.0) / std::sqrt(1 + 0.25 + 0.0625);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const double t = double(i) / kRate;
        const double v = a * (std::sin(2 * M_PI * 50 * t) + 0.5 * std::sin(2 * M_PI * 150 * t) +
                              0.25 * std::sin(2 * M_PI * 250 * t));
        s[2 * i] = s[2 * i + 1] = float(v);
    }
    return s;
}

// The line without a voice on it: a DC offset (full scale 1.0) and sines
// (frequency in Hz, RMS in dBFS), the same on both channels.
Stereo line(double offset, const std::vector<std::pair<double, double>>& tones)
{
    Stereo s = silence();
    for (size_t i = 0; i < s.size() / 2; ++i) {
        double v = offset;
        for (auto [hz, db] : tones)
            v += dbToAmplitude(db) * std::sqrt(2.0) * std::sin(2 * M_PI * hz * double(i) / kRate);
        s[2 * i] = s[2 * i + 1] = float(v);
    }
    return s;
}

// A test tone: left and right of their own frequencies, RMS given.
Stereo tones(double leftHz, double rightHz, double rmsDbfs)
{
    Stereo s = silence();
    const double a = dbToAmplitude(rmsDbfs) * std::sqrt(2.0);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        s[2 * i] = float(a * std::sin(2 * M_PI * leftHz * double(i) / kRate));
        s[2 * i + 1] = float(a * std::sin(2 * M_PI * rightHz * double(i) / kRate));
    }
    return s;
}

// One cough: a burst of low-passed noise, sharp onset, 0.25 s, peak given.
Stereo cough(double peakDbfs)
{
    Stereo s = silence();
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0.0, 1.0);
    const size_t at = size_t(1.0 * kRate), len = size_t(0.25 * kRate);
    double y = 0, peak = 0;
    std::vector<double> burst(len);
    for (size_t i = 0; i < len; ++i) {
        y = 0.7 * y + 0.3 * n(rng);
        const double t = double(i) / kRate;
        burst[i] = y * std::min(1.0, t / 0.01) * std::exp(-t / 0.08);
        peak = std::max(peak, std::fabs(burst[i]));
    }
    for (size_t i = 0; i < len; ++i)
        s[2 * (at + i)] = s[2 * (at + i) + 1] = float(burst[i] / peak * dbToAmplitude(peakDbfs));
    return s;
}

// espeak-ng speaking a participant's code, normalised to the given peak,
// after 0.3 s of silence; its voice as espeak-ng's options ("-v ru" a man's
// voice, "-v ru -p 0" the same at its lowest pitch, whose first harmonics lie
// at the high-pass; "-v ru+f3" a woman's, "-v ru+whisper" a whisper).
constexpr const char* kVoice = "-v ru";
Stereo speech(const ScratchDir& dir, double peakDbfs, const char* voice = kVoice)
{
    const std::string wav = dir / "voice.wav", raw = dir / "voice.raw";
    const std::string cmd = std::string("espeak-ng ") + voice + " -w '" + wav +
                            "' 'Мой код ноль ноль четыре два' && sox '" + wav +
                            "' -r 44100 -c 2 -b 32 -e floating-point -t raw '" + raw + "' gain -n " +
                            std::to_string(peakDbfs);
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "could not make the voice: " << cmd;
        return silence();
    }
    const std::string bytes = readFile(raw);
    Stereo s = silence();
    const size_t lead = size_t(0.3 * kRate) * 2;
    const size_t n = std::min(bytes.size() / sizeof(float), s.size() - lead);
    std::memcpy(s.data() + lead, bytes.data(), n * sizeof(float));
    return s;
}

Stereo mixed(Stereo a, const Stereo& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

std::string toRaw16(const Stereo& s)
{
    std::string out(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        const auto v = int16_t(std::clamp(std::lround(double(s[i]) * 32768.0), -32768L, 32767L));
        std::memcpy(&out[i * 2], &v, 2);
    }
    return out;
}

// Silent: must be caught; Speech: anything someone could hear, which must not be.
enum class Kind { Silent, Speech };

struct Signal {
    const char* name;
    Kind kind;
    // Empty: the capture is the monitor of an idle output instead.
    std::function<Stereo(const ScratchDir&)> make;
};

const Signal kSignals[] = {
    {"DigitalSilence", Kind::Silent, [](const ScratchDir&) { return silence(); }},
    {"IdleOutputMonitor", Kind::Silent, nullptr},
    {"Hiss60", Kind::Silent, [](const ScratchDir&) { return hiss(-60); }},
    {"Hiss50", Kind::Silent, [](const ScratchDir&) { return hiss(-50); }},
    {"MainsHum", Kind::Silent, [](const ScratchDir&) { return hum(-50); }},
    {"OneCough", Kind::Silent, [](const ScratchDir&) { return cough(-12); }},
    {"Speech40", Kind::Speech, [](const ScratchDir& d) { return speech(d, -40); }},
    {"Speech30", Kind::Speech, [](const ScratchDir& d) { return speech(d, -30); }},
    {"Speech20", Kind::Speech, [](const ScratchDir& d) { return speech(d, -20); }},
    {"Speech6", Kind::Speech, [](const ScratchDir& d) { return speech(d, -6); }},
    {"Speech40OverRoom", Kind::Speech,
     [](const ScratchDir& d) { return mixed(speech(d, -40), roomNoise(-60)); }},
    {"Speech30OverRoom", Kind::Speech,
     [](const ScratchDir& d) { return mixed(speech(d, -30), roomNoise(-60)); }},
    {"Speech20OverRoom", Kind::Speech,
     [](const ScratchDir& d) { return mixed(speech(d, -20), roomNoise(-60)); }},
    {"Speech6OverRoom", Kind::Speech, [](const ScratchDir& d) { return mixed(speech(d, -6), roomNoise(-60)); }},
    {"Whisper", Kind::Speech, [](const ScratchDir& d) { return speech(d, -30, "-v ru+whisper"); }},
    // The line itself, no voice on it: mains hum with its low harmonics, as
    // a poorly screened cable or a ground loop gives it, and DC offsets.
    {"Hum50At40", Kind::Silent, [](const ScratchDir&) { return line(0, {{50, -40}}); }},
    {"Hum50At40Third35", Kind::Silent, [](const ScratchDir&) { return line(0, {{50, -40}, {150, -35}}); }},
    {"Hum60At30Third35", Kind::Silent, [](const ScratchDir&) { return line(0, {{60, -30}, {180, -35}}); }},
    {"Hum50At30Third30Fifth45", Kind::Silent,
     [](const ScratchDir&) { return line(0, {{50, -30}, {150, -30}, {250, -45}}); }},
    {"Hum60At30Third30Fifth50", Kind::Silent,
     [](const ScratchDir&) { return line(0, {{60, -30}, {180, -30}, {300, -50}}); }},
    {"DCOffset34", Kind::Silent, [](const ScratchDir&) { return line(0.02, {}); }},
    {"DCOffsetNegative20OverHiss", Kind::Silent, [](const ScratchDir&) { return mixed(line(-0.1, {}), hiss(-60)); }},
    {"DCOffsetAndHum", Kind::Silent, [](const ScratchDir&) { return line(0.03, {{50, -35}, {150, -38}}); }},
    // A voice over the same line, quiet ones included, and voices whose
    // pitch lies at the high-pass.
    {"Speech35", Kind::Speech, [](const ScratchDir& d) { return speech(d, -35); }},
    {"Speech3", Kind::Speech, [](const ScratchDir& d) { return speech(d, -3); }},
    {"LowVoice35", Kind::Speech, [](const ScratchDir& d) { return speech(d, -35, "-v ru -p 0"); }},
    {"WomansVoice35", Kind::Speech, [](const ScratchDir& d) { return speech(d, -35, "-v ru+f3"); }},
    {"Speech35OverHum50", Kind::Speech,
     [](const ScratchDir& d) { return mixed(speech(d, -35), line(0, {{50, -30}, {150, -35}})); }},
    {"Speech40OverHum60", Kind::Speech,
     [](const ScratchDir& d) { return mixed(speech(d, -40), line(0, {{60, -35}, {180, -40}})); }},
    {"LowVoice35OverHum50", Kind::Speech,
     [](const ScratchDir& d) { return mixed(speech(d, -35, "-v ru -p 0"), line(0, {{50, -30}, {150, -30}})); }},
    {"Speech35OverDCOffset", Kind::Speech, [](const ScratchDir& d) { return mixed(speech(d, -35), line(0.02, {})); }},
    {"Whisper40OverHumAndOffset", Kind::Speech,
     [](const ScratchDir& d) {
         return mixed(speech(d, -40, "-v ru+whisper"), line(-0.03, {{50, -40}, {150, -35}}));
     }},
    // A steady tone in the speech band is sound, as the rigs' test tones.
    {"Tones440And880At40", Kind::Speech, [](const ScratchDir&) { return tones(440, 880, -40); }},
    {"Tone1kAt45", Kind::Speech, [](const ScratchDir&) { return tones(1000, 1000, -45); }},
};

void PrintTo(const Signal& s, std::ostream* os) { *os << s.name; }

bool keepGoing(HRECORD h, const void*, DWORD, void*) { return BASS_Encode_IsActive(h) != 0; }

std::string figures(const levels::LevelStats& s)
{
    char b[160];
    std::snprintf(b, sizeof b, "peak %.1f dBFS, voiced %.2f s, longest quiet %.2f s of %.2f s", s.peakDbfs,
                  s.voicedSeconds, s.longestQuietSeconds, s.seconds);
    return b;
}

class SilenceTable : public ::testing::TestWithParam<Signal> { };

// Each signal has a microphone of its own on the rig (PulseAudio: a pipe
// source; PipeWire: a loopback node, as a headset appears), recorded by its
// name as the station records a chosen one. The signal is played into it
// once, after a lead of its own last second, and the recording starts in the
// lead: as on a real microphone, the signal's background is there before the
// recording, not digital silence that the first seconds of a hum would rise
// from.
class OwnMicrophone {
public:
    OwnMicrophone(const std::string& rig, const std::string& name)
        : rig_(rig)
        , name_(name)
        , pipewire_(RigClient::onPipeWire(rig))
    {
        plugged_ = script("add " + name_ + " silence") == 0;
    }
    ~OwnMicrophone()
    {
        if (player_ > 0) {
            ::kill(player_, SIGKILL);
            ::waitpid(player_, nullptr, 0);
        }
        if (plugged_)
            script("remove " + name_);
    }
    bool plugged() const { return plugged_; }
    // The position of the microphone in the station's device list, or -1.
    int position() const
    {
        const std::vector<audio::DeviceInfo> list = audio::listDevices(true);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == name_)
                return int(i);
        return -1;
    }
    // Starts playing the lead and the signal (raw 44.1 kHz stereo s16le, at
    // least 1 s) into the microphone; returns within the lead once it flows.
    bool play(const std::string& raw, const std::string& signal)
    {
        constexpr size_t kLeadBytes = size_t(kRate) * 4;
        writeFile(raw, signal.substr(signal.size() - kLeadBytes) + signal);
        if (!pipewire_) {
            // From its start at the source's next block, as the PipeWire
            // player's lead is under way by the time it is linked.
            if (script("play " + name_ + " " + RigClient::quoted(raw)) != 0)
                return false;
            std::this_thread::sleep_for(700ms);
            return true;
        }
        const std::string socketDir = rig_ + "/run";
        player_ = ::fork();
        if (player_ == 0) {
            const int in = ::open(raw.c_str(), O_RDONLY);
            if (in < 0 || ::dup2(in, 0) < 0)
                ::_exit(127);
            ::setenv("PIPEWIRE_RUNTIME_DIR", socketDir.c_str(), 1);
            const std::string target = name_ + "-feed";
            ::execlp("pw-cat", "pw-cat", "-p", "--target", target.c_str(), "--rate", "44100", "--channels", "2",
                     "--format", "s16", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (player_ < 0)
            return false;
        const std::string linked = "|-> " + name_ + "-feed:playback_FR";
        for (int i = 0; i < 200; ++i) {
            if (links().find(linked) != std::string::npos) {
                std::this_thread::sleep_for(700ms);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    std::string links() const
    {
        const std::string cmd = "PIPEWIRE_RUNTIME_DIR=" + RigClient::quoted(rig_ + "/run") + " pw-link -l 2>/dev/null";
        std::string out;
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                out.append(buf, n);
            ::pclose(f);
        }
        return out;
    }
    int script(const std::string& args) const { return RigClient::micScript(rig_, args); }
    std::string rig_, name_;
    bool pipewire_;
    bool plugged_ = false;
    pid_t player_ = -1;
};

// A rig of the test's own beside the shared one (on the same kind of
// server) with no microphone, the process pointed at it (PULSE_SERVER, and
// an ALSA configuration at conf) until its end.
class OwnRig {
public:
    OwnRig(const std::string& shared, const std::string& conf)
    {
        const std::string kind = RigClient::onPipeWire(shared) ? " pipewire" : "";
        if (std::system(("ZULT_RIG_MIC=none " + script("start.sh") + " " + RigClient::quoted(dir_.path()) + kind +
                         " >/dev/null")
                            .c_str()) != 0)
            return;
        started_ = true;
        if (const char* v = std::getenv("PULSE_SERVER"))
            oldServer_ = v;
        ::setenv("PULSE_SERVER", ("unix:" + dir_ / "run/pulse/native").c_str(), 1);
        up_ = RigClient::writeConf(dir_.path(), conf, dir_ / "out.raw");
    }
    ~OwnRig()
    {
        if (!started_)
            return;
        std::system((script("stop.sh") + " " + RigClient::quoted(dir_.path())).c_str());
        ::setenv("PULSE_SERVER", oldServer_.c_str(), 1);
    }
    bool up() const { return up_; }

private:
    static std::string script(const char* name)
    {
        return RigClient::quoted(std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig/" + name);
    }
    ScratchDir dir_{"zult-rig-idle"};
    bool started_ = false, up_ = false;
    std::string oldServer_;
};

} // namespace

TEST_P(SilenceTable, VerdictOnTheVirtualMicrophone)
{
    const Signal& sig = GetParam();
    RigClient rig;
    ASSERT_TRUE(rig.setUp(bool(sig.make)));
    const ScratchDir& dir = rig.scratch();
    std::optional<OwnMicrophone> mic;
    std::optional<OwnRig> idle;
    if (sig.make) {
        mic.emplace(rig.rigDir(), "zsig" + std::to_string(::getpid()));
        ASSERT_TRUE(mic->plugged());
    } else {
        // A rig of the case's own with no microphone plugged in, as a
        // desktop without one: its default source is the monitor of an
        // output nobody plays to.
        idle.emplace(rig.rigDir(), dir / "asound.conf");
        ASSERT_TRUE(idle->up());
    }
    ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);

    audio::setBackend(audio::createRealBackend());
    const int device = mic ? mic->position() : -1;
    ASSERT_TRUE(!mic || device >= 0) << "the signal's microphone is listed";
    ASSERT_TRUE(BASS_RecordInit(device)) << BASS_ErrorGetCode();
    const std::string path = dir / "answer.ogg";
    const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, keepGoing, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_Encode_Start(h, {"oggenc", "-Q", "-o", path, "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
    if (mic) {
        ASSERT_TRUE(mic->play(dir / "in.raw", toRaw16(sig.make(dir))));
    }
    ASSERT_TRUE(BASS_ChannelPlay(h, false));
    std::this_thread::sleep_for(kRecordFor);
    ASSERT_TRUE(BASS_ChannelStop(h)) << BASS_ErrorGetCode();
    audio::RecordingReport report;
    ASSERT_TRUE(audio::recordingReport(h, report));
    BASS_RecordFree();
    audio::setBackend(nullptr);

    Pcm file;
    ASSERT_TRUE(decodeOgg(path, file));
    levels::LevelMeter meter(file.channels, int(file.rate));
    meter.addInterleaved16(file.samples.data(), file.frames());
    const levels::LevelStats decoded = meter.stats();
    // For the record only: what the levels of the whole line would say.
    levels::Thresholds wholeLine;
    wholeLine.highPassHz = 0;
    levels::LevelMeter unfiltered(file.channels, int(file.rate), wholeLine);
    unfiltered.addInterleaved16(file.samples.data(), file.frames());

    const bool silent = sig.kind == Kind::Silent;
    std::printf("%-20s %-7s recorded: %s -> %s; file: %s -> %s; file without the high-pass: voiced %.2f s -> %s\n",
                sig.name, silent ? "silent" : "speech", figures(report.levels).c_str(),
                levels::isSilent(report.levels) ? "silent" : "voice", figures(decoded).c_str(),
                levels::isSilent(decoded) ? "silent" : "voice", unfiltered.stats().voicedSeconds,
                levels::isSilent(unfiltered.stats()) ? "silent" : "voice");
    // An idle output's monitor may deliver less than real time (what it
    // leaves out is told as lost): only its verdict is asked.
    if (sig.make) {
        EXPECT_GT(report.levels.seconds, 2.5);
        EXPECT_EQ(report.lostFrames, 0u);
        // Gaps the source left are silence in the file; only PipeWire's
        // graph leaves them, on a machine that stalls its readers.
        if (!RigClient::onPipeWire(rig.rigDir())) {
            EXPECT_EQ(report.gapFrames, 0u);
        }
    }
    EXPECT_EQ(levels::isSilent(report.levels), silent) << figures(report.levels);
    EXPECT_EQ(levels::isSilent(decoded), silent) << figures(decoded);
}

INSTANTIATE_TEST_SUITE_P(Signals, SilenceTable, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<Signal>& i) { return std::string(i.param.name); });
