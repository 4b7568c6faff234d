// Points this test process at the virtual audio device that the audio_rig
// test fixture runs, with an ALSA configuration and output file of its own,
// so the cases of one executable can run side by side.
#pragma once

#include "audiotesting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace audiotest {

class RigClient {
public:
    // False (with a failure recorded) when the rig's environment is missing.
    // With serverDevices the configuration also has the PulseAudio plugin's
    // named device, as libasound2-plugins installs it, so each of the
    // server's sources can be opened by its name.
    bool setUp(bool serverDevices = false)
    {
        const char* rig = std::getenv("ZULT_AUDIO_RIG_DIR");
        if (!rig || !*rig || !std::getenv("PULSE_SERVER")) {
            ADD_FAILURE() << "no audio rig: run these tests through ctest, which starts it (audio_rig fixture)";
            return false;
        }
        rig_ = rig;
        conf_ = dir_ / "asound.conf";
        out_ = dir_ / "out.raw";
        writeFile(conf_, alsaConf(rig_ + "/in.raw", out_) + (serverDevices ? kPulseByName : ""));
        ::setenv("ALSA_CONFIG_PATH", conf_.c_str(), 1);
        return true;
    }

    static std::string alsaConf(const std::string& in, const std::string& out)
    {
        // One named device only: each device PortAudio finds costs a server
        // connection when it starts (see scripts/audio-rig/alsa-conf.sh).
        return "pcm.!default {\n"
               "  type asym\n"
               "  capture.pcm { type file slave.pcm { type pulse device \"vmic\" } infile \"" + in +
               "\" file \"/dev/null\" format \"raw\" }\n"
               "  playback.pcm { type file slave.pcm { type pulse device \"vout\" } file \"" + out +
               "\" format \"raw\" }\n"
               "}\n"
               "ctl.!default { type pulse }\n";
    }

    static constexpr const char* kPulseByName =
        "pcm.pulse { @args [ DEVICE ] @args.DEVICE { type string default \"\" } type pulse device $DEVICE }\n";

    const std::string& rigDir() const { return rig_; }
    const std::string& outputFile() const { return out_; }
    const ScratchDir& scratch() const { return dir_; }

private:
    ScratchDir dir_{"zult-rig-client"};
    std::string rig_, conf_, out_;
};

} // namespace audiotest
