// zult-answers: the day's answers of a station checked, and carried away
// safely.
//   zult-answers report [STATION_DIR]
//   zult-answers verify DIR
//   zult-answers copy [STATION_DIR] DEST
// Exit status: 0 all is well (for verify and copy: the copy is whole), 1
// something needs attention, 2 a usage error.
#include "copy.h"
#include "output.h"
#include "tr.h"

#include "station/messageslocale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace zultanswers;

namespace {

// Printed to stdout for --help and to stderr after a usage error. The option names, defaults and
// exit statuses are plain text here, so a change in parseOptions or in the returned statuses has
// to be repeated by hand.
QString usageText()
{
    return Tr::tr("Usage:\n"
                  "  zult-answers report [STATION_FOLDER]    report on the day's recordings\n"
                  "  zult-answers verify COPY_FOLDER         check a copy (the recordings and the checksum list)\n"
                  "  zult-answers copy [STATION_FOLDER] DEST verified copy of the Answer_... folders (to a USB "
                  "drive, say)\n"
                  "  zult-answers --help | --version\n"
                  "Options:\n"
                  "  --json          output for programs (JSON)\n"
                  "  --brief         only what needs attention in the report, and the totals\n"
                  "  --jobs N        recordings decoded at once (default: one per core);\n"
                  "                  for copy, files written at once (default 4)\n"
                  "  --kim FILE      the kim.zult materials to tell the variants from (default: kim.zult in the "
                  "folder)\n"
                  "  --with-test     copy: the test recording test.ogg too\n"
                  "  --no-report     copy: no report after the copy\n"
                  "Without STATION_FOLDER the station folder configured for zult-station-launch is used.\n"
                  "Exit status: report 0 all is well, 1 something needs attention; verify 0 the copy is whole "
                  "(every checksum matched), 1 it is not; copy 0 the copy is whole and verified, 1 it is not; "
                  "2 a usage error.\n");
}

// The temporary QByteArray lives until the end of the full expression, so the pointer from
// constData() stays valid for the whole fputs call.
void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

// Returns the status as well as printing, so that main and the helpers giving std::optional<int>
// can both end with "return usage(...)".
int usage(const QString& why)
{
    print(stderr, QStringLiteral("zult-answers: %1\n").arg(why));
    print(stderr, usageText());
    return 2;
}

// The configured station folder, found the way the launcher finds it: by
// asking the launcher installed beside this program (or on PATH).
std::optional<QString> stationFolder(QString* why)
{
    // A launcher in this program's own folder wins over one on PATH. findExecutable gives an empty
    // string when it finds nothing, which is the case tested below.
    QString launcher = QCoreApplication::applicationDirPath() + QStringLiteral("/zult-station-launch");
    if (!QFileInfo(launcher).isExecutable())
        launcher = QStandardPaths::findExecutable(QStringLiteral("zult-station-launch"));
    if (launcher.isEmpty()) {
        *why = Tr::tr("the program zult-station-launch is not found: name the station folder");
        return std::nullopt;
    }
    QProcess p;
    // setProcessEnvironment replaces the child's whole environment, so the copy starts from the
    // current one; otherwise the launcher would lose PATH, HOME and the rest.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULT_LAUNCH_NO_DIALOG"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(launcher, {QStringLiteral("--folder")});
    // waitForFinished is also false when the launcher could not start or runs longer than 30
    // seconds. It has to be asked first, since the exit status and code mean something only for a
    // process that has ended.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAllStandardError()).trimmed();
        // A launcher that failed to start or died silently leaves stderr empty; the user still
        // gets a reason.
        if (why->isEmpty())
            *why = Tr::tr("the station folder is not found: name it");
        return std::nullopt;
    }
    // trimmed() takes off the line end after the path. Empty output still counts as found here,
    // and findFolders then turns it down because it is no folder.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

namespace zultanswers {

// Has to run before the first text is shown, as strings already fetched through Tr::tr stay as
// they were. The application keeps just a pointer to the translator, so the translator is made its
// child and lives as long as it does. When no translation loads, the source texts are shown.
void installTranslation(QCoreApplication& app)
{
    auto* t = new QTranslator(&app);
    if (t->load(station::MessagesLocale(), QStringLiteral("zult-answers"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        app.installTranslator(t);
}

} // namespace zultanswers

namespace {

// Help and version, asked for anywhere before "--", are answered before any
// folder, launcher or drive is looked at: the exit status when one was.
std::optional<int> helpOrVersion(const QStringList& args)
{
    // Looks at each argument without parsing it, so "report --jobs x --help" prints the help and
    // ends with 0, although "--jobs x" alone would be a usage error.
    for (const QString& a : args) {
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            print(stdout, usageText());
            return 0;
        }
        if (a == QLatin1String("--version")) {
            print(stdout, QStringLiteral("zult-answers (zult-station) " ZULT_VERSION "\n"));
            return 0;
        }
    }
    return std::nullopt;
}

// What the command line asks for.
struct Invocation {
    QString command;
    // The last two can become true only for copy; see parseOptions.
    bool json = false, brief = false, withTest = false, noReport = false;
    // scan.jobs stays 0 unless --jobs is given, and runCopy relies on that to tell whether it was.
    ScanOptions scan;
    QStringList paths;
};

bool isCopy(const Invocation& inv) { return inv.command == QLatin1String("copy"); }

// The options and paths after the command: the exit status of a usage error.
std::optional<int> parseOptions(const QStringList& args, Invocation& inv)
{
    // Options and paths may be mixed in any order, and paths keep the order typed. A lone "-"
    // counts as a path. inv.command has to be set beforehand, because two of the options depend on
    // it.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // For report and verify, --with-test and --no-report fail the isCopy test and fall through
        // to the unknown option branch, ending with status 2.
        if (a == QLatin1String("--json"))
            inv.json = true;
        else if (a == QLatin1String("--brief"))
            inv.brief = true;
        else if (a == QLatin1String("--with-test") && isCopy(inv))
            inv.withTest = true;
        else if (a == QLatin1String("--no-report") && isCopy(inv))
            inv.noReport = true;
        else if (a == QLatin1String("--jobs") || a == QLatin1String("--kim")) {
            if (i + 1 >= args.size())
                return usage(Tr::tr("%1 needs a value").arg(a));
            // Moving i on keeps the value from being read again as a path. The value is taken as
            // it stands, even with a leading dash: "--kim --json" names a file called "--json".
            const QString v = args[++i];
            if (a == QLatin1String("--kim")) {
                inv.scan.materials = v;
            } else {
                bool ok = false;
                inv.scan.jobs = v.toInt(&ok);
                // toInt clears ok for text such as "4x". Zero is refused too, since inside the
                // program it stands for "not given".
                if (!ok || inv.scan.jobs < 1)
                    return usage(Tr::tr("--jobs needs a number of 1 or more"));
            }
        } else if (a == QLatin1String("--")) {
            // Whatever follows "--" is a path, so folders whose names begin with a dash can be
            // given.
            inv.paths << args.mid(i + 1);
            break;
        } else if (a.startsWith(u'-') && a.size() > 1)
            return usage(Tr::tr("unknown option %1").arg(a));
        else
            inv.paths << a;
    }
    return std::nullopt;
}

// The station folder and, for copy, the destination, from the paths given
// or the launcher: the exit status when they cannot be had.
std::optional<int> findFolders(Invocation& inv, QString& root, QString& dest)
{
    const QString& command = inv.command;
    // "copy A B" reads from A and writes to B, while "copy B" asks the launcher for the source.
    // verify needs its folder named, so it never falls back to the station's own folder.
    const int most = isCopy(inv) ? 2 : 1;
    const int least = command == QLatin1String("report") ? 0 : 1;
    if (inv.paths.size() > most || inv.paths.size() < least)
        return usage(command == QLatin1String("verify") ? Tr::tr("verify needs one copy folder")
                     : isCopy(inv)
                         ? Tr::tr("copy needs the folder to copy to (and, if need be, the station folder before it)")
                         : Tr::tr("report takes at most one folder"));
    // The destination is taken off the end first; what is left, if anything, is the station
    // folder.
    if (isCopy(inv))
        dest = inv.paths.takeLast();
    if (inv.paths.isEmpty()) {
        QString why;
        const auto found = stationFolder(&why);
        if (!found)
            return usage(why);
        root = *found;
    } else {
        root = inv.paths.first();
    }
    // Covers a folder typed by the user as well as one told by the launcher. The command line
    // itself was well formed, so the status is 1 and no usage text is printed. The destination is
    // not looked at here.
    if (!QFileInfo(root).isDir()) {
        print(stderr, QStringLiteral("zult-answers: ") + Tr::tr("there is no folder %1").arg(root) + u'\n');
        return 1;
    }
    return std::nullopt;
}

// The status is the copy's: the day's own problems are the report's.
int runCopy(Invocation& inv, const QString& root, const QString& dest, QJsonObject& out)
{
    CopyOptions co;
    co.withTest = inv.withTest;
    // Without --jobs the default of CopyOptions stands. A given number serves twice: for the copy
    // here and, through inv.scan, for decoding in the report.
    if (inv.scan.jobs > 0)
        co.jobs = inv.scan.jobs;
    // The bar is for a person at a terminal; with stderr sent to a file or with --json it stays
    // off.
    co.progressBar = !inv.json && ::isatty(STDERR_FILENO);
    const CopyResult r = copyAnswers(root, dest, co);
    if (inv.json)
        out.insert("copy", copyJson(r, QDir(dest).absolutePath()));
    if (!inv.noReport) {
        // ScanOptions looks at test.ogg by default, so the flag is set to make the report cover
        // the test recording only when the copy was asked to take it. The scan reads the station
        // folder, not the copy.
        inv.scan.withTest = inv.withTest;
        const Day day = scanDay(root, inv.scan);
        if (inv.json)
            out.insert("report", reportJson(day));
        else
            print(stdout, reportText(day, inv.brief) + u'\n');
    }
    // Printed after the report, so the outcome of the copy is the last thing on the screen.
    if (!inv.json)
        print(stdout, copyText(r, QDir(dest).absolutePath()));
    return r.ok ? 0 : 1;
}

int runReportOrVerify(Invocation& inv, const QString& root, QJsonObject& out)
{
    const bool verify = inv.command == QLatin1String("verify");
    // checkAgainstManifest compares the sums this scan leaves in each recording; without them the
    // listed recordings would seem damaged.
    inv.scan.hashes = verify;
    Day day = scanDay(root, inv.scan);
    int status = 0;
    if (verify) {
        // Whether the copy is whole, told apart from the day's own
        // problems, which the report lists but which no copy can mend.
        const CopyCheck check = checkAgainstManifest(day);
        // The folder must hold at least one station folder. An empty list in an empty folder
        // brings no new finding, yet such a copy must not pass with status 0.
        if (!check.whole || day.stations.empty())
            status = 1;
        if (inv.json) {
            // The assignment replaces the whole object, so "copy" goes in after it. The report is
            // made after the check because the check adds and removes findings in day.
            out = reportJson(day);
            out.insert("copy", copyCheckJson(check));
        } else {
            print(stdout, reportText(day, inv.brief) + u'\n' + copyCheckText(check));
        }
    } else {
        if (problemCount(day) > 0 || day.stations.empty())
            status = 1;
        if (inv.json)
            out = reportJson(day);
        else
            print(stdout, reportText(day, inv.brief));
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    installTranslation(app);
    QStringList args = app.arguments().mid(1);
    if (const auto status = helpOrVersion(args))
        return *status;
    if (args.isEmpty())
        return usage(Tr::tr("no command given"));
    Invocation inv;
    // The command has to come first: "--json report" ends as an unknown command.
    inv.command = args.takeFirst();
    const QString& command = inv.command;
    if (command != QLatin1String("report") && command != QLatin1String("verify") && command != QLatin1String("copy"))
        return usage(Tr::tr("unknown command \"%1\"").arg(command));
    if (const auto status = parseOptions(args, inv))
        return *status;
    QString root, dest;
    if (const auto status = findFolders(inv, root, dest))
        return *status;

    // Filled by the run functions and printed once at the end. Usage errors and a missing folder
    // return before this point, so they give no JSON even with --json.
    QJsonObject out;
    const int status = isCopy(inv) ? runCopy(inv, root, dest, out) : runReportOrVerify(inv, root, out);
    if (inv.json) {
        // Inserted after the run, since runReportOrVerify assigns a new object to out.
        out.insert("command", command);
        out.insert("status", status);
        print(stdout, QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
    }
    return status;
}
