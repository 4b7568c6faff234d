#include "station/materialscheck.h"

#include "rtf/rtfreader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <algorithm>
#include <memory>

namespace station {

namespace {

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

MaterialsLoader WorkingDirectoryMaterials()
{
    // The lock taken for the load is kept for as long as the loader lives
    // (the main window keeps its loader for the whole run), before anything
    // is written: a second station in this folder stops at its first step.
    auto held = std::make_shared<std::unique_ptr<materials::LockedContainer>>();
    return [held](materials::MemTable& t) {
        const QDir here(QDir::currentPath());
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
        if (bytes.size() > kMaxDocumentSize)
            found.push_back({r, field, bytes.size()});
    });
    return found;
}

qsizetype LongestUnbrokenRun(const QString& text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        // A run ends before the spaces and line ends that precede a break.
        qsizetype end = at;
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
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    rtf::RtfReader::read(bytes, &doc);
    return LongestUnbrokenRun(doc.toPlainText());
}

std::vector<UnbrokenDocument> UnbrokenDocuments(const materials::MemTable& table)
{
    std::vector<UnbrokenDocument> found;
    forEachShownDocument(table, [&](int r, const QString& field, const QByteArray& bytes) {
        if (bytes.size() > kMaxDocumentSize)
            return; // refused for its size, not worth reading
        const qsizetype run = DocumentLongestRun(bytes);
        if (run > kMaxUnbrokenRun)
            found.push_back({r, field, run});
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
    // A document the view could not lay out in time, and why.
    auto refuseDocument = [&](const QString& opening, const QString& field, int row, const QString& why) {
        refusals << QStringLiteral("%1 %2 в строке %3 материалов %4. "
                                   "Станция не может принимать участников с этими материалами.")
                        .arg(opening, field, QString::number(row + 1), why);
    };
    for (const OversizedDocument& d : OversizedDocuments(table))
        refuseDocument(QStringLiteral("Документ"), d.field, d.row,
                       QStringLiteral("слишком велик: %1 байт, допустимо не больше %2 байт")
                           .arg(QString::number(d.size), QString::number(kMaxDocumentSize)));
    for (const UnbrokenDocument& d : UnbrokenDocuments(table))
        refuseDocument(QStringLiteral("В документе"), d.field, d.row,
                       QStringLiteral("слишком длинный текст без пробелов: %1 знаков подряд, допустимо не больше %2")
                           .arg(QString::number(d.run), QString::number(kMaxUnbrokenRun)));
    return refusals;
}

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
    const QStringList refusals = StartUpRefusals(table);
    if (!refusals.isEmpty())
        throw materials::MaterialsError(refusals.front());
}

const QStringList& DocumentFields()
{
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

QByteArray DocumentBytes(const materials::MemTable& table, int row, const QString& field)
{
    const int f = table.fieldIndex(field);
    if (f < 0)
        return QByteArray();
    const materials::Value& v = table.row(row).entry.values[size_t(f)];
    return std::holds_alternative<QByteArray>(v) ? std::get<QByteArray>(v) : QByteArray();
}

} // namespace station
