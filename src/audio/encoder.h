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

// Why an encoder failed, from what it said on its error output and the state
// of the file system where its output file goes: the disk or the folder when
// they are at fault, else the encoder itself.
RecordingFault classifyEncoderFailure(const std::string& errorOutput, const std::string& outputPath);

// The path after "-o" in an encoder's arguments, "" when there is none.
std::string outputPathOf(const EncoderArgs& args);

class EncoderProcess {
public:
    // Starts args[0] (looked up with findProgram) with args[1..]; its stdout
    // goes to the null device, its stderr into memory of its own (never shown,
    // read back by errorOutput). nullptr with `error` set on failure.
    static std::unique_ptr<EncoderProcess> start(const EncoderArgs& args, int& error);
    // The same, writing its file through the station: the station opens
    // path and hands it to the encoder as its standard output ("-o -"),
    // unbuffered, so that what the encoder has made into a page is in the
    // file at once and a power cut loses only the page being made (its own
    // 4 KiB output buffer held 1-2 s of an answer). Where the station cannot
    // open the file, the encoder is given the path as before, and its own
    // failure says why.
    static std::unique_ptr<EncoderProcess> startWritingTo(const EncoderArgs& args, const std::string& path, int& error);
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Writes all of data, waiting at most `patience` for the process to take
    // it. False (and inactive from then on) when the input broke, the process
    // is gone, or it took nothing for that long.
    bool write(const void* data, size_t length, std::chrono::milliseconds patience);
    // Writes what the process takes within `wait` (0 when it took nothing,
    // which is no failure: a stalled encoder may go on later); -1 (and
    // inactive from then on) when the input broke or the process is gone.
    long writeSome(const void* data, size_t length, std::chrono::milliseconds wait);
    // The process has exited (or was reaped), without reaping it.
    bool exited() const;
    // The end of what the process wrote on its error output.
    std::string errorOutput() const;

    // False once a write failed or the process was finished.
    bool active() const { return active_.load(std::memory_order_acquire); }

    // Closes the input and waits up to `timeout` for the process to exit; past
    // that it is killed. True only when every write succeeded and the process
    // exited by itself with status 0. Reaps the process; idempotent.
    bool finish(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }
    // finish() had to kill it: it did not end within its time.
    bool timedOut() const { return timedOut_; }
    // Puts what the encoder wrote so far on the disk, where the station
    // holds its file; true when it did (or holds none).
    bool syncOutput();
    // Exit status as waitpid gave it, -1 before finish.
    int waitStatus() const { return status_; }

private:
    EncoderProcess() = default;
    // output: the descriptor the process gets as its stdout, or -1.
    static std::unique_ptr<EncoderProcess> spawn(const EncoderArgs& args, int output, int& error);
    // Reaps the process, trying until deadline; exited: it is known to have
    // exited, so no pause between the tries.
    void reapBy(std::chrono::steady_clock::time_point deadline, bool exited);
    // Kills the process, which did not end in time, and reaps it.
    void killAndReap();
    pid_t pid_ = -1;
    int input_ = -1;
    int errors_ = -1; // memory file holding the process's stderr
    int output_ = -1; // the file the process writes on its stdout, when the station opened it
    int status_ = -1;
    bool writeFailed_ = false;
    bool finished_ = false;
    bool finishedOk_ = false;
    bool timedOut_ = false;
    std::atomic<bool> active_{true};
};

} // namespace audio
