// The kiosk script on a console: what it says when the station ends or cannot
// start, that Enter starts it again and nothing else (no restart loop, no
// shell by Ctrl+C), and how it starts the compositor. The console is a real
// pseudo-terminal (script(1)); cage, Xwayland and the launcher are stand-ins
// that record how they were called (the stand-in cage runs its client and
// exits 0 whatever the client did, as cage 0.1.4 does; test_kiosk_cage.cpp
// runs the real one). cage refuses root, and so does the kiosk, so under root
// the script runs as "nobody".
#include "console.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

void writeScript(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                     QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

class KioskConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path();
        // Readable by "nobody"; the log folder writable by it.
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup);
        QDir().mkpath(base + "/bin");
        QDir().mkpath(base + "/log");
        ::chmod(QFile::encodeName(base + "/bin").constData(), 0755);
        ::chmod(QFile::encodeName(base + "/log").constData(), 0777);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_KIOSK), base + "/bin/zult-station-kiosk"));
        ::chmod(QFile::encodeName(base + "/bin/zult-station-kiosk").constData(), 0755);
        writeScript(base + "/bin/cage", "#!/bin/sh\n"
                                        "echo \"$* | $QT_QPA_PLATFORM | $ZULT_NO_WINDOW_FRAMES\" >> \"$LOG/cage\"\n"
                                        "[ -n \"$FAKE_CAGE_STATUS\" ] && exit \"$FAKE_CAGE_STATUS\"\n"
                                        "while [ \"$1\" != -- ]; do shift; done; shift\n"
                                        "\"$@\"\n"
                                        "exit 0\n");
        writeScript(base + "/bin/Xwayland", "#!/bin/sh\nexit 0\n");
        writeScript(
            base + "/bin/zult-station-launch",
            "#!/bin/sh\n"
            "echo \"$*\" >> \"$LOG/launch\"\n"
            "if [ -n \"$FAKE_CHECK_FAIL\" ]; then echo \"zult-station-launch: в папке станции /srv/x нет файла материалов kim.zult\" >&2; exit 1; fi\n"
            "[ \"$1\" = --check ] && { echo /srv/x; exit 0; }\n"
            "[ -n \"$ZULT_LAUNCH_STATUS_FILE\" ] && echo \"${FAKE_STATION_STATUS:-0}\" > \"$ZULT_LAUNCH_STATUS_FILE\"\n"
            "exit \"${FAKE_STATION_STATUS:-0}\"\n");
    }

    QStringList lines(const QString& name)
    {
        QFile f(base + "/log/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Starts the kiosk with the given environment, on a pseudo-terminal
    // unless onConsole is false.
    void start(QProcess& p, const QStringList& env, bool onConsole = true)
    {
        QStringList command = packaging_testing::asOrdinaryUser();
        command << "env"
                << "-i"
                << "PATH=" + base + "/bin:/usr/bin:/bin"
                << "TERM=dumb"
                << "LOG=" + base + "/log"
                << "LANG=ru_RU.UTF-8" << env;
        if (onConsole)
            // exec, as the login shell does: no other shell on the console
            // that Ctrl+C could end.
            command << "script"
                    << "-qec"
                    << "exec /bin/sh " + base + "/bin/zult-station-kiosk"
                    << "/dev/null";
        else
            command << "/bin/sh" << base + "/bin/zult-station-kiosk";
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.takeFirst(), command);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Reads the console until it shows TEXT for the COUNT-th time.
    bool waitFor(QProcess& p, const QString& text, int count = 1)
    {
        return packaging_testing::waitForText(p, output, text, count);
    }

    int finish(QProcess& p)
    {
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(10000)) << output.toStdString();
        output += QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir tmp;
    QString base;
    QString output;
    const QString prompt = QString::fromUtf8("Нажмите Enter, чтобы запустить станцию снова.");
};

// After each end of the station the console says how it ended (the
// station's own status, not cage's, which is 0 whatever the station did) and
// waits; Enter starts it again, the end of input ends the session.
TEST_F(KioskConsole, SaysHowTheStationEndedAndRestartsOnlyOnEnter)
{
    struct Case {
        QStringList env;
        const char* message;
        bool english = false;
    } cases[] = {
        {{"FAKE_STATION_STATUS=0"}, "Работа станции завершена."},
        {{"FAKE_STATION_STATUS=3"}, "Станция завершилась с ошибкой (код 3)."},
        {{"FAKE_STATION_STATUS=139"}, "Станция завершилась с ошибкой (код 139)."},
        {{"FAKE_STATION_STATUS=5"}, "Станция остановлена системой."},
        {{"FAKE_CAGE_STATUS=1"}, "Станция не запущена: cage завершился с кодом 1."},
        {{"FAKE_STATION_STATUS=5", "LANG=C.UTF-8"}, "The station was stopped by the system.", true},
        {{"FAKE_STATION_STATUS=0", "LC_ALL=C", "LANG=ru_RU.UTF-8"}, "The station has ended its work.", true},
    };
    for (const Case& c : cases) {
        QFile::remove(base + "/log/cage");
        output.clear();
        QProcess p;
        start(p, c.env);
        const QString again = c.english ? QStringLiteral("Press Enter to start the station again.") : prompt;
        ASSERT_TRUE(waitFor(p, again)) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.message))) << output.toStdString();
        EXPECT_EQ(lines("cage").size(), 1) << "the station must wait for Enter, not restart by itself";
        p.write("\n");
        ASSERT_TRUE(waitFor(p, again, 2)) << output.toStdString();
        EXPECT_EQ(lines("cage").size(), 2);
        EXPECT_EQ(finish(p), 0);
        EXPECT_EQ(lines("cage").size(), 2);
    }
}

TEST_F(KioskConsole, ShowsWhyTheStationCannotStartAndDoesNotStartCage)
{
    QProcess p;
    start(p, {"FAKE_CHECK_FAIL=1"});
    ASSERT_TRUE(waitFor(p, prompt)) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("Станцию нельзя запустить:"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("нет файла материалов kim.zult"))) << output.toStdString();
    EXPECT_EQ(finish(p), 0);
    EXPECT_TRUE(lines("cage").isEmpty());
}

// Ctrl+C at the prompt must not drop the exam user into a shell.
TEST_F(KioskConsole, CtrlCDoesNotEndTheKiosk)
{
    QProcess p;
    start(p, {});
    ASSERT_TRUE(waitFor(p, prompt)) << output.toStdString();
    p.write("\x03");
    p.write("\n");
    ASSERT_TRUE(waitFor(p, prompt, 2)) << output.toStdString();
    EXPECT_EQ(lines("cage").size(), 2);
    EXPECT_EQ(finish(p), 0) << output.toStdString();
}

TEST_F(KioskConsole, StartsCageWithoutTerminalSwitchingAndPassesTheFolder)
{
    QProcess p;
    start(p, {"ZULT_KIOSK_CAGE_OPTIONS=-m last"}, false);
    EXPECT_EQ(finish(p), 0);
    const QStringList cage = lines("cage");
    ASSERT_EQ(cage.size(), 1) << "without a console it runs the station once";
    EXPECT_EQ(cage[0], "-d -m last -- " + base + "/bin/zult-station-launch | wayland;xcb | 1")
        << "boxes carry their captions: cage -d draws no frames";
    EXPECT_FALSE(cage[0].contains(" -s")) << "-s would allow switching terminals";

    QFile::remove(base + "/log/cage");
    QProcess q;
    start(q, {"FAKE_STATION_STATUS=4", "QT_QPA_PLATFORM=xcb"}, false);
    EXPECT_EQ(finish(q), 4) << "a display manager sees how the station ended";
    ASSERT_EQ(lines("cage").size(), 1);
    EXPECT_TRUE(lines("cage")[0].contains("| xcb |")) << "a platform chosen by the caller is kept";
}

// The end-of-day menu follows a station that was shut down, with the folder
// it ran in; after a crash or a stop by the system the console offers the
// restart first, and the menu only when asked for ("к").
TEST_F(KioskConsole, AShutDownStationIsFollowedByTheEndOfDayMenuACrashedOneByTheRestart)
{
    writeScript(base + "/bin/zult-station-endofday", "#!/bin/sh\necho \"$*\" >> \"$LOG/endofday\"\n");
    const QString menuKey = QString::fromUtf8("введите к и нажмите Enter");
    for (const char* status : {"0", "3", "5"}) {
        QFile::remove(base + "/log/endofday");
        QFile::remove(base + "/log/cage");
        output.clear();
        QProcess p;
        start(p, {QStringLiteral("FAKE_STATION_STATUS=") + status});
        ASSERT_TRUE(waitFor(p, prompt)) << output.toStdString();
        if (QString(status) == "0") {
            EXPECT_EQ(lines("endofday"), QStringList{"/srv/x"});
            EXPECT_FALSE(output.contains(menuKey)) << output.toStdString();
        } else {
            EXPECT_TRUE(lines("endofday").isEmpty()) << status << ": the restart comes first";
            EXPECT_LT(output.indexOf(QString::fromUtf8("Станция ")), output.indexOf(prompt))
                << "it says what happened first";
            ASSERT_TRUE(waitFor(p, menuKey)) << output.toStdString();
            p.write("\xd0\xba\n"); // к
            ASSERT_TRUE(waitFor(p, prompt, 2)) << output.toStdString();
            EXPECT_EQ(lines("endofday"), QStringList{"/srv/x"}) << status;
            EXPECT_EQ(lines("cage").size(), 1) << "the menu starts no station";
        }
        EXPECT_EQ(finish(p), 0);
    }
}

// The kiosk refuses what cannot work before it takes the screen.
TEST(Kiosk, RefusesToRunAsRootOrWithoutCage)
{
    // A PATH with the few tools the script uses before it looks for cage.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    for (const char* tool : {"id", "dirname"})
        ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(tool), tools.filePath(tool))) << tool;
    QProcess p;
    QProcessEnvironment env;
    env.insert("PATH", tools.path());
    p.setProcessEnvironment(env);
    p.start("/bin/sh", {QStringLiteral(ZULT_KIOSK)});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (::geteuid() == 0)
        EXPECT_TRUE(err.contains("root")) << err.toStdString();
    else
        EXPECT_TRUE(err.contains("cage")) << err.toStdString();
}

} // namespace
