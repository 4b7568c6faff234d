#include "copy.h"
#include "sha256.h"
#include "tr.h"

#include "station/answerpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace zultanswers {

namespace {

constexpr size_t kChunk = 1 << 20;
// A station file that changes while it is copied is copied again, this many
// times in all before the copy gives up on it.
constexpr int kAttempts = 3;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Why writing failed, said for a drive.
QString writeFailure(int e)
{
    if (e == ENOSPC || e == EDQUOT)
        return Tr::tr("the drive is full");
    if (e == EFBIG)
        return Tr::tr("the file is larger than the drive can hold");
    if (e == EIO || e == ENODEV || e == ENXIO)
        return Tr::tr("the drive does not answer (pulled out?): %1").arg(errnoText(e));
    if (e == EROFS)
        return Tr::tr("the drive is read-only");
    if (e == EACCES || e == EPERM)
        return Tr::tr("no permission to write to the drive");
    return errnoText(e);
}

// write() may take only part of the data: if it takes 600 of 1000 bytes, the loop goes on with the
// other 400. On false, errno still holds the reason, and the caller reads it at once.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A new or renamed file is an entry in its folder, and syncing the file alone does not make that
// entry last. This flushes the folder itself.
bool fsyncDir(const QString& dir)
{
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a folder
    ::close(fd);
    return ok;
}

// SHA-256 of a file's bytes as the device gives them back: the cached pages
// are dropped first, so the read goes to the drive.
std::optional<QByteArray> hashFromDevice(const QString& path, int* err)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    Sha256 h;
    std::vector<char> buf(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // A signal may interrupt the read before any data arrives; that is not a failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        h.add(buf.data(), size_t(n));
    }
    ::close(fd);
    return h.hex();
}

// The mode a copy gives what it makes: the source's own, so private
// recordings stay private on the drive (where the drive keeps modes at all).
unsigned modeOf(const QString& path, unsigned fallback)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0)
        return fallback;
    return unsigned(st.st_mode & 07777);
}

// Folders of rel under dest, made one level at a time with the modes of the
// same folders under srcRoot, each made one synced into its parent.
bool makeFolders(const QString& dest, const QString& relDir, const QString& srcRoot, QString* error)
{
    QString at = dest;
    QString relAt;
    for (const QString& step : relDir.split(u'/', Qt::SkipEmptyParts)) {
        const QString next = at + u'/' + step;
        relAt = relAt.isEmpty() ? step : relAt + u'/' + step;
        const mode_t mode = mode_t(modeOf(srcRoot.isEmpty() ? QString() : srcRoot + relAt, answers::kPrivateFolderMode));
        if (::mkdir(native(next).constData(), mode) == 0) {
            ::chmod(native(next).constData(), mode); // whatever this program's umask
            if (!fsyncDir(at)) {
                *error = Tr::tr("folder %1: %2").arg(next, writeFailure(errno));
                return false;
            }
        } else if (errno != EEXIST || !QFileInfo(next).isDir()) {
            *error = Tr::tr("folder %1 could not be made: %2").arg(next, writeFailure(errno));
            return false;
        }
        at = next;
    }
    return true;
}

using Source = std::function<ssize_t(char*, size_t)>; // bytes read, 0 at the end, -1 with errno

struct Written {
    bool ok = false;
    bool changed = false; // the source changed while it was read: nothing was kept
    QString error;
    QByteArray sha256;
    qint64 bytes = 0;
};

// How one file is written.
struct Target {
    QString rel;                    // relative to dest
    QString srcRoot;                // folders get the modes of the same ones here; empty: private
    unsigned mode = 0600;           // of the file
    const struct timespec* mtime = nullptr;
    bool replace = false;           // an existing file of the name is replaced (the manifest only)
    std::function<void(qint64)> progress;
    std::function<bool()> unchanged; // asked once all is read and verified, before the name is given
};

// The source into fd, hashed as it goes, given the modification time and
// synced to the device: empty, or why it failed.
QString writeSynced(int fd, const Target& t, const Source& source, Written& w)
{
    Sha256 h;
    std::vector<char> buf(kChunk);
    for (;;) {
        const ssize_t n = source(buf.data(), buf.size());
        if (n < 0)
            return Tr::tr("the station's file cannot be read: %1").arg(errnoText(errno));
        if (n == 0)
            break;
        h.add(buf.data(), size_t(n));
        if (!writeAll(fd, buf.data(), size_t(n)))
            return writeFailure(errno);
        w.bytes += n;
        if (t.progress)
            t.progress(n);
    }
    w.sha256 = h.hex();
    if (t.mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *t.mtime};
        ::futimens(fd, times);
    }
    if (::fsync(fd) != 0)
        return writeFailure(errno);
    return {};
}

// The temporary file given its final name, which an existing file keeps
// unless replace: 0, or the errno.
int giveName(const QString& temp, const QString& final, bool replace)
{
    int r;
    if (replace) {
        r = ::rename(native(temp).constData(), native(final).constData());
    } else {
        r = ::renameat2(AT_FDCWD, native(temp).constData(), AT_FDCWD, native(final).constData(), RENAME_NOREPLACE);
        if (r != 0 && errno == EINVAL) {
            // A file system without that rename: checked, then renamed.
            if (QFileInfo::exists(final)) {
                errno = EEXIST;
            } else {
                r = ::rename(native(temp).constData(), native(final).constData());
            }
        }
    }
    return r == 0 ? 0 : errno;
}

// The one safe way to put a file on the drive.
Written writeVerified(const QString& dest, const Target& t, const Source& source)
{
    Written w;
    const QString final = dest + u'/' + t.rel;
    const QFileInfo fi(final);
    const QString dir = fi.absolutePath();
    const QString relDir = QFileInfo(t.rel).path();
    if (!makeFolders(dest, relDir == QLatin1String(".") ? QString() : relDir, t.srcRoot, &w.error))
        return w;
    const QString temp = dir + u'/' + temporaryCopyName(fi.fileName());
    ::unlink(native(temp).constData()); // left by an earlier copy that was cut off
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        w.error = writeFailure(errno);
        return w;
    }
    ::fchmod(fd, mode_t(t.mode));
    if (const QString why = writeSynced(fd, t, source, w); !why.isEmpty()) {
        ::close(fd);
        ::unlink(native(temp).constData());
        w.error = why;
        return w;
    }
    if (::close(fd) != 0) {
        ::unlink(native(temp).constData());
        w.error = writeFailure(errno);
        return w;
    }
    int err = 0;
    const auto back = hashFromDevice(temp, &err);
    if (!back || *back != w.sha256) {
        ::unlink(native(temp).constData());
        w.error = back ? Tr::tr("what was written differs from the original when read back from the drive")
                       : Tr::tr("what was written cannot be read back from the drive: %1").arg(writeFailure(err));
        return w;
    }
    if (t.unchanged && !t.unchanged()) {
        ::unlink(native(temp).constData());
        w.changed = true;
        return w;
    }
    if (const int e = giveName(temp, final, t.replace)) {
        ::unlink(native(temp).constData());
        w.error = e == EEXIST ? Tr::tr("a file of the same name appeared on the drive meanwhile") : writeFailure(e);
        return w;
    }
    if (!fsyncDir(dir)) {
        w.error = writeFailure(errno);
        return w;
    }
    w.ok = true;
    return w;
}

// Whether a station file is still the one that was opened: the same file
// under its name, of the same size and modification time.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// What the files not yet on the drive take there: each rounded up to whole
// blocks, a block for each folder to make, the manifest twice (the new one
// is written beside the old).
qint64 roomNeeded(const std::vector<TreeFile>& files, const QString& dest, qint64 block)
{
    auto blocks = [block](qint64 bytes) { return (bytes + block - 1) / block * block; };
    qint64 need = 0, manifest = 0;
    std::set<QString> folders;
    for (const TreeFile& f : files) {
        manifest += 66 + f.path.toUtf8().size() + 1;
        if (QFileInfo::exists(dest + u'/' + f.path))
            continue;
        need += blocks(f.bytes);
        for (QString d = QFileInfo(f.path).path(); d != QLatin1String("."); d = QFileInfo(d).path())
            if (!QFileInfo::exists(dest + u'/' + d))
                folders.insert(d);
    }
    return need + qint64(folders.size()) * block + 2 * blocks(manifest);
}

QString megabytes(qint64 b) { return decimalText(double(b) / 1e6, 1); }

class Progress {
public:
    Progress(bool bar, qint64 total, int files)
        : bar_(bar)
        , total_(total)
        , files_(files)
    { }

    void file(int index, const QString& path, const QString& what)
    {
        index_ = index;
        path_ = path;
        if (!bar_ && !what.isEmpty())
            std::fprintf(stderr, "%s\n", (what + QStringLiteral(": ") + path).toUtf8().constData());
        draw();
    }
    void bytes(qint64 n)
    {
        done_ += n;
        draw();
    }
    void end()
    {
        if (bar_)
            std::fprintf(stderr, "\n");
    }

private:
    void draw()
    {
        if (!bar_)
            return;
        const int width = 30;
        const int filled = total_ > 0 ? int(width * done_ / total_) : width;
        QString line = QStringLiteral("\r") + Tr::tr("[%1%2] %3 of %4 MB, file %5 of %6  %7")
                           .arg(QString(filled, u'#'), QString(width - filled, u'.'), megabytes(done_),
                                megabytes(total_))
                           .arg(index_)
                           .arg(files_)
                           .arg(path_.size() > 40 ? QStringLiteral("…") + path_.right(39) : path_, -40);
        std::fprintf(stderr, "%s", line.toUtf8().constData());
        std::fflush(stderr);
    }

    bool bar_;
    qint64 total_;
    int files_;
    qint64 done_ = 0;
    int index_ = 0;
    QString path_;
};

// Where the copy may not go: a folder that is not there, or the station's
// own folder, where the manifest would be added and nothing carried away.
QString refusedDestination(const QString& root, const QString& dest)
{
    if (!QFileInfo(dest).isDir())
        return Tr::tr("there is no folder %1: connect the drive and name a folder on it").arg(dest);
    const QString canonicalDest = QFileInfo(dest).canonicalFilePath() + u'/';
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath() + u'/';
    if (canonicalDest == canonicalRoot || (canonicalDest.startsWith(canonicalRoot + QStringLiteral("Answer_"))))
        return Tr::tr("%1 is the station's folder or a folder in it: copy to another drive").arg(dest);
    return {};
}

// Room first: a copy that cannot fit stops before it writes anything.
void checkRoom(const std::vector<TreeFile>& files, const QString& dest, CopyResult& res)
{
    struct statvfs vfs { };
    if (::statvfs(native(dest).constData(), &vfs) != 0)
        return;
    const qint64 block = vfs.f_bsize > 0 ? qint64(vfs.f_bsize) : 4096;
    res.needed = roomNeeded(files, dest, block);
    res.available = qint64(vfs.f_bavail) * qint64(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    if (res.needed > res.available)
        res.error = Tr::tr("there is not enough room on the drive: %1 MB needed, %2 MB free")
                        .arg(megabytes(res.needed), megabytes(res.available));
}

// The files copied by several threads at once: each file's flushes wait for
// the device, and the waits of different files overlap. The first failure
// stops the others once their file is done; it is the one reported.
class CopyRun {
public:
    CopyRun(const QString& root, const QString& dest, const std::vector<TreeFile>& files, CopyResult& res,
            Manifest& manifest, Progress& progress)
        : root_(root)
        , dest_(dest)
        , files_(files)
        , res_(res)
        , manifest_(manifest)
        , progress_(progress)
        , stop_(!res.error.isEmpty())
    { }

    void run(int jobs)
    {
        std::vector<std::thread> threads;
        if (!stop_)
            for (int i = 1; i < std::max(1, jobs); ++i)
                threads.emplace_back([this] { work(); });
        work();
        for (auto& t : threads)
            t.join();
    }

private:
    void failed(const QString& path, const QString& why)
    {
        std::lock_guard g(lock_);
        if (res_.error.isEmpty()) {
            res_.stoppedAt = path;
            res_.error = why;
        }
        stop_ = true;
    }

    void work()
    {
        std::vector<char> buf(kChunk);
        for (size_t i; !stop_ && (i = next_.fetch_add(1)) < files_.size();) {
            bool done = false;
            for (int a = 0; a < kAttempts && !done && !stop_; ++a) {
                done = attempt(files_[i], buf, a == 0);
                if (!done && a + 1 < kAttempts) {
                    std::lock_guard g(lock_);
                    ++res_.copiedAgain;
                }
            }
            if (!done && !stop_)
                failed(files_[i].path, Tr::tr("the station's file kept changing while it was copied (is a station "
                                              "still recording?): copy again once the station has ended"));
        }
    }

    // One attempt at one file: true when it is on the drive, verified, or
    // failed (and reported); false when the station's file changed meanwhile.
    bool attempt(const TreeFile& f, std::vector<char>& buf, bool first)
    {
        const QString src = root_ + f.path;
        const int in = ::open(native(src).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            failed(f.path, Tr::tr("the station's file cannot be read: %1").arg(errnoText(errno)));
            return true;
        }
        struct stat before { };
        ::fstat(in, &before);
        const std::function<bool()> unchanged = [&] {
            struct stat now { }, named { };
            return ::fstat(in, &now) == 0 && sameFile(before, now) &&
                   ::stat(native(src).constData(), &named) == 0 && sameFile(before, named);
        };
        const bool exists = QFileInfo::exists(dest_ + u'/' + f.path);
        if (first) {
            std::lock_guard g(lock_);
            progress_.file(++started_, f.path, exists ? Tr::tr("already there, comparing") : Tr::tr("copying"));
        }
        return exists ? compareExisting(f, in, unchanged, buf) : copyNew(f, in, before, unchanged);
    }

    // A file of the name is on the drive already: it counts when it is the
    // station's, byte for byte, and is never overwritten.
    bool compareExisting(const TreeFile& f, int in, const std::function<bool()>& unchanged, std::vector<char>& buf)
    {
        const QString there = dest_ + u'/' + f.path;
        int err = 0;
        Sha256 h;
        ssize_t n;
        while ((n = ::read(in, buf.data(), buf.size())) > 0)
            h.add(buf.data(), size_t(n));
        const bool same = unchanged();
        ::close(in);
        if (!same)
            return false;
        const auto theirs = QFileInfo(there).isFile() ? hashFromDevice(there, &err) : std::nullopt;
        if (!theirs || *theirs != h.hex()) {
            failed(f.path, Tr::tr("the drive already holds a different file of this name; it was not "
                                  "overwritten. Copy into another folder or find out where it came from"));
            return true;
        }
        std::lock_guard g(lock_);
        progress_.bytes(f.bytes);
        manifest_[f.path] = *theirs;
        ++res_.alreadyThere;
        return true;
    }

    bool copyNew(const TreeFile& f, int in, const struct stat& before, const std::function<bool()>& unchanged)
    {
        qint64 shown = 0;
        Target t;
        t.rel = f.path;
        t.srcRoot = root_;
        t.mode = unsigned(before.st_mode & 07777);
        t.mtime = &before.st_mtim;
        t.progress = [&](qint64 n) {
            std::lock_guard g(lock_);
            shown += n;
            progress_.bytes(n);
        };
        t.unchanged = unchanged;
        const Written w = writeVerified(dest_, t, [in](char* p, size_t n) {
            ssize_t r;
            do
                r = ::read(in, p, n);
            while (r < 0 && errno == EINTR);
            return r;
        });
        ::close(in);
        if (w.changed) {
            std::lock_guard g(lock_);
            progress_.bytes(-shown);
            return false;
        }
        if (!w.ok) {
            failed(f.path, w.error);
            return true;
        }
        std::lock_guard g(lock_);
        manifest_[f.path] = w.sha256;
        ++res_.copied;
        res_.bytes += w.bytes;
        return true;
    }

    const QString& root_;
    const QString& dest_;
    const std::vector<TreeFile>& files_;
    CopyResult& res_;
    Manifest& manifest_;
    Progress& progress_;
    std::mutex lock_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stop_;
    int started_ = 0;
};

// The manifest comes last. A whole copy lists what it verified; one that
// stopped lists every file of the day all the same, with the station's
// checksums for those it did not copy, so that sha256sum -c fails on them
// instead of passing what is there for the whole day. The old list goes
// first, so a new one that does not fit leaves none rather than a stale one
// that passes.
void writeManifest(const QString& root, const QString& dest, const std::vector<TreeFile>& files, Manifest& manifest,
                   CopyResult& res)
{
    const bool whole = res.error.isEmpty();
    if (!whole) {
        for (const TreeFile& f : files) {
            if (manifest.count(f.path) && QFileInfo::exists(dest + u'/' + f.path))
                continue;
            int err = 0;
            manifest[f.path] = hashFromDevice(root + f.path, &err).value_or(QByteArray(64, '0'));
        }
        if (::unlink(native(dest + u'/' + kManifestName).constData()) == 0)
            fsyncDir(dest);
    }
    if (whole && res.copied == 0 && res.alreadyThere == 0 && QFileInfo::exists(dest + u'/' + kManifestName))
        return;
    const QByteArray text = manifestText(manifest);
    qsizetype at = 0;
    Target t;
    t.rel = kManifestName;
    t.mode = answers::kPrivateFileMode;
    t.replace = true;
    const Written w = writeVerified(dest, t, [&](char* p, size_t n) {
        const qsizetype k = std::min<qsizetype>(qsizetype(n), text.size() - at);
        std::memcpy(p, text.constData() + at, size_t(k));
        at += k;
        return ssize_t(k);
    });
    if (!w.ok && res.error.isEmpty()) {
        res.stoppedAt = kManifestName;
        res.error = Tr::tr("the checksum list was not written: %1").arg(w.error);
    }
}

} // namespace

CopyResult copyAnswers(const QString& stationRoot, const QString& destIn, const CopyOptions& options)
{
    CopyResult res;
    const QString root = QDir(stationRoot).absolutePath() + u'/';
    const QString dest = QDir(destIn).absolutePath();
    res.error = refusedDestination(root, dest);
    if (!res.error.isEmpty())
        return res;
    const std::vector<TreeFile> files = listAnswerFiles(root, options.withTest, &res.skipped);
    res.files = int(files.size());
    qint64 total = 0;
    for (const TreeFile& f : files)
        total += f.bytes;

    Manifest manifest;
    if (QFile mf(dest + u'/' + kManifestName); mf.open(QIODevice::ReadOnly))
        manifest = parseManifest(mf.readAll(), nullptr);
    checkRoom(files, dest, res);

    Progress progress(options.progressBar, total, res.files);
    CopyRun(root, dest, files, res, manifest, progress).run(options.jobs);
    progress.end();

    writeManifest(root, dest, files, manifest, res);
    res.manifestWritten = QFileInfo::exists(dest + u'/' + kManifestName);
    res.manifestFiles = res.manifestWritten ? int(manifest.size()) : 0;
    res.ok = res.error.isEmpty();
    return res;
}

QString copyText(const CopyResult& r, const QString& dest)
{
    QStringList out;
    if (r.ok) {
        out << Tr::tr("The copy in %1 is written and verified: %2 new files (%3 MB), %4 already there and matching.")
                   .arg(dest)
                   .arg(r.copied)
                   .arg(megabytes(r.bytes))
                   .arg(r.alreadyThere);
        out << Tr::tr("Checksum list: %1/%2 (%3 files); to check it on another computer: "
                      "cd <copy folder> && sha256sum -c %2")
                   .arg(dest, kManifestName)
                   .arg(r.manifestFiles);
    } else {
        out << Tr::tr("THE COPY IS NOT FINISHED: %1").arg(r.error);
        if (!r.stoppedAt.isEmpty())
            out << Tr::tr("  at the file %1; it is not on the drive under its name, everything written before it "
                          "is verified.")
                       .arg(r.stoppedAt);
        out << Tr::tr("  Files on the drive: %1 of %2 (%3 of them were there already).")
                   .arg(r.copied + r.alreadyThere)
                   .arg(r.files)
                   .arg(r.alreadyThere);
        if (r.manifestWritten)
            out << Tr::tr("The checksum list %1/%2 names all %3 files, those not copied too: sha256sum -c fails on "
                          "them, and zult-answers verify says which participants and files are missing.")
                       .arg(dest, kManifestName)
                       .arg(r.manifestFiles);
        else
            out << Tr::tr("There is no checksum list on the drive: the copy cannot pass for a whole one.");
    }
    for (const Finding& f : r.skipped)
        out << Tr::tr("  not copied %1: %2").arg(f.path, f.message);
    return out.join(u'\n') + u'\n';
}

QJsonObject copyJson(const CopyResult& r, const QString& dest)
{
    QJsonArray skipped;
    for (const Finding& f : r.skipped)
        skipped.append(QJsonObject{{"path", f.path}, {"message", f.message}});
    return QJsonObject{{"dest", dest},
                       {"ok", r.ok},
                       {"files", r.files},
                       {"copied", r.copied},
                       {"alreadyThere", r.alreadyThere},
                       {"bytes", r.bytes},
                       {"stoppedAt", r.stoppedAt},
                       {"error", r.error},
                       {"manifest", kManifestName},
                       {"manifestFiles", r.manifestFiles},
                       {"manifestWritten", r.manifestWritten},
                       {"copiedAgain", r.copiedAgain},
                       {"needed", r.needed},
                       {"available", r.available},
                       {"skipped", skipped}};
}

} // namespace zultanswers
