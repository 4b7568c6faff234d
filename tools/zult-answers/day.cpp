/*
 * Checks a day's answers folder: walks the station and participant folders, decodes the
 * recordings, and turns what it sees into findings for the organiser. scanDay drives it in a fixed
 * order: the folder walk builds the tree of stations, participants and expected recordings, worker
 * threads fill in each recording's check, judging turns the checks into flags and sorts the
 * participants, and the variants are worked out last because they depend on that order. The Day
 * object is the shared state that these steps fill in turn. Besides the scan there is a plain
 * listing of the files to copy, and the naming rule for half-written copies, which the scan uses
 * to recognise them.
 */
#include "day.h"
#include "sha256.h"
#include "tr.h"

#include "materials/memtable.h"
#include "materials/variantrule.h"
#include "station/materialscheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace zultanswers {

namespace {

// Pairs of a flag's kind and its English text. QT_TRANSLATE_NOOP only marks the text for the
// translation tools; the translation itself happens in flagMessage, at the time of the call. The
// kinds must match the strings judge passes to its flag lambda.
const char* kFlagMessages[][2] = {
    {"missing", QT_TRANSLATE_NOOP("zultanswers", "no file")},
    {"empty", QT_TRANSLATE_NOOP("zultanswers", "empty file (0 bytes): the recording was not saved")},
    {"unplayable", QT_TRANSLATE_NOOP("zultanswers", "does not play")},
    {"truncated", QT_TRANSLATE_NOOP("zultanswers", "cut short: the file ends before the recording does")},
    {"silent", QT_TRANSLATE_NOOP("zultanswers", "silence: no voice can be heard in the recording")},
    {"short", QT_TRANSLATE_NOOP("zultanswers", "a short answer; check it: the participant may have finished early")},
};

QString flagMessage(const QString& kind)
{
    for (const auto& m : kFlagMessages)
        if (kind == QLatin1String(m[0]))
            return Tr::tr(m[1]);
    // A kind without an entry in the table is shown as it is, so a new kind still gives readable
    // output.
    return kind;
}

// Reads the file for vorbisfile as a stream (no seeking, so one pass over the
// bytes), and looks at every byte on the way: the pages as libogg sees them,
// and the checksum when asked.
struct Tap {
    int fd = -1;
    ogg_sync_state sync;
    bool sawPage = false;
    // Overwritten by each page, so after the last read it tells whether the final page of the file
    // carried the end-of-stream mark.
    bool lastEos = false;
    qint64 skipped = 0; // bytes that were no page
    // Null when no checksum is wanted; otherwise owned by the caller, which must keep it alive for
    // as long as the tap reads.
    Sha256* hash = nullptr;
    bool readError = false;
    int readErrno = 0;

    // Takes every whole page out of the sync buffer. ogg_sync_pageseek returns the page's size, 0
    // when it needs more data, or minus the number of bytes it passed over while looking for a
    // page; a result of -37 adds 37 to skipped and the search goes on.
    void pages()
    {
        ogg_page page;
        for (;;) {
            const long n = ogg_sync_pageseek(&sync, &page);
            if (n == 0)
                return;
            if (n < 0) {
                skipped += -n;
                continue;
            }
            sawPage = true;
            lastEos = ogg_page_eos(&page) != 0;
        }
    }
};

// Read callback with fread's contract, used by vorbisfile and by the drain loop in checkFile. A
// failed read returns 0, just as the end of the file does, so readError is what tells the two
// apart afterwards.
size_t tapRead(void* ptr, size_t size, size_t count, void* source)
{
    Tap* t = static_cast<Tap*>(source);
    const size_t want = size * count;
    ssize_t n;
    // A signal can interrupt the read before any data arrives; that is no error, so the read is
    // repeated.
    do
        n = ::read(t->fd, ptr, want);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        t->readError = true;
        t->readErrno = errno;
        return 0;
    }
    if (n > 0) {
        // The tap keeps a sync state of its own, apart from the one inside vorbisfile, so the page
        // check sees the raw bytes whatever the decoder makes of them. libogg wants the buffer
        // requested, filled and then reported as written, in that order.
        char* buf = ogg_sync_buffer(&t->sync, long(n));
        std::memcpy(buf, ptr, size_t(n));
        ogg_sync_wrote(&t->sync, long(n));
        t->pages();
        if (t->hash)
            t->hash->add(static_cast<const char*>(ptr), size_t(n));
    }
    return size_t(n) / size;
}

QString vorbisError(int code)
{
    switch (code) {
    case OV_HOLE:
        return Tr::tr("a gap in the data (damaged pages)");
    case OV_EBADLINK:
        return Tr::tr("a damaged stream");
    case OV_ENOTVORBIS:
        return Tr::tr("this is not an OGG Vorbis recording");
    case OV_EBADHEADER:
        return Tr::tr("a damaged header");
    case OV_EVERSION:
        return Tr::tr("an unknown Vorbis version");
    case OV_EREAD:
        return Tr::tr("a read error");
    default:
        return Tr::tr("a decoding error (%1)").arg(code);
    }
}

QDateTime modifiedOf(const QFileInfo& info) { return info.lastModified().toUTC(); }

// An opened file decoded to its end: its format, its levels, and whether
// it decodes whole in one format.
void decodeAll(OggVorbis_File& vf, FileCheck& c)
{
    const vorbis_info* vi = ov_info(&vf, -1);
    c.channels = vi ? vi->channels : 0;
    c.rate = vi ? vi->rate : 0;
    levels::LevelMeter meter(c.channels, int(c.rate));
    int section = 0;
    int firstSection = -1;
    for (;;) {
        float** pcm = nullptr;
        // Returns the samples per channel, 0 at the end of the stream, or a negative code. Any
        // negative code ends the decoding, a gap (OV_HOLE) included, so a damaged recording is
        // never marked as decoded.
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n == 0) {
            c.decoded = true;
            break;
        }
        if (n < 0) {
            c.error = vorbisError(int(n));
            break;
        }
        if (firstSection < 0)
            firstSection = section;
        // A chained file may hold several sections, which is accepted while channels and rate stay
        // the same. The test comes before the metering because the meter was set up for
        // c.channels: a mono section followed by a stereo one stops here, before the stereo
        // samples reach it.
        const vorbis_info* now = ov_info(&vf, -1);
        if (section != firstSection && now && (now->channels != c.channels || now->rate != c.rate)) {
            c.error = Tr::tr("the file holds several recordings of different formats");
            break;
        }
        meter.addPlanar(pcm, size_t(n));
    }
    // Also taken after an error, so the levels then cover only the part that was decoded.
    c.levels = meter.stats();
}

} // namespace

// Never fails as a call: whatever goes wrong is recorded in the result. A file that is absent
// comes back with present false, and one that cannot be opened has present true and an error text.
FileCheck checkFile(const QString& absolutePath, bool hash)
{
    FileCheck c;
    const QFileInfo info(absolutePath);
    if (!info.exists())
        return c;
    c.present = true;
    c.bytes = info.size();
    c.modified = modifiedOf(info);

    Tap tap;
    tap.fd = ::open(QFile::encodeName(absolutePath).constData(), O_RDONLY | O_CLOEXEC);
    if (tap.fd < 0) {
        c.error = Tr::tr("the file does not open: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return c;
    }
    ::posix_fadvise(tap.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Must come before vorbisfile is opened, since opening already reads through tapRead, which
    // feeds this state.
    ogg_sync_init(&tap.sync);
    Sha256 sha;
    if (hash)
        tap.hash = &sha;

    // Without a seek callback vorbisfile treats the source as a stream and reads it front to back,
    // which the running checksum and page check rely on.
    ov_callbacks callbacks{tapRead, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    const int opened = ov_open_callbacks(&tap, &vf, nullptr, 0, callbacks);
    if (opened == 0) {
        c.opened = true;
        decodeAll(vf, c);
        ov_clear(&vf); // does not close: there is no close callback
    } else if (c.bytes == 0) {
        c.error = Tr::tr("the file is empty");
    } else {
        c.error = vorbisError(opened);
    }
    // What vorbisfile left unread (after an error) still counts for the pages
    // and the checksum.
    if (!tap.readError) {
        // Continues from where the decoder's last read ended. Bytes vorbisfile had buffered but
        // not used went through the tap already, so nothing is counted twice.
        char rest[65536];
        while (tapRead(rest, 1, sizeof rest, &tap) > 0) { }
    }
    // Replaces any message from the decoder, which could only describe the consequence of the
    // failed read.
    if (tap.readError)
        c.error = Tr::tr("read error: %1").arg(QString::fromLocal8Bit(std::strerror(tap.readErrno)));
    // Bytes still waiting in the buffer belong to a page whose rest never came. If the last page
    // needs 4000 bytes and the file ends after 1500 of them, 1500 are left over here.
    const qint64 leftOver = tap.sync.fill - tap.sync.returned;
    // A cut in the middle of a page shows as leftover bytes; a cut exactly between two pages
    // leaves none and shows only by the missing end-of-stream mark. Hence both are tested.
    c.complete = tap.sawPage && tap.lastEos && tap.skipped == 0 && leftOver == 0;
    // The failed read looked like an end of file to the decoder, so decodeAll may have taken the
    // recording for whole.
    if (tap.readError)
        c.decoded = false;
    // After a read error the sum would cover only part of the file, so sha256 is left unset.
    if (hash && !tap.readError)
        c.sha256 = sha.hex();
    ogg_sync_clear(&tap.sync);
    ::close(tap.fd);
    return c;
}

namespace {

QString rel(const QString& a, const QString& b) { return a.isEmpty() ? b : a + u'/' + b; }

// A finding counts as a problem unless hint is true; problemCount and hintCount divide them by
// that flag.
void addFinding(Day& day, const QString& kind, const QString& path, const QString& message, bool hint = false)
{
    day.findings.push_back(Finding{kind, path, message, hint});
}

// Decodes the listed files on `jobs` threads.
void checkAll(const QString& root, std::vector<Recording*>& todo, int jobs, bool hash)
{
    // Each index is handed out once, so no two threads write to the same Recording and no lock is
    // needed. The paths are appended directly to root, which must therefore end in a slash.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < todo.size();)
            todo[i]->check = checkFile(root + todo[i]->path, hash);
    };
    // The calling thread is one of the n: 8 jobs for 3 files give n = 3, that is 2 new threads and
    // the caller. An empty list gives n = 1 and the loop ends at once.
    const int n = std::max(1, std::min<int>(jobs, int(todo.size())));
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i)
        threads.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so they must all finish before it
    // returns.
    for (auto& t : threads)
        t.join();
}

// Goes from the gravest fault to the mildest and stops at the first that makes the rest
// meaningless: an absent, empty or undecodable file has no levels worth judging.
void judge(Day& day, Recording& r)
{
    const FileCheck& c = r.check;
    // Records the fault twice: as a kind on the recording itself and as a finding with its text in
    // the day's list.
    auto flag = [&](const char* kind, const QString& detail = QString(), bool hint = false) {
        r.flags << QString::fromLatin1(kind);
        QString m = flagMessage(QString::fromLatin1(kind));
        if (!detail.isEmpty())
            m += QStringLiteral(": ") + detail;
        addFinding(day, QString::fromLatin1(kind), r.path, m, hint);
    };
    if (!c.present) {
        flag("missing");
        return;
    }
    if (c.bytes == 0) {
        flag("empty");
        return;
    }
    if (!c.opened || !c.decoded) {
        flag("unplayable", c.error);
        return;
    }
    // Does not return: a truncated recording can be silent as well. It is never called short,
    // because its length says nothing about how long the participant spoke.
    if (!c.complete)
        flag("truncated");
    if (levels::isSilent(c.levels))
        flag("silent");
    else if (c.complete && r.which != answers::AnswerFile::Code && c.levels.seconds < kShortAnswerSeconds)
        flag("short",
             Tr::tr("%1 s of the %2 s for the answer")
                 .arg(decimalText(c.levels.seconds, 1))
                 .arg(int(kAnswerPeriodSeconds)),
             true);
}

// Returns an invalid time when no recording is present; judgeChecked then keeps the folder's own
// time.
QDateTime earliest(const Participant& p)
{
    QDateTime t;
    for (const Recording& r : p.recordings)
        if (r.check.present && (!t.isValid() || r.check.modified < t))
            t = r.check.modified;
    return t;
}

// The row each participant was shown: the station's start-up, then its
// selection for each code in the order they came.
void tellVariants(Day& day, const QString& materialsPath)
{
    // The materials are loaded from a private copy, with the second path given to the loader in
    // the same folder, so the day's folder gets no extra files. The folder is removed on return.
    QTemporaryDir tmp;
    if (!tmp.isValid() || !QFile::copy(materialsPath, tmp.filePath(QStringLiteral("kim.zult")))) {
        day.materialsNote = Tr::tr("the materials file %1 cannot be read: no variants shown").arg(materialsPath);
        return;
    }
    try {
        for (StationFolder& s : day.stations) {
            // One table per station, kept for all its participants: the selections run one after
            // another on the same table, so the participants must already be in recording order.
            materials::MemTable table;
            station::StartUpMaterials(table, [&](materials::MemTable& t) {
                materials::LoadMaterialsFrom(t, tmp.filePath(QStringLiteral("kim.zult")),
                                             tmp.filePath(QStringLiteral("kim.tmp")));
            });
            for (Participant& p : s.participants) {
                if (!p.isFolder)
                    continue;
                p.variantWanted = materials::VariantOfCode(p.code);
                materials::SelectVariant(table, *p.variantWanted);
                if (table.currentRow() >= 0)
                    p.variantShown = table.fieldAsString(QStringLiteral("VarNo")).toInt();
            }
        }
        // Reached only when every station went through; a MaterialsError sets the note instead.
        day.materials = true;
    } catch (const materials::MaterialsError& e) {
        day.materialsNote =
            Tr::tr("the materials %1 cannot be read (%2): no variants shown").arg(materialsPath, e.message());
    }
}

} // namespace

// Lists paths relative to root, which must end in a slash. findings may be null, in which case
// links and special files are left out without a word.
std::vector<TreeFile> listAnswerFiles(const QString& root, bool withTest, std::vector<Finding>* findings)
{
    std::vector<TreeFile> out;
    const QDir top(root);
    std::function<void(const QString&)> walk = [&](const QString& relDir) {
        const QFileInfoList entries = QDir(root + relDir)
                                          .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                             QDir::NoDotAndDotDot,
                                                         QDir::Name);
        for (const QFileInfo& e : entries) {
            const QString path = rel(relDir, e.fileName());
            // isDir and isFile follow links, so the link test has to come first. It also keeps the
            // walk from leaving the tree or going round in a loop through a linked folder.
            if (e.isSymLink() || (!e.isDir() && !e.isFile())) {
                if (findings)
                    findings->push_back({QStringLiteral("special"), path,
                                         Tr::tr("not a plain file (a link or a device): not copied")});
            } else if (e.isDir()) {
                walk(path);
            } else {
                out.push_back({path, e.size()});
            }
        }
    };
    for (const QFileInfo& e : top.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (answers::stationIdOfFolderName(e.fileName()) && !e.isSymLink())
            walk(e.fileName());
    if (withTest) {
        const QFileInfo t(root + answers::testRecordingName());
        if (t.isFile() && !t.isSymLink())
            out.push_back({t.fileName(), t.size()});
    }
    return out;
}

namespace {

// The station folders in the root, each named by a station identity.
void findStations(Day& day)
{
    for (const QFileInfo& e : QDir(day.root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const auto id = answers::stationIdOfFolderName(e.fileName());
        if (!id)
            continue;
        StationFolder s;
        s.name = e.fileName();
        s.stationId = id;
        s.pieces = answers::parseStationId(*id);
        // A name that does not split into its pieces still counts as a station, so its recordings
        // are checked all the same; it only gets a finding. That finding uses s.name and so must
        // be added before s is moved away.
        if (!s.pieces)
            addFinding(
                day, QStringLiteral("station-name"), s.name,
                Tr::tr("the folder's name is not one the station makes (date, subject, 6 digits of the login, 4 digits of the room, "
                               "the station's digit): check whether it was renamed"));
        day.stations.push_back(std::move(s));
    }
}

// Hidden entries are included because the names of half-written copies start with a dot and would
// otherwise go unnoticed.
QFileInfoList entriesOf(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

// One participant folder: the three recordings it should hold, and what
// else lies in it.
Participant scanParticipant(Day& day, const QFileInfo& e, const QString& path)
{
    Participant p;
    p.code = e.fileName();
    p.path = path;
    p.isFolder = true;
    // All three recordings are entered whether or not their files exist; that is how an absent one
    // later gets its "missing" flag.
    for (answers::AnswerFile which :
         {answers::AnswerFile::Code, answers::AnswerFile::Task19, answers::AnswerFile::Task20}) {
        Recording r{which, answers::answerFileName(p.code, which), QString(), {}, {}};
        r.path = rel(path, r.fileName);
        p.recordings.push_back(r);
    }
    for (const QFileInfo& f : entriesOf(e.filePath())) {
        const auto which = answers::answerFileOfName(p.code, f.fileName());
        // Tested before the stray case, so a leftover of a copy gets the advice to copy again
        // rather than being called a stray file.
        if (isTemporaryCopyName(f.fileName()))
            addFinding(day, QStringLiteral("partial-copy"), rel(path, f.fileName()),
                       Tr::tr("a half-written file of a copy that was cut off: copy again"));
        else if (!which || !f.isFile() || f.isSymLink())
            addFinding(day, QStringLiteral("stray"), rel(path, f.fileName()),
                       f.isDir() ? Tr::tr("a stray folder: the station makes none like it")
                                 : Tr::tr("a stray file: the station writes none like it"));
    }
    // Provisional: the folder's time stands only if no recording is present.
    p.firstRecorded = modifiedOf(e);
    return p;
}

// What one station folder holds: participants by their codes, and strays.
void scanStation(Day& day, StationFolder& s)
{
    for (const QFileInfo& e : entriesOf(day.root + s.name)) {
        const QString path = rel(s.name, e.fileName());
        if (!answers::isParticipantCode(e.fileName())) {
            addFinding(day, QStringLiteral("stray"), path,
                       e.isDir() ? Tr::tr("a stray folder: the station makes none like it")
                                 : Tr::tr("a stray file: the station writes none like it"));
            continue;
        }
        // The station's own rule: anything under a code's name makes it used.
        if (e.isDir() && !e.isSymLink()) {
            s.participants.push_back(scanParticipant(day, e, path));
            continue;
        }
        // Kept among the participants because the code is taken, but with no recordings, so it
        // adds nothing to the expected count.
        Participant p;
        p.code = e.fileName();
        p.path = path;
        p.isFolder = false;
        addFinding(day, QStringLiteral("stray"), path,
                   Tr::tr("a file instead of a participant folder: the code %1 counts as used, with no recordings")
                       .arg(p.code));
        s.participants.push_back(std::move(p));
    }
}

// Once every recording is checked: the counts, each recording judged, the
// participants in the order they recorded, the test recording's finding.
void judgeChecked(Day& day)
{
    for (StationFolder& s : day.stations) {
        for (Participant& p : s.participants) {
            if (const QDateTime t = earliest(p); t.isValid())
                p.firstRecorded = t;
            for (Recording& r : p.recordings) {
                // Three for each participant folder, so 10 folders expect 30. The recordings count
                // takes in every file that is present, even an empty or unplayable one.
                ++day.expected;
                if (r.check.present)
                    ++day.recordings;
                judge(day, r);
            }
        }
        // Sorting moves the recordings in memory, so it has to wait until the threads working
        // through pointers to them are done. Equal times are ordered by code, which keeps the
        // result the same from run to run.
        std::stable_sort(s.participants.begin(), s.participants.end(), [](const Participant& a, const Participant& b) {
            return a.firstRecorded != b.firstRecorded ? a.firstRecorded < b.firstRecorded : a.code < b.code;
        });
    }
    // The test recording stays out of the counts and is judged only on whether it plays; a failure
    // is a hint, not a problem.
    if (day.test && day.test->check.present && (!day.test->check.opened || !day.test->check.decoded))
        addFinding(
            day, QStringLiteral("test"), day.test->path,
            Tr::tr("the equipment check's test recording does not play: %1").arg(day.test->check.error),
            true);
}

} // namespace

Day scanDay(const QString& rootIn, const ScanOptions& options)
{
    Day day;
    day.root = QDir(rootIn).absolutePath();
    // Paths are built by plain concatenation from here on, so the slash must be there; the file
    // system root already has it.
    if (!day.root.endsWith(u'/'))
        day.root += u'/';
    const QString& root = day.root;

    findStations(day);
    for (StationFolder& s : day.stations)
        scanStation(day, s);
    if (options.withTest && QFileInfo(root + answers::testRecordingName()).isFile()) {
        Recording t{answers::AnswerFile::Code, answers::testRecordingName(), answers::testRecordingName(), {}, {}};
        day.test = t;
    }
    // Pointers into the vectors of the tree: nothing may be added to, removed from or reordered in
    // them until checkAll has returned.
    std::vector<Recording*> todo;
    for (StationFolder& s : day.stations)
        for (Participant& p : s.participants)
            for (Recording& r : p.recordings)
                todo.push_back(&r);
    if (day.test)
        todo.push_back(&*day.test);

    const int jobs = options.jobs > 0 ? options.jobs : std::max(1, QThread::idealThreadCount());
    checkAll(root, todo, jobs, options.hashes);
    judgeChecked(day);

    // Without an option, kim.zult in the root is tried and its absence passes silently; a file
    // named in the options but not found leaves a note.
    const QString kim = options.materials.isEmpty() ? root + QStringLiteral("kim.zult") : options.materials;
    if (QFileInfo(kim).isFile())
        tellVariants(day, kim);
    else if (!options.materials.isEmpty())
        day.materialsNote = Tr::tr("there is no materials file %1: no variants shown").arg(kim);
    return day;
}

// "a.ogg" becomes ".a.ogg.zult-part". isTemporaryCopyName must recognise whatever is made here, so
// the two change together.
QString temporaryCopyName(const QString& fileName) { return u'.' + fileName + QStringLiteral(".zult-part"); }

bool isTemporaryCopyName(const QString& fileName)
{
    // The dot and the ten characters of the ending make 11, so a longer name is needed for at
    // least one character of a real file name to be left between them.
    return fileName.size() > 11 && fileName.startsWith(u'.') && fileName.endsWith(QLatin1String(".zult-part"));
}

int problemCount(const Day& day)
{
    return int(std::count_if(day.findings.begin(), day.findings.end(), [](const Finding& f) { return !f.hint; }));
}

int hintCount(const Day& day) { return int(day.findings.size()) - problemCount(day); }

} // namespace zultanswers
