// kimtool check: tells an author whether the station can use a materials
// file: it loads, has the fields the station reads, rows for the variants
// the station selects, a date that can stand in a folder name, and documents
// the views can show.
#include "command.h"
#include "load.h"

#include <QSet>

using namespace materials;

namespace {

const char* const kDocumentFields[] = {"Intro", "P19", "T19", "P20", "T20", "TestRTF"};
const char* const kReadFields[] = {"subjid", "subjname", "ExamDate", "Zone", "VarNo",
                                   "P19", "T19", "P20", "T20", "Intro", "TestRTF"};

class Report {
public:
    void ok(const QString& s) { kimtool::out(QStringLiteral("ok       ") + s + QLatin1Char('\n')); }
    void warning(const QString& s) { kimtool::out(QStringLiteral("warning  ") + s + QLatin1Char('\n')); }
    void problem(const QString& s)
    {
        ++problems;
        kimtool::out(QStringLiteral("PROBLEM  ") + s + QLatin1Char('\n'));
    }
    int problems = 0;
};

bool isIntegerField(const MemTable& t, const char* name)
{
    const int f = t.fieldIndex(QString::fromLatin1(name));
    const ValueClass c = f < 0 ? ValueClass::None : valueClassOf(t.fieldDefs()[size_t(f)].type);
    return c == ValueClass::Integer || c == ValueClass::LargeInt;
}

bool holdsText(const MemTable& t, const char* name)
{
    const int f = t.fieldIndex(QString::fromLatin1(name));
    const ValueClass c = f < 0 ? ValueClass::None : valueClassOf(t.fieldDefs()[size_t(f)].type);
    return c == ValueClass::Blob || c == ValueClass::Bytes || c == ValueClass::String;
}

// The date becomes part of the answers folder's name ("Answer_" + date + "_" ...).
QString folderNameProblem(const QString& date)
{
    if (date.isEmpty())
        return QStringLiteral("is empty");
    for (QChar c : date) {
        if (c.unicode() < 0x20)
            return QStringLiteral("holds a control character");
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            return QStringLiteral("holds \"%1\", which no folder name may").arg(c);
    }
    return QString();
}

int runCheck(const QStringList& args)
{
    bool bare = false;
    QString path;
    if (!kimtool::parseFileArgs(args, path, bare))
        return kimtool::fail(QStringLiteral("usage: kimtool check [--stream] FILE"), 2);

    MemTable t;
    try {
        kimtool::loadMaterialsFile(t, path, bare);
    } catch (const MaterialsError& e) {
        kimtool::out(QStringLiteral("PROBLEM  the station cannot load %1; its message:\n").arg(path));
        return kimtool::fail(e.message());
    }
    Report report;
    report.ok(QStringLiteral("loads: format version %1, %2 fields, %3 rows (%4 visible)")
                  .arg(QString::number(t.streamVersion()), QString::number(t.fieldCount()),
                       QString::number(t.rowCount()), QString::number(t.recordCount())));

    // Fields the station reads by name.
    QStringList missing;
    for (const char* name : kReadFields)
        if (t.fieldIndex(QString::fromLatin1(name)) < 0)
            missing << QString::fromLatin1(name);
    if (missing.isEmpty())
        report.ok(QStringLiteral("has every field the station reads"));
    else
        report.problem(QStringLiteral("no field %1: the station fails with \"complects: Field '%2' not found\"")
                           .arg(missing.join(QStringLiteral(", ")), missing.first()));
    const bool hasVarNo = t.fieldIndex(QStringLiteral("VarNo")) >= 0;
    if (hasVarNo && !isIntegerField(t, "VarNo"))
        report.problem(QStringLiteral("VarNo is not an integer field: no variant can ever be selected"));
    for (const char* name : kDocumentFields)
        if (t.fieldIndex(QString::fromLatin1(name)) >= 0 && !holdsText(t, name))
            report.problem(QStringLiteral("%1 is of type %2, not a document field")
                               .arg(QString::fromLatin1(name),
                                    QString::fromLatin1(fieldTypeName(t.fieldDefs()[size_t(t.fieldIndex(QString::fromLatin1(name)))].type))));

    // Rows of the variants the station selects.
    std::vector<int> variantRows;
    if (hasVarNo && isIntegerField(t, "VarNo")) {
        const int f = t.fieldIndex(QStringLiteral("VarNo"));
        for (int v = 0; v <= 2; ++v) {
            int found = -1, visible = 0, deleted = 0;
            for (int r = 0; r < t.rowCount(); ++r) {
                const Value& val = t.row(r).entry.values[size_t(f)];
                if (!std::holds_alternative<qint64>(val) || std::get<qint64>(val) != v)
                    continue;
                if (t.row(r).deleted()) {
                    ++deleted;
                } else {
                    ++visible;
                    if (found < 0)
                        found = r;
                }
            }
            if (found < 0)
                report.problem(QStringLiteral("no row for variant %1%2").arg(QString::number(v),
                    deleted ? QStringLiteral(" (only deleted ones, which the station never selects)") : QString()));
            else
                report.ok(QStringLiteral("variant %1 is row %2").arg(QString::number(v), QString::number(found + 1)));
            if (visible > 1)
                report.warning(QStringLiteral("%1 rows for variant %2: the station always takes the first")
                                   .arg(QString::number(visible), QString::number(v)));
            if (found >= 0)
                variantRows.push_back(found);
        }
    }

    // The subject fields come from the row of variant 0 (or the first row).
    t.first();
    if (hasVarNo && isIntegerField(t, "VarNo"))
        t.locate(QStringLiteral("VarNo"), 0);
    if (t.currentRow() >= 0 && t.fieldIndex(QStringLiteral("ExamDate")) >= 0) {
        const QString date = t.fieldAsString(QStringLiteral("ExamDate"));
        const QString why = folderNameProblem(date);
        if (why.isEmpty())
            report.ok(QStringLiteral("ExamDate \"%1\" can stand in a folder name").arg(date));
        else
            report.problem(QStringLiteral("ExamDate \"%1\" %2; it becomes part of the answers folder's name")
                               .arg(date, why));
    }
    if (t.currentRow() >= 0 && t.fieldIndex(QStringLiteral("subjid")) >= 0 && t.fieldIsNull(QStringLiteral("subjid")))
        report.warning(QStringLiteral("subjid is empty: the station identity will lack the subject"));

    // Documents of every variant row.
    QSet<int> seen;
    for (int r : variantRows) {
        if (seen.contains(r))
            continue;
        seen.insert(r);
        for (const char* name : kDocumentFields) {
            const int f = t.fieldIndex(QString::fromLatin1(name));
            if (f < 0 || !holdsText(t, name))
                continue;
            const Value& v = t.row(r).entry.values[size_t(f)];
            const QByteArray doc = std::holds_alternative<QByteArray>(v) ? std::get<QByteArray>(v) : QByteArray();
            const QString where = QStringLiteral("row %1, %2").arg(QString::number(r + 1), QString::fromLatin1(name));
            if (doc.isEmpty()) {
                report.problem(where + QStringLiteral(": empty, the screen would show nothing"));
                continue;
            }
            if (!doc.startsWith("{\\rtf")) {
                report.problem(where + QStringLiteral(": not an RTF document (it must begin with \"{\\rtf\")"));
                continue;
            }
            if (kimtool::DocumentParser parse = kimtool::documentParser()) {
                const QString why = parse(doc);
                if (!why.isEmpty()) {
                    report.problem(where + QStringLiteral(": ") + why);
                    continue;
                }
            }
            report.ok(where + QStringLiteral(": RTF document, %1 bytes").arg(doc.size()));
        }
    }

    if (report.problems > 0)
        return kimtool::fail(QStringLiteral("%1: %2 problem(s); the station cannot use it as it is")
                                 .arg(path, QString::number(report.problems)));
    kimtool::err(QStringLiteral("%1: the station can use it").arg(path));
    return 0;
}

}  // namespace

KIMTOOL_COMMAND(check, "check", "[--stream] FILE",
                "tell whether the station can use a materials file, and what stands in the way", runCheck);
