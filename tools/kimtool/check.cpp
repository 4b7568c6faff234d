// kimtool check: tells an author whether the station can use a materials
// file: it loads, has the fields the station reads, rows for the variants
// the station selects, a date that can stand in a folder name, and documents
// the views can show.
#include "command.h"
#include "load.h"
#include "station/answerpaths.h"
#include "station/materialscheck.h"

#include <QSet>

using namespace materials;

namespace {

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

// The date becomes part of the answers folder's name ("Answer_" + date + "_" ...).
QString folderNameProblem(const QString& date, const QString& subjId)
{
    const answers::ExamDateCheck check = answers::checkExamDate(date, subjId);
    switch (check.fault) {
    case answers::ExamDateFault::None:
        break;
    case answers::ExamDateFault::ControlCharacter:
        return QStringLiteral("holds a control character");
    case answers::ExamDateFault::ForbiddenCharacter:
        return QStringLiteral("holds \"%1\", which no folder name may").arg(check.character);
    case answers::ExamDateFault::TooLong:
        return QStringLiteral("is so long that the folder name passes %1 bytes (or UTF-16 units), more than a disk allows")
            .arg(answers::kMaxFolderNameBytes);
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
    const std::vector<station::MissingField> missing = station::MissingFields(t);
    if (missing.empty()) {
        report.ok(QStringLiteral("has every field the station reads"));
    } else {
        QStringList names;
        for (const station::MissingField& m : missing)
            names << m.name;
        report.problem(QStringLiteral("no field %1: the station fails with \"%2\"")
                           .arg(names.join(QStringLiteral(", ")), missing.front().message));
    }
    const QString varNo = QStringLiteral("VarNo");
    const bool hasVarNo = t.fieldIndex(varNo) >= 0;
    if (hasVarNo && !station::IsIntegerField(t, varNo))
        report.problem(QStringLiteral("VarNo is not an integer field: no variant can ever be selected"));
    for (const QString& name : station::DocumentFields())
        if (t.fieldIndex(name) >= 0 && !station::HoldsText(t, name))
            report.problem(QStringLiteral("%1 is of type %2, not a document field")
                               .arg(name, QString::fromLatin1(fieldTypeName(t.fieldDefs()[size_t(t.fieldIndex(name))].type))));

    // Rows of the variants the station selects.
    std::vector<int> variantRows;
    for (const station::VariantRows& v : station::FindVariantRows(t)) {
        if (v.first < 0)
            report.problem(QStringLiteral("no row for variant %1%2").arg(QString::number(v.variant),
                v.deleted ? QStringLiteral(" (only deleted ones, which the station never selects)") : QString()));
        else
            report.ok(QStringLiteral("variant %1 is row %2").arg(QString::number(v.variant), QString::number(v.first + 1)));
        if (v.visible > 1)
            report.warning(QStringLiteral("%1 rows for variant %2: the station always takes the first")
                               .arg(QString::number(v.visible), QString::number(v.variant)));
        if (v.first >= 0)
            variantRows.push_back(v.first);
    }

    // The subject fields come from the row start-up makes current: variant 0's, or the first.
    if (station::IsIntegerField(t, varNo))
        SelectVariant(t, 0);
    if (t.currentRow() >= 0 && t.fieldIndex(QStringLiteral("ExamDate")) >= 0) {
        const QString date = t.fieldAsString(QStringLiteral("ExamDate"));
        const QString subjId = t.fieldIndex(QStringLiteral("SubjID")) >= 0 ? t.fieldAsString(QStringLiteral("SubjID")) : QString();
        const QString why = folderNameProblem(date, subjId);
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
    station::DocumentParser parse;
    if (kimtool::DocumentParser p = kimtool::documentParser())
        parse = p;
    for (int r : variantRows) {
        if (seen.contains(r))
            continue;
        seen.insert(r);
        for (const QString& name : station::DocumentFields()) {
            if (t.fieldIndex(name) < 0 || !station::HoldsText(t, name))
                continue;
            const station::DocumentCheck doc = station::CheckDocument(t, r, name, parse);
            const QString where = QStringLiteral("row %1, %2").arg(QString::number(r + 1), name);
            switch (doc.fault) {
            case station::DocumentFault::Empty:
                report.problem(where + QStringLiteral(": empty, the screen would show nothing"));
                break;
            case station::DocumentFault::NotRtf:
                report.problem(where + QStringLiteral(": not an RTF document (it must begin with \"{\\rtf\")"));
                break;
            case station::DocumentFault::Unreadable:
                report.problem(where + QStringLiteral(": ") + doc.why);
                break;
            case station::DocumentFault::None:
                report.ok(where + QStringLiteral(": RTF document, %1 bytes").arg(doc.size));
                break;
            }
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
