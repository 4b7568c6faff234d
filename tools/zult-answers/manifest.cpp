/*
 * Writes and reads a checksum list in the format of sha256sum, and judges a scanned copy against
 * such a list. manifestText and parseManifest are the two directions, sharing one escaping rule
 * for names. checkAgainstManifest takes a Day whose scan computed hashes, reads the list from the
 * day's root, gathers the sums of the files present and compares both ways. What it learns goes
 * into day.findings as well as the returned CopyCheck, so a report has to be made after it. The
 * last two functions turn that result into text or JSON.
 */
#include "manifest.h"
#include "tr.h"

#include <QJsonArray>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>
#include <optional>

namespace zultanswers {

namespace {

// sha256sum marks a line whose name holds a backslash or a line feed with a
// leading backslash and escapes both.
QString escapeName(const QString& name, bool* escaped)
{
    *escaped = name.contains(u'\\') || name.contains(u'\n');
    if (!*escaped)
        return name;
    QString s = name;
    // Backslashes are doubled first. The other way round, the backslash just written for a line
    // feed would be doubled as well and the name would not read back.
    s.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return s;
}

// Undoes escapeName from left to right, so an escaped backslash followed by the letter n stays a
// backslash and an n. A backslash at the end or before another character gives nullopt, and the
// line then counts as bad.
std::optional<QString> unescapeName(const QString& s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size())
            return std::nullopt;
        if (s[i] == u'\\')
            out += u'\\';
        else if (s[i] == u'n')
            out += u'\n';
        else
            return std::nullopt;
    }
    return out;
}

} // namespace

// Names from the list are appended to the copy's root, so they must be relative and must not climb
// out. Works on the text alone: "a/b.ogg" passes, while "/a", "a/../b", "a//b" and "a/" do not.
bool pathStaysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    for (const QString& step : path.split(u'/'))
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
    return true;
}

QByteArray manifestText(const Manifest& m)
{
    QByteArray out;
    for (const auto& [path, sha] : m) {
        bool escaped = false;
        const QString name = escapeName(path, &escaped);
        // The mark stands at the start of the line, before the sum and not before the name;
        // parseManifest looks for it there.
        if (escaped)
            out += '\\';
        out += sha + "  " + name.toUtf8() + '\n';
    }
    return out;
}

Manifest parseManifest(const QByteArray& text, QStringList* bad)
{
    // Group 1 is the escape mark, group 2 the 64 hex digits, group 3 the name. The character
    // before the name is a space or the asterisk sha256sum uses for binary mode.
    static const QRegularExpression line(QStringLiteral("^(\\\\?)([0-9a-fA-F]{64}) [ *](.+)$"));
    Manifest m;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString l = QString::fromUtf8(lines[i]);
        // Accepts a list saved with CRLF line ends; the carriage return would otherwise become
        // part of the name.
        if (l.endsWith(u'\r'))
            l.chop(1);
        // The text after the final line feed is such an empty piece. Empty lines still advance i,
        // so the numbers put in bad match the file.
        if (l.isEmpty())
            continue;
        const auto match = line.match(l);
        std::optional<QString> name;
        if (match.hasMatch())
            name = match.captured(1).isEmpty() ? std::optional<QString>(match.captured(3))
                                               : unescapeName(match.captured(3));
        // One bad line does not spoil the rest: it is noted if the caller wants that, and reading
        // goes on.
        if (!name || !pathStaysInside(*name)) {
            if (bad)
                *bad << Tr::tr("line %1").arg(i + 1);
            continue;
        }
        // Sums are compared byte by byte later, so upper-case digits are lowered here. If a name
        // is listed twice, the later line wins.
        m[*name] = match.captured(2).toLower().toLatin1();
    }
    return m;
}

namespace {

// The checksum list's text, or a finding why there is none to read.
std::optional<QByteArray> readManifestFile(Day& day)
{
    const QString path = day.root + kManifestName;
    if (!QFileInfo(path).isFile()) {
        day.findings.push_back({QStringLiteral("no-manifest"), kManifestName,
                                Tr::tr("the copy has no checksum list: it may be unfinished; only the recordings "
                                       "themselves were checked")});
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        day.findings.push_back({QStringLiteral("manifest"), kManifestName,
                                Tr::tr("the checksum list cannot be read: %1").arg(f.errorString())});
        return std::nullopt;
    }
    return f.readAll();
}

// Checksums of what the scan decoded, and of every other file in the
// answers folders.
std::map<QString, QByteArray> checksumsInCopy(const Day& day)
{
    std::map<QString, QByteArray> found;
    auto take = [&](const Recording& r) {
        // A recording can be in the day without being on disk. Entered with its empty sum, it
        // would look like a damaged or unlisted file instead of a missing one.
        if (r.check.present)
            found[r.path] = r.check.sha256;
    };
    for (const StationFolder& s : day.stations)
        for (const Participant& p : s.participants)
            for (const Recording& r : p.recordings)
                take(r);
    if (day.test)
        take(*day.test);
    for (const TreeFile& t : listAnswerFiles(day.root, true, nullptr)) {
        // Files the scan has already hashed are skipped, which saves decoding them a second time.
        // The walk gets no findings list, so it adds nothing to the day.
        if (!found.count(t.path))
            found[t.path] = checkFile(day.root + t.path, true).sha256;
    }
    return found;
}

// Every listed file against the copy; the missing ones by their
// participant folder.
std::map<QString, QStringList> compareWithList(Day& day, const Manifest& m, const std::map<QString, QByteArray>& found,
                                               CopyCheck& check)
{
    const QString differs = Tr::tr("the checksum does not match: the file in the copy is damaged");
    std::map<QString, QStringList> missingOf;
    // Each entry ends as matched, as a "checksum" finding or as a "listed-missing" one, so matched
    // equals listed only when nothing is wrong.
    for (const auto& [p, sha] : m) {
        ++check.listed;
        auto it = found.find(p);
        if (it == found.end()) {
            // Being absent from found does not prove a file missing: the list may name one outside
            // the answers folders. Such a file is hashed on the spot.
            if (!QFileInfo::exists(day.root + p)) {
                day.findings.push_back({QStringLiteral("listed-missing"), p,
                                        Tr::tr("the file is in the checksum list but not in the copy: not copied")});
                // The key is the path without its last step: "A/B/x.ogg" goes under "A/B", and a
                // file at the top, such as "test.ogg", under ".".
                missingOf[QFileInfo(p).path()] << p;
            } else if (checkFile(day.root + p, true).sha256 != sha) {
                day.findings.push_back({QStringLiteral("checksum"), p, differs});
            } else {
                ++check.matched;
            }
            continue;
        }
        if (it->second != sha)
            day.findings.push_back({QStringLiteral("checksum"), p, differs});
        else
            ++check.matched;
    }
    return missingOf;
}

} // namespace

CopyCheck checkAgainstManifest(Day& day)
{
    CopyCheck check;
    const std::optional<QByteArray> text = readManifestFile(day);
    if (!text)
        return check;
    check.manifest = true;
    // Taken after the scan's own findings and before the first one about the list, so that growth
    // from here on means trouble with the copy.
    const size_t before = day.findings.size();
    QStringList bad;
    const Manifest m = parseManifest(*text, &bad);
    for (const QString& b : bad)
        day.findings.push_back({QStringLiteral("manifest"), kManifestName,
                                Tr::tr("%1 of the list does not parse or leads outside the copy").arg(b)});

    const std::map<QString, QByteArray> found = checksumsInCopy(day);
    const std::map<QString, QStringList> missingOf = compareWithList(day, m, found, check);
    for (const auto& [p, sha] : found)
        if (!m.count(p) && !isTemporaryCopyName(QFileInfo(p).fileName())) // reported as what it is
            day.findings.push_back({QStringLiteral("unlisted"), p,
                                    Tr::tr("the file is not in the checksum list: it came after the copy")});
    for (const auto& [folder, missing] : missingOf) {
        // If the folder itself is gone, one entry names the participant; if it is there, the files
        // lacking in it are named one by one. Files at the top belong to no participant.
        if (folder != QLatin1String(".") && !QFileInfo::exists(day.root + folder))
            check.missingParticipants << folder;
        else
            check.missingFiles << missing;
    }
    // The "partial-copy" findings can come from the scan, before the count was taken, so the
    // comparison below would not notice them.
    bool halfWritten = false;
    for (const Finding& x : day.findings)
        halfWritten = halfWritten || x.kind == QLatin1String("partial-copy");
    // Has to be settled before the erasing that follows, which shrinks the findings and would
    // upset the comparison with before.
    check.whole = day.findings.size() == before && !halfWritten;
    // A listed file that is missing was not copied; the day's own "missing"
    // would say the station never wrote it.
    std::erase_if(day.findings, [&](const Finding& x) {
        // The file keeps its "listed-missing" finding. A "missing" one for a file that is not in
        // the list stays, because there the copy is not at fault.
        return x.kind == QLatin1String("missing") && m.count(x.path) && !QFileInfo::exists(day.root + x.path);
    });
    return check;
}

QString copyCheckText(const CopyCheck& c)
{
    if (c.whole)
        return Tr::tr("The copy is whole: all %1 checksums of the list %2 matched.\n").arg(c.listed).arg(kManifestName);
    QStringList out;
    // With a list, the line gives the numbers, say 11 of 12; without a readable one nothing was
    // compared, so no numbers are claimed.
    out << (c.manifest ? Tr::tr("THE COPY IS NOT WHOLE: %1 of the %2 files of the list are there and match.")
                             .arg(c.matched)
                             .arg(c.listed)
                       : Tr::tr("THE COPY CANNOT BE CONFIRMED: it has no readable checksum list %1.").arg(kManifestName));
    if (!c.missingParticipants.isEmpty()) {
        QStringList codes;
        // Shows the participant's folder first and its parent in brackets: "A/B" becomes "B (A)".
        for (const QString& p : c.missingParticipants)
            codes << QFileInfo(p).fileName() + QStringLiteral(" (") + QFileInfo(p).path() + u')';
        out << Tr::tr("  participants not copied (%1): %2").arg(codes.size()).arg(codes.join(QStringLiteral(", ")));
    }
    if (!c.missingFiles.isEmpty())
        out << Tr::tr("  files not copied (%1): %2").arg(c.missingFiles.size()).arg(c.missingFiles.join(QStringLiteral(", ")));
    out << Tr::tr("  Copy the station's folder again with zult-answers copy.");
    return out.join(u'\n') + u'\n';
}

// When "manifest" is false, no file was compared, so "listed" and "matched" say nothing about the
// copy.
QJsonObject copyCheckJson(const CopyCheck& c)
{
    return QJsonObject{{"manifest", c.manifest},
                       {"whole", c.whole},
                       {"listed", c.listed},
                       {"matched", c.matched},
                       {"missingParticipants", QJsonArray::fromStringList(c.missingParticipants)},
                       {"missingFiles", QJsonArray::fromStringList(c.missingFiles)}};
}

} // namespace zultanswers
