// A stand-in for the station process: records to the path given through the
// audio layer, prints "recording <encoder pid>" once the sound flows, and
// waits to be killed.
#include "audio/audiolib.h"
#include "audio/realbackend.h"

#include <chrono>
#include <cstdio>
#include <thread>

static bool keepRecording(HRECORD h, const void*, DWORD, void*) { return BASS_Encode_IsActive(h) != 0; }

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ogg\n", argv[0]);
        return 2;
    }
    audio::setBackend(audio::createRealBackend());
    if (!BASS_RecordInit(-1)) {
        std::printf("failed RecordInit %d\n", BASS_ErrorGetCode());
        return 1;
    }
    const HRECORD h = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, keepRecording, nullptr);
    if (!h || !BASS_Encode_Start(h, {"oggenc", "-o", argv[1], "-"}, BASS_ENCODE_AUTOFREE, nullptr, nullptr)) {
        std::printf("failed start %d\n", BASS_ErrorGetCode());
        return 1;
    }
    BASS_ChannelPlay(h, false);
    auto* real = static_cast<audio::RealBackend*>(audio::backend());
    std::printf("recording %d\n", int(real->encoderPid(h)));
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
