// "kim.zult": a 4-byte unpacked length N, then a zlib stream. Its first N
// unpacked bytes go to "kim.tmp" in bounded pieces, the table is loaded from
// there, and "kim.tmp" is deleted. After a failure "kim.tmp" stays behind
// with what was written, for whoever looks into the failed start, except
// when writing it failed or the declared size was refused. When the
// data ends within the N bytes, the stream's Adler-32 is always verified.
#include "materials/memtable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace materials {
namespace {

constexpr int kPieceSize = 61440; // largest piece the copy asks the inflater for
constexpr int kInputSize = 65536; // compressed bytes read at a time

[[noreturn]] void fail(const char* message) { throw MaterialsError(QString::fromLatin1(message)); }

QString osError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Closes the descriptor unless released.
class Fd {
public:
    explicit Fd(int fd)
        : fd_(fd)
    { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the close's own error (a deferred write error).
    int closeNow()
    {
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_;
};

bool isDirectory(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads up to n bytes, fewer only at the end of the file; -1 on an error.
qint64 readFully(int fd, char* p, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, size_t(n - done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

bool writeFully(int fd, const char* p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// The inflater is ended however the copy ends.
struct Inflater {
    z_stream z{};
    bool started = false;
    ~Inflater()
    {
        if (started)
            inflateEnd(&z);
    }
};

// Failures after which kim.tmp is removed rather than left for whoever looks
// into the failed start: a write that failed (a full disk must not stay
// full) and a declared size refused before anything was unpacked.
struct DiscardTmp : MaterialsError {
    using MaterialsError::MaterialsError;
};

void failOnDataError(int r)
{
    if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_STREAM_ERROR || r == Z_MEM_ERROR)
        fail("Error");
}

// The zlib stream of the file, inflated from its input in pieces.
class Inflation {
public:
    explicit Inflation(int in)
        : in_(in)
        , input_(new char[kInputSize])
    {
        if (inflateInit(&inf_.z) != Z_OK)
            fail("Error");
        inf_.started = true;
    }

    // The zlib header alone, so that a file that is no zlib stream fails as
    // one whatever its first four bytes say.
    void header()
    {
        if (!readMore())
            fail("Stream read error");
        noRoomInflate();
    }

    // Exactly n unpacked bytes into out, a complete piece at a time; whether
    // the stream ended with them.
    bool unpackInto(int out, qint64 n)
    {
        std::unique_ptr<char[]> piece(new char[kPieceSize]);
        qint64 left = n;
        bool ended = false;
        while (left > 0) {
            const int want = int(std::min<qint64>(left, kPieceSize));
            ended = fill(piece.get(), want) || ended;
            // Only a complete piece is written.
            if (!writeFully(out, piece.get(), want))
                throw DiscardTmp(QStringLiteral("Stream write error"));
            left -= want;
        }
        return ended;
    }

    // N bytes are out. Whether the stream's check value has been reached by
    // now depends only on where a read happened to end; so the inflater goes
    // on without room for output: if the data ends here it reaches the check
    // value and verifies it, whichever read holds it; if more data follows,
    // it stops at the next byte it would put out, and nothing more is read
    // than it takes to tell. A file that ends before the check value holds
    // nothing to verify.
    void verifyEnd()
    {
        for (;;) {
            if (noRoomInflate() == Z_STREAM_END)
                break;
            if (inf_.z.avail_in > 0 || !readMore())
                break; // stopped for want of room (more data follows), or the file ended
        }
    }

private:
    // Refills the inflater's input; false once the file has nothing more.
    bool readMore()
    {
        if (inputEnded_)
            return false;
        const qint64 got = readFully(in_, input_.get(), kInputSize);
        if (got < 0)
            fail("Stream read error");
        inputEnded_ = got < kInputSize;
        inf_.z.next_in = reinterpret_cast<Bytef*>(input_.get());
        inf_.z.avail_in = uInt(got);
        return got > 0;
    }

    // want bytes into to; whether the stream ended with them.
    bool fill(char* to, int want)
    {
        inf_.z.next_out = reinterpret_cast<Bytef*>(to);
        inf_.z.avail_out = uInt(want);
        while (inf_.z.avail_out > 0) {
            if (inf_.z.avail_in == 0 && !readMore())
                fail("Stream read error");
            const int r = inflate(&inf_.z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                if (inf_.z.avail_out > 0)
                    fail("Stream read error"); // ended before N bytes came out
                return true;
            }
            failOnDataError(r);
            // Z_BUF_ERROR: no progress without more input; the loop reads it.
        }
        return false;
    }

    // An inflate step that may put nothing out.
    int noRoomInflate()
    {
        Bytef none = 0;
        inf_.z.next_out = &none;
        inf_.z.avail_out = 0;
        const int r = inflate(&inf_.z, Z_NO_FLUSH);
        failOnDataError(r);
        return r;
    }

    int in_;
    Inflater inf_;
    std::unique_ptr<char[]> input_;
    bool inputEnded_ = false;
};

// N, then exactly N unpacked bytes into `out`: kim.tmp never grows past the
// size the file declares.
void unpack(int in, int out)
{
    unsigned char head[4] = {0, 0, 0, 0};
    // A file shorter than 4 bytes fills N from its lowest byte up.
    if (readFully(in, reinterpret_cast<char*>(head), 4) < 0)
        fail("Stream read error");
    const qint32 n = qint32(quint32(head[0]) | quint32(head[1]) << 8 | quint32(head[2]) << 16 | quint32(head[3]) << 24);
    if (n <= 0)
        return;

    Inflation inflation(in);
    // The zlib header first, then the declared size, before anything of
    // that size is unpacked.
    inflation.header();
    if (n > kMaxUnpackedSize)
        throw DiscardTmp(QStringLiteral("Материалы слишком велики: в kim.zult объявлено %1 байт таблицы, "
                                        "допустимо не больше %2 байт.")
                             .arg(QString::number(n), QString::number(kMaxUnpackedSize)));
    if (!inflation.unpackInto(out, n))
        inflation.verifyEnd();
}

} // namespace

void LoadMaterials(MemTable& table, const QString& dir)
{
    const QDir base(dir.isEmpty() ? QDir::currentPath() : dir);
    LoadMaterialsFrom(table, base.absoluteFilePath(QStringLiteral("kim.zult")),
                      base.absoluteFilePath(QStringLiteral("kim.tmp")));
}

LockedContainer::LockedContainer(const QString& path)
    : path_(QFileInfo(path).absoluteFilePath())
{
    // Open for reading only. Linux has no share modes; an exclusive
    // advisory lock keeps out every cooperating program (a second
    // station above all).
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    int err = fd_ < 0 ? errno : 0;
    if (!err && isDirectory(fd_))
        err = EISDIR; // a folder opens here, unlike on other systems, but never reads
    bool busy = false;
    if (!err && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        err = errno;
        busy = err == EWOULDBLOCK;
    }
    if (!err)
        return;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    const QString message = QStringLiteral("Cannot open file \"%1\". %2").arg(path_, osError(err));
    if (busy)
        throw ContainerBusy(message);
    throw MaterialsError(message);
}

LockedContainer::~LockedContainer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void LoadMaterialsFrom(MemTable& table, const QString& containerPath, const QString& tmpPath)
{
    const LockedContainer in(containerPath);
    LoadMaterialsFrom(table, in, tmpPath);
}

void LoadMaterialsFrom(MemTable& table, const LockedContainer& container, const QString& tmpPath)
{
    const QString tmpName = QFileInfo(tmpPath).absoluteFilePath();
    {
        if (::lseek(container.fd(), 0, SEEK_SET) != 0)
            throw MaterialsError(QStringLiteral("Cannot open file \"%1\". %2").arg(container.path(), osError(errno)));

        // Create or empty kim.tmp, locking it first so a file another station
        // is still writing is not cut under it.
        Fd out(::open(QFile::encodeName(tmpName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (out.get() < 0 || ::flock(out.get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(out.get(), 0) != 0) {
            const int err = errno;
            throw MaterialsError(QStringLiteral("Cannot create file \"%1\". %2").arg(tmpName, osError(err)));
        }

        // Unpack; kim.tmp is closed on every way out.
        const QByteArray tmpFile = QFile::encodeName(tmpName);
        try {
            unpack(container.fd(), out.get());
            if (out.closeNow() != 0)
                throw DiscardTmp(QStringLiteral("Stream write error"));
        } catch (const DiscardTmp&) {
            ::unlink(tmpFile.constData());
            throw;
        }
    }
    LoadTableFromFile(table, tmpName);
    // A kim.tmp that cannot be deleted costs nothing but disk space.
    ::unlink(QFile::encodeName(tmpName).constData());
}

} // namespace materials
