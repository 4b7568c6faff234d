/*
 * Converts between a map of paths to checksums and lines of text, and compares a scanned copy with
 * such a list. On reading, each line is matched, its name unescaped when marked, and its path
 * tested before it may be joined to the copy's root. The comparison then runs both ways, from the
 * list to the files and from the files to the list. Its results leave only as findings appended to
 * the Day, so it must run after the scan and before anything counts or prints them.
 */
#include "manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>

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
    // Backslashes are doubled first. In the other order the backslash of a new "\n" would be
    // doubled too, and a line feed would read back as a backslash and an "n".
    s.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return s;
}

// Undoes escapeName in one pass, left to right, so an escaped backslash followed by "n" isn't
// mistaken for a line feed. A backslash at the end or before any other character gives nullopt,
// and parseManifest reports the line.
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

bool pathStaysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    // split keeps empty parts, so "a//b" and "a/" are refused as well. Only whole steps are
    // compared: "..a" is an ordinary name.
    for (const QString& step : path.split(u'/'))
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
    return true;
}

QByteArray manifestText(const Manifest& m)
{
    QByteArray out;
    // The map is ordered by path, so equal manifests give identical text.
    for (const auto& [path, sha] : m) {
        bool escaped = false;
        const QString name = escapeName(path, &escaped);
        if (escaped)
            out += '\\';
        out += sha + "  " + name.toUtf8() + '\n';
    }
    return out;
}

Manifest parseManifest(const QByteArray& text, QStringList* bad)
{
    // Group 1 is the escape mark, 2 the checksum, 3 the name. The second separator character may
    // be "*", which sha256sum writes for binary mode.
    static const QRegularExpression line(QStringLiteral("^(\\\\?)([0-9a-fA-F]{64}) [ *](.+)$"));
    Manifest m;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString l = QString::fromUtf8(lines[i]);
        // With CRLF line ends the carriage return would otherwise become part of the name.
        if (l.endsWith(u'\r'))
            l.chop(1);
        // Also passes over the empty piece after the last line feed.
        if (l.isEmpty())
            continue;
        const auto match = line.match(l);
        std::optional<QString> name;
        // Without the leading mark a backslash in the name is taken literally.
        if (match.hasMatch())
            name = match.captured(1).isEmpty() ? std::optional<QString>(match.captured(3))
                                               : unescapeName(match.captured(3));
        // One test covers a line that doesn't match, a broken escape and a path leading outside.
        // The line number counts from 1.
        if (!name || !pathStaysInside(*name)) {
            if (bad)
                *bad << QStringLiteral("строка %1").arg(i + 1);
            continue;
        }
        // Lower case, since Sha256::hex() writes that and the comparison is byte for byte. A path
        // listed twice keeps its last checksum.
        m[*name] = match.captured(2).toLower().toLatin1();
    }
    return m;
}

// day.root is joined to names with no separator, so it must end in "/".
void checkAgainstManifest(Day& day)
{
    const QString path = day.root + kManifestName;
    if (!QFileInfo(path).isFile()) {
        day.findings.push_back({QStringLiteral("no-manifest"), kManifestName,
                                QStringLiteral("в копии нет списка контрольных сумм: проверены только сами записи"),
                                true});
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        day.findings.push_back({QStringLiteral("manifest"), kManifestName,
                                QStringLiteral("список контрольных сумм не читается: %1").arg(f.errorString())});
        return;
    }
    QStringList bad;
    const Manifest m = parseManifest(f.readAll(), &bad);
    // Bad lines don't end the check; the lines that could be read are still compared.
    for (const QString& b : bad)
        day.findings.push_back({QStringLiteral("manifest"), kManifestName,
                                QStringLiteral("%1 списка не разбирается или ведёт за пределы копии").arg(b)});

    // Checksums of what the scan decoded, and of every other file in the
    // answers folders.
    std::map<QString, QByteArray> found;
    auto take = [&](const Recording& r) {
        // An absent recording is left out of found, so that the loop over the manifest reports it
        // as missing.
        if (r.check.present)
            found[r.path] = r.check.sha256;
    };
    for (const StationFolder& s : day.stations)
        for (const Participant& p : s.participants)
            for (const Recording& r : p.recordings)
                take(r);
    if (day.test)
        take(*day.test);
    std::set<QString> listedOrFound;
    for (const TreeFile& t : listAnswerFiles(day.root, true, nullptr)) {
        // Hashes only what the scan hasn't supplied, which saves reading those recordings twice.
        if (!found.count(t.path))
            found[t.path] = checkFile(day.root + t.path, true).sha256;
    }
    for (const auto& [p, sha] : m) {
        auto it = found.find(p);
        if (it == found.end()) {
            // A listed path that isn't in found may still exist outside the answers folders; it is
            // then hashed here.
            if (!QFileInfo::exists(day.root + p))
                day.findings.push_back({QStringLiteral("listed-missing"), p,
                                        QStringLiteral("файл есть в списке контрольных сумм, но в копии его нет")});
            else {
                const QByteArray got = checkFile(day.root + p, true).sha256;
                if (got != sha)
                    day.findings.push_back({QStringLiteral("checksum"), p,
                                            QStringLiteral("контрольная сумма не совпадает: файл в копии испорчен")});
            }
            continue;
        }
        if (it->second != sha)
            day.findings.push_back({QStringLiteral("checksum"), p,
                                    QStringLiteral("контрольная сумма не совпадает: файл в копии испорчен")});
    }
    for (const auto& [p, sha] : found)
        if (!m.count(p) && !isTemporaryCopyName(QFileInfo(p).fileName())) // reported as what it is
            day.findings.push_back(
                {QStringLiteral("unlisted"), p,
                 QStringLiteral("файла нет в списке контрольных сумм: он появился после копирования")});
}

} // namespace zultanswers
