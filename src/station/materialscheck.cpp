#include "station/materialscheck.h"

#include "rtf/bytescan.h"
#include "rtf/rtfreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace station {

namespace {

// A field that is not in the table gives None, so IsIntegerField and HoldsText answer false for it
// without a test of their own.
materials::ValueClass classOf(const materials::MemTable& t, const QString& name)
{
    const int f = t.fieldIndex(name);
    return f < 0 ? materials::ValueClass::None : materials::valueClassOf(t.fieldDefs()[size_t(f)].type);
}

QString viewMessage(const QString& field) { return QStringLiteral("RxDBRichEdit1: Field '%1' not found").arg(field); }

QString tableMessage(const materials::MemTable& t, const QString& field)
{
    return QStringLiteral("%1: Field '%2' not found").arg(t.name(), field);
}

} // namespace

QString SecondStationMessage()
{
    return QStringLiteral("В этой папке уже работает станция записи: её файл материалов kim.zult занят.\n"
                          "Вторая станция в той же папке не запускается, чтобы ответы участников не записались "
                          "в одни и те же файлы. Работайте в уже запущенной станции или запустите эту в другой папке.");
}

namespace {

// An advisory lock on the station folder itself, through a descriptor of the
// folder: whatever becomes of the files in it (kim.zult replaced by a rename,
// renamed away, deleted), the folder stays the same and so does its lock, and
// nothing is written into the tree for it. Returns the descriptor holding the
// lock (-1 for a folder that cannot be opened or locked: the load that follows
// says what is wrong), or throws MaterialsError with SecondStationMessage()
// when a station holds it.
int lockStationFolder(const QString& folder, int operation)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, operation | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            throw materials::MaterialsError(SecondStationMessage());
        return -1;
    }
    return fd;
}

struct HeldFolder {
    int fd = -1;
    ~HeldFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

MaterialsLoader WorkingDirectoryMaterials()
{
    // The folder's lock and the file's are kept for as long as the loader
    // lives (the main window keeps its loader for the whole run), taken before
    // anything is written: a second station in this folder stops at its first
    // step. The folder's is the one that counts; the file's keeps kimtool's
    // check from judging a file a station has open.
    auto folder = std::make_shared<HeldFolder>();
    auto held = std::make_shared<std::unique_ptr<materials::LockedContainer>>();
    return [folder, held](materials::MemTable& t) {
        const QDir here(QDir::currentPath());
        if (folder->fd < 0)
            folder->fd = lockStationFolder(here.absolutePath(), LOCK_EX);
        try {
            *held = std::make_unique<materials::LockedContainer>(here.absoluteFilePath(QStringLiteral("kim.zult")));
        } catch (const materials::ContainerBusy&) {
            throw materials::MaterialsError(SecondStationMessage());
        }
        materials::LoadMaterialsFrom(t, **held, here.absoluteFilePath(QStringLiteral("kim.tmp")));
    };
}

MaterialsLoader PrivateCopyMaterials(const QString& containerPath)
{
    return [containerPath](materials::MemTable& t) {
        // A station at work in the file's folder refuses a second one there,
        // whichever kim.zult the folder holds now; a look that shares the lock
        // for a moment says so too.
        if (const int fd = lockStationFolder(QFileInfo(containerPath).absolutePath(), LOCK_SH); fd >= 0)
            ::close(fd);
        QTemporaryDir tmp;
        if (!tmp.isValid())
            throw materials::MaterialsError(
                QStringLiteral("Не удалось создать временную папку: %1").arg(tmp.errorString()));
        try {
            materials::LoadMaterialsFrom(t, containerPath, tmp.filePath(QStringLiteral("kim.tmp")));
        } catch (const materials::ContainerBusy&) {
            // A station running on this file holds it for its whole run.
            throw materials::MaterialsError(SecondStationMessage());
        }
    };
}

// Fields are declared only on a closed table and before the load, which needs them in place. The
// second isOpen test allows for a loader that has opened the table itself.
void StartUpMaterials(materials::MemTable& table, const MaterialsLoader& load)
{
    if (!table.isOpen())
        materials::DeclareMaterialsFields(table);
    load(table);
    if (!table.isOpen())
        table.open();
    table.last();
    table.first();
}

std::vector<MissingField> MissingFields(const materials::MemTable& table)
{
    std::vector<MissingField> missing;
    // view chooses whose wording the message takes, the text view's or the table's; refuses tells
    // a field the station cannot start without from one that is only reported. The calls run with
    // the refusing fields first, VarNo at their head, and the results keep that order.
    auto need = [&](const char* name, bool view, bool refuses) {
        const QString field = QString::fromLatin1(name);
        if (table.fieldIndex(field) < 0)
            missing.push_back({field, view ? viewMessage(field) : tableMessage(table, field), refuses});
    };
    need("VarNo", false, true);
    for (const char* name : {"Intro", "P19", "T19", "P20", "T20"})
        need(name, true, true);
    need("TestRTF", true, false);
    for (const char* name : {"SubjID", "ExamDate", "SubjName", "Zone"})
        need(name, false, false);
    return missing;
}

namespace {

// Each document field's bytes in each row the station can show.
void forEachShownDocument(const materials::MemTable& table,
                          const std::function<void(int, const QString&, const QByteArray&)>& visit)
{
    for (const QString& field : DocumentFields()) {
        if (!HoldsText(table, field))
            continue;
        // r counts deleted rows too, although they are not visited, so the row numbers reported
        // later are positions in the whole table.
        for (int r = 0; r < table.rowCount(); ++r)
            if (!table.row(r).deleted())
                visit(r, field, DocumentBytes(table, r, field));
    }
}

} // namespace

std::vector<OversizedDocument> OversizedDocuments(const materials::MemTable& table)
{
    std::vector<OversizedDocument> found;
    forEachShownDocument(table, [&](int r, const QString& field, const QByteArray& bytes) {
        // A document of exactly kMaxDocumentSize bytes is still accepted.
        if (bytes.size() > kMaxDocumentSize)
            found.push_back({r, field, bytes.size()});
    });
    return found;
}

// Gives the longest stretch, in UTF-16 units, that line breaking cannot divide. "ab cdef" has
// boundaries at 3 and 7: the first run shrinks from 3 to 2 by its space, the second is 7 - 3 = 4,
// so the result is 4. Empty text gives 0.
qsizetype LongestUnbrokenRun(const QString& text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        // A run ends before the spaces and line ends that precede a break.
        qsizetype end = at;
        // Stopping at from keeps a stretch of nothing but spaces at length 0 instead of running
        // back into the previous one.
        while (end > from && (text.at(end - 1).isSpace()))
            --end;
        longest = std::max(longest, end - from);
        from = at;
    }
    return longest;
}

qsizetype DocumentLongestRun(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return 0;
    // The run is measured on the text as read, not on the raw bytes, so long RTF control sequences
    // or picture data do not count. Undo is switched off because this throwaway document needs no
    // history.
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    rtf::RtfReader::read(bytes, &doc);
    return LongestUnbrokenRun(doc.toPlainText());
}

namespace {

// The exact longest run, read: for the documents the byte scan cannot clear.
qsizetype exactRun(const QByteArray& bytes, const rtf::ByteScan& scan)
{
    if (scan.runBound != rtf::ByteScan::kUnbounded && scan.runBound <= kMaxUnbrokenRun)
        return scan.runBound; // a bound within the limit is all start-up needs
    return DocumentLongestRun(bytes);
}

QString refusalText(const QString& opening, const QString& field, int row, const QString& why)
{
    return QStringLiteral("%1 %2 в строке %3 материалов %4. "
                          "Станция не может принимать участников с этими материалами.")
        .arg(opening, field, QString::number(row + 1), why);
}

} // namespace

std::vector<UnbrokenDocument> UnbrokenDocuments(const materials::MemTable& table)
{
    std::vector<UnbrokenDocument> found;
    forEachShownDocument(table, [&](int r, const QString& field, const QByteArray& bytes) {
        if (bytes.size() > kMaxDocumentSize)
            return; // refused for its size, not worth reading
        const qsizetype run = exactRun(bytes, rtf::ScanDocumentBytes(bytes));
        if (run > kMaxUnbrokenRun)
            found.push_back({r, field, run});
    });
    return found;
}

bool PictureBoxesAreProblems(const QString& field)
{
    return field.compare(QLatin1String("P20"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("T20"), Qt::CaseInsensitive) == 0;
}

QString DocumentRefusal(const QString& field, const QByteArray& bytes, int row)
{
    if (bytes.isEmpty())
        return QString(); // the view shows an empty field as an empty page
    if (bytes.size() > kMaxDocumentSize)
        return refusalText(QStringLiteral("Документ"), field, row,
                           QStringLiteral("слишком велик: %1 байт, допустимо не больше %2 байт")
                               .arg(QString::number(bytes.size()), QString::number(kMaxDocumentSize)));
    const rtf::ByteScan scan = rtf::ScanDocumentBytes(bytes);
    if (!scan.isRtf)
        return refusalText(QStringLiteral("Документ"), field, row,
                           QStringLiteral("— не документ RTF (он должен начинаться с «{\\rtf»)"));
    const qsizetype run = exactRun(bytes, scan);
    if (run > kMaxUnbrokenRun)
        return refusalText(
            QStringLiteral("В документе"), field, row,
            QStringLiteral("слишком длинный текст без пробелов: %1 знаков подряд, допустимо не больше %2")
                .arg(QString::number(run), QString::number(kMaxUnbrokenRun)));
    if (scan.mayShowBoxes && PictureBoxesAreProblems(field)) {
        QTextDocument doc;
        const int boxes = rtf::RtfReader::read(bytes, &doc).pictureBoxes;
        if (boxes > 0)
            return refusalText(QStringLiteral("В документе"), field, row,
                               QStringLiteral("есть рисунки в формате, который станция не может показать "
                                              "(WMF, EMF и подобные), — %1 шт.; сохраните их как PNG или JPEG")
                                   .arg(boxes));
    }
    return QString();
}

std::vector<RefusedDocument> RefusedDocuments(const materials::MemTable& table)
{
    std::vector<RefusedDocument> found;
    forEachShownDocument(table, [&](int r, const QString& field, const QByteArray& bytes) {
        const QString why = DocumentRefusal(field, bytes, r);
        if (!why.isEmpty())
            found.push_back({r, field, why});
    });
    return found;
}

QStringList StartUpRefusals(const materials::MemTable& table)
{
    QStringList refusals;
    for (const MissingField& m : MissingFields(table))
        if (m.refusesStart)
            refusals << m.message;
    const std::vector<int> absent = MissingVariants(table);
    if (!absent.empty() && absent.size() == FindVariantRows(table).size()) {
        QStringList numbers;
        for (int v : absent)
            numbers << QString::number(v);
        refusals << QStringLiteral("В материалах нет строк вариантов: %1 (поле VarNo). "
                                   "Станция не может принимать участников с этими материалами.")
                        .arg(numbers.join(QStringLiteral(", ")));
    }
    for (const RefusedDocument& d : RefusedDocuments(table))
        refusals << d.message;
    return refusals;
}

// Makes the start-up decision on a table of its own, without a window. An empty result means no
// refusal; a load that fails gives its message in the same way, so the caller need not catch
// MaterialsError.
QString StartUpVerdict(const QString& containerPath)
{
    materials::MemTable table;
    try {
        StartUpMaterials(table, PrivateCopyMaterials(containerPath));
    } catch (const materials::MaterialsError& e) {
        return e.message();
    }
    const QStringList refusals = StartUpRefusals(table);
    return refusals.isEmpty() ? QString() : refusals.front();
}

void RefuseUnusableMaterials(const materials::MemTable& table)
{
    // The table must have been through StartUpMaterials: on a closed one FindVariantRows finds
    // nothing, and absent variants would go unnoticed.
    const QStringList refusals = StartUpRefusals(table);
    if (!refusals.isEmpty())
        throw materials::MaterialsError(refusals.front());
}

const QStringList& DocumentFields()
{
    // Built once, at the first call. Its order is also the order in which documents are checked,
    // and so decides which faulty one is named first.
    static const QStringList fields{QStringLiteral("Intro"), QStringLiteral("P19"), QStringLiteral("T19"),
                                    QStringLiteral("P20"),   QStringLiteral("T20"), QStringLiteral("TestRTF")};
    return fields;
}

bool IsIntegerField(const materials::MemTable& table, const QString& name)
{
    const materials::ValueClass c = classOf(table, name);
    return c == materials::ValueClass::Integer || c == materials::ValueClass::LargeInt;
}

bool HoldsText(const materials::MemTable& table, const QString& name)
{
    const materials::ValueClass c = classOf(table, name);
    return c == materials::ValueClass::Blob || c == materials::ValueClass::Bytes || c == materials::ValueClass::String;
}

// With a VarNo field and an open table the result has one entry for each of variants 0, 1 and 2,
// even those without rows. If variant 2 has rows 1 and 4 and row 1 is deleted, its entry holds
// deleted 1, visible 1 and first 4.
std::vector<VariantRows> FindVariantRows(const materials::MemTable& table)
{
    std::vector<VariantRows> found;
    if (table.fieldIndex(QStringLiteral("VarNo")) < 0 || !table.isOpen())
        return found;
    for (int v = 0; v <= 2; ++v) {
        VariantRows rows;
        rows.variant = v;
        for (int r : materials::VariantRowsOf(table, v)) {
            if (table.row(r).deleted()) {
                ++rows.deleted;
            } else {
                ++rows.visible;
                if (rows.first < 0)
                    rows.first = r;
            }
        }
        found.push_back(rows);
    }
    return found;
}

std::vector<int> MissingVariants(const materials::MemTable& table)
{
    std::vector<int> missing;
    for (const VariantRows& v : FindVariantRows(table))
        if (v.first < 0)
            missing.push_back(v.variant);
    return missing;
}

// A missing field, a null and a value not held as a QByteArray all come back as empty bytes, so
// callers cannot tell them apart. The row is not checked here and must lie below rowCount().
QByteArray DocumentBytes(const materials::MemTable& table, int row, const QString& field)
{
    const int f = table.fieldIndex(field);
    if (f < 0)
        return QByteArray();
    const materials::Value& v = table.row(row).entry.values[size_t(f)];
    return std::holds_alternative<QByteArray>(v) ? std::get<QByteArray>(v) : QByteArray();
}

} // namespace station
