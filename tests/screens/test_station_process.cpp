// The station as a process among others: one station per folder, and the
// system's signals ending it as a shutdown does. The first station is the
// real program, started in a folder with the demo materials.
#include "screens/screens.h"
#include "shell/startup.h"
#include "station/materialscheck.h"
#include "station_testing.h"
#include "support/fakeaudio/fakebackend.h"
#include "support/modal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Whether the process holds a lock on the file, as /proc/locks tells: looking
// must not take the lock itself, or the station could meet it for a moment.
bool lockedBy(qint64 pid, const QString& path)
{
    struct stat st { };
    if (pid <= 0 || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QString inode = QStringLiteral(":%1").arg(qulonglong(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        const QStringList f = QString::fromLatin1(line).simplified().split(u' ');
        if (f.size() >= 6 && f[1] == QLatin1String("FLOCK") && f[4] == QString::number(pid) && f[5].endsWith(inode))
            return true;
    }
    return false;
}

class StationProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && sub.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), dir.filePath("kim.zult")));
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }
    // The real program in the folder, offscreen; true once it holds its materials.
    bool startFirst()
    {
        // No sound of any kind, the same on every machine: the station then
        // waits in its start-up box about the devices, as it may in real life.
        QFile conf(sub.filePath("asound.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write("pcm.!default { type hw card 7 }\nctl.!default { type hw card 7 }\n");
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ALSA_CONFIG_PATH", conf.fileName());
        env.remove("PULSE_SERVER");
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(dir.path());
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(QStringLiteral(ZULT_BINARY_DIR "/zult-station"), {});
        if (!first.waitForStarted(5000))
            return false;
        // Loaded: the folder's lock held and kim.tmp gone again. The lock comes first,
        // so the end of the load is told by a while without kim.tmp.
        const auto loaded = [&] {
            return lockedBy(first.processId(), dir.path()) && !QFile::exists(dir.filePath("kim.tmp"));
        };
        if (!WaitFor(loaded, 15000))
            return false;
        QTest::qWait(500);
        return WaitFor(loaded, 15000);
    }
    QStringList folder() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir dir;
    QTemporaryDir sub; // beside the station folder, which holds only what the station writes
    QProcess first;
};

} // namespace

TEST_F(StationProcess, ASecondStationInTheFolderIsRefusedBeforeItWritesAnything)
{
    ASSERT_TRUE(startFirst()) << first.readAll().toStdString();
    const QStringList before = folder();

    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    std::unique_ptr<shell::Station> second;
    {
        BoxAnswerer boxes;
        second = shell::Station::Start(std::make_unique<audio::FakeBackend>(), screens::StationParts());
        EXPECT_EQ(second->exitStatus(), 1);
        EXPECT_EQ(second->window(), nullptr);
        ASSERT_EQ(boxes.seen().size(), 1u) << boxes.texts().join('|').toStdString();
        EXPECT_EQ(boxes.seen()[0].text, station::SecondStationMessage());
    }
    EndStation(second, oldCwd);
    EXPECT_EQ(folder(), before) << "nothing written, kim.tmp included";
    EXPECT_TRUE(lockedBy(first.processId(), dir.filePath("kim.zult"))) << "the first station still holds its folder";

    // The first one ends when the system asks it to, with a status of its own
    // (whatever it waits in: its screen or a box of its start-up).
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), shell::kExitStoppedBySystem) << first.readAll().toStdString();

    // Its folder is free again.
    QDir::setCurrent(dir.path());
    std::unique_ptr<shell::Station> next;
    {
        BoxAnswerer boxes;
        next = shell::Station::Start(std::make_unique<audio::FakeBackend>(), screens::StationParts());
        ProcessIdle();
        EXPECT_EQ(next->exitStatus(), std::nullopt) << boxes.texts().join('|').toStdString();
    }
    EndStation(next, oldCwd);
}

TEST_F(StationProcess, EachStopSignalEndsTheStationWithItsOwnStatus)
{
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ASSERT_TRUE(startFirst()) << sig << ": " << first.readAll().toStdString() << folder().join(' ').toStdString();
        ::kill(pid_t(first.processId()), sig);
        ASSERT_TRUE(first.waitForFinished(10000)) << sig;
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(first.exitCode(), shell::kExitStoppedBySystem) << sig;
    }
}

// The lock is on the folder, not on kim.zult: whatever is done to the file
// while a station runs (new materials copied in the usual way, the file
// renamed away, deleted), a second station there is refused all the same.
TEST_F(StationProcess, ReplacingRenamingOrDeletingKimZultLeavesTheFolderTaken)
{
    ASSERT_TRUE(startFirst()) << first.readAll().toStdString();
    const struct {
        const char* name;
        const char* shell;
    } cases[] = {
        {"replaced by a rename", "cp kim.zult kim.new && mv kim.new kim.zult"},
        {"renamed away", "mv kim.zult kim.old"},
        {"deleted", "rm kim.old"},
    };
    const QString oldCwd = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(c.shell)});
        ASSERT_TRUE(sh.waitForFinished(10000) && sh.exitCode() == 0);
        const QStringList before = folder();
        QDir::setCurrent(dir.path());
        std::unique_ptr<shell::Station> second;
        {
            BoxAnswerer boxes;
            second = shell::Station::Start(std::make_unique<audio::FakeBackend>(), screens::StationParts());
            EXPECT_EQ(second->window(), nullptr);
            ASSERT_EQ(boxes.seen().size(), 1u) << boxes.texts().join('|').toStdString();
            EXPECT_EQ(boxes.seen()[0].text, station::SecondStationMessage());
        }
        EndStation(second, oldCwd);
        EXPECT_EQ(folder(), before) << "nothing written";
        // The launcher's look before it starts a station says the same.
        if (QFile::exists(dir.filePath("kim.zult"))) {
            EXPECT_EQ(station::StartUpVerdict(dir.filePath("kim.zult")), station::SecondStationMessage());
        }
        EXPECT_TRUE(lockedBy(first.processId(), dir.path()));
        EXPECT_EQ(first.state(), QProcess::Running);
    }
}

// The journal of the real program, its standard error: the start, the box it
// waits in with its text (no sound device here), the system's stop.
TEST_F(StationProcess, TheJournalTellsTheStartTheBoxesAndTheStop)
{
    ASSERT_TRUE(startFirst()) << first.readAll().toStdString();
    QByteArray said;
    ASSERT_TRUE(WaitFor(
        [&] {
            said += first.readAll();
            return said.contains("<4>окно");
        },
        15000))
        << said.toStdString();
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    said += first.readAll();
    QStringList events;
    for (const QString& line : QString::fromUtf8(said).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u'<'))
            events << line;
    ASSERT_GE(events.size(), 3) << said.toStdString();
    EXPECT_EQ(events.first(), QStringLiteral("<5>запуск станции в папке ") + dir.path());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<4>окно «Ошибка»: Невозможно запустить устройство аудиозаписи\\. / "
                                                  "Проверьте подключение гарнитуры с микрофоном.*Код ошибки: [0-9]+"))
                    .match(events.filter(QStringLiteral("<4>окно")).value(0))
                    .hasMatch())
        << events.join('\n').toStdString();
    EXPECT_EQ(events.last(), QStringLiteral("<4>станция остановлена системой (сигнал)"));
}
