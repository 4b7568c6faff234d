// Points this test process at the virtual audio device that the audio_rig
// (PulseAudio) or audio_rig_pw (PipeWire) test fixture runs, with an ALSA
// configuration and output file of its own, so the cases of one executable
// can run side by side.
#pragma once

#include "audiotesting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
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
        }
        return true;
    }
    ~RigClient()
    {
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

    const std::string& rigDir() const { return rig_; }
    const std::string& outputFile() const { return out_; }
    const ScratchDir& scratch() const { return dir_; }

private:
    // Sets a variable for this client's life, put back as it was after.
    void keep(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    ScratchDir dir_{"zult-rig-client"};
    std::string rig_, conf_, out_;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

} // namespace audiotest
