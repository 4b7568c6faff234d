/*
 * Copies a station's answer files into a folder on another drive and proves each one by its
 * SHA-256. copyAnswers() lists the files and lets several threads draw from one shared counter. A
 * file already in the destination is compared; a new one goes through writeVerified(), which
 * writes a temporary file, syncs it, reads it back and only then renames it. One mutex guards the
 * result, the checksum list and the progress display. Once the threads have joined, the list is
 * written the same way, and copyText() or copyJson() reports the result.
 */
#include "copy.h"
#include "sha256.h"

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
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zultanswers {

namespace {

// 1 MiB: the most that one read takes, and so also the step in which progress advances.
constexpr size_t kChunk = 1 << 20;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Why writing failed, said for a drive.
QString writeFailure(int e)
{
    // A used-up quota is told as a full drive, since the remedy is the same.
    if (e == ENOSPC || e == EDQUOT)
        return QStringLiteral("на носителе кончилось место");
    if (e == EFBIG)
        return QStringLiteral("файл больше, чем носитель позволяет записать");
    if (e == EIO || e == ENODEV || e == ENXIO)
        return QStringLiteral("носитель не отвечает (вынут?): %1").arg(errnoText(e));
    if (e == EROFS)
        return QStringLiteral("носитель доступен только для чтения");
    if (e == EACCES || e == EPERM)
        return QStringLiteral("нет прав на запись на носитель");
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

// Folders of rel under dest, made one level at a time, each made one synced
// into its parent.
bool makeFolders(const QString& dest, const QString& relDir, QString* error)
{
    // For "a/b" this makes dest/a and syncs dest, then makes dest/a/b and syncs dest/a. An empty
    // relDir has no steps and succeeds at once.
    QString at = dest;
    for (const QString& step : relDir.split(u'/', Qt::SkipEmptyParts)) {
        const QString next = at + u'/' + step;
        // Two workers may want the same folder at the same moment. The later one gets EEXIST,
        // which is accepted as long as the name belongs to a folder.
        if (::mkdir(native(next).constData(), 0755) == 0) {
            if (!fsyncDir(at)) {
                *error = QStringLiteral("папка %1: %2").arg(next, writeFailure(errno));
                return false;
            }
        } else if (errno != EEXIST || !QFileInfo(next).isDir()) {
            *error = QStringLiteral("папку %1 не удалось создать: %2").arg(next, writeFailure(errno));
            return false;
        }
        at = next;
    }
    return true;
}

using Source = std::function<ssize_t(char*, size_t)>; // bytes read, 0 at the end, -1 with errno

// ok becomes true only after the last step; until then error holds the reason. sha256 is taken
// from the source's bytes, not from what was read back.
struct Written {
    bool ok = false;
    QString error;
    QByteArray sha256;
    qint64 bytes = 0;
};

// The one safe way to put a file on the drive.
Written writeVerified(const QString& dest, const QString& rel, const Source& source, const struct timespec* mtime,
                      bool replace, const std::function<void(qint64)>& progress)
{
    // The order of the steps carries the guarantee: write, sync, read back and compare, rename,
    // sync the folder. The final name appears only after the comparison has succeeded.
    Written w;
    const QString final = dest + u'/' + rel;
    const QFileInfo fi(final);
    const QString dir = fi.absolutePath();
    // For a name without a folder path() gives ".", which must become empty, or makeFolders()
    // would take it as a step.
    if (!makeFolders(dest, QFileInfo(rel).path() == QLatin1String(".") ? QString() : QFileInfo(rel).path(), &w.error))
        return w;
    // In the same folder as the final name, because a rename cannot cross from one file system to
    // another.
    const QString temp = dir + u'/' + temporaryCopyName(fi.fileName());
    ::unlink(native(temp).constData()); // left by an earlier copy that was cut off
    // With O_EXCL the file must be newly made here; a name that still exists is an error, not
    // something to write into.
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        w.error = writeFailure(errno);
        return w;
    }
    // Only for use while fd is open, as it closes it. The callers build the reason from errno
    // before the call, so the close and the unlink cannot change it.
    auto fail = [&](const QString& why) {
        ::close(fd);
        ::unlink(native(temp).constData());
        w.error = why;
        return w;
    };
    Sha256 h;
    std::vector<char> buf(kChunk);
    for (;;) {
        const ssize_t n = source(buf.data(), buf.size());
        if (n < 0)
            return fail(QStringLiteral("исходный файл не читается: %1").arg(errnoText(errno)));
        if (n == 0)
            break;
        // Hashed before it is written, so the sum stands for what the source gave, whatever
        // happens to the data on its way to the drive.
        h.add(buf.data(), size_t(n));
        if (!writeAll(fd, buf.data(), size_t(n)))
            return fail(writeFailure(errno));
        w.bytes += n;
        if (progress)
            progress(n);
    }
    w.sha256 = h.hex();
    if (mtime) {
        // The access time is left alone and the modification time is taken from the source. This
        // comes after the last write, which would change the time again, and before the fsync,
        // which flushes it too. A drive that refuses the time does not fail the copy.
        const struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        ::futimens(fd, times);
    }
    if (::fsync(fd) != 0)
        return fail(writeFailure(errno));
    // A file system may report a write error only on close. The descriptor is gone after this, so
    // the cleanup is done by hand instead of through fail().
    if (::close(fd) != 0) {
        ::unlink(native(temp).constData());
        w.error = writeFailure(errno);
        return w;
    }
    int err = 0;
    // This relies on the fsync above: the cache drops only pages that have already been written
    // out, and unsynced ones could answer the read from memory.
    const auto back = hashFromDevice(temp, &err);
    if (!back || *back != w.sha256) {
        ::unlink(native(temp).constData());
        w.error = back ? QStringLiteral("записанное на носитель не совпало с исходным при чтении обратно")
                       : QStringLiteral("записанное не читается с носителя: %1").arg(writeFailure(err));
        return w;
    }
    int r;
    if (replace) {
        // Takes the place of an existing file in one step, so a reader sees either the old file or
        // the new one.
        r = ::rename(native(temp).constData(), native(final).constData());
    } else {
        // Fails with EEXIST if the name was taken after the caller looked, instead of overwriting
        // that file.
        r = ::renameat2(AT_FDCWD, native(temp).constData(), AT_FDCWD, native(final).constData(), RENAME_NOREPLACE);
        if (r != 0 && errno == EINVAL) {
            // A file system without that rename: checked, then renamed.
            if (QFileInfo::exists(final)) {
                // r is still nonzero from the failed call, so setting errno is enough to reach the
                // error branch below with the right message.
                errno = EEXIST;
            } else {
                r = ::rename(native(temp).constData(), native(final).constData());
            }
        }
    }
    if (r != 0) {
        // Saved first, because the unlink may change errno.
        const int e = errno;
        ::unlink(native(temp).constData());
        w.error = e == EEXIST ? QStringLiteral("на носителе тем временем появился файл с тем же именем")
                              : writeFailure(e);
        return w;
    }
    // The rename changed the folder, and without this sync a power loss could undo it.
    if (!fsyncDir(dir)) {
        w.error = writeFailure(errno);
        return w;
    }
    w.ok = true;
    return w;
}

// Decimal megabytes with a comma: 1234567 bytes give "1,2".
QString megabytes(qint64 b) { return QString::number(double(b) / 1e6, 'f', 1).replace(u'.', u','); }

// Draws one line that rewrites itself or, without the bar, prints a line for each file. It has no
// lock of its own: the workers call it while holding the mutex of copyAnswers().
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
        // Multiplied before dividing, so that integer division keeps the fraction: 50 of 200 bytes
        // give 1500 / 200, that is 7 of 30 marks. With nothing to copy the bar is full, which also
        // avoids dividing by zero.
        const int filled = total_ > 0 ? int(width * done_ / total_) : width;
        // The carriage return goes back over the previous line. The path is padded to 40 places so
        // that a short one covers the rest of a longer one; a path over 40 keeps its last 39
        // characters after an ellipsis.
        QString line = QStringLiteral("\r[%1%2] %3 из %4 МБ, файл %5 из %6  %7")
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

} // namespace

CopyResult copyAnswers(const QString& stationRoot, const QString& destIn, const CopyOptions& options)
{
    CopyResult res;
    const QString root = QDir(stationRoot).absolutePath() + u'/';
    const QString dest = QDir(destIn).absolutePath();
    // The folder has to exist already; it is not created here.
    if (!QFileInfo(dest).isDir()) {
        res.error = QStringLiteral("папки %1 нет: подключите носитель и укажите папку на нём").arg(dest);
        return res;
    }
    // A copy into the station's own folder would add the manifest there and
    // carry nothing away.
    const QString canonicalDest = QFileInfo(dest).canonicalFilePath() + u'/';
    // Both paths are resolved through symbolic links and end in a slash, so that "/st/" does not
    // match "/station/". With the root "/st/", the destinations "/st/" and "/st/Answer_5/" are
    // refused, while "/st/usb/" passes.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath() + u'/';
    if (canonicalDest == canonicalRoot || (canonicalDest.startsWith(canonicalRoot + QStringLiteral("Answer_")))) {
        res.error =
            QStringLiteral("папка %1 — это папка станции или папка в ней: копируйте на другой носитель").arg(dest);
        return res;
    }
    const std::vector<TreeFile> files = listAnswerFiles(root, options.withTest, &res.skipped);
    res.files = int(files.size());
    qint64 total = 0;
    for (const TreeFile& f : files)
        total += f.bytes;

    // Starts from the list already in the destination, so a further copy into the same folder
    // keeps the entries of files that this run does not touch.
    Manifest manifest;
    if (QFile mf(dest + u'/' + kManifestName); mf.open(QIODevice::ReadOnly))
        manifest = parseManifest(mf.readAll(), nullptr);

    Progress progress(options.progressBar, total, res.files);
    // Several files at once: each file's flushes wait for the device, and
    // the waits of different files overlap. The first failure stops the
    // others once their file is done; it is the one reported.
    std::mutex lock;
    // fetch_add gives each index to one worker only, so no file is handled twice and the list
    // itself needs no lock.
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    int started = 0;
    // Takes the mutex itself, so it must not be called while holding it: std::mutex cannot be
    // locked twice by one thread.
    auto failed = [&](const QString& path, const QString& why) {
        std::lock_guard g(lock);
        if (res.error.isEmpty()) {
            res.stoppedAt = path;
            res.error = why;
        }
        stop = true;
    };
    auto work = [&] {
        std::vector<char> buf(kChunk);
        for (size_t i; !stop && (i = next.fetch_add(1)) < files.size();) {
            const TreeFile& f = files[i];
            const QString src = root + f.path;
            const QString there = dest + u'/' + f.path;
            const int in = ::open(native(src).constData(), O_RDONLY | O_CLOEXEC);
            if (in < 0) {
                failed(f.path, QStringLiteral("файл станции не читается: %1").arg(errnoText(errno)));
                break;
            }
            struct stat st { };
            ::fstat(in, &st);
            // Decides between comparing and copying. Should a file appear after this look, the
            // rename without replacement in writeVerified() still catches it.
            const bool exists = QFileInfo::exists(there);
            {
                std::lock_guard g(lock);
                progress.file(++started, f.path,
                              exists ? QStringLiteral("уже есть, сверяю") : QStringLiteral("копирую"));
            }
            if (exists) {
                int err = 0;
                Sha256 h;
                ssize_t n;
                while ((n = ::read(in, buf.data(), buf.size())) > 0)
                    h.add(buf.data(), size_t(n));
                ::close(in);
                // Something of that name that is not a regular file gives no hash, and so counts
                // as a different file.
                const auto theirs = QFileInfo(there).isFile() ? hashFromDevice(there, &err) : std::nullopt;
                if (!theirs || *theirs != h.hex()) {
                    failed(f.path, QStringLiteral("на носителе уже есть другой файл с этим именем; он не перезаписан. "
                                                  "Скопируйте в другую папку или выясните, откуда он"));
                    break;
                }
                std::lock_guard g(lock);
                // Counted although nothing is written, as the total includes these files and the
                // bar would otherwise stop short.
                progress.bytes(f.bytes);
                manifest[f.path] = *theirs;
                ++res.alreadyThere;
                continue;
            }
            const Written w = writeVerified(
                dest, f.path,
                [in](char* p, size_t n) {
                    // Interrupted reads are repeated here, because writeVerified() takes any
                    // negative result as a failure of the source.
                    ssize_t r;
                    do
                        r = ::read(in, p, n);
                    while (r < 0 && errno == EINTR);
                    return r;
                },
                &st.st_mtim, false,
                [&](qint64 n) {
                    // The callback runs inside writeVerified(), where this thread does not hold
                    // the mutex. It is held for one step only, so the other workers can go on
                    // writing.
                    std::lock_guard g(lock);
                    progress.bytes(n);
                });
            ::close(in);
            if (!w.ok) {
                failed(f.path, w.error);
                break;
            }
            std::lock_guard g(lock);
            manifest[f.path] = w.sha256;
            ++res.copied;
            // Sums newly written files only; those that were already there are counted in
            // alreadyThere.
            res.bytes += w.bytes;
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too: 4 jobs make 3 threads plus this one, and 0
    // or less still leaves one worker.
    for (int i = 1; i < std::max(1, options.jobs); ++i)
        threads.emplace_back(work);
    work();
    // After the joins no other thread uses the result or the list, so the code below needs no
    // lock.
    for (auto& t : threads)
        t.join();
    progress.end();

    // The manifest lists what is verified in DEST, also after a stop, so the
    // copy can be checked for what it holds.
    if (res.copied > 0 || res.alreadyThere > 0 || !QFileInfo::exists(dest + u'/' + kManifestName)) {
        // A run that verified nothing does not get here if a list already exists, and that list
        // stays as it was.
        const QByteArray text = manifestText(manifest);
        qsizetype at = 0;
        const Written w = writeVerified(dest, kManifestName,
                                        [&](char* p, size_t n) {
                                            // Hands out the text piece by piece: 1500000 bytes go
                                            // as 1048576, then 451424, then 0, which
                                            // writeVerified() takes as the end.
                                            const qsizetype k = std::min<qsizetype>(qsizetype(n), text.size() - at);
                                            std::memcpy(p, text.constData() + at, size_t(k));
                                            at += k;
                                            return ssize_t(k);
                                        },
                                        nullptr, true, {});
        // An error from the copying itself came first and is the one to report, so it is not
        // replaced.
        if (!w.ok && res.error.isEmpty()) {
            res.stoppedAt = kManifestName;
            res.error = QStringLiteral("список контрольных сумм не записан: %1").arg(w.error);
        }
    }
    res.manifestFiles = int(manifest.size());
    // Success is read off the error text alone, so a failure has to leave one.
    res.ok = res.error.isEmpty();
    return res;
}

QString copyText(const CopyResult& r, const QString& dest)
{
    QStringList out;
    if (r.ok) {
        out << QStringLiteral("Копия в %1 записана и проверена: новых файлов %2 (%3 МБ), уже были и совпали %4.")
                   .arg(dest)
                   .arg(r.copied)
                   .arg(megabytes(r.bytes))
                   .arg(r.alreadyThere);
    } else {
        out << QStringLiteral("КОПИЯ НЕ ЗАКОНЧЕНА: %1").arg(r.error);
        // Empty when the copy was refused before any file was begun, and then the line is left
        // out.
        if (!r.stoppedAt.isEmpty())
            out << QStringLiteral("  на файле %1; под своим именем на носителе он не записан, "
                                  "всё записанное до него проверено.")
                       .arg(r.stoppedAt);
        // Both kinds count as present: 5 copied and 3 found there, of 10, read as 8 of 10 with 3
        // in brackets.
        out << QStringLiteral("  Скопировано файлов %1 из %2 (уже были %3).")
                   .arg(r.copied + r.alreadyThere)
                   .arg(r.files)
                   .arg(r.alreadyThere);
    }
    out << QStringLiteral("Список контрольных сумм: %1/%2 (файлов %3); проверить на другом компьютере: "
                          "cd <папка копии> && sha256sum -c %2")
               .arg(dest, kManifestName)
               .arg(r.manifestFiles);
    // Listed after success and failure alike, so that a complete copy also shows what it left out.
    for (const Finding& f : r.skipped)
        out << QStringLiteral("  не скопирован %1: %2").arg(f.path, f.message);
    return out.join(u'\n') + u'\n';
}

// The same result for programs. All the keys are present on failure too; "error" is empty when the
// copy succeeded.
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
                       {"skipped", skipped}};
}

} // namespace zultanswers
