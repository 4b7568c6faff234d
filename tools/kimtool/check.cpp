// kimtool check: tells an author whether the station can use a materials
// file, and what of it will not show as written. The verdict is the
// station's own: the load and the start-up refusals of src/station, quoted
// with the station's messages, and every document read and laid out by the
// station's reader at the screens' view sizes.
//
// Problems (the station refuses the file, or a participant would meet a
// fault) fail the check; the documents' verdict is start-up's own
// (station::DocumentRefusal), so check, the station's --check and the
// launcher never disagree about a document. Warnings (text cut at the
// bottom of its view, a font drawn in one of other letter widths, a picture
// drawn as a box outside task 20, a document the reader had to repair, an
// empty document) do
// not fail it, unless --strict.
#include "command.h"
#include "documents/documentview.h"
#include "load.h"
#include "materials/variantrule.h"
#include "station/answerpaths.h"
#include "station/materialscheck.h"

#include <QMap>
#include <QSet>

using namespace materials;

namespace {

using kimtool::Tr;

class Report {
public:
    void ok(const QString& s) { kimtool::out(QStringLiteral("ok       ") + s + QLatin1Char('\n')); }
    void note(const QString& s) { kimtool::out(QStringLiteral("         ") + s + QLatin1Char('\n')); }
    void warning(const QString& s)
    {
        ++warnings;
        kimtool::out(QStringLiteral("warning  ") + s + QLatin1Char('\n'));
    }
    void problem(const QString& s)
    {
        ++problems;
        kimtool::out(QStringLiteral("PROBLEM  ") + s + QLatin1Char('\n'));
    }
    int problems = 0;
    int warnings = 0;
    // The fonts the documents ask for, by name: the families drawn for them
    // and where one of other letter widths sets lines. Told once per font.
    struct Font {
        QStringList drawn;
        bool keepsLayout = true;
        QStringList where;
    };
    QMap<QString, Font> fonts;
};

// The date and the subject become part of the answers folder's name
// ("Answer_" + date + "_" + subject + "_" ...).
QString folderNameProblem(const answers::MaterialsPiecesCheck& check)
{
    switch (check.fault) {
    case answers::FolderNameFault::None:
        break;
    case answers::FolderNameFault::ControlCharacter:
        return Tr::tr("holds a control character");
    case answers::FolderNameFault::ForbiddenCharacter:
        return Tr::tr("holds \"%1\", which no folder name may").arg(check.character);
    case answers::FolderNameFault::TooLong:
        return Tr::tr("is so long that the folder name passes %1 bytes (or UTF-16 units), more than a disk allows")
            .arg(answers::kMaxFolderNameBytes);
    }
    return QString();
}

// The participant codes that choose a variant.
QString codesOfVariant(int v)
{
    const materials::VariantCodes codes = materials::CodesOfVariant(v);
    switch (codes.parity) {
    case materials::VariantCodes::Parity::All:
        return Tr::tr("%1 to %2").arg(codes.from, codes.to);
    case materials::VariantCodes::Parity::Odd:
        return Tr::tr("odd codes from %1").arg(codes.from);
    case materials::VariantCodes::Parity::Even:
        break;
    }
    return Tr::tr("even codes from %1").arg(codes.from);
}

QString screenName(int screen)
{
    if (screen == 0)
        return Tr::tr("the text display test window");
    return Tr::tr("screen %1").arg(screen);
}

// "1–3, 5, 9–10"
QString lineRanges(const std::vector<int>& lines)
{
    QStringList parts;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1)
            ++j;
        parts << (i == j ? QString::number(lines[i]) : QStringLiteral("%1\u2013%2").arg(lines[i]).arg(lines[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// One document of one row that start-up takes, as its view will show it.
void checkDocument(Report& report, const QString& where, const QString& field, const QByteArray& bytes)
{
    const station::ShownDocument doc = station::ShowDocument(bytes, field);
    if (doc.empty) {
        report.warning(where + Tr::tr(": empty, the screen would show nothing"));
        return;
    }
    if (!doc.readProblems.isEmpty())
        report.warning(where + QStringLiteral(": ") + doc.readProblems);
    if (doc.pictureBoxes > 0)
        report.warning(
            where +
            Tr::tr(": %n picture(s) in a format the station cannot draw (WMF, EMF, ...), shown as a crossed box; "
                   "save them as PNG or JPEG",
                   nullptr, doc.pictureBoxes));
    if (doc.cut) {
        const int cut = doc.cut->textHeight - doc.cut->viewHeight;
        report.warning(
            where +
            Tr::tr(
                ": the text is %1 px tall, the view on %2 shows %3 px: the last %4 px (%5%) are cut off and cannot be scrolled to")
                .arg(QString::number(doc.cut->textHeight), screenName(doc.cut->screen),
                     QString::number(doc.cut->viewHeight), QString::number(cut),
                     QString::number(qRound(100.0 * cut / doc.cut->textHeight))));
    }
    for (const station::ShownDocument::Font& f : doc.fonts) {
        Report::Font& font = report.fonts[f.asked];
        for (const QString& d : f.drawn)
            if (!font.drawn.contains(d, Qt::CaseInsensitive))
                font.drawn << d;
        if (!f.keepsLayout) {
            font.keepsLayout = false;
            font.where << (f.lines.size() == 1 ? Tr::tr("%1, line %2") : Tr::tr("%1, lines %2"))
                              .arg(where, lineRanges(f.lines));
        }
    }
    report.ok(where + Tr::tr(": RTF document, %1 bytes").arg(bytes.size()));
}

// Fields the station reads later, where a run fails.
void checkFields(Report& report, const MemTable& t)
{
    bool allFields = true;
    for (const station::MissingField& m : station::MissingFields(t)) {
        allFields = false;
        if (!m.refusesStart)
            report.problem(Tr::tr("no field %1: the station fails with \"%2\"").arg(m.name, m.message));
    }
    if (allFields)
        report.ok(Tr::tr("has every field the station reads"));
    for (const QString& name : station::DocumentFields())
        if (t.fieldIndex(name) >= 0 && !station::HoldsText(t, name))
            report.problem(
                Tr::tr("%1 is of type %2, not a document field")
                    .arg(name, QString::fromLatin1(fieldTypeName(t.fieldDefs()[size_t(t.fieldIndex(name))].type))));
}

// Rows of the variants the station selects; the rows whose documents it shows.
std::vector<int> checkVariants(Report& report, const MemTable& t)
{
    std::vector<int> variantRows;
    for (const station::VariantRows& v : station::FindVariantRows(t)) {
        if (v.first >= 0) {
            report.ok(Tr::tr("variant %1 is row %2").arg(QString::number(v.variant), QString::number(v.first + 1)));
            variantRows.push_back(v.first);
        } else if (v.deleted) {
            report.note(Tr::tr("variant %1 has only deleted rows, which the station never selects").arg(v.variant));
        }
        if (v.visible > 1)
            report.warning(Tr::tr("%1 rows for variant %2: the station always takes the first")
                               .arg(QString::number(v.visible), QString::number(v.variant)));
    }
    // With none at all start-up refuses the materials (above); one missing
    // turns its participants away at code entry.
    const std::vector<int> missing = station::MissingVariants(t);
    if (!variantRows.empty())
        for (int v : missing)
            report.warning(Tr::tr("no row for variant %1: the station refuses the participant codes that choose it "
                                  "(%2) at code entry")
                               .arg(QString::number(v), codesOfVariant(v)));
    return variantRows;
}

// The subject fields come from the row start-up makes current: variant 0's, or the first.
void checkSubject(Report& report, MemTable& t)
{
    if (t.fieldIndex(QStringLiteral("VarNo")) >= 0)
        SelectVariant(t, 0);
    if (t.currentRow() >= 0 && t.fieldIndex(QStringLiteral("ExamDate")) >= 0) {
        const QString date = t.fieldAsString(QStringLiteral("ExamDate"));
        const QString subjId = t.fieldIndex(QStringLiteral("SubjID")) >= 0 ? t.fieldAsString(QStringLiteral("SubjID"))
                                                                           : QString();
        const answers::MaterialsPiecesCheck check = answers::checkMaterialsPieces(date, subjId);
        const QString why = folderNameProblem(check);
        if (why.isEmpty())
            report.ok(Tr::tr("ExamDate \"%1\" can stand in a folder name").arg(date));
        else if (check.piece == answers::MaterialsPiece::ExamDate)
            report.problem(Tr::tr("ExamDate \"%1\" %2; it becomes part of the answers folder's name").arg(date, why));
        else
            report.problem(Tr::tr("SubjID \"%1\" %2; it becomes part of the answers folder's name").arg(subjId, why));
    }
    if (t.currentRow() >= 0 && t.fieldIndex(QStringLiteral("subjid")) >= 0 && t.fieldIsNull(QStringLiteral("subjid")))
        report.warning(Tr::tr("subjid is empty: the station identity will lack the subject"));
}

// Documents of every variant row, as their views show them.
void checkDocuments(Report& report, const MemTable& t, const std::vector<int>& variantRows)
{
    kimtool::ensureGuiApplication();
    QSet<int> seen;
    for (int r : variantRows) {
        if (seen.contains(r))
            continue;
        seen.insert(r);
        for (const QString& name : station::DocumentFields()) {
            if (t.fieldIndex(name) < 0 || !station::HoldsText(t, name))
                continue;
            const QByteArray bytes = station::DocumentBytes(t, r, name);
            if (!station::DocumentRefusal(name, bytes, r).isEmpty())
                continue; // refused above, and not worth laying out
            checkDocument(report, Tr::tr("row %1, %2").arg(QString::number(r + 1), name), name, bytes);
        }
    }
}

// Each font asked for once: drawn as itself, in a family of the same widths, or not.
void reportFonts(Report& report)
{
    for (auto f = report.fonts.cbegin(); f != report.fonts.cend(); ++f) {
        const QStringList drawn = f->drawn;
        if (drawn.size() == 1 && drawn.front().compare(f.key(), Qt::CaseInsensitive) == 0)
            continue; // installed, and drawn as itself
        QStringList quoted;
        for (const QString& family : drawn)
            quoted << Tr::tr("\"%1\"", "a font family's name").arg(family);
        const QString families = quoted.join(QStringLiteral(", "));
        if (f->keepsLayout)
            report.ok(
                Tr::tr("font \"%1\" is drawn as %2, of the same letter widths: lines break as the author saw them")
                    .arg(f.key(), families));
        else
            report.warning(Tr::tr("font \"%1\" is drawn as %2, of other letter widths: these lines may break "
                                  "elsewhere than the author saw them (%3)")
                               .arg(f.key(), families, f->where.join(QStringLiteral("; "))));
    }
}

int verdict(const Report& report, const QString& path, bool strict)
{
    if (report.problems > 0)
        return kimtool::fail(Tr::tr("%1: %2 problem(s); the station cannot use it as it is")
                                 .arg(path, QString::number(report.problems)));
    if (report.warnings > 0 && strict)
        return kimtool::fail(
            Tr::tr("%1: %2 warning(s), which --strict counts as problems").arg(path, QString::number(report.warnings)));
    if (report.warnings > 0)
        kimtool::err(Tr::tr("%1: the station can use it; %2 warning(s) about what will not show as written")
                         .arg(path, QString::number(report.warnings)));
    else
        kimtool::err(Tr::tr("%1: the station can use it").arg(path));
    return 0;
}

int runCheck(const QStringList& givenArgs)
{
    QStringList args = givenArgs;
    const bool strict = args.removeAll(QStringLiteral("--strict")) > 0;
    bool bare = false;
    QString path;
    if (!kimtool::parseFileArgs(args, path, bare))
        return kimtool::fail(Tr::tr("usage: kimtool check [--strict] [--stream] FILE"), 2);

    MemTable t;
    try {
        kimtool::loadMaterialsFile(t, path, bare);
    } catch (const MaterialsError& e) {
        kimtool::out(QStringLiteral("PROBLEM  ") + Tr::tr("the station cannot load %1; its message:").arg(path) +
                     QLatin1Char('\n'));
        return kimtool::fail(e.message());
    }
    Report report;
    report.ok(Tr::tr("loads: format version %1, %2 fields, %3 rows (%4 visible)")
                  .arg(QString::number(t.streamVersion()), QString::number(t.fieldCount()),
                       QString::number(t.rowCount()), QString::number(t.recordCount())));

    // What start-up refuses, in the station's words.
    for (const QString& refusal : station::StartUpRefusals(t))
        report.problem(Tr::tr("the station refuses to start: \"%1\"").arg(refusal));
    checkFields(report, t);
    const std::vector<int> variantRows = checkVariants(report, t);
    checkSubject(report, t);
    checkDocuments(report, t, variantRows);
    reportFonts(report);
    return verdict(report, path, strict);
}

} // namespace

KIMTOOL_COMMAND(
    check, "check", QT_TRANSLATE_NOOP("kimtool", "[--strict] [--stream] FILE"),
    QT_TRANSLATE_NOOP(
        "kimtool",
        "tell whether the station can use a materials file, what stands in the way and what will not show as written"),
    runCheck);
