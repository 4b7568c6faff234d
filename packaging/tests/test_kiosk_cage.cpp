// The kiosk as an exam room runs it: the real cage on its headless output,
// the real launcher and the real station with the demo materials, on a
// console (script(1)). cage exits 0 whatever its client did; the console
// must still tell a stop by the system from a crash. The station has no
// sound device here (an empty ALSA configuration, no sound server), so it
// shows its start-up error box: grim's screenshot shows it centred on black.
// cage refuses root, and so does the kiosk, so under root it all runs as
// "nobody".
#include "console.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

class KioskInCage : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"cage", "Xwayland", "grim"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << tool << " is missing: scripts/install-deps.sh installs it";
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path();
        ::chmod(QFile::encodeName(base).constData(), 0755);
        for (const char* d : {"bin", "station", "run"})
            QDir().mkpath(base + "/" + d);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_KIOSK), base + "/bin/zult-station-kiosk"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_LAUNCHER), base + "/bin/zult-station-launch"));
        ASSERT_TRUE(QFile::link(QStringLiteral(ZULT_STATION), base + "/bin/zult-station"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_DEMO_MATERIALS), base + "/station/kim.zult"));
        QFile empty(base + "/asound.conf");
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        for (const char* f : {"bin/zult-station-kiosk", "bin/zult-station-launch"})
            ::chmod(QFile::encodeName(base + "/" + f).constData(), 0755);
        ::chmod(QFile::encodeName(base + "/bin").constData(), 0755);
        ::chmod(QFile::encodeName(base + "/asound.conf").constData(), 0644);
        // The user's own: the station folder to write in, the runtime folder
        // private as the system makes it.
        ::chmod(QFile::encodeName(base + "/station").constData(), 0777);
        ::chmod(QFile::encodeName(base + "/station/kim.zult").constData(), 0644);
        ::chmod(QFile::encodeName(base + "/run").constData(), 0700);
        if (::geteuid() == 0) {
            QProcess chown;
            chown.start("chown", {"nobody:nogroup", base + "/run", base + "/station"});
            ASSERT_TRUE(chown.waitForFinished(5000) && chown.exitCode() == 0);
        }
    }

    // The command line for PROGRAM as the kiosk's user, in the session's
    // environment.
    QStringList asUser(const QStringList& program) const
    {
        QStringList command = packaging_testing::asOrdinaryUser();
        command << "env"
                << "-i"
                << "PATH=" + base + "/bin:/usr/bin:/bin"
                << "HOME=" + base + "/station"
                << "TERM=dumb"
                << "LANG=ru_RU.UTF-8"
                << "XDG_RUNTIME_DIR=" + base + "/run"
                << "WLR_BACKENDS=headless"
                << "WLR_LIBINPUT_NO_DEVICES=1"
                << "WLR_RENDERER=pixman"
                << "ALSA_CONFIG_PATH=" + base + "/asound.conf"
                << "PULSE_SERVER=unix:" + base + "/no-server"
                << "ZULT_STATION_CONFIG_DIRS=" << program;
        return command;
    }

    // The station running in the station folder, 0 for none.
    pid_t station() const
    {
        const QString folder = QDir(base + "/station").canonicalPath();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number)
                continue;
            if (QFile::symLinkTarget("/proc/" + entry + "/cwd") != folder)
                continue;
            QFile comm("/proc/" + entry + "/comm");
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "zult-station")
                return pid;
        }
        return 0;
    }

    // Waits until the station runs and grim's screenshot shows its start-up
    // box; the screenshot in `shot`.
    bool waitForTheBox(QImage& shot)
    {
        for (int i = 0; i < 100; ++i) {
            QThread::msleep(200);
            output += QString::fromUtf8(kiosk.readAll());
            // cage's socket: each cage takes the first free name.
            const QStringList sockets = QDir(base + "/run")
                                            .entryList({"wayland-*"}, QDir::System, QDir::Time)
                                            .filter(QRegularExpression("^wayland-\\d+$"));
            if (!station() || sockets.isEmpty())
                continue;
            QProcess grim;
            QStringList command = asUser({"WAYLAND_DISPLAY=" + sockets.first(), "grim", base + "/run/shot.png"});
            grim.start(command.takeFirst(), command);
            if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
                continue;
            shot = QImage(base + "/run/shot.png");
            const QRect lit = litArea(shot);
            if (!lit.isEmpty() && lit.width() < shot.width() / 2)
                return true;
        }
        return false;
    }

    // The bounds of what is not black.
    static QRect litArea(const QImage& image)
    {
        QRect r;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) > 40)
                    r |= QRect(x, y, 1, 1);
        return r;
    }

    QTemporaryDir tmp;
    QString base;
    QProcess kiosk;
    QString output;
};

TEST_F(KioskInCage, TellsAStopByTheSystemAndACrashThoughCageSaysZero)
{
    QStringList command = asUser(
        {"script", "-qec", "exec /bin/sh " + base + "/bin/zult-station-kiosk " + base + "/station", "/dev/null"});
    kiosk.setProcessChannelMode(QProcess::MergedChannels);
    kiosk.start(command.takeFirst(), command);
    ASSERT_TRUE(kiosk.waitForStarted(5000));
    const QString prompt = QString::fromUtf8("Нажмите Enter, чтобы запустить станцию снова.");

    QImage shot;
    ASSERT_TRUE(waitForTheBox(shot)) << output.toStdString();
    // The box with its caption on the black backdrop, in the middle of cage's
    // output.
    const QRect lit = litArea(shot);
    EXPECT_LE(std::abs(lit.center().x() - shot.width() / 2), 4) << lit.x() << "+" << lit.width();
    EXPECT_LE(std::abs(lit.center().y() - shot.height() / 2), 4) << lit.y() << "+" << lit.height();
    EXPECT_EQ(qGray(shot.pixel(2, 2)), 0);

    ::kill(station(), SIGTERM);
    ASSERT_TRUE(packaging_testing::waitForText(kiosk, output, prompt, 1, 30000)) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("Станция остановлена системой."))) << output.toStdString();

    kiosk.write("\n");
    ASSERT_TRUE(kiosk.waitForBytesWritten(5000));
    ASSERT_TRUE(waitForTheBox(shot)) << output.toStdString();
    ::kill(station(), SIGKILL);
    ASSERT_TRUE(packaging_testing::waitForText(kiosk, output, prompt, 2, 30000)) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("Станция завершилась с ошибкой (код 137)."))) << output.toStdString();
    EXPECT_FALSE(output.contains(QString::fromUtf8("Работа станции завершена."))) << output.toStdString();

    kiosk.closeWriteChannel();
    EXPECT_TRUE(kiosk.waitForFinished(20000)) << output.toStdString();
}

} // namespace
