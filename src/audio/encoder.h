// The external encoder process: started with an argument list (never through a
// shell), fed WAV data on its standard input, finished by closing that input and
// waiting for it to exit.
#pragma once

#include "audio/audiolib.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace audio {

// Where a program named without a folder is run from: the working directory
// first, then each PATH entry. A name with a '/' is taken as it is. Empty when
// nothing executable is found.
std::string findProgram(const std::string& name);

// A 44-byte PCM WAV header whose lengths say "unknown": the encoder then reads
// samples until its input ends.
std::vector<uint8_t> wavHeader(DWORD rate, DWORD channels, DWORD bitsPerSample);

class EncoderProcess {
public:
    // Starts args[0] (looked up with findProgram) with args[1..]; its stdout and
    // stderr go to the null device. nullptr with `error` set on failure.
    static std::unique_ptr<EncoderProcess> start(const EncoderArgs& args, int& error);
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Writes all of data, waiting at most `patience` for the process to take
    // it. False (and inactive from then on) when the input broke, the process
    // is gone, or it took nothing for that long.
    bool write(const void* data, size_t length, std::chrono::milliseconds patience);

    // False once a write failed or the process was finished.
    bool active() const { return active_.load(std::memory_order_acquire); }

    // Closes the input and waits up to `timeout` for the process to exit; past
    // that it is killed. True only when every write succeeded and the process
    // exited by itself with status 0. Reaps the process; idempotent.
    bool finish(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }
    // Exit status as waitpid gave it, -1 before finish.
    int waitStatus() const { return status_; }

private:
    EncoderProcess() = default;
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
    bool writeFailed_ = false;
    bool finished_ = false;
    bool finishedOk_ = false;
    std::atomic<bool> active_{true};
};

} // namespace audio
