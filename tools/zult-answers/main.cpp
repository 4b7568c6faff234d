// zult-answers: the day's answers of a station checked, and carried away
// safely.
//   zult-answers report [STATION_DIR]
//   zult-answers verify DIR
//   zult-answers copy [STATION_DIR] DEST
// Exit status: 0 all is well, 1 something needs attention, 2 a usage error.
#include "copy.h"
#include "output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

using namespace zultanswers;

namespace {

// Goes to stdout with status 0 when help is asked for, and to stderr with status 2 when usage()
// reports a mistake.
const char* kUsage =
    "Использование:\n"
    "  zult-answers report [ПАПКА_СТАНЦИИ]      отчёт о записях за день\n"
    "  zult-answers verify ПАПКА_КОПИИ          проверка копии (записи и список контрольных сумм)\n"
    "  zult-answers copy [ПАПКА_СТАНЦИИ] КУДА   проверенная копия папок Answer_… (например, на флешку)\n"
    "Параметры:\n"
    "  --json          вывод для программ (JSON)\n"
    "  --brief         в отчёте только то, что требует внимания, и итог\n"
    "  --jobs N        сколько записей декодировать одновременно (по умолчанию — по числу ядер),\n"
    "                  для copy — сколько файлов писать одновременно (по умолчанию 4)\n"
    "  --kim ФАЙЛ      материалы kim.zult, по которым показать варианты (по умолчанию kim.zult в папке)\n"
    "  --with-test     copy: скопировать и пробную запись test.ogg\n"
    "  --no-report     copy: не печатать отчёт после копирования\n"
    "Без ПАПКИ_СТАНЦИИ берётся папка станции, настроенная для zult-station-launch.\n"
    "Код выхода: 0 — всё в порядке, 1 — требует внимания, 2 — ошибка в команде.\n";

// Writes UTF-8 whatever the locale. The temporary byte array lives until the end of the full
// expression, so its pointer is still valid inside fputs.
void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

// Returns the exit status as well as printing, so a caller in main can end with a plain "return
// usage(...)".
int usage(const QString& why)
{
    print(stderr, QStringLiteral("zult-answers: %1\n").arg(why));
    std::fputs(kUsage, stderr);
    return 2;
}

// The configured station folder, found the way the launcher finds it: by
// asking the launcher installed beside this program (or on PATH).
std::optional<QString> stationFolder(QString* why)
{
    // The launcher beside this program comes first; PATH is searched only when there is no
    // executable file there.
    QString launcher = QCoreApplication::applicationDirPath() + QStringLiteral("/zult-station-launch");
    if (!QFileInfo(launcher).isExecutable())
        launcher = QStandardPaths::findExecutable(QStringLiteral("zult-station-launch"));
    if (launcher.isEmpty()) {
        *why = QStringLiteral("не найдена программа zult-station-launch: укажите папку станции");
        return std::nullopt;
    }
    QProcess p;
    // Starts from the whole system environment because setProcessEnvironment replaces what the
    // child would inherit: with one variable alone, the launcher would lose PATH, HOME and the
    // rest.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULT_LAUNCH_NO_DIALOG"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(launcher, {QStringLiteral("--folder")});
    // The wait has to come first, since exit status and code mean nothing before the process ends.
    // It gives up after 30 seconds and is also false when the launcher could not be started. On
    // failure the launcher's own stderr becomes the reason, with a general sentence if it said
    // nothing.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (why->isEmpty())
            *why = QStringLiteral("папка станции не найдена: укажите её");
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// Control runs in one line: command, options, paths, then either copy or scan, then the output.
// Errors found before the work starts return at once and print no JSON, even with --json.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage(QStringLiteral("не указана команда"));
    // Help is recognised only as the first argument; "report --help" ends in the unknown option
    // branch with status 2.
    if (args.first() == QLatin1String("-h") || args.first() == QLatin1String("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QString command = args.takeFirst();
    if (command != QLatin1String("report") && command != QLatin1String("verify") && command != QLatin1String("copy"))
        return usage(QStringLiteral("неизвестная команда «%1»").arg(command));

    bool json = false, brief = false, withTest = false, noReport = false;
    ScanOptions scan;
    QStringList paths;
    // Options and paths may be mixed after the command. The two copy options match only when the
    // command is copy, so "report --with-test" falls through to the unknown option error. A lone
    // "-" is taken as a path because of the size test.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--brief"))
            brief = true;
        else if (a == QLatin1String("--with-test") && command == QLatin1String("copy"))
            withTest = true;
        else if (a == QLatin1String("--no-report") && command == QLatin1String("copy"))
            noReport = true;
        else if (a == QLatin1String("--jobs") || a == QLatin1String("--kim")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("после %1 нужно значение").arg(a));
            // Steps over the value so the loop doesn't read it again as an option or path.
            const QString v = args[++i];
            if (a == QLatin1String("--kim")) {
                scan.materials = v;
            } else {
                bool ok = false;
                scan.jobs = v.toInt(&ok);
                // toInt leaves 0 and ok false for text that is no number, so "--jobs x" and
                // "--jobs 0" are both refused.
                if (!ok || scan.jobs < 1)
                    return usage(QStringLiteral("--jobs ждёт число не меньше 1"));
            }
        } else if (a == QLatin1String("--")) {
            // After "--" everything left is a path, which allows folder names that begin with "-".
            paths << args.mid(i + 1);
            break;
        } else if (a.startsWith(u'-') && a.size() > 1)
            return usage(QStringLiteral("неизвестный параметр %1").arg(a));
        else
            paths << a;
    }

    // The limits come to 1 or 2 paths for copy, exactly 1 for verify, and 0 or 1 for report.
    const int most = command == QLatin1String("copy") ? 2 : 1;
    const int least = command == QLatin1String("report") ? 0 : 1;
    if (paths.size() > most || paths.size() < least)
        return usage(command == QLatin1String("verify") ? QStringLiteral("verify ждёт одну папку копии")
                     : command == QLatin1String("copy")
                         ? QStringLiteral("copy ждёт папку, куда копировать (и, если нужно, папку станции перед ней)")
                         : QStringLiteral("report ждёт не больше одной папки"));
    QString dest;
    // The destination is the last path and must be taken off before the root is chosen: "copy A B"
    // leaves A as the station, "copy B" leaves nothing and the launcher is asked.
    if (command == QLatin1String("copy"))
        dest = paths.takeLast();
    QString root;
    if (paths.isEmpty()) {
        QString why;
        const auto found = stationFolder(&why);
        if (!found)
            return usage(why);
        root = *found;
    } else {
        root = paths.first();
    }
    // A missing folder counts as something needing attention, so the status is 1 and not the 2 of
    // a usage error.
    if (!QFileInfo(root).isDir()) {
        print(stderr, QStringLiteral("zult-answers: папки %1 нет\n").arg(root));
        return 1;
    }

    QJsonObject out;
    int status = 0;
    if (command == QLatin1String("copy")) {
        CopyOptions co;
        co.withTest = withTest;
        if (scan.jobs > 0)
            co.jobs = scan.jobs;
        // Progress is drawn only on a terminal, which keeps it out of redirected logs.
        co.progressBar = !json && ::isatty(STDERR_FILENO);
        const CopyResult r = copyAnswers(root, dest, co);
        // A failed copy doesn't stop here: the report and the copy result are still printed.
        if (!r.ok)
            status = 1;
        if (json)
            out.insert("copy", copyJson(r, QDir(dest).absolutePath()));
        // The report describes the station folder, not the destination, and its problems raise the
        // status even after a good copy. With --no-report the status depends on the copy alone.
        if (!noReport) {
            scan.withTest = withTest;
            const Day day = scanDay(root, scan);
            if (problemCount(day) > 0 || day.stations.empty())
                status = 1;
            if (json)
                out.insert("report", reportJson(day));
            else
                print(stdout, reportText(day, brief) + u'\n');
        }
        if (!json)
            print(stdout, copyText(r, QDir(dest).absolutePath()));
    } else {
        // Must be set before the scan, because checkAgainstManifest compares the checksums the
        // scan leaves in the recordings.
        scan.hashes = command == QLatin1String("verify");
        Day day = scanDay(root, scan);
        // Adds findings to the day, so it has to run before the problems are counted and the
        // report is written.
        if (command == QLatin1String("verify"))
            checkAgainstManifest(day);
        if (problemCount(day) > 0 || day.stations.empty())
            status = 1;
        // Here the report's keys sit at the top level, while copy puts them under "report".
        if (json)
            out = reportJson(day);
        else
            print(stdout, reportText(day, brief));
    }
    // Printed once at the end, so stdout holds a single JSON document whose "status" equals the
    // exit status.
    if (json) {
        out.insert("command", command);
        out.insert("status", status);
        print(stdout, QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
    }
    return status;
}
