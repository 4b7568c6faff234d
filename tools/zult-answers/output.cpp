/*
 * Renders an already filled Day as plain text for people and as JSON for programs; it reads no
 * audio and decides nothing about the recordings itself. Both reports walk stations, then
 * participants, then recordings, in the order the Day holds them, and finish with the findings and
 * the counts. The text report can be shortened and follows the messages' language, while the JSON
 * one carries the full data under fixed keys. The Day is only read, so its checks, flags and
 * findings must be complete before a report is asked for.
 */
#include "output.h"
#include "tr.h"

#include <QJsonArray>
#include <QTimeZone>

#include <cmath>

namespace zultanswers {

namespace {

QString decimal(double v, int digits) { return decimalText(v, digits); }

// Joins the messages of the findings whose path equals the recording's, problems and hints alike;
// with none the result is empty. The wording comes from day.findings, not from r.flags, which
// reportText uses only to decide what brief shows.
QString flagsText(const Day& day, const Recording& r)
{
    QStringList parts;
    for (const Finding& f : day.findings)
        if (f.path == r.path)
            parts << f.message;
    return parts.join(QStringLiteral("; "));
}

QString recordingLine(const Day& day, const Recording& r)
{
    // The negative width pads the name on the right to 12 characters so the columns line up; a
    // longer name is kept whole and pushes its line out.
    QString line = QStringLiteral("    %1").arg(r.fileName, -12);
    const FileCheck& c = r.check;
    if (c.present && c.opened) {
        line += Tr::tr("  %1  peak %2  voice %3 s  longest pause %4 s")
                    .arg(formatLength(c.levels.seconds), formatDb(c.levels.peakDbfs),
                         decimal(c.levels.voicedSeconds, 1), decimal(c.levels.longestQuietSeconds, 1));
    }
    const QString flags = flagsText(day, r);
    if (!flags.isEmpty())
        line += (c.present && c.opened ? QStringLiteral("  !! ") : QStringLiteral("  !! ")) + flags;
    return line;
}

// The order of the tests matters: both optionals are known to hold a value before they are
// compared. With 7 wanted and 3 shown, the text names 3 and says that the materials have no
// variant 7. Without a wanted variant nothing is printed, even if one was shown; the JSON still
// gives it.
QString variantText(const Participant& p)
{
    if (!p.variantWanted)
        return QString();
    if (!p.variantShown)
        return Tr::tr("  variant: the materials have no rows");
    if (*p.variantShown == *p.variantWanted)
        return Tr::tr("  variant %1").arg(*p.variantShown);
    return Tr::tr("  variant %1 (the materials have no variant %2; the previous participant's variant was shown)")
        .arg(*p.variantShown)
        .arg(*p.variantWanted);
}

// JSON has no infinity or NaN, so those become null. Other values are rounded to two decimals:
// -6.0206 becomes -602.06, then -602, then -6.02.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(std::round(v * 100) / 100) : QJsonValue(QJsonValue::Null);
}

// The set of keys varies: an absent file has only the first four, and the levels, channels and
// rate need a file that opened. A reader must test for a key before using it.
QJsonObject recordingJson(const Recording& r)
{
    const FileCheck& c = r.check;
    QJsonObject o{
        {"file", r.fileName}, {"path", r.path}, {"present", c.present}, {"flags", QJsonArray::fromStringList(r.flags)}};
    if (c.present) {
        o.insert("bytes", c.bytes);
        // Stricter than the test for the levels below: a file that opened but did not decode has
        // playable false and still gets its levels.
        o.insert("playable", c.opened && c.decoded);
        o.insert("complete", c.complete);
        if (!c.error.isEmpty())
            o.insert("error", c.error);
        if (c.opened) {
            o.insert("seconds", number(c.levels.seconds));
            o.insert("peakDbfs", number(c.levels.peakDbfs));
            o.insert("voicedSeconds", number(c.levels.voicedSeconds));
            o.insert("longestQuietSeconds", number(c.levels.longestQuietSeconds));
            o.insert("channels", c.channels);
            o.insert("rate", qint64(c.rate));
        }
        if (!c.sha256.isEmpty())
            o.insert("sha256", QString::fromLatin1(c.sha256));
        o.insert("modified", c.modified.toString(Qt::ISODate));
    }
    return o;
}

} // namespace

// Whole minutes are cut off and the rest is padded to four characters: 125.3 gives 2 and 5.3,
// written 2:05.3 with the language's decimal mark. The length must be finite, as converting
// infinity or NaN to int is undefined.
QString formatLength(double seconds)
{
    const int m = int(seconds / 60);
    const double s = seconds - 60 * m;
    return QStringLiteral("%1:%2").arg(m).arg(decimal(s, 1).rightJustified(4, u'0'));
}

QString formatDb(double db)
{
    if (!std::isfinite(db))
        return Tr::tr("−∞ dB");
    // The hyphen is swapped for a true minus sign before the unit is added, so a translated unit
    // is left untouched.
    return decimal(db, 1).replace(u'-', QChar(0x2212)) + Tr::tr(" dB");
}

QString summaryLine(const Day& day)
{
    int participants = 0;
    for (const StationFolder& s : day.stations)
        participants += int(s.participants.size());
    return Tr::tr("In all: %1 participants, %2 of %3 recordings, %4 problems, %5 hints.")
        .arg(participants)
        .arg(day.recordings)
        .arg(day.expected)
        .arg(problemCount(day))
        .arg(hintCount(day));
}

// With brief, recordings without flags are dropped, and so are participants with no flagged
// recording; station headings, findings and the summary stay.
QString reportText(const Day& day, bool brief)
{
    QStringList out;
    out << Tr::tr("Answers in the folder %1").arg(day.root);
    if (day.materials)
        out << Tr::tr("Variants by the participants' codes, as the station chose them from the materials kim.zult.");
    else if (!day.materialsNote.isEmpty())
        out << day.materialsNote;
    if (day.stations.empty())
        out << Tr::tr("There are no answers folders Answer_… here.");
    for (const StationFolder& s : day.stations) {
        out << QString();
        out << Tr::tr("Station %1").arg(s.name);
        if (s.pieces)
            out << Tr::tr("  date %1, subject %2, school %3, room %4, station %5")
                       .arg(s.pieces->examDate)
                       .arg(s.pieces->subjId)
                       .arg(s.pieces->schoolLogin, s.pieces->room, s.pieces->stationNo);
        // Counts all participants of the station, including those brief skips below.
        out << Tr::tr("  %1 participants (in the order they recorded; the station will not take these codes again)")
                   .arg(s.participants.size());
        for (const Participant& p : s.participants) {
            QStringList lines;
            bool attention = false;
            for (const Recording& r : p.recordings) {
                attention = attention || !r.flags.isEmpty();
                if (!brief || !r.flags.isEmpty())
                    lines << recordingLine(day, r);
            }
            // Also drops a participant with no recordings at all; a finding about one still
            // appears in the lists at the end.
            if (brief && !attention)
                continue;
            // Shown in the reader's local time, whereas the JSON writes the stored time
            // unconverted.
            const QString when = p.firstRecorded.isValid()
                                     ? p.firstRecorded.toLocalTime().toString(QStringLiteral("  dd.MM.yyyy HH:mm"))
                                     : QString();
            out << QStringLiteral("  %1%2%3").arg(p.code, variantText(p), when);
            out << lines;
        }
    }
    if (day.test && day.test->check.present && day.test->check.opened)
        out << QString()
            << Tr::tr("Test recording %1: %2, peak %3")
                   .arg(day.test->fileName, formatLength(day.test->check.levels.seconds),
                        formatDb(day.test->check.levels.peakDbfs));
    QStringList problems, hints;
    // Both strings go into one arg call, which fills the markers in a single pass; with chained
    // calls, a path containing %2 would have the message put inside it.
    for (const Finding& f : day.findings)
        (f.hint ? hints : problems) << QStringLiteral("  %1: %2").arg(f.path, f.message);
    if (!problems.isEmpty())
        out << QString() << Tr::tr("Needs attention:") << problems;
    if (!hints.isEmpty())
        out << QString() << Tr::tr("Worth a look:") << hints;
    out << QString() << summaryLine(day);
    return out.join(u'\n') + u'\n';
}

// Unknown values are marked in different ways: stationId becomes an empty string, identity and the
// variants become null, and firstRecorded and test are left out.
QJsonObject reportJson(const Day& day)
{
    QJsonArray stations;
    int participants = 0;
    for (const StationFolder& s : day.stations) {
        QJsonObject so{{"folder", s.name}, {"stationId", s.stationId.value_or(QString())}};
        if (s.pieces)
            so.insert("identity", QJsonObject{{"examDate", s.pieces->examDate},
                                              {"subjId", s.pieces->subjId},
                                              {"school", s.pieces->schoolLogin},
                                              {"room", s.pieces->room},
                                              {"station", s.pieces->stationNo}});
        else
            so.insert("identity", QJsonValue::Null);
        QJsonArray ps;
        for (const Participant& p : s.participants) {
            ++participants;
            QJsonObject po{{"code", p.code}, {"path", p.path}, {"folder", p.isFolder}};
            if (p.firstRecorded.isValid())
                po.insert("firstRecorded", p.firstRecorded.toString(Qt::ISODate));
            po.insert("variant", p.variantShown ? QJsonValue(*p.variantShown) : QJsonValue(QJsonValue::Null));
            po.insert("variantByCode", p.variantWanted ? QJsonValue(*p.variantWanted) : QJsonValue(QJsonValue::Null));
            QJsonArray rs;
            for (const Recording& r : p.recordings)
                rs.append(recordingJson(r));
            // Qt's JSON containers are stored by value, so each array is inserted only once it is
            // filled; later appends would not reach the inserted copy.
            po.insert("recordings", rs);
            ps.append(po);
        }
        so.insert("participants", ps);
        stations.append(so);
    }
    QJsonArray findings;
    // Problems and hints share one list here, told apart by the hint field.
    for (const Finding& f : day.findings)
        findings.append(QJsonObject{{"kind", f.kind}, {"path", f.path}, {"message", f.message}, {"hint", f.hint}});
    QJsonObject o{{"root", day.root}, {"stations", stations}, {"findings", findings}};
    if (day.test)
        o.insert("test", recordingJson(*day.test));
    o.insert("materials", day.materials);
    o.insert("summary", QJsonObject{{"participants", participants},
                                    {"recordings", day.recordings},
                                    {"expected", day.expected},
                                    {"problems", problemCount(day)},
                                    {"hints", hintCount(day)}});
    return o;
}

} // namespace zultanswers
