// A machine with no usable sound device: the inits fail with a code the
// station can show, quietly (no pages of library noise on stderr), and nothing
// records.
#include "audio/audiolib.h"

#include "audiotesting.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Outcome {
    bool recordInit = true, init = true;
    int recordInitCode = 0, initCode = 0, startCode = 0;
    HRECORD handle = 1;
    std::string stderrText;
};

Outcome tryDevices()
{
    Outcome o;
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* capture = std::tmpfile();
    ::dup2(fileno(capture), 2);

    audio::setBackend(audio::createRealBackend());
    o.recordInit = BASS_RecordInit(-1);
    o.recordInitCode = BASS_ErrorGetCode();
    o.init = BASS_Init(-1, 44100, 0, nullptr, nullptr);
    o.initCode = BASS_ErrorGetCode();
    o.handle = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, nullptr, nullptr);
    o.startCode = BASS_ErrorGetCode();
    audio::setBackend(nullptr);

    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(capture);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, capture)) > 0)
        o.stderrText.append(buf, n);
    std::fclose(capture);
    return o;
}

void expectQuietFailure(const Outcome& o)
{
    EXPECT_FALSE(o.recordInit);
    EXPECT_NE(o.recordInitCode, BASS_OK);
    EXPECT_FALSE(o.init);
    EXPECT_NE(o.initCode, BASS_OK);
    EXPECT_EQ(o.handle, 0u);
    EXPECT_EQ(o.startCode, BASS_ERROR_INIT);
    EXPECT_EQ(o.stderrText, "");
}

} // namespace

// The default device names a sound card that is not there.
TEST(NoDevice, CardMissing)
{
    audiotest::ScratchDir dir;
    audiotest::writeFile(dir / "asound.conf", "pcm.!default { type hw card 7 }\nctl.!default { type hw card 7 }\n");
    ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    expectQuietFailure(tryDevices());
}

// An ALSA configuration with no device PortAudio could list without aborting
// the process: empty, missing, or naming only a device that is not "default".
TEST(NoDevice, ConfigurationWithoutADefault)
{
    for (const char* text : std::initializer_list<const char*>{"", nullptr, "pcm.mic { type null }\n"}) {
        SCOPED_TRACE(text ? text : "(no file)");
        audiotest::ScratchDir dir;
        if (text)
            audiotest::writeFile(dir / "asound.conf", text);
        ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
        expectQuietFailure(tryDevices());
    }
}

// The system's own configuration, routed to a sound server that is not
// running (a desktop whose audio daemon died, or CI).
TEST(NoDevice, SoundServerMissing)
{
    audiotest::ScratchDir dir;
    audiotest::writeFile(dir / "client.conf", "autospawn = no\n");
    ::unsetenv("ALSA_CONFIG_PATH");
    ::setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    const Outcome o = tryDevices();
    // Without any card the system configuration leaves no default device;
    // whatever PortAudio finds must either fail to open or be real.
    expectQuietFailure(o);
}
