// Points this test process at the virtual audio device that the audio_rig
// (PulseAudio) or audio_rig_pw (PipeWire) test fixture runs, with an ALSA
// configuration and output file of its own, so the cases of one executable
// can run side by side.
#pragma once

#include "audiotesting.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace audiotest {

// How the process reaches the rig's sound.
enum class Reach {
    // Through its sound server, as on a desktop: libpulse finds the server
    // (PULSE_SERVER), and ALSA's default goes through it.
    Server,
    // As on a machine with no sound server: libpulse finds none (PULSE_SERVER
    // names a socket that is not there), and ALSA alone reaches the rig, its
    // configuration naming the server's socket itself.
    AlsaOnly,
};

class RigClient {
public:
    // False (with a failure recorded) when the rig's environment is missing.
    // With serverDevices the configuration also has the server's named
    // device as a desktop's packages install it (libasound2-plugins' pulse,
    // or pipewire-alsa's pipewire), so each of its sources can be opened by
    // its name.
    bool setUp(bool serverDevices = false, Reach reach = Reach::Server)
    {
        const char* rig = std::getenv("ZULT_AUDIO_RIG_DIR");
        if (!rig || !*rig) {
            ADD_FAILURE() << "no audio rig: run these tests through ctest, which starts it (audio_rig fixture)";
            return false;
        }
        rig_ = rig;
        conf_ = dir_ / "asound.conf";
        out_ = dir_ / "out.raw";
        if (!writeConf(rig_, conf_, out_, reach))
            return false;
        if (serverDevices)
            writeFile(conf_, readFile(conf_) + byName(rig_));
        ::setenv("ALSA_CONFIG_PATH", conf_.c_str(), 1);
        if (reach == Reach::AlsaOnly) {
            keep("PULSE_SERVER", "unix:" + dir_ / "no-server/native");
            keep("PULSE_CLIENTCONFIG", std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig/autospawn-off.conf");
        } else if (serverPlays()) {
            return monitored_ = listenOnOwnSink();
        }
        return true;
    }
    ~RigClient()
    {
        if (listener_ > 0)
            ::kill(listener_, SIGTERM);
        if (!sinkModule_.empty())
            std::system(("pactl unload-module " + quoted(sinkModule_) + " >/dev/null 2>&1").c_str());
        for (const auto& [name, value] : kept_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

    // The rig's microphone as start.sh recorded it in <rig>/mic: pulse (the
    // default source of the server in PULSE_SERVER) or pipewire:<socket>.
    static std::string mic(const std::string& rig)
    {
        std::string m = readFile(rig + "/mic");
        while (!m.empty() && m.back() == '\n')
            m.pop_back();
        return m;
    }
    static bool onPipeWire(const std::string& rig) { return mic(rig).rfind("pipewire:", 0) == 0; }

    // An ALSA configuration for the rig in <rig>, playing into <out>, made by
    // the rig's own script. AlsaOnly: one that reaches the rig with no help
    // from PULSE_SERVER.
    static bool writeConf(const std::string& rig, const std::string& conf, const std::string& out,
                          Reach reach = Reach::Server)
    {
        std::string m = mic(rig);
        if (m.empty()) {
            ADD_FAILURE() << "the audio rig in " << rig << " is not up";
            return false;
        }
        if (reach == Reach::AlsaOnly && m == "pulse")
            m = "pulse:unix:" + rig + "/run/pulse/native";
        const int rc = std::system((quoted(std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig/alsa-conf.sh") + " " +
                                    quoted(conf) + " " + quoted(m) + " " + quoted(out))
                                       .c_str());
        EXPECT_EQ(rc, 0) << "alsa-conf.sh failed for " << rig;
        return rc == 0;
    }

    // The rig's script for microphones of a test's own (pw-mic.sh on
    // PipeWire, pulse-mic.sh on PulseAudio) with args ("add NAME SIGNAL",
    // "remove NAME", ...); its exit status.
    static int micScript(const std::string& rig, const std::string& args)
    {
        const std::string script = std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig/" +
                                   (onPipeWire(rig) ? "pw-mic.sh" : "pulse-mic.sh");
        return std::system((quoted(script) + " " + quoted(rig) + " " + args).c_str());
    }

    // For the shell: in single quotes, each quote inside closed and escaped.
    static std::string quoted(const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    static std::string byName(const std::string& rig)
    {
        if (!onPipeWire(rig))
            return "pcm.pulse { @args [ DEVICE ] @args.DEVICE { type string default \"\" } type pulse device $DEVICE }\n";
        return "pcm.pipewire { @args [ NODE ] @args.NODE { type string default \"-1\" } type pipewire server \"" +
               mic(rig).substr(9) + "\" playback_node $NODE capture_node $NODE }\n";
    }

    // Whether the station plays through the sound server's own streams
    // rather than through ALSA (unless told otherwise, as the station is).
    static bool serverPlays()
    {
        const char* off = std::getenv("ZULT_SERVER_PLAYBACK");
        return !off || std::string(off) != "0";
    }

    // Whether the output is what the server played, heard through the
    // monitor of the client's own sink (else ALSA's file took it).
    bool monitored() const { return monitored_; }

    // What was played since the output held offset bytes (all of it when the
    // output started again, as ALSA's file does at each open), silence
    // before and after left out.
    std::string playedSince(std::size_t offset) const
    {
        std::string out = readFile(out_);
        out.erase(0, offset <= out.size() ? offset : 0);
        return withoutSilence(out);
    }
    // Stereo 16-bit sound without its silent frames before and after.
    static std::string withoutSilence(const std::string& out)
    {
        std::size_t from = 0, to = out.size() / 4 * 4;
        while (from < to && out.compare(from, 4, std::string(4, '\0')) == 0)
            from += 4;
        while (to > from && out.compare(to - 4, 4, std::string(4, '\0')) == 0)
            to -= 4;
        return out.substr(from, to - from);
    }
    std::size_t outputSize() const { return readFile(out_).size(); }

    // How closely heard (stereo 16-bit) repeats want. A server's monitor
    // misses the moment a stream joins its sink, so heard may begin up to
    // maxLag frames into want; PipeWire resamples through its graph's rate,
    // so the samples come back near, not equal.
    struct Likeness {
        std::size_t lag = 0;    // frames of want before heard's first
        std::size_t frames = 0; // compared, from there
        double error = 1;       // energy of the difference over want's
    };
    static Likeness likeness(const std::string& heard, const std::string& want, std::size_t maxLag)
    {
        const auto* h = reinterpret_cast<const std::int16_t*>(heard.data());
        const auto* w = reinterpret_cast<const std::int16_t*>(want.data());
        const std::size_t hn = heard.size() / 4, wn = want.size() / 4;
        auto error = [&](std::size_t lag, std::size_t frames) {
            double diff = 0, power = 0;
            for (std::size_t i = 0; i < frames * 2; ++i) {
                const double a = w[lag * 2 + i], b = h[i];
                diff += (a - b) * (a - b);
                power += a * a;
            }
            return power > 0 ? diff / power : 1.0;
        };
        Likeness best;
        constexpr std::size_t kWindow = 4410;
        for (std::size_t lag = 0; lag <= maxLag && lag + kWindow <= wn && kWindow <= hn; ++lag)
            if (const double e = error(lag, kWindow); e < best.error) {
                best.lag = lag;
                best.error = e;
            }
        best.frames = std::min(hn, wn - std::min(wn, best.lag));
        best.error = best.frames ? error(best.lag, best.frames) : 1.0;
        return best;
    }

    // How much of want heard repeats piece by piece, a tenth of a second
    // each, in order. Under load PipeWire's graph skips a reader (or a
    // player) that misses a cycle: the pieces after it then lie up to a few
    // cycles off from where the one before put them, each of them whole. A
    // piece counts when it is found within `slack` frames of that place with
    // less than `within` of error.
    struct Pieces {
        std::size_t pieces = 0, found = 0, shifts = 0;
        double worst = 0; // the largest error among the pieces found
    };
    static Pieces pieces(const std::string& heard, const std::string& want, std::size_t maxLag, double within,
                         std::ptrdiff_t slack = 6000)
    {
        const auto* h = reinterpret_cast<const std::int16_t*>(heard.data());
        const auto* w = reinterpret_cast<const std::int16_t*>(want.data());
        const std::ptrdiff_t hn = std::ptrdiff_t(heard.size() / 4), wn = std::ptrdiff_t(want.size() / 4);
        constexpr std::ptrdiff_t kPiece = 4410;
        auto error = [&](std::ptrdiff_t f, std::ptrdiff_t at) {
            double diff = 0, power = 0;
            for (std::ptrdiff_t i = 0; i < kPiece * 2; ++i) {
                const double a = w[f * 2 + i], b = h[at * 2 + i];
                diff += (a - b) * (a - b);
                power += a * a;
            }
            return power > 0 ? diff / power : 1.0;
        };
        Pieces p;
        const Likeness start = likeness(heard, want, maxLag);
        std::ptrdiff_t offset = -std::ptrdiff_t(start.lag); // heard's frame of want's frame f: f + offset
        for (std::ptrdiff_t f = std::ptrdiff_t(start.lag); f + kPiece <= wn; f += kPiece) {
            ++p.pieces;
            auto fits = [&](std::ptrdiff_t d) { return f + offset + d >= 0 && f + offset + d + kPiece <= hn; };
            double best = fits(0) ? error(f, f + offset) : 1.0;
            std::ptrdiff_t bestD = 0;
            for (std::ptrdiff_t d = 1; best >= within && d <= slack; ++d)
                for (const std::ptrdiff_t e : {d, -d})
                    if (fits(e))
                        if (const double x = error(f, f + offset + e); x < best) {
                            best = x;
                            bestD = e;
                        }
            if (best < within) {
                ++p.found;
                p.shifts += bestD != 0;
                offset += bestD;
                p.worst = std::max(p.worst, best);
            }
        }
        return p;
    }

    const std::string& rigDir() const { return rig_; }
    const std::string& outputFile() const { return out_; }
    const ScratchDir& scratch() const { return dir_; }

private:
    // Through the server, the client plays into a sink of its own (its
    // default by PULSE_SINK), whose monitor is copied into the output file
    // as it plays: clients that run side by side hear only themselves.
    bool listenOnOwnSink()
    {
        const std::string sink = "zult_client_" + std::to_string(::getpid());
        const std::string moduleFile = dir_ / "sink-module";
        const int rc = std::system(("pactl load-module module-null-sink sink_name=" + sink +
                                    " rate=44100 channels=2 format=s16le >" + quoted(moduleFile))
                                       .c_str());
        sinkModule_ = readFile(moduleFile);
        while (!sinkModule_.empty() && (sinkModule_.back() == '\n' || sinkModule_.back() == ' '))
            sinkModule_.pop_back();
        if (rc != 0 || sinkModule_.empty()) {
            ADD_FAILURE() << "no sink of the client's own on the rig " << rig_;
            return false;
        }
        keep("PULSE_SINK", sink);
        // Not a child of the test: the cases count their children.
        const std::string pidFile = dir_ / "listener.pid";
        const std::string command = "parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 --device=" +
                                    quoted(sink + ".monitor") + " " + quoted(out_) +
                                    " </dev/null >/dev/null 2>&1 & echo $! >" + quoted(pidFile);
        if (std::system(("sh -c " + quoted(command)).c_str()) != 0 ||
            (listener_ = pid_t(std::atoi(readFile(pidFile).c_str()))) <= 0) {
            ADD_FAILURE() << "parec did not start";
            return false;
        }
        // Listening before anything plays.
        if (!waitFor([&] { return outputSize() > 0; }, std::chrono::seconds(5))) {
            ADD_FAILURE() << "nothing came from the monitor of " << sink;
            return false;
        }
        return true;
    }

    // Sets a variable for this client's life, put back as it was after.
    void keep(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    ScratchDir dir_{"zult-rig-client"};
    std::string rig_, conf_, out_;
    std::string sinkModule_;
    pid_t listener_ = -1;
    bool monitored_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

} // namespace audiotest
