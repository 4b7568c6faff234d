#include "audio/encoder.h"

#include "audio/filefault.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace audio {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, uint16_t(x));
    put16(v, uint16_t(x >> 16));
}

// Moves a descriptor above the standard ones, so that dup2 onto 0 in the child
// always really duplicates it (the station may be started with stdin closed,
// and then a new pipe end could itself be descriptor 0).
int aboveStdio(int fd)
{
    if (fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

std::string findProgram(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return isExecutableFile(name) ? name : std::string();
    if (isExecutableFile("./" + name))
        return "./" + name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        // An empty PATH entry means the working directory.
        const std::string dir = to > from ? dirs.substr(from, to - from) : std::string(1, '.');
        const std::string candidate = dir + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        from = to + 1;
    }
    return {};
}

std::vector<uint8_t> wavHeader(DWORD rate, DWORD channels, DWORD bitsPerSample)
{
    std::vector<uint8_t> h;
    h.reserve(44);
    const DWORD blockAlign = channels * bitsPerSample / 8;
    for (char c : std::string("RIFF"))
        h.push_back(uint8_t(c));
    put32(h, 0xFFFFFFFFu);
    for (char c : std::string("WAVEfmt "))
        h.push_back(uint8_t(c));
    put32(h, 16);
    put16(h, 1); // PCM
    put16(h, uint16_t(channels));
    put32(h, rate);
    put32(h, rate * blockAlign);
    put16(h, uint16_t(blockAlign));
    put16(h, uint16_t(bitsPerSample));
    for (char c : std::string("data"))
        h.push_back(uint8_t(c));
    put32(h, 0xFFFFFFFFu);
    return h;
}

namespace {
std::string encoderProgram(const std::string& name)
{
    std::string program = findProgram(name);
    if (program.empty() && name.size() > 4) {
        // The station's own name for the encoder carries the Windows suffix.
        std::string tail = name.substr(name.size() - 4);
        for (auto& c : tail)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".exe")
            program = findProgram(name.substr(0, name.size() - 4));
    }
    return program;
}

// The pipe the encoder reads its input from (fds[0] for the child, fds[1] the
// station's end, which never blocks); false when it cannot be made.
bool openInputPipe(int (&fds)[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fds[0] = aboveStdio(fds[0]);
    fds[1] = aboveStdio(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (fds[1] >= 0)
            ::close(fds[1]);
        return false;
    }
    // Room for a few seconds of audio, so a briefly busy encoder never holds up
    // the recording thread; the default is only 64 KiB.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return true;
}

// The child's standard descriptors: input from the pipe, output to `output`
// (or the null device), errors into memory. The memory file's descriptor, or
// -1 when there is none.
int redirectStdio(posix_spawn_file_actions_t& fa, int input, int output)
{
    posix_spawn_file_actions_adddup2(&fa, input, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&fa, output, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Its error output is kept in memory (a pipe nobody reads would fill and
    // stall it; the station writes no file of its own for it): it tells why
    // the encoder failed. Its progress lines take about 2.3 KB a minute.
    int errors = aboveStdio(int(::syscall(SYS_memfd_create, "zult-encoder-errors", MFD_CLOEXEC)));
    if (errors >= 0)
        posix_spawn_file_actions_adddup2(&fa, errors, 2);
    else // never into the file on its stdout
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other code opened without O_CLOEXEC must not reach the
    // encoder either (an inherited pipe end would keep a reader from seeing
    // its end of input).
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
#endif
    return errors;
}

void setChildSignalsAndGroup(posix_spawnattr_t& attr)
{
    // The station ignores SIGPIPE and may block signals on its threads; the
    // encoder must start with default dispositions and nothing blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Its own process group: a Ctrl+C meant for the station must not kill the
    // encoder mid-file; it finishes the file when its input ends.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// What is executed and its argument list, which points into this object and
// args: built where it is used, never copied or moved.
class ChildCommand {
public:
    ChildCommand(const EncoderArgs& args, std::string program, bool toOutput)
        : program_(std::move(program))
    {
        argv_.reserve(args.size() + 3);
        // A file on its standard output is written unbuffered (stdbuf execs the
        // encoder in its place: the same process). Without stdbuf the file is
        // only written in larger steps.
        unbuffered_ = toOutput ? findProgram("stdbuf") : std::string();
        if (!unbuffered_.empty()) {
            argv_.push_back(unbuffered_.data());
            argv_.push_back(noBuffer_.data());
            argv_.push_back(program_.data());
        } else {
            argv_.push_back(const_cast<char*>(args[0].c_str()));
        }
        for (size_t i = 1; i < args.size(); ++i)
            argv_.push_back(const_cast<char*>(args[i].c_str()));
        argv_.push_back(nullptr);
    }
    ChildCommand(const ChildCommand&) = delete;
    ChildCommand& operator=(const ChildCommand&) = delete;

    const std::string& path() const { return unbuffered_.empty() ? program_ : unbuffered_; }
    char* const* argv() const { return argv_.data(); }

private:
    std::string program_;
    std::string unbuffered_;
    std::string noBuffer_ = "-o0";
    std::vector<char*> argv_;
};
} // namespace

std::unique_ptr<EncoderProcess> EncoderProcess::start(const EncoderArgs& args, int& error)
{
    return spawn(args, -1, error);
}

std::unique_ptr<EncoderProcess> EncoderProcess::startWritingTo(const EncoderArgs& args, const std::string& path,
                                                               int& error)
{
    EncoderArgs own = args;
    bool named = false;
    for (size_t i = 0; i + 1 < own.size(); ++i)
        if (own[i] == "-o") {
            own[i + 1] = path;
            named = true;
        }
    // No file for an encoder that is not there.
    if (own.empty() || encoderProgram(own[0]).empty())
        return spawn(own, -1, error);
    int fd = named ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    if (fd >= 0)
        fd = aboveStdio(fd);
    if (fd < 0)
        return spawn(own, -1, error);
    // Standard output: the file opened here. (Assigned as one character:
    // GCC 12 warns falsely on a one-character literal here.)
    for (size_t i = 0; i + 1 < own.size(); ++i)
        if (own[i] == "-o")
            own[i + 1].assign(1, '-');
    auto p = spawn(own, fd, error);
    if (!p) {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    p->output_ = fd;
    return p;
}

bool EncoderProcess::syncOutput() { return output_ < 0 || ::fdatasync(output_) == 0; }

std::unique_ptr<EncoderProcess> EncoderProcess::spawn(const EncoderArgs& args, int output, int& error)
{
    if (args.empty()) {
        error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    std::string program = encoderProgram(args[0]);
    if (program.empty()) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }

    int fds[2];
    if (!openInputPipe(fds)) {
        error = BASS_ERROR_MEM;
        return nullptr;
    }

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    const int errors = redirectStdio(fa, fds[0], output);
    setChildSignalsAndGroup(attr);
    const ChildCommand command(args, std::move(program), output >= 0);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, command.path().c_str(), &fa, &attr, command.argv(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        if (errors >= 0)
            ::close(errors);
        error = rc == ENOMEM || rc == EAGAIN ? BASS_ERROR_MEM : BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    std::unique_ptr<EncoderProcess> p(new EncoderProcess);
    p->pid_ = pid;
    p->input_ = fds[1];
    p->errors_ = errors;
    error = BASS_OK;
    return p;
}

EncoderProcess::~EncoderProcess()
{
    finish(std::chrono::seconds(10));
    if (errors_ >= 0)
        ::close(errors_);
    if (output_ >= 0)
        ::close(output_);
}

long EncoderProcess::writeSome(const void* data, size_t length, std::chrono::milliseconds wait)
{
    if (!active() || input_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::write(input_, data, length);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            pollfd pfd{input_, POLLOUT, 0};
            const int r = ::poll(&pfd, 1, int(wait.count()));
            if (r > 0 && !(pfd.revents & (POLLERR | POLLHUP)))
                continue;
            if (r == 0)
                return 0;
            if (r < 0 && errno == EINTR)
                return 0;
        }
        break; // EPIPE: the encoder is gone
    }
    writeFailed_ = true;
    active_.store(false, std::memory_order_release);
    return -1;
}

bool EncoderProcess::exited() const
{
    if (pid_ <= 0)
        return true;
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

std::string EncoderProcess::errorOutput() const
{
    if (errors_ < 0)
        return {};
    struct stat st { };
    if (::fstat(errors_, &st) != 0 || st.st_size <= 0)
        return {};
    constexpr off_t kTail = 4096;
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    std::string out(size_t(st.st_size - from), '\0');
    const ssize_t n = ::pread(errors_, out.data(), out.size(), from);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

std::string outputPathOf(const EncoderArgs& args)
{
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-o")
            return args[i + 1];
    return {};
}

RecordingFault classifyEncoderFailure(const std::string& errorOutput, const std::string& outputPath)
{
    // The file system's state first: it is what the organiser can mend.
    switch (fileFaultOf(outputPath).fault) {
    case FileFault::DiskFull:
        return RecordingFault::DiskFull;
    case FileFault::FolderNotWritable:
        return RecordingFault::FolderNotWritable;
    case FileFault::FolderNotMade:
        return RecordingFault::FolderNotMade;
    case FileFault::NameTooLong:
        return RecordingFault::NameTooLong;
    case FileFault::None:
        break;
    }
    // Then the encoder's own words, for what the state no longer shows (a
    // disk that had room again by the time we looked, a folder made read-only
    // and back).
    auto said = [&](const char* what) { return errorOutput.find(what) != std::string::npos; };
    if (said("File name too long"))
        return RecordingFault::NameTooLong;
    if (said("No space left on device") || said("Disk quota exceeded"))
        return RecordingFault::DiskFull;
    if (said("Read-only file system") || said("Permission denied"))
        return RecordingFault::FolderNotWritable;
    if (said("not a directory") || said("Could not create required subdirectories"))
        return RecordingFault::FolderNotMade;
    return RecordingFault::EncoderFailed;
}

bool EncoderProcess::write(const void* data, size_t length, std::chrono::milliseconds patience)
{
    if (!active() || input_ < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + patience;
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(input_, p, length);
        if (n > 0) {
            p += n;
            length -= size_t(n);
            deadline = std::chrono::steady_clock::now() + patience; // it is making progress
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pfd{input_, POLLOUT, 0};
            ::poll(&pfd, 1, int(left.count()));
            continue;
        }
        break; // EPIPE: the encoder is gone
    }
    if (length == 0)
        return true;
    writeFailed_ = true;
    active_.store(false, std::memory_order_release);
    return false;
}

namespace {
enum class ExitWait { Exited, NotInTime, NoPidfd };

// Waits on a pidfd for the process's exit until deadline, without reaping it.
ExitWait waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    bool exited = false;
    const int pfd = pidfdOpen(pid);
    if (pfd < 0)
        return ExitWait::NoPidfd;
    ::fcntl(pfd, F_SETFD, FD_CLOEXEC);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{pfd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r > 0) {
            exited = true;
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
    }
    ::close(pfd);
    return exited ? ExitWait::Exited : ExitWait::NotInTime;
}
} // namespace

void EncoderProcess::reapBy(std::chrono::steady_clock::time_point deadline, bool exited)
{
    // Without a pidfd, poll the exit in short steps.
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
            pid_ = -1;
            break;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1; // already reaped elsewhere: nothing we can vouch for
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(exited ? 0 : 2));
    }
}

void EncoderProcess::killAndReap()
{
    timedOut_ = true;
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) { }
    status_ = st;
    pid_ = -1;
}

bool EncoderProcess::finish(std::chrono::milliseconds timeout)
{
    if (finished_)
        return finishedOk_;
    finished_ = true;
    active_.store(false, std::memory_order_release);
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ <= 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const ExitWait waited = waitForExit(pid_, deadline);
    if (waited != ExitWait::NotInTime)
        reapBy(deadline, waited == ExitWait::Exited);
    if (pid_ > 0) {
        // It did not finish in time: the file cannot be trusted.
        killAndReap();
        finishedOk_ = false;
        return false;
    }
    finishedOk_ = !writeFailed_ && status_ >= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    return finishedOk_;
}

} // namespace audio
